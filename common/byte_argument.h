// The numeric command-line arguments of both compilers (line records, trace
// level): a decimal number read as a long, of which only the low byte counts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace cmdline {

// Leading blanks, an optional sign, digits; anything else reads as 0. The low
// eight bits are kept, as a signed value (200 and -56 are the same).
inline int8_t signed_byte_argument(const std::string& text) {
    const long value = std::strtol(text.c_str(), nullptr, 10);
    return static_cast<int8_t>(static_cast<uint8_t>(static_cast<unsigned long>(value) & 0xFF));
}

// Argument `index` read that way; 0 when it is absent.
inline int8_t signed_byte_argument(const std::vector<std::string>& args, size_t index) {
    return index < args.size() ? signed_byte_argument(args[index]) : 0;
}

}  // namespace cmdline
