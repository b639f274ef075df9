// Writing and reading the debug map.
#include "debug_map.h"

#include <algorithm>
#include <charconv>
#include <cinttypes>
#include <cstdio>
#include <cstring>

namespace debugmap {

// FNV-1a taken a 64-bit word at a time (little-endian, the last word filled
// up with zero bytes), so that hashing a whole image costs a few microseconds.
uint64_t image_hash(const uint8_t* bytes, size_t size) {
    uint64_t h = 14695981039346656037ULL;
    const auto mix = [&h](uint64_t word) {
        h ^= word;
        h *= 1099511628211ULL;
    };
    size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        uint64_t word;
        std::memcpy(&word, bytes + i, 8);
#if defined(__BYTE_ORDER__) && __BYTE_ORDER__ == __ORDER_BIG_ENDIAN__
        word = __builtin_bswap64(word);
#endif
        mix(word);
    }
    if (i < size) {
        uint64_t word = 0;
        for (size_t k = 0; i + k < size; ++k) word |= uint64_t{bytes[i + k]} << (8 * k);
        mix(word);
    }
    return h;
}

bool DebugMap::matches(const uint8_t* image, size_t size) const {
    return image_size == size && image_hash == debugmap::image_hash(image, size);
}

const Statement* DebugMap::statement_at(int address) const {
    auto it = std::upper_bound(statements.begin(), statements.end(), address,
                               [](int a, const Statement& s) { return a < s.start; });
    while (it != statements.begin()) {
        --it;
        if (address < it->end) return &*it;
        if (it->start < it->end) break;  // an empty statement before a full one: look no further back
    }
    return nullptr;
}

namespace {

// "00" to "99", for writing numbers two digits at a time.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// A blank and the number, written at `to`; returns the position after it.
char* put_any_number(char* to, int value) {
    *to++ = ' ';
    return std::to_chars(to, to + 12, value).ptr;
}

// The same for the map's numbers, addresses, lines and columns: most below
// 10000, written a digit pair at a time without a loop.
[[gnu::always_inline]] inline char* put_number(char* to, int value) {
    const auto pair = [](char* at, unsigned v) { std::memcpy(at, kDigitPairs + 2 * v, 2); };
    if (value < 0 || value >= 10000) return put_any_number(to, value);
    const auto v = static_cast<unsigned>(value);
    *to = ' ';
    if (v < 10) {
        to[1] = static_cast<char>('0' + v);
        return to + 2;
    }
    if (v < 100) {
        pair(to + 1, v);
        return to + 3;
    }
    const unsigned high = v / 100, low = v % 100;
    if (high < 10) {
        to[1] = static_cast<char>('0' + high);
        pair(to + 2, low);
        return to + 4;
    }
    pair(to + 1, high);
    pair(to + 3, low);
    return to + 5;
}

}  // namespace

// The longest statement line: the word, five numbers of up to 12
// characters with their blanks, the line end.
constexpr size_t kStatementLineMax = 9 + 5 * 13 + 1;

Writer::Writer(uint64_t image_size, uint64_t image_hash, size_t statements_expected) {
    out_.reserve(64 + statements_expected * 24);
    out_.assign(kVersionLine);
    out_ += '\n';
    char buf[96];
    std::snprintf(buf, sizeof buf, "image %" PRIu64 " %016" PRIx64 "\n", image_size, image_hash);
    out_ += buf;
}

// "WORD NUMBER... NAME\n", appended as one piece (no strings in between).
void Writer::named_line(const char* word, std::initializer_list<int> numbers, const std::string& name) {
    char head[64];
    const size_t length = std::strlen(word);
    std::memcpy(head, word, length);
    char* q = head + length;
    for (int v : numbers) q = put_number(q, v);
    *q++ = ' ';
    out_.append(head, static_cast<size_t>(q - head));
    out_ += name;
    out_ += '\n';
}

void Writer::file(size_t index, const std::string& name) {
    flush_block();
    named_line("file", {static_cast<int>(index)}, name);
}

void Writer::function(const Function& f) {
    flush_block();
    named_line("function", {f.address, f.params}, f.name);
}

// The statements, most of the map: lines written into a block on the stack,
// appended a block at a time (the text is written once, with no room filled
// beforehand).
void Writer::statement(const Statement& s) {
    if (sizeof block_ - used_ < kStatementLineMax) flush_block();
    char* q = block_ + used_;
    std::memcpy(q, "statement", 9);
    q += 9;
    for (int v : {s.start, s.end, s.file, s.line, s.column}) q = put_number(q, v);
    *q++ = '\n';
    used_ = static_cast<size_t>(q - block_);
}

void Writer::flush_block() {
    out_.append(block_, used_);
    used_ = 0;
}

std::string Writer::finish() {
    flush_block();
    return std::move(out_);
}

std::string render(const DebugMap& map) {
    Writer writer(map.image_size, map.image_hash, map.statements.size());
    for (size_t i = 0; i < map.files.size(); ++i) writer.file(i, map.files[i]);
    for (const Function& f : map.functions) writer.function(f);
    for (const Statement& s : map.statements) writer.statement(s);
    return writer.finish();
}

namespace {

// Splits off the next blank-separated word of `rest`.
std::string_view word(std::string_view& rest) {
    const size_t end = rest.find(' ');
    std::string_view w = rest.substr(0, end);
    rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    return w;
}

bool number(std::string_view w, uint64_t& v, uint64_t max) {
    if (w.empty() || w.size() > 20) return false;
    v = 0;
    for (char c : w) {
        if (c < '0' || c > '9') return false;
        const uint64_t d = static_cast<uint64_t>(c - '0');
        if (v > (max - d) / 10) return false;
        v = v * 10 + d;
    }
    return true;
}

bool int_field(std::string_view& rest, int& out, int max) {
    uint64_t v = 0;
    if (!number(word(rest), v, static_cast<uint64_t>(max))) return false;
    out = static_cast<int>(v);
    return true;
}

bool hex64(std::string_view w, uint64_t& v) {
    if (w.size() != 16) return false;
    v = 0;
    for (char c : w) {
        int d = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
        if (d < 0) return false;
        v = v << 4 | static_cast<uint64_t>(d);
    }
    return true;
}

constexpr int kMaxAddress = 65535;
constexpr int kMaxLine = 1 << 24;
constexpr size_t kMaxFiles = 4096;

// One line after the version line; "" when it was read, else what is wrong.
std::string parse_line(std::string_view line, DebugMap& map) {
    std::string_view rest = line;
    const std::string_view tag = word(rest);
    if (tag == "image") {
        if (!number(word(rest), map.image_size, UINT64_MAX) || !hex64(word(rest), map.image_hash) || !rest.empty())
            return "expected 'image SIZE HASH'";
    } else if (tag == "file") {
        int index = 0;
        if (!int_field(rest, index, static_cast<int>(kMaxFiles)) || rest.empty()) return "expected 'file INDEX NAME'";
        if (static_cast<size_t>(index) != map.files.size()) return "files must be numbered 0, 1, 2, ... in order";
        map.files.emplace_back(rest);
    } else if (tag == "function") {
        Function f;
        if (!int_field(rest, f.address, kMaxAddress) || !int_field(rest, f.params, 16) || rest.empty())
            return "expected 'function ADDRESS PARAMS NAME'";
        f.name = std::string(rest);
        map.functions.push_back(std::move(f));
    } else if (tag == "statement") {
        Statement s;
        if (!int_field(rest, s.start, kMaxAddress) || !int_field(rest, s.end, kMaxAddress + 1) ||
            !int_field(rest, s.file, static_cast<int>(kMaxFiles)) || !int_field(rest, s.line, kMaxLine) ||
            !int_field(rest, s.column, kMaxLine) || !rest.empty())
            return "expected 'statement START END FILE LINE COLUMN'";
        if (s.end < s.start) return "a statement ends before it starts";
        if (static_cast<size_t>(s.file) >= map.files.size()) return "a statement names a file not listed before it";
        if (!map.statements.empty() && s.start < map.statements.back().start)
            return "statements must be in the order of their addresses";
        map.statements.push_back(s);
    } else {
        return "unknown line";
    }
    return "";
}

}  // namespace

bool parse(std::string_view text, DebugMap& map, std::string& error) {
    map = DebugMap{};
    size_t at = 0;
    int number_of_line = 0;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(at, end - at);
        at = end + 1;
        ++number_of_line;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        std::string why;
        if (number_of_line == 1) {
            if (line != kVersionLine) why = std::string("not a debug map of version 1 (expected '") + kVersionLine + "')";
        } else if (!line.empty()) {
            why = parse_line(line, map);
        }
        if (!why.empty()) {
            map = DebugMap{};
            error = "line " + std::to_string(number_of_line) + ": " + why;
            return false;
        }
    }
    if (number_of_line == 0) {
        error = "empty file";
        return false;
    }
    return true;
}

}  // namespace debugmap
