// The source loader, the byte emitter with its line records, and the Intel HEX
// copy of the image.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "compiler.h"
#include "hexrecord.h"

namespace bc {

namespace {

// Reads a file's bytes one at a time; like a C stream, the end is only known
// after a read has met it, and that read yields EOF.
struct CharReader {
    const std::string& text;
    size_t pos = 0;
    bool at_end = false;
    int read() {
        if (pos < text.size()) return static_cast<unsigned char>(text[pos++]);
        at_end = true;
        return EOF;
    }
};

struct BufferFull {};

}  // namespace

// Loads `name` into the program buffer from position `dest`: includes are
// spliced in place of their directive, each comment becomes one CR, and the
// text ends with two zero bytes. Returns the position of the second zero byte,
// or -1 when this file or one of its includes cannot be loaded.
int Compiler::load_program(int dest, const std::string& name, int depth) {
    say("loading %s\n", name.c_str());
    std::optional<std::string> text = read_file(name);
    if (!text) {
        say("File open Error");
        return -1;
    }
    source_written = true;
    source_echo.clear();
    include_stack.push_back(name);

    std::vector<char>& program_buffer = lex.program_buffer();
    CharReader in{*text};
    auto store = [&](int pos, int ch) {
        if (pos < 0 || pos >= kProgramBufferSize) throw BufferFull{};
        program_buffer[static_cast<size_t>(pos)] = static_cast<char>(ch);
    };
    auto at = [&](int pos) { return pos >= 0 ? program_buffer[static_cast<size_t>(pos)] : '\0'; };

    int p = dest;
    unsigned count = 0;
    try {
        do {
            int ch = in.read();
            store(p, ch);
            if (ch == '#') {
                const int hash_pos = p;
                std::string scratch;
                for (int k = 0; k < 8 && !in.at_end; ++k) {
                    int c = in.read();
                    store(++p, c);
                    scratch += static_cast<char>(c);
                }
                if (scratch == "include ") {
                    // The rest of the line is the file name; its line end is not part of it.
                    std::string file;
                    for (int c = in.read(); c != EOF && c != '\n'; c = in.read()) file += static_cast<char>(c);
                    if (!file.empty() && file.back() == '\r') file.pop_back();
                    std::string include = file + ".kvb";
                    const char* problem = nullptr;
                    if (file.size() > static_cast<size_t>(kIncludeNameMax)) problem = "Include file name too long";
                    else if (std::find(include_stack.begin(), include_stack.end(), include) != include_stack.end())
                        problem = "Circular include";
                    else if (depth + 1 >= kMaxIncludeDepth) problem = "Includes nested too deep";
                    if (problem) {
                        say("\n%s: %s\n", problem, include.c_str());
                        say("Error loading include");
                        return -1;
                    }
                    say("\nInclude %s\n", include.c_str());
                    int end = load_program(hash_pos, include, depth + 1);
                    if (end < 0) {
                        say("Error loading include");
                        return -1;
                    }
                    // Continue on the last character of the included text. When the
                    // directive was the file's last line, without a line end, the end of
                    // the file has been met already: the terminators then follow the
                    // included text instead of replacing its last character.
                    p = in.at_end ? end - 1 : end - 2;
                }
            }
            if (at(p) == '/') {
                ++count;
                int c = in.read();
                store(p + 1, c);
                if (c == '/') {
                    for (int d = in.read(); d != EOF && d != '\r'; d = in.read()) {
                    }
                    store(p, '\r');
                } else {
                    ++p;
                }
            }
            ++p;
            ++count;
        } while (!in.at_end && count < 10000);
        store(p - 1, 0);
        // A file cut off by the count limit ends on the buffer's last byte; its
        // second zero goes into the spare byte behind the buffer.
        if (p == kProgramBufferSize)
            program_buffer[static_cast<size_t>(p)] = 0;
        else
            store(p, 0);
    } catch (const BufferFull&) {
        say("\nSource too long: the program with its includes exceeds %d bytes\n", kProgramBufferSize - 2);
        return -1;
    }

    const char* start = &program_buffer[static_cast<size_t>(dest)];
    source_echo.assign(start, std::strlen(start) + 1);
    say("%d bytes read\n", static_cast<int>(count));
    include_stack.pop_back();
    return p;
}

// ---- byte emitter ----

void Emitter::put_byte(uint8_t v) {
    if (target_counter_ >= kImageCapacity || target_counter_ < 0) c_.serror(ERR_MEMORY_OVERFLOW);
    target_buffer_[static_cast<size_t>(target_counter_)] = v;
    ++target_counter_;
    image_extent_ = std::max(image_extent_, target_counter_);
}

void Emitter::put_byte_adr(uint8_t v, int32_t address) {
    if (address < 0 || address >= kImageCapacity) return;
    target_buffer_[static_cast<size_t>(address)] = v;
    image_extent_ = std::max(image_extent_, address + 1);
}

void Emitter::put_address(int32_t address) {
    put_byte(static_cast<uint8_t>((address >> 8) & 0xFF));
    put_byte(static_cast<uint8_t>(address & 0xFF));
}

void Emitter::put_long(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    for (int i = 0; i < 4; ++i) put_byte(static_cast<uint8_t>(u >> (8 * i)));
}

void Emitter::put_double(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    for (int i = 0; i < 8; ++i) put_byte(static_cast<uint8_t>(u >> (8 * i)));
}

std::vector<uint8_t> Emitter::image_file() const {
    return std::vector<uint8_t>(target_buffer_.begin(), target_buffer_.begin() + image_extent_);
}

void Compiler::put_line_number() {
    const int16_t line_number = lex.line_number();
    if (debug_flag > 0) {
        say("ln: %d", line_number);
        put_byte(OP_LINE);
        put_address(line_number);
    }
    put_info_string("L:" + std::to_string(line_number) + ":" + std::to_string(emit.target_counter()) + "\n");
}

// ---- HEX copy ----

std::string Compiler::hex_file() const {
    static const uint8_t segment[2] = {0x50, 0x00};
    std::string out = hexrec::record(hexrec::kExtendedSegment, 0x0000, segment, 2, "\n");
    out += hexrec::data_records(emit.target_buffer().data(), static_cast<size_t>(emit.target_counter()), 0x0100, "\n");
    return out;
}

}  // namespace bc
