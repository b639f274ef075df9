// How the machine keeps values in its memory: a scalar of each type read and
// written at its address, and the layout inside an array's or a string's
// storage. The instruction loop and the debugger's views share it.
#pragma once

#include <cstdint>
#include <cstring>

#include "program.h"
#include "value.h"

namespace bsim {

// An array's elements follow four bytes of its own; a string's length is in
// its first two bytes, then the characters and a 0 byte.
constexpr int kArrayElementsAt = 4;
constexpr int kStringTextAt = 2;

inline Value load_typed(const uint8_t* p, int type) {
    switch (type) {
        case T_BYTE: return int_value(p[0]);
        case T_INT: {
            int16_t v;
            std::memcpy(&v, p, 2);
            return int_value(v);
        }
        case T_LONG: {
            int32_t v;
            std::memcpy(&v, p, 4);
            return int_value(v);
        }
        case T_FLOAT: {
            float v;
            std::memcpy(&v, p, 4);
            return double_value(v);
        }
        default: {
            double v;
            std::memcpy(&v, p, 8);
            return double_value(v);
        }
    }
}

inline void store_typed(uint8_t* p, int type, const Value& v) {
    switch (type) {
        case T_BYTE: p[0] = to_byte(v); break;
        case T_INT: {
            const int16_t x = to_int16(v);
            std::memcpy(p, &x, 2);
            break;
        }
        case T_LONG: {
            const int32_t x = as_int(v);
            std::memcpy(p, &x, 4);
            break;
        }
        case T_FLOAT: {
            const float x = to_float(v);
            std::memcpy(p, &x, 4);
            break;
        }
        default: {
            const double x = as_double(v);
            std::memcpy(p, &x, 8);
            break;
        }
    }
}

}  // namespace bsim
