// Intel HEX record formatting shared by both compilers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace hexrec {

constexpr uint8_t kData = 0x00;
constexpr uint8_t kEndOfFile = 0x01;
constexpr uint8_t kExtendedSegment = 0x02;

// One record line: ':', count, offset (high, low), type, data, checksum, all as
// upper-case hex digit pairs, followed by `eol`.
void append_record(std::string& out, uint8_t type, uint16_t offset, const uint8_t* data, size_t n,
                   const char* eol);
std::string record(uint8_t type, uint16_t offset, const uint8_t* data, size_t n, const char* eol);

// Data records of at most 16 bytes for `data`, the first at load offset `start`.
std::string data_records(const uint8_t* data, size_t n, uint16_t start, const char* eol);
void append_data_records(std::string& out, const uint8_t* data, size_t n, uint16_t start, const char* eol);

}  // namespace hexrec

namespace hexrec {

constexpr uint8_t kStartSegment = 0x03;
constexpr uint8_t kExtendedLinear = 0x04;
constexpr uint8_t kStartLinear = 0x05;

// ---- reading ----

struct Record {
    uint8_t type = 0;
    uint16_t offset = 0;
    std::vector<uint8_t> data;
};

// Where a record line is wrong: 1-based column and what is wrong there.
struct RecordError {
    size_t column = 1;
    std::string reason;
};

// Parses one record line, without its line end: ':', then pairs of
// hexadecimal digits in either letter case for count, offset, type, data and
// checksum. The count must match the line, the checksum the bytes, and the
// type be one of 00 to 05 with the data length that type takes.
std::optional<RecordError> parse_record(std::string_view line, Record& record);

// The address a record of type 02 or 04 sets as the base of the data
// records after it: its value times 16, or times 65536.
uint32_t extended_base(const Record& record);

}  // namespace hexrec
