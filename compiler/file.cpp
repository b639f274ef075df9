// The source loader, the byte emitter with its line records, and the Intel HEX
// copy of the image.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <map>
#include <memory>
#include <string_view>

#include "compiler.h"
#include "hexrecord.h"

namespace bc {

namespace {

constexpr unsigned kCountLimit = 10000;  // counted characters of one file, its end included
constexpr int kMaxFilesLoaded = 256;     // files loaded in one run, the program included

struct BufferFull {
    SourcePos at;
};
struct NulByte {
    SourcePos at;
};

// One file's text as the loader reads it: every line end comes as CR LF (a
// lone LF gets a CR put before it, a lone CR an LF after it), and each
// character knows where it stands in the file. Like a C stream, the end is
// only known after a read has met it, and that read yields EOF.
class SourceReader {
public:
    SourceReader(const std::string& text, int file) : text_(text), file_(file) {
        line_starts_.reserve(text.size() / 32 + 2);  // lines of some 32 characters
    }

    int read() {
        added_ = false;
        if (lf_owed_) {  // after a lone CR; it keeps the CR's position
            lf_owed_ = false;
            added_ = true;
            next_line();
            return '\n';
        }
        if (next_ >= text_.size()) {
            at_end_ = true;
            pos_ = ends_with_line_end() ? line_end_ : SourcePos{file_, line_, col_};
            return EOF;
        }
        const char c = text_[next_];
        pos_ = {file_, line_, col_};
        if (c == '\0') throw NulByte{pos_};
        if (c == '\r') {
            line_end_ = pos_;
            ++next_;
            if (next_ < text_.size() && text_[next_] == '\n')
                ++col_;
            else
                lf_owed_ = true;
            return '\r';
        }
        if (c == '\n' && !cr_put_ && !(next_ > 0 && text_[next_ - 1] == '\r')) {
            cr_put_ = true;  // the LF itself comes with the next read
            added_ = true;
            line_end_ = pos_;
            return '\r';
        }
        cr_put_ = false;
        ++next_;
        if (c == '\n')
            next_line();
        else
            ++col_;
        return static_cast<unsigned char>(c);
    }
    // Reads at once the plain characters from here on, at most `most`: the
    // ones that stand for themselves (no line end, '#', '/' or NUL), with the
    // CR LF of each line they end, as read() would give them one by one;
    // such lines follow each other in one run. None while an added
    // character is owed.
    struct Run {
        std::string_view text;
        size_t offset;    // where it starts in the file's text
        SourcePos first;  // where its first character stands
    };
    Run read_plain(size_t most) {
        if (lf_owed_ || most == 0) return {};
        const size_t from = next_;
        const SourcePos first{file_, line_, col_};
        const size_t end = from + most;
        for (;;) {
            const size_t n = std::strcspn(text_.c_str() + next_, "\r\n#/");  // stops at the text's own NUL too
            const size_t line_end = next_ + n;
            if (line_end + 2 > end || text_[line_end] != '\r' || text_[line_end + 1] != '\n') {
                const size_t taken = std::min(n, end - next_);
                next_ += taken;
                col_ += static_cast<int>(taken);
                break;
            }
            line_end_ = {file_, line_, col_ + static_cast<int>(n)};
            next_ = line_end + 2;
            next_line();
        }
        if (next_ == from) return {};
        added_ = false;
        // The last character: the run's last on its line, or the LF that ended it.
        pos_ = col_ > 1 ? SourcePos{file_, line_, col_ - 1} : SourcePos{file_, line_end_.line, line_end_.col + 1};
        return Run{std::string_view(text_).substr(from, next_ - from), from, first};
    }
    bool at_end() const { return at_end_; }
    bool added() const { return added_; }   // the last character was put in, not read from the file
    SourcePos pos() const { return pos_; }  // where the last character stands
    // Where each line read so far begins: 0, then the offset after each line end.
    std::vector<size_t> take_line_starts() { return std::move(line_starts_); }

private:
    void next_line() {
        ++line_;
        col_ = 1;
        line_starts_.push_back(next_);
    }
    bool ends_with_line_end() const {
        return !text_.empty() && (text_.back() == '\r' || text_.back() == '\n');
    }

    const std::string& text_;
    const int file_;
    size_t next_ = 0;
    int line_ = 1;
    int col_ = 1;
    bool lf_owed_ = false;  // a lone CR was read: an LF is put after it
    bool cr_put_ = false;   // a CR was put before the lone LF that comes next
    bool at_end_ = false;
    bool added_ = false;
    SourcePos pos_{file_, 1, 1};
    SourcePos line_end_;  // the last line end read; the end of a file that ends with one
    std::vector<size_t> line_starts_{0};
};

// Where an #include directive stands, for the messages about it.
struct Directive {
    SourcePos at;
    int length = 0;
};

bool ends_with(const std::string& text, const std::string& tail) {
    return text.size() >= tail.size() && text.compare(text.size() - tail.size(), tail.size(), tail) == 0;
}

// The loader of one run: reads the program and its includes through the
// compiler's file reader, stores the expanded text in the program buffer and
// records in the source map where each stored byte came from.
class Loader {
public:
    explicit Loader(Compiler& compiler) : c_(compiler) {}
    int load(int dest, const std::string& name, int depth, Directive directive);

private:
    std::shared_ptr<const std::string> open(const std::string& name, int depth, Directive directive);
    int include(int hash_pos, Directive directive, const std::string& file_name, int depth);
    std::vector<Diagnostic> open_hints(const std::string& name, int depth, Directive directive,
                                       std::vector<Fix>& fixes) const;
    bool readable(const std::string& name) const { return c_.read_file(name).text.has_value(); }
    void fail(Directive where, std::string message, std::vector<Diagnostic> notes = {});

    void store(int pos, int ch, SourcePos from) {
        if (pos < 0 || pos >= kProgramBufferSize) throw BufferFull{from};
        c_.lex.program_buffer()[static_cast<size_t>(pos)] = static_cast<char>(ch);
        c_.source_map.mark(static_cast<size_t>(pos), from);
    }
    // Stores a run of plain characters from `pos` on; the caller keeps it
    // inside the buffer.
    void store_run(int pos, const SourceReader::Run& run) {
        std::memcpy(&c_.lex.program_buffer()[static_cast<size_t>(pos)], run.text.data(), run.text.size());
        c_.source_map.mark_copy(static_cast<size_t>(pos), run.first, run.offset, run.text.size());
    }
    char at(int pos) const { return pos >= 0 ? c_.lex.program_buffer()[static_cast<size_t>(pos)] : '\0'; }

    Compiler& c_;
    int files_loaded_ = 0;
    std::map<std::string, std::shared_ptr<const std::string>> texts_;  // a file included again is read once
};

// Loads `name` into the program buffer from position `dest`: includes are
// spliced in place of their directive, each comment becomes one CR, and the
// text ends with two zero bytes. Returns the position of the second zero byte,
// or -1 when this file or one of its includes cannot be loaded.
int Loader::load(int dest, const std::string& name, int depth, Directive directive) {
    c_.say("loading %s\n", name.c_str());
    const std::shared_ptr<const std::string> text = open(name, depth, directive);
    if (!text) return -1;
    c_.source_written = true;
    c_.source_echo.clear();
    c_.include_stack.push_back(name);
    const int file = c_.source_map.add_file(name, text, directive.at);
    SourceReader in(*text, file);

    int p = dest;
    unsigned count = 0;
    try {
        do {
            // Plain characters go in as one run, as far as the buffer and the count allow.
            const size_t room =
                std::min<size_t>(kCountLimit - count, static_cast<size_t>(std::max(0, kProgramBufferSize - p)));
            const SourceReader::Run run = in.read_plain(room);
            if (!run.text.empty()) {
                store_run(p, run);
                p += static_cast<int>(run.text.size());
                count += static_cast<unsigned>(run.text.size());
                continue;
            }
            int ch = in.read();
            const bool counted = !in.added();
            store(p, ch, in.pos());
            if (ch == '#') {
                const int hash_pos = p;
                const SourcePos hash_at = in.pos();
                std::string scratch;
                for (int k = 0; k < 8 && !in.at_end(); ++k) {
                    int c = in.read();
                    store(++p, c, in.pos());
                    scratch += static_cast<char>(c);
                }
                if (scratch == "include ") {
                    // The rest of the line is the file name; its line end is not part of it.
                    std::string file;
                    for (int c = in.read(); c != EOF && c != '\n'; c = in.read()) file += static_cast<char>(c);
                    if (!file.empty() && file.back() == '\r') file.pop_back();
                    const Directive here{hash_at, static_cast<int>(file.size()) + 9};
                    int end = include(hash_pos, here, file, depth);
                    if (end < 0) return -1;
                    // Continue on the last character of the included text. When the
                    // directive was the file's last line, without a line end, the end of
                    // the file has been met already: the terminators then follow the
                    // included text instead of replacing its last character.
                    p = in.at_end() ? end - 1 : end - 2;
                }
            }
            if (at(p) == '/') {
                int c = in.read();
                if (!in.added()) ++count;
                store(p + 1, c, in.pos());
                if (c == '/') {
                    // The comment and its line end become that line end's CR, where the comment began.
                    for (int d = in.read(); d != EOF && d != '\r'; d = in.read()) {
                    }
                    c_.lex.program_buffer()[static_cast<size_t>(p)] = '\r';
                } else {
                    ++p;
                }
            }
            ++p;
            if (counted) ++count;
        } while (!in.at_end() && count < kCountLimit);
        if (!in.at_end()) {
            // What is left of the file would go uncompiled.
            c_.say("\nSource too long: %s has more than %u characters outside comments\n", name.c_str(),
                   kCountLimit - 1);
            fail({in.pos(), 1}, "source file too long: more than " + std::to_string(kCountLimit - 1) +
                                    " characters outside comments; the rest of the file would be lost");
            return -1;
        }
        store(p - 1, 0, in.pos());
        // A file of the largest count whose end falls on the buffer's last byte
        // has its second zero in the spare byte behind the buffer.
        if (p == kProgramBufferSize) {
            c_.lex.program_buffer()[static_cast<size_t>(p)] = 0;
            c_.source_map.mark(static_cast<size_t>(p), in.pos());
        } else {
            store(p, 0, in.pos());
        }
    } catch (const BufferFull& full) {
        c_.say("\nSource too long: the program with its includes exceeds %d bytes\n", kProgramBufferSize - 2);
        fail({full.at, 1}, "the program with its includes, comments removed, exceeds " +
                               std::to_string(kProgramBufferSize - 2) + " bytes");
        return -1;
    } catch (const NulByte& nul) {
        c_.say("\nNUL byte in the source: %s\n", name.c_str());
        fail({nul.at, 1}, "NUL byte in the source: a source file holds text only");
        return -1;
    }

    c_.source_map.set_line_starts(file, in.take_line_starts());  // the whole file was read
    const char* start = &c_.lex.program_buffer()[static_cast<size_t>(dest)];
    c_.source_echo.assign(start, std::strlen(start) + 1);
    c_.say("%d bytes read\n", static_cast<int>(count));
    c_.include_stack.pop_back();
    if (depth == 0) {
        c_.source_map.end_text(static_cast<size_t>(p) + 1);
        if (c_.options.write_echo) {
            const std::string why = c_.options.write_echo(c_.source_echo);
            if (!why.empty()) {
                c_.say("\nCannot write file source.kvb\n");
                fail({}, "cannot write 'source.kvb': " + why);
                return -1;
            }
        }
    }
    return p;
}

// The text of `name` (a UTF-8 byte-order mark at its start dropped), or null
// with "File open Error" and the reason when it cannot be read.
std::shared_ptr<const std::string> Loader::open(const std::string& name, int depth, Directive directive) {
    auto known = texts_.find(name);
    if (known != texts_.end()) {
        ++files_loaded_;
        return known->second;
    }
    FileText got = c_.read_file(name);
    if (got.text && got.text->size() > kMaxSourceFileBytes)
        got = FileText::failure("is larger than " + std::to_string(kMaxSourceFileBytes) + " bytes");
    if (!got.text) {
        c_.say("File open Error");
        std::string message = (depth == 0 ? "cannot read '" : "cannot read include file '") + name + "'";
        if (!got.error.empty()) message += ": " + got.error;
        if (depth > 0)
            message += "; include names are read from " +
                       (c_.options.includes_from.empty() ? std::string("the working directory") : c_.options.includes_from);
        std::vector<Fix> fixes;
        fail(directive, message, open_hints(name, depth, directive, fixes));
        c_.diagnostics.back().fixes = std::move(fixes);
        return nullptr;
    }
    std::string& text = *got.text;
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    auto shared = std::make_shared<const std::string>(std::move(text));
    texts_[name] = shared;
    ++files_loaded_;
    return shared;
}

// Notes for a file that cannot be read although the user probably meant one
// that exists: the name given with its extension, or an include that stands
// beside the including file. Beside an included file, the directive can name
// it as the working directory sees it (the fix); beside the main program,
// given with its folder, bcompile is best run in that folder, where the
// includes are found as written.
std::vector<Diagnostic> Loader::open_hints(const std::string& name, int depth, Directive directive,
                                           std::vector<Fix>& fixes) const {
    std::vector<Diagnostic> notes;
    auto note = [&](std::string text) { notes.push_back(Diagnostic{Severity::Note, {}, 1, std::move(text), {}, {}, {}}); };
    if (depth == 0) {
        const std::string given = name.substr(0, name.size() - 4);  // ".kvb" appended to the argument
        if (ends_with(given, ".kvb") && readable(given))
            note("did you mean `bcompile " + given.substr(0, given.size() - 4) + "`?");
        return notes;
    }
    const std::string& includer = c_.include_stack.back();
    const size_t slash = includer.rfind('/');
    if (slash == std::string::npos) return notes;
    const std::string beside = includer.substr(0, slash + 1) + name;
    if (!readable(beside)) return notes;
    if (c_.include_stack.size() == 1) {
        const std::string folder = includer.substr(0, slash + 1);
        const std::string program = includer.substr(slash + 1, includer.size() - slash - 5);
        const std::string cd = folder.size() > 1 ? folder.substr(0, folder.size() - 1) : folder;
        note("'" + beside + "' stands beside '" + includer + "': run bcompile in '" + folder +
             "', since includes are read from the working directory: cd " + cd + " && bcompile " + program);
        return notes;
    }
    const std::string written = beside.substr(0, beside.size() - 4);
    note("'" + beside + "' stands beside '" + includer + "': write #include " + written);
    const SourcePos name_at{directive.at.file, directive.at.line, directive.at.col + 9};
    fixes.push_back(Fix{"Write #include " + written, {TextEdit{name_at, static_cast<int>(name.size()) - 4, written}}});
    return notes;
}

int Loader::include(int hash_pos, Directive directive, const std::string& file_name, int depth) {
    const std::string name = file_name + ".kvb";
    const char* problem = nullptr;
    std::string detail;
    if (file_name.size() > static_cast<size_t>(kIncludeNameMax)) {
        problem = "Include file name too long";
        detail = "include file name longer than " + std::to_string(kIncludeNameMax) + " characters";
    } else if (std::find(c_.include_stack.begin(), c_.include_stack.end(), name) != c_.include_stack.end()) {
        problem = "Circular include";
        detail = "circular include: '" + name + "' is already being loaded";
    } else if (depth + 1 >= kMaxIncludeDepth) {
        problem = "Includes nested too deep";
        detail = "includes nested more than " + std::to_string(kMaxIncludeDepth - 1) + " deep";
    } else if (files_loaded_ >= kMaxFilesLoaded) {
        problem = "Too many files";
        detail = "more than " + std::to_string(kMaxFilesLoaded) + " files loaded in one run";
    }
    if (problem) {
        c_.say("\n%s: %s\n", problem, name.c_str());
        c_.say("Error loading include");
        fail(directive, detail);
        return -1;
    }
    c_.say("\nInclude %s\n", name.c_str());
    int end = load(hash_pos, name, depth + 1, directive);
    if (end < 0) c_.say("Error loading include");
    return end;
}

void Loader::fail(Directive where, std::string message, std::vector<Diagnostic> notes) {
    c_.diagnostics.push_back(
        Diagnostic{Severity::Error, where.at, std::max(where.length, 1), std::move(message), std::move(notes), {}, {}});
}

}  // namespace

int Compiler::load_program(int dest, const std::string& name, int depth) {
    source_map.reserve(kProgramBufferSize + 1);
    Loader loader(*this);
    return loader.load(dest, name, depth, {});
}

// ---- byte emitter ----

void Emitter::image_full() const { c_.serror(ERR_MEMORY_OVERFLOW); }

void Emitter::put_byte_adr(uint8_t v, int32_t address) {
    if (address < 0 || address >= imagefmt::kImageCapacity) return;
    if (address >= room_) make_room(address + 1);
    target_buffer_[static_cast<size_t>(address)] = v;
    image_extent_ = std::max(image_extent_, address + 1);
}

namespace {
// Bytes that do not all fit go one by one, so that the error comes at the
// byte that no longer fits, as for put_byte. Kept out of line: the callers'
// usual path is then one copy.
[[gnu::noinline]] void put_each(Emitter& emit, const uint8_t* bytes, int n) {
    for (int i = 0; i < n; ++i) emit.put_byte(bytes[i]);
}
}  // namespace

// Bytes that fit go in at once.
void Emitter::put_bytes(const uint8_t* bytes, int n) {
    if (target_counter_ < 0 || target_counter_ > room_ - n) {
        put_each(*this, bytes, n);
        return;
    }
    std::memcpy(&target_buffer_[static_cast<size_t>(target_counter_)], bytes, static_cast<size_t>(n));
    target_counter_ += n;
}

void Emitter::put_long(int32_t v) {
    const uint32_t u = static_cast<uint32_t>(v);
    uint8_t bytes[4];
    for (int i = 0; i < 4; ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    put_bytes(bytes, 4);
}

void Emitter::put_double(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    uint8_t bytes[8];
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(u >> (8 * i));
    put_bytes(bytes, 8);
}

std::vector<uint8_t> Emitter::take_image() {
    target_buffer_.resize(static_cast<size_t>(std::max(image_extent_, target_counter_)));
    room_ = 0;
    return std::move(target_buffer_);
}

void Compiler::put_line_number() {
    const int16_t line_number = lex.line_number();
    // The statement begins at its line record, so that a stop at the record
    // is placed on the statement's own line.
    const int statement_pc = emit.target_counter();
    if (debug_flag > 0) {
        say("ln: %d", line_number);
        put_byte(OP_LINE);
        put_address(line_number);
    }
    info.line_record(line_number, emit.target_counter());
    if (options.debug_map) statement_marks.push_back({statement_pc, lex.span().start});
}

// ---- HEX copy ----

std::string Compiler::hex_file() const {
    static const uint8_t segment[2] = {imagefmt::kHexSegment >> 8, imagefmt::kHexSegment & 0xFF};
    std::string out = hexrec::record(hexrec::kExtendedSegment, 0x0000, segment, 2, imagefmt::kHexLineEnd);
    hexrec::append_data_records(out, emit.target_buffer().data(), static_cast<size_t>(emit.target_counter()),
                                imagefmt::kHexLoadOffset, imagefmt::kHexLineEnd);
    return out;
}

}  // namespace bc
