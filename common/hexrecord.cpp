#include "hexrecord.h"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace hexrec {

namespace {
constexpr size_t kFullRecord = 16;  // data bytes of every data record but the last

// The two upper-case hex digits of every byte value.
struct HexPairs {
    char of[256][2] = {};
    constexpr HexPairs() {
        const char digits[] = "0123456789ABCDEF";
        for (int b = 0; b < 256; ++b) {
            of[b][0] = digits[b >> 4];
            of[b][1] = digits[b & 0x0F];
        }
    }
};
constexpr HexPairs kHexPairs{};

// The digit pairs of `n` bytes at `p`, each byte added to `sum`; returns the
// position after them.
inline char* put_hex_bytes(char* p, const uint8_t* bytes, size_t n, unsigned& sum) {
    for (size_t i = 0; i < n; ++i) {
        const uint8_t b = bytes[i];  // read once: the digits written could alias the bytes
        std::memcpy(p + 2 * i, kHexPairs.of[b], 2);
        sum += b;
    }
    return p + 2 * n;
}

// The digit pairs of a full record's bytes, each byte added to `sum`: 16
// bytes at once where the machine has 16-byte vector operations.
inline char* put_hex_full(char* p, const uint8_t* bytes, unsigned& sum) {
#if defined(__SSE2__)
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes));
    const __m128i low4 = _mm_set1_epi8(0x0F);
    // Each nibble n becomes '0' + n, or 'A' + n - 10 above 9.
    const auto digits = [](__m128i n) {
        const __m128i letters = _mm_and_si128(_mm_cmpgt_epi8(n, _mm_set1_epi8(9)), _mm_set1_epi8('A' - 10 - '0'));
        return _mm_add_epi8(_mm_add_epi8(n, _mm_set1_epi8('0')), letters);
    };
    const __m128i high = digits(_mm_and_si128(_mm_srli_epi16(v, 4), low4));
    const __m128i low = digits(_mm_and_si128(v, low4));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p), _mm_unpacklo_epi8(high, low));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(p + 16), _mm_unpackhi_epi8(high, low));
    const __m128i sums = _mm_sad_epu8(v, _mm_setzero_si128());  // of bytes 0-7 and 8-15
    sum += static_cast<unsigned>(_mm_cvtsi128_si32(sums) + _mm_extract_epi16(sums, 4));
    return p + 2 * kFullRecord;
#else
    return put_hex_bytes(p, bytes, kFullRecord, sum);
#endif
}

// Characters of a record line with `n` data bytes and a line end of `eol_size`.
size_t record_size(size_t n, size_t eol_size) { return 1 + 2 * (4 + n + 1) + eol_size; }

// Writes one record line at `p`, which has record_size() characters of room;
// `n` is at most 255.
inline void write_record(char* p, uint8_t type, uint16_t offset, const uint8_t* data, size_t n, const char* eol,
                         size_t eol_size) {
    *p++ = ':';
    const uint8_t head[4] = {static_cast<uint8_t>(n), static_cast<uint8_t>(offset >> 8),
                             static_cast<uint8_t>(offset & 0xFF), type};
    unsigned sum = 0;
    p = put_hex_bytes(p, head, 4, sum);
    p = n == kFullRecord ? put_hex_full(p, data, sum) : put_hex_bytes(p, data, n, sum);
    const uint8_t checksum = static_cast<uint8_t>(-sum);
    p = put_hex_bytes(p, &checksum, 1, sum);
    // The line end, LF or CR LF, stored directly; a longer one copied.
    if (eol_size > 2) {
        std::memcpy(p, eol, eol_size);
    } else {
        if (eol_size > 0) p[0] = eol[0];
        if (eol_size > 1) p[1] = eol[1];
    }
}
// Writes a full data record at `p`: its count and type are those of every
// full record, so only the address, the data and the checksum vary. The
// line end has at most two characters.
inline void write_full_data_record(char* p, uint16_t offset, const uint8_t* data, const char* eol,
                                   size_t eol_size) {
    const uint8_t high = static_cast<uint8_t>(offset >> 8);
    const uint8_t low = static_cast<uint8_t>(offset & 0xFF);
    std::memcpy(p, ":10", 3);
    std::memcpy(p + 3, kHexPairs.of[high], 2);
    std::memcpy(p + 5, kHexPairs.of[low], 2);
    static_assert(kData == 0x00, "the type digits below");
    std::memcpy(p + 7, "00", 2);
    unsigned sum = kFullRecord + high + low;
    p = put_hex_full(p + 9, data, sum);
    std::memcpy(p, kHexPairs.of[static_cast<uint8_t>(-sum)], 2);
    if (eol_size > 0) p[2] = eol[0];
    if (eol_size > 1) p[3] = eol[1];
}
}  // namespace

void append_record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n,
                   const char* eol) {
    if (n > 255) n = 255;  // the count field is one byte
    const size_t eol_size = std::strlen(eol);
    const size_t at = out.size();
    out.resize(at + record_size(n, eol_size));
    write_record(&out[at], type, offset, data, n, eol, eol_size);
}

std::string record(uint8_t type, uint16_t offset, const uint8_t* data, size_t n, const char* eol) {
    std::string out;
    append_record(out, type, offset, data, n, eol);
    return out;
}

// The records are gathered in a block on the stack and appended a block at a
// time, so that the text is not filled before it is written.
void append_data_records(std::string& out, const uint8_t* data, size_t n, uint16_t start, const char* eol) {
    const size_t eol_size = std::strlen(eol);
    out.reserve(out.size() + (n / kFullRecord + 1) * record_size(kFullRecord, eol_size));
    char block[2048];
    size_t used = 0;
    uint16_t offset = start;
    size_t pos = 0;
    if (eol_size <= 2) {
        const size_t size = record_size(kFullRecord, eol_size);
        for (; n - pos >= kFullRecord; pos += kFullRecord) {
            if (used + size > sizeof block) {
                out.append(block, used);
                used = 0;
            }
            write_full_data_record(block + used, offset, data + pos, eol, eol_size);
            used += size;
            offset = static_cast<uint16_t>(offset + kFullRecord);
        }
    }
    for (; pos < n; pos += kFullRecord) {
        const size_t len = std::min(n - pos, kFullRecord);
        const size_t size = record_size(len, eol_size);
        if (used + size > sizeof block) {
            out.append(block, used);
            used = 0;
        }
        if (size > sizeof block) {  // a line end too long for the block
            append_record(out, kData, offset, data + pos, len, eol);
        } else {
            write_record(block + used, kData, offset, data + pos, len, eol, eol_size);
            used += size;
        }
        offset = static_cast<uint16_t>(offset + len);
    }
    out.append(block, used);
}

std::string data_records(const uint8_t* data, size_t n, uint16_t start, const char* eol) {
    std::string out;
    append_data_records(out, data, n, start, eol);
    return out;
}

}  // namespace hexrec

namespace hexrec {

namespace {

int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return -1;
}

std::string hex_byte(unsigned value) {
    static const char digits[] = "0123456789ABCDEF";
    return std::string("0x") + digits[(value >> 4) & 15] + digits[value & 15];
}

// A character as a message shows it: printable ones quoted, others as \xNN.
std::string shown(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= 0x20 && u < 0x7F) return std::string("'") + c + "'";
    return "byte " + hex_byte(u);
}

// Data bytes each record type takes; -1 for any number.
int data_length_of(uint8_t type) {
    switch (type) {
        case kData: return -1;
        case kEndOfFile: return 0;
        case kExtendedSegment:
        case kExtendedLinear: return 2;
        case kStartSegment:
        case kStartLinear: return 4;
        default: return -2;
    }
}

const char* type_name(uint8_t type) {
    switch (type) {
        case kEndOfFile: return "end-of-file";
        case kExtendedSegment: return "extended segment address";
        case kExtendedLinear: return "extended linear address";
        case kStartSegment: return "start segment address";
        case kStartLinear: return "start linear address";
        default: return "unknown";
    }
}

}  // namespace

std::optional<RecordError> parse_record(std::string_view line, Record& record) {
    if (line.empty()) return RecordError{1, "empty line where a record should be"};
    if (line[0] != ':') return RecordError{1, "a record starts with ':', not with " + shown(line[0])};
    for (size_t i = 1; i < line.size(); ++i)
        if (hex_digit(line[i]) < 0) return RecordError{i + 1, shown(line[i]) + " is not a hexadecimal digit"};
    const size_t digits = line.size() - 1;
    if (digits % 2 != 0) return RecordError{line.size(), "odd number of hexadecimal digits"};
    if (digits < 10) return RecordError{1, "record too short for count, address, type and checksum"};
    std::vector<uint8_t> bytes(digits / 2);
    for (size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<uint8_t>(hex_digit(line[1 + 2 * i]) * 16 + hex_digit(line[2 + 2 * i]));
    const size_t count = bytes[0];
    if (bytes.size() != count + 5)
        return RecordError{2, "the byte count " + hex_byte(count) + " needs " + std::to_string(2 * count + 11) +
                                  " characters, the record has " + std::to_string(line.size())};
    uint8_t sum = 0;
    for (uint8_t b : bytes) sum = static_cast<uint8_t>(sum + b);
    if (sum != 0) {
        const uint8_t given = bytes.back();
        const uint8_t needed = static_cast<uint8_t>(given - sum);
        return RecordError{line.size() - 1,
                           "checksum " + hex_byte(given) + " is wrong, the record's bytes need " + hex_byte(needed)};
    }
    const uint8_t type = bytes[3];
    const int length = data_length_of(type);
    if (length == -2) return RecordError{8, "unknown record type " + hex_byte(type)};
    if (length >= 0 && static_cast<int>(count) != length)
        return RecordError{2, "record type " + hex_byte(type) + " (" + type_name(type) + ") holds " +
                                  std::to_string(length) + " data bytes, not " + std::to_string(count)};
    record.type = type;
    record.offset = static_cast<uint16_t>(bytes[1] << 8 | bytes[2]);
    record.data.assign(bytes.begin() + 4, bytes.end() - 1);
    return std::nullopt;
}

uint32_t extended_base(const Record& record) {
    if (record.data.size() < 2) return 0;
    const uint32_t value = uint32_t{record.data[0]} << 8 | record.data[1];
    if (record.type == kExtendedSegment) return value << 4;
    if (record.type == kExtendedLinear) return value << 16;
    return 0;
}

}  // namespace hexrec
