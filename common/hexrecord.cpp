#include "hexrecord.h"

namespace hexrec {

namespace {
// Two upper-case hex digits of `b` at `p`; returns the position after them.
char* put_hex_byte(char* p, uint8_t b) {
    static const char digits[] = "0123456789ABCDEF";
    p[0] = digits[b >> 4];
    p[1] = digits[b & 0x0F];
    return p + 2;
}
}  // namespace

void append_record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n,
                   const char* eol) {
    if (n > 255) n = 255;  // the count field is one byte
    char line[1 + 2 * (4 + 255 + 1)];
    char* p = line;
    *p++ = ':';
    const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset & 0xFF), type};
    uint8_t sum = 0;
    for (uint8_t h : head) {
        p = put_hex_byte(p, h);
        sum = static_cast<uint8_t>(sum + h);
    }
    for (size_t i = 0; i < n; ++i) {
        p = put_hex_byte(p, data[i]);
        sum = static_cast<uint8_t>(sum + data[i]);
    }
    p = put_hex_byte(p, static_cast<uint8_t>(-sum));
    out.append(line, static_cast<size_t>(p - line));
    out += eol;
}

std::string record(uint8_t type, uint16_t offset, const uint8_t* data, size_t n, const char* eol) {
    std::string out;
    append_record(out, type, offset, data, n, eol);
    return out;
}

std::string data_records(const uint8_t* data, size_t n, uint16_t start, const char* eol) {
    std::string out;
    out.reserve((n / 16 + 1) * (11 + 32 + 2));
    uint16_t offset = start;
    for (size_t pos = 0; pos < n; pos += 16) {
        size_t len = n - pos < 16 ? n - pos : 16;
        append_record(out, kData, offset, data + pos, len, eol);
        offset = static_cast<uint16_t>(offset + len);
    }
    return out;
}

}  // namespace hexrec
