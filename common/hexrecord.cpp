#include "hexrecord.h"

namespace hexrec {

namespace {
void put_hex_byte(std::string& out, uint8_t b, uint8_t& sum) {
    static const char digits[] = "0123456789ABCDEF";
    out += digits[b >> 4];
    out += digits[b & 0x0F];
    sum = static_cast<uint8_t>(sum + b);
}
}  // namespace

void append_record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n,
                   const char* eol) {
    out += ':';
    uint8_t sum = 0;
    put_hex_byte(out, static_cast<uint8_t>(n), sum);
    put_hex_byte(out, static_cast<uint8_t>(offset >> 8), sum);
    put_hex_byte(out, static_cast<uint8_t>(offset & 0xFF), sum);
    put_hex_byte(out, type, sum);
    for (size_t i = 0; i < n; ++i) put_hex_byte(out, data[i], sum);
    uint8_t ignored = 0;
    put_hex_byte(out, static_cast<uint8_t>(-sum), ignored);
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
