// The operators and built-in functions in their general form, on the value
// and string stacks of a context. The instruction loop handles the common
// integer cases itself and comes here for the rest.
#pragma once

#include <cstdint>
#include <string>

#include "machine.h"

namespace bsim {

// The string stack beside the value stack: a string value on the value
// stack is a marker, its text is the matching entry here.
std::string& push_string(Context& c);  // pushes the marker too; the caller checks room first
void pop_value(Context& c);            // drops the top value, and its text if it is a string
// Whether `more` bytes of string fit on the context's stack (kMaxStackStringBytes).
bool string_room(const Context& c, size_t more);

// Two top values to one, by the operation (ADD .. XOR of program.h).
Fault binary_operator(Context& c, uint8_t op);
Fault negate(Context& c);
// LEN, ASC, VAL, VALF, CHR, STR, STRF, LEFT, RIGHT, MID.
Fault string_function(Context& c, uint8_t op);
// The trigonometric functions by their image opcode 0xF8 .. 0xFF.
Fault math_function(Context& c, uint8_t opcode);

}  // namespace bsim
