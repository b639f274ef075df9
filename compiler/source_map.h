// Where each byte of the expanded program text came from: the loader records
// the file, line and column of every byte it stores, so that the lexer can
// give each token the position the user wrote it at, through includes.
#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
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
        files_.push_back(File{name, std::move(text), included_from});
        return static_cast<int>(files_.size()) - 1;
    }
    // The expanded text ends with byte `size - 1`: marks of later bytes,
    // left by text that was overwritten, are dropped.
    void end_text(size_t size) {
        if (positions_.size() > size) positions_.resize(size);
    }
    // Room for the marks of `bytes` bytes of expanded text.
    void reserve(size_t bytes) { positions_.reserve(bytes); }
    // Records that byte `offset` of the expanded text came from `pos`.
    void mark(size_t offset, SourcePos pos) {
        if (offset == positions_.size()) {  // the usual case: the next byte
            positions_.push_back(pos);
            return;
        }
        if (offset > positions_.size()) positions_.resize(offset + 1);
        positions_[offset] = pos;
    }
    // Records that the `n` bytes from `offset` on came from one line, the
    // first from `first` and each of the others from the next column.
    void mark_run(size_t offset, SourcePos first, size_t n) {
        if (n == 0) return;
        if (positions_.size() < offset + n) positions_.resize(offset + n);
        SourcePos* to = &positions_[offset];
        for (size_t k = 0; k < n; ++k)
            to[k] = SourcePos{first.file, first.line, first.col + static_cast<int>(k)};
    }
    // The position of expanded byte `offset`; past the last recorded byte,
    // the last recorded position (the end of the text).
    SourcePos at(size_t offset) const {
        if (positions_.empty()) return {};
        if (offset >= positions_.size()) offset = positions_.size() - 1;
        return positions_[offset];
    }
    int file_count() const { return static_cast<int>(files_.size()); }
    const std::string& file_name(int file) const { return files_.at(static_cast<size_t>(file)).name; }
    const std::string& file_text(int file) const { return *files_.at(static_cast<size_t>(file)).text; }
    SourcePos included_from(int file) const { return files_.at(static_cast<size_t>(file)).included_from; }
    // The text of one line of a file as it was read, without its line end.
    // The line starts of a file are found once, on its first question.
    std::string line_text(const SourcePos& pos) const {
        if (!pos.known() || pos.file >= file_count() || pos.line < 1) return {};
        const File& file = files_[static_cast<size_t>(pos.file)];
        const std::vector<size_t>& starts = line_starts(file);
        if (static_cast<size_t>(pos.line) > starts.size()) return {};
        const std::string& text = *file.text;
        const size_t start = starts[static_cast<size_t>(pos.line) - 1];
        const size_t end = text.find_first_of("\r\n", start);
        return text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    }

private:
    struct File {
        std::string name;
        std::shared_ptr<const std::string> text;
        SourcePos included_from;
        mutable std::vector<size_t> line_starts;  // filled by the first line_text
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
    std::vector<File> files_;
    std::vector<SourcePos> positions_;
};

}  // namespace bc
