// How the built-in functions and the statements with a fixed list of values
// are written, for the messages about a wrong number of them: "mid expects 3
// arguments: mid(string, start, length), got 2".
#pragma once

#include <cstdint>

#include "keywords.h"

namespace bc {

struct ValueForm {
    uint8_t code;      // the keyword
    const char* form;  // as the user writes it
    int least, most;   // how many values it takes
};

inline constexpr ValueForm kFunctionForms[] = {
    {KW_GET, "get()", 0, 0},         {KW_INPUT, "input()", 0, 0},
    {KW_IR, "ir or ir()", 0, 0},     {KW_LEN, "len(string)", 1, 1},
    {KW_LEFT, "left(string, count)", 2, 2},
    {KW_RIGHT, "right(string, count)", 2, 2},
    {KW_MID, "mid(string, start, length)", 3, 3},
    {KW_IN, "in(input)", 1, 1},      {KW_ANALOG, "analog(input)", 1, 1},
    {KW_SYSVAR, "sysvar(number)", 1, 1},
    {KW_SIN, "sin(number)", 1, 1},   {KW_COS, "cos(number)", 1, 1},
    {KW_TAN, "tan(number)", 1, 1},   {KW_COT, "cot(number)", 1, 1},
    {KW_ASIN, "asin(number)", 1, 1}, {KW_ACOS, "acos(number)", 1, 1},
    {KW_ATAN, "atan(number)", 1, 1}, {KW_ACOT, "acot(number)", 1, 1},
    {KW_ASC, "asc(string)", 1, 1},   {KW_VAL, "val(string)", 1, 1},
    {KW_VALF, "valf(string)", 1, 1}, {KW_CHR, "chr(code)", 1, 1},
    {KW_STR, "str(number)", 1, 1},   {KW_STRF, "strf(number)", 1, 1},
    {KW_READ, "read(value)", 1, 1},
};

inline constexpr ValueForm kStatementForms[] = {
    {KW_MOTOR, "motor port, speed", 2, 2},
    {KW_OUT, "out output, value", 2, 2},
    {KW_EDGE, "edge input, value [, direction]", 2, 3},
    {KW_WAITMS, "waitms milliseconds", 1, 1},
    {KW_PUT, "put value", 1, 1},
    {KW_BAUD, "baud rate", 1, 1},
    {KW_PRINT, "print value [;] (join texts with + and str)", 1, 1},
    {KW_LCDPRINT, "lcdprint value [;] (join texts with + and str)", 1, 1},
};

// The form of `code` in `table`, or null.
template <size_t N>
constexpr const ValueForm* form_of(const ValueForm (&table)[N], uint8_t code) {
    for (const ValueForm& f : table)
        if (f.code == code) return &f;
    return nullptr;
}

}  // namespace bc
