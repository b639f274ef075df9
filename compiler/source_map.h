// Where each byte of the expanded program text came from: the loader records
// the file, line and column of every byte it stores, so that the lexer can
// give each token the position the user wrote it at, through includes. The
// marks are held as runs: one for each stretch of bytes from consecutive
// columns of one line, or for a stretch of lines copied as they stand.
#pragma once

#include <algorithm>
#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace bc {

// A place in a source file; lines and columns count from 1, a column counts
// bytes (a tab is one column). file is an index into SourceMap's files, -1
// when the place is unknown.
struct SourcePos {
    int file = -1;
    int line = 0;
    int col = 0;
    bool known() const { return file >= 0; }
};

// The most bytes one source file may hold (comments included); a reader
// need not read further, and the loader refuses a longer file.
constexpr size_t kMaxSourceFileBytes = 1 << 20;

// What a file reader gives for one name: the file's bytes, or nothing and,
// when known, why ("No such file or directory", "is a directory").
struct FileText {
    std::optional<std::string> text;
    std::string error;
    FileText(std::optional<std::string> bytes = std::nullopt) : text(std::move(bytes)) {}
    FileText(std::nullopt_t) {}
    FileText(std::string bytes) : text(std::move(bytes)) {}
    static FileText failure(std::string why) {
        FileText f;
        f.error = std::move(why);
        return f;
    }
};

class SourceMap {
public:
    // Registers a file as it is opened; `included_from` is the position of
    // its #include directive (unknown for the main program).
    int add_file(const std::string& name, const std::string& text, SourcePos included_from) {
        return add_file(name, std::make_shared<const std::string>(text), included_from);
    }
    // The same, sharing the text with other registrations of the file (a
    // file included many times is held once).
    int add_file(const std::string& name, std::shared_ptr<const std::string> text, SourcePos included_from) {
        files_.push_back(File{name, std::move(text), included_from, {}});
        return static_cast<int>(files_.size()) - 1;
    }
    // The expanded text ends with byte `size - 1`: marks of later bytes,
    // left by text that was overwritten, are dropped.
    void end_text(size_t size) {
        if (size < size_) drop_from(size);
    }
    // Room for the marks of `bytes` bytes of expanded text (a run for about each line).
    void reserve(size_t bytes) { runs_.reserve(bytes / 16); }
    // Records that byte `offset` of the expanded text came from `pos`.
    void mark(size_t offset, SourcePos pos) { mark_run(offset, pos, 1); }
    // Records that the `n` bytes from `offset` on came from one line, the
    // first from `first` and each of the others from the next column. The
    // text is written front to back: marks of bytes from `offset` on, left by
    // text that is now overwritten, are dropped.
    void mark_run(size_t offset, SourcePos first, size_t n) {
        if (n == 0) return;
        marks_from(offset);
        if (!continues_last_run(offset, first)) runs_.push_back(Run{offset, first});
        size_ = offset + n;
    }
    // Records that the `n` bytes from `offset` on are a copy of the bytes
    // from `from` on in the text of file `first.file`, whatever lines they
    // span; the first stands at `first`. Their lines and columns are found
    // from the file's line starts when asked.
    void mark_copy(size_t offset, SourcePos first, size_t from, size_t n) {
        if (n == 0) return;
        marks_from(offset);
        runs_.push_back(Run{offset, first, from});
        size_ = offset + n;
    }
    // The position of expanded byte `offset`; past the last recorded byte,
    // the last recorded position (the end of the text).
    SourcePos at(size_t offset) const {
        if (size_ == 0) return {};
        if (offset >= size_) offset = size_ - 1;
        const Run& run = runs_[run_holding(offset)];
        if (!run.first.known()) return {};
        if (run.from != kNotCopied) return position_in_file(run.first.file, run.from + (offset - run.start));
        return SourcePos{run.first.file, run.first.line, run.first.col + static_cast<int>(offset - run.start)};
    }
    int file_count() const { return static_cast<int>(files_.size()); }
    const std::string& file_name(int file) const { return files_.at(static_cast<size_t>(file)).name; }
    const std::string& file_text(int file) const { return *files_.at(static_cast<size_t>(file)).text; }
    SourcePos included_from(int file) const { return files_.at(static_cast<size_t>(file)).included_from; }
    // Where each line of `file` begins (0, then the offset after each line
    // end), as the loader met the line ends while reading the whole file; the
    // first line_text then needs no scan of the file.
    void set_line_starts(int file, std::vector<size_t> starts) {
        files_.at(static_cast<size_t>(file)).line_starts = std::move(starts);
    }
    // The text of one line of a file as it was read, without its line end
    // (empty for a place that is not a line of a file). The line starts of a
    // file are found once, on its first question, unless the loader gave them.
    std::string_view line_view(const SourcePos& pos) const {
        if (!pos.known() || pos.file >= file_count() || pos.line < 1) return {};
        const File& file = files_[static_cast<size_t>(pos.file)];
        const std::vector<size_t>& starts = line_starts(file);
        const size_t line = static_cast<size_t>(pos.line);
        if (line > starts.size()) return {};
        const std::string& text = *file.text;
        const size_t start = starts[line - 1];
        size_t end = line < starts.size() ? starts[line] : text.size();  // the next line's start
        if (end > start && text[end - 1] == '\n') --end;                  // then back over the line end
        if (end > start && text[end - 1] == '\r') --end;
        return std::string_view(text).substr(start, end - start);
    }
    std::string line_text(const SourcePos& pos) const { return std::string(line_view(pos)); }

private:
    struct File {
        std::string name;
        std::shared_ptr<const std::string> text;
        SourcePos included_from;
        mutable std::vector<size_t> line_starts;  // from the loader, else filled by the first line_text
        mutable size_t last_line = 0;             // the line of the last position_in_file, 1-based
    };
    // Where each line of a file begins; a line ends at CR LF, a lone CR or a lone LF.
    static const std::vector<size_t>& line_starts(const File& file) {
        if (!file.line_starts.empty()) return file.line_starts;
        const char* text = file.text->data();
        const size_t size = file.text->size();
        file.line_starts.push_back(0);
        for (size_t i = 0; i < size; ++i) {
            if (static_cast<unsigned char>(text[i]) > '\r') continue;  // most characters, at one test
            if (text[i] == '\r' && i + 1 < size && text[i + 1] == '\n') ++i;
            if (text[i] == '\r' || text[i] == '\n') file.line_starts.push_back(i + 1);
        }
        return file.line_starts;
    }
    // The line and column of byte `at` of a file's text.
    // Questions come mostly at rising places (the lexer's, the debug map's
    // statements): the line of the last question and the two after it are
    // tried before a binary search.
    SourcePos position_in_file(int file, size_t at) const {
        const File& f = files_[static_cast<size_t>(file)];
        const std::vector<size_t>& starts = line_starts(f);
        size_t line = f.last_line;  // 1-based; 0 when none was asked yet
        const auto holds = [&](size_t l) { return starts[l - 1] <= at && (l == starts.size() || at < starts[l]); };
        if (line == 0 || line > starts.size() || !holds(line)) {
            if (line != 0 && line < starts.size() && holds(line + 1)) ++line;
            else if (line != 0 && line + 1 < starts.size() && holds(line + 2)) line += 2;
            else line = static_cast<size_t>(std::upper_bound(starts.begin(), starts.end(), at) - starts.begin());
        }
        f.last_line = line;
        return SourcePos{file, static_cast<int>(line), static_cast<int>(at - starts[line - 1]) + 1};
    }
    static constexpr size_t kNotCopied = static_cast<size_t>(-1);
    // Bytes from `start` up to the next run's start that came from one line:
    // byte `start` from `first`, each later byte from the next column. Or,
    // for a copy, the bytes of the file's text from `from` on.
    struct Run {
        size_t start;
        SourcePos first;
        size_t from = kNotCopied;
    };
    bool continues_last_run(size_t offset, const SourcePos& pos) const {
        if (runs_.empty() || offset != size_) return false;
        const Run& last = runs_.back();
        return last.from == kNotCopied && pos.known() && pos.file == last.first.file && pos.line == last.first.line &&
               pos.col == last.first.col + static_cast<int>(offset - last.start);
    }
    // New marks begin at byte `offset`: the marks of it and of later bytes
    // are dropped, and bytes between the last mark and it stay unknown.
    void marks_from(size_t offset) {
        if (offset < size_) drop_from(offset);
        if (offset > size_) runs_.push_back(Run{size_, SourcePos{}});
    }
    // Forgets the marks of byte `offset` and all later bytes.
    void drop_from(size_t offset) {
        while (!runs_.empty() && runs_.back().start >= offset) runs_.pop_back();
        size_ = offset;
        if (last_asked_ >= runs_.size()) last_asked_ = 0;
    }
    // The run that holds byte `offset` (below size_). The lexer asks mostly
    // at rising offsets: the run of the last question, or the next one, is
    // tried before a binary search.
    size_t run_holding(size_t offset) const {
        size_t i = last_asked_;
        if (runs_[i].start > offset) {
            i = find_run(0, i, offset);
        } else if (i + 1 < runs_.size() && runs_[i + 1].start <= offset) {
            ++i;
            if (i + 1 < runs_.size() && runs_[i + 1].start <= offset) i = find_run(i + 1, runs_.size(), offset);
        }
        last_asked_ = i;
        return i;
    }
    // The last run in [from, to) that starts at or before `offset`; the run
    // before `from` when none does.
    size_t find_run(size_t from, size_t to, size_t offset) const {
        const auto after = std::upper_bound(runs_.begin() + static_cast<std::ptrdiff_t>(from),
                                            runs_.begin() + static_cast<std::ptrdiff_t>(to), offset,
                                            [](size_t o, const Run& run) { return o < run.start; });
        return static_cast<size_t>(after - runs_.begin()) - 1;
    }

    std::vector<File> files_;
    std::vector<Run> runs_;        // rising starts; the first starts at byte 0
    size_t size_ = 0;              // bytes marked
    mutable size_t last_asked_ = 0;  // the run of the last question to at()
};

}  // namespace bc
