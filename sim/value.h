// Values of the simulated machine and the conversions between them: 32-bit
// integers that wrap, binary64 doubles, and strings (held beside the value
// stack, see Context in machine.h).
#pragma once

#include <cmath>
#include <cstdint>
#include <string>

namespace bsim {

enum class Kind : uint8_t { Int, Double, String };

struct Value {
    union {
        int32_t i;
        double d;
    };
    Kind kind;
};

inline Value int_value(int32_t v) {
    Value x;
    x.i = v;
    x.kind = Kind::Int;
    return x;
}

inline Value double_value(double v) {
    Value x;
    x.d = v;
    x.kind = Kind::Double;
    return x;
}

// The string itself lives on the owning context's string stack.
inline Value string_marker() {
    Value x;
    x.i = 0;
    x.kind = Kind::String;
    return x;
}

// Integer arithmetic wraps modulo 2^32.
inline int32_t wrap_add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b)); }
inline int32_t wrap_sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b)); }
inline int32_t wrap_mul(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b)); }
inline int32_t wrap_neg(int32_t a) { return static_cast<int32_t>(0u - static_cast<uint32_t>(a)); }

// Truncating division; the one overflowing case (INT32_MIN / -1) wraps.
inline int32_t wrap_div(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<int64_t>(a) / static_cast<int64_t>(b));
}

// A double taken as an integer: truncated toward zero, NaN as 0, values
// beyond the 64-bit range saturated; the caller keeps the low bits it needs.
inline int64_t truncate_double(double d) {
    if (std::isnan(d)) return 0;
    if (d >= 9.2e18) return INT64_MAX;
    if (d <= -9.2e18) return INT64_MIN;
    return static_cast<int64_t>(d);
}

inline int32_t low32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Integer view of a number: the 32-bit value, or a double truncated and wrapped.
inline int32_t as_int(const Value& v) { return v.kind == Kind::Int ? v.i : low32(truncate_double(v.d)); }
inline double as_double(const Value& v) { return v.kind == Kind::Int ? v.i : v.d; }

// Stores: byte keeps the low 8 bits (0..255), int the low 16 bits as a
// signed number, long all 32; float rounds to the nearest binary32.
inline uint8_t to_byte(const Value& v) { return static_cast<uint8_t>(as_int(v)); }
inline int16_t to_int16(const Value& v) { return static_cast<int16_t>(static_cast<uint16_t>(as_int(v))); }
inline float to_float(const Value& v) {
    // From halfway past the largest float on, rounding gives infinity, as the
    // hardware conversion does; the cast itself is left only in-range values.
    constexpr double kHalfwayPastMax = 3.4028235677973366e38;
    const double d = as_double(v);
    if (d >= kHalfwayPastMax) return HUGE_VALF;
    if (d <= -kHalfwayPastMax) return -HUGE_VALF;
    return static_cast<float>(d);
}

// Numbers as PRINT, LCDPRINT and str() write them: integers in decimal,
// doubles with up to six significant digits.
std::string format_number(const Value& v);
// strf(): fixed notation with six decimals.
std::string format_fixed(const Value& v);
// val(): leading blanks, an optional sign, decimal digits; 0 when none.
int32_t parse_int(const std::string& text);
// valf(): the longest prefix that reads as a decimal number; 0 when none.
double parse_double(const std::string& text);

}  // namespace bsim
