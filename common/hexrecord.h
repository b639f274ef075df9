// Intel HEX record formatting shared by both compilers.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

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

}  // namespace hexrec
