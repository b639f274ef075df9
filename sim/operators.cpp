// Operators on integers, doubles and strings, and the built-in functions.
#include <algorithm>
#include <cmath>
#include <type_traits>

#include "operators.h"

namespace bsim {

// A string takes two places: its text in c.strings and a marker in c.stack that keeps its position
// among the numbers. The caller fills the empty string returned and must have made sure of a free
// stack slot, as sp is not checked here.
std::string& push_string(Context& c) {
    // Entries above string_count are left from popped strings and used again; the list grows only
    // when there are none.
    if (c.string_count == static_cast<int>(c.strings.size())) c.strings.emplace_back();
    std::string& s = c.strings[static_cast<size_t>(c.string_count++)];
    // clear() keeps the buffer for the next text, which saves allocations; swapping with a new
    // string gives a very large one back.
    if (s.capacity() > kKeptStringCapacity) std::string().swap(s);
    else s.clear();
    c.stack[static_cast<size_t>(c.sp++)] = string_marker();
    return s;
}

// Adds up the live strings only, plus `more`. Ask before a string grows, since nothing is changed
// or reserved here.
bool string_room(const Context& c, size_t more) {
    size_t used = more;
    for (int k = 0; k < c.string_count; ++k) used += c.strings[static_cast<size_t>(k)].size();
    return used <= kMaxStackStringBytes;
}

// The text stays in c.strings and merely stops counting. Numbers have no entry there, so
// string_count may drop only for a marker. The stack must not be empty.
void pop_value(Context& c) {
    if (c.stack[static_cast<size_t>(--c.sp)].kind == Kind::String) --c.string_count;
}

namespace {

Value& top(Context& c, int depth = 0) { return c.stack[static_cast<size_t>(c.sp - 1 - depth)]; }
// The depth counts strings, not stack slots: with numbers lying on top, the uppermost string is
// still at depth 0.
std::string& top_string(Context& c, int depth = 0) { return c.strings[static_cast<size_t>(c.string_count - 1 - depth)]; }

// Squares the base once for each bit of the exponent. For 3 to the 5th (binary 101), result
// becomes 3, base goes 9, 81, and the last bit gives 3 * 81 = 243. Exponent 0 gives 1; power()
// below keeps negative ones away.
int32_t int_power(int32_t base, int32_t exponent) {
    int32_t result = 1;
    while (exponent > 0) {
        if (exponent & 1) result = wrap_mul(result, base);
        base = wrap_mul(base, base);
        exponent >>= 1;
    }
    return result;
}

// The six comparisons, for integers, doubles and strings alike; false when
// `op` is none of them.
template <typename T>
bool compare(uint8_t op, const T& a, const T& b, int32_t& result) {
    // `result` is set to 1 or 0 only for a comparison; on false the caller goes on to try its
    // other operators.
    switch (op) {
        case EQ: result = a == b; return true;
        case NE: result = a != b; return true;
        case LT: result = a < b; return true;
        case GT: result = a > b; return true;
        case LE: result = a <= b; return true;
        case GE: result = a >= b; return true;
        default: return false;
    }
}

// The arithmetic of the two number kinds: integers wrap around, doubles are
// as the machine computes them.
Value number(int32_t v) { return int_value(v); }
// Overloads with the same names for both kinds let number_operator be written once: its type T
// picks the right one.
Value number(double v) { return double_value(v); }
int32_t add(int32_t a, int32_t b) { return wrap_add(a, b); }
double add(double a, double b) { return a + b; }
int32_t subtract(int32_t a, int32_t b) { return wrap_sub(a, b); }
double subtract(double a, double b) { return a - b; }
int32_t multiply(int32_t a, int32_t b) { return wrap_mul(a, b); }
double multiply(double a, double b) { return a * b; }
int32_t divide(int32_t a, int32_t b) { return wrap_div(a, b); }
// Reached only with a divisor other than zero; number_operator has tested for that.
double divide(double a, double b) { return a / b; }
// An integer to a negative power is a fraction.
Value power(int32_t a, int32_t b) { return b < 0 ? double_value(std::pow(a, b)) : int_value(int_power(a, b)); }
// A negative base with a fractional exponent gives NaN, not a fault.
Value power(double a, double b) { return double_value(std::pow(a, b)); }

// One operator on two integers or two doubles; the bitwise operators take
// integers only.
template <typename T>
Fault number_operator(T a, T b, uint8_t op, Value& out) {
    // `out` is set on success only, so the caller can drop it after a fault and leave the stack as
    // it was.
    int32_t r = 0;
    if (compare(op, a, b, r)) {
        out = int_value(r);
        return Fault::None;
    }
    switch (op) {
        case ADD: out = number(add(a, b)); break;
        case SUB: out = number(subtract(a, b)); break;
        case MUL: out = number(multiply(a, b)); break;
        case DIV:
            // True for 0.0 and -0.0 as well, so doubles report a fault here instead of giving
            // infinity.
            if (b == 0) return Fault::DivisionByZero;
            out = number(divide(a, b));
            break;
        case POW: out = power(a, b); break;
        case AND:
        case OR:
        case XOR:
            // Decided when compiled: doubles have no bitwise operators, so for them this branch
            // must not be built at all, and they end in the type fault.
            if constexpr (std::is_same_v<T, int32_t>) {
                out = int_value(op == AND ? a & b : op == OR ? a | b : a ^ b);
                break;
            }
            return Fault::TypeMismatch;
        default: return Fault::TypeMismatch;
    }
    return Fault::None;
}

// "+" joins; comparisons order by byte values.
Fault string_operator(Context& c, uint8_t op) {
    // The left operand was pushed first and so lies one string deeper.
    std::string& a = top_string(c, 1);
    const std::string& b = top_string(c);
    if (op == ADD) {
        // Both limits are tested before anything changes, so a fault leaves the operands as they
        // were.
        if (a.size() + b.size() > kMaxStringLength) return Fault::StringTooLong;
        // b still counts while a grows: joining 10 and 5 bytes needs room for 20.
        if (!string_room(c, b.size())) return Fault::StackOverflow;
        a += b;
        // Drops b; a now holds the joined text and its marker is already in the right slot.
        pop_value(c);
        return Fault::None;
    }
    int32_t r = 0;
    if (!compare(op, a, b, r)) return Fault::TypeMismatch;
    // r is known by now, so both strings can go and one integer takes the place of their two
    // markers.
    pop_value(c);
    pop_value(c);
    c.stack[static_cast<size_t>(c.sp++)] = int_value(r);
    return Fault::None;
}

bool is_bitwise(uint8_t op) { return op == AND || op == OR || op == XOR; }

// The top value as a number, or a type fault for a string.
bool number_at(Context& c, int depth, Value& v) {
    // v is copied in both cases, but is a number only when the answer is true.
    v = top(c, depth);
    return v.kind != Kind::String;
}

}  // namespace

Fault binary_operator(Context& c, uint8_t op) {
    if (c.sp < 2) return Fault::StackUnderflow;
    const Value a = top(c, 1), b = top(c);
    if (a.kind == Kind::String && b.kind == Kind::String) return string_operator(c, op);
    if (a.kind == Kind::String || b.kind == Kind::String) return Fault::TypeMismatch;
    Value r;
    Fault f = Fault::None;
    // Two integers stay integers; one double makes both double, so 1 + 2.5 is worked out as 1.0 +
    // 2.5. Bitwise operators take the integer path whatever the operands are.
    if ((a.kind == Kind::Int && b.kind == Kind::Int) || is_bitwise(op))
        f = number_operator(as_int(a), as_int(b), op, r);
    else
        f = number_operator(as_double(a), as_double(b), op, r);
    if (f != Fault::None) return f;
    // Numbers have no entry in c.strings, so lowering sp is enough to drop one.
    c.sp -= 1;
    top(c) = r;
    return Fault::None;
}

Fault negate(Context& c) {
    if (c.sp < 1) return Fault::StackUnderflow;
    Value& v = top(c);
    if (v.kind == Kind::String) return Fault::TypeMismatch;
    // The smallest integer has no positive counterpart, so the sign change has to wrap too.
    if (v.kind == Kind::Int) v.i = wrap_neg(v.i);
    else v.d = -v.d;
    return Fault::None;
}

namespace {

// mid(s, p, n): n characters from position p (1 is the first); positions
// before the first count as the first, and what lies past the end is empty.
std::string slice(const std::string& s, uint8_t op, int32_t p, int32_t n) {
    // Positions are worked out in 64 bits, so extreme values of p or n cannot overflow.
    const int64_t size = static_cast<int64_t>(s.size());
    // A negative count gives empty text, one beyond the end the whole string.
    if (op == LEFT) return s.substr(0, static_cast<size_t>(std::clamp<int64_t>(p, 0, size)));
    // For "hello" and 2, k is 2 and the copy starts at 5 - 2 = 3: "lo".
    if (op == RIGHT) {
        const int64_t k = std::clamp<int64_t>(p, 0, size);
        return s.substr(static_cast<size_t>(size - k));
    }
    // mid("hello", 2, 3) starts at index 1 and gives "ell"; with n = 9 the rest is only 4 long, so
    // it gives "ello".
    const int64_t from = std::max<int64_t>(p, 1) - 1;
    if (from >= size || n <= 0) return {};
    return s.substr(static_cast<size_t>(from), static_cast<size_t>(std::min<int64_t>(n, size - from)));
}

Fault slice_function(Context& c, uint8_t op) {
    const int numbers = op == MID ? 2 : 1;
    if (c.sp < numbers + 1) return Fault::StackUnderflow;
    Value p, n = int_value(0);
    // The last argument lies on top: for MID, n is at depth 0 and p at depth 1. LEFT and RIGHT
    // have only p, and slice() does not look at n for them.
    if (!number_at(c, numbers - 1, p) || (numbers == 2 && !number_at(c, 0, n))) return Fault::TypeMismatch;
    if (top(c, numbers).kind != Kind::String) return Fault::TypeMismatch;
    // With the numbers gone, the string is on top of both stacks; its marker stays and only the
    // text is replaced.
    c.sp -= numbers;
    std::string& s = top_string(c);
    s = slice(s, op, as_int(p), as_int(n));
    return Fault::None;
}

// Functions of one string giving a number.
Fault string_to_number(Context& c, uint8_t op) {
    if (top(c).kind != Kind::String) return Fault::TypeMismatch;
    const std::string& s = top_string(c);
    Value r;
    // The result is taken before the pop, while s still belongs to a live string. ASC goes through
    // unsigned char, so byte 200 gives 200 and not a negative number; empty text gives 0.
    if (op == LEN) r = int_value(static_cast<int32_t>(s.size()));
    else if (op == ASC) r = int_value(s.empty() ? 0 : static_cast<unsigned char>(s[0]));
    else if (op == VAL) r = int_value(parse_int(s));
    else r = double_value(parse_double(s));
    pop_value(c);
    c.stack[static_cast<size_t>(c.sp++)] = r;
    return Fault::None;
}

// Functions of one number giving a string.
Fault number_to_string(Context& c, uint8_t op) {
    Value v;
    if (!number_at(c, 0, v)) return Fault::TypeMismatch;
    // The string's marker goes into the slot the number leaves, so no free stack slot is needed.
    c.sp -= 1;
    std::string& s = push_string(c);
    // Only the low byte counts: 321 & 0xFF is 65, the letter "A".
    if (op == CHR) s.assign(1, static_cast<char>(as_int(v) & 0xFF));
    else if (op == STR) s = format_number(v);
    else s = format_fixed(v);
    return Fault::None;
}

}  // namespace

Fault string_function(Context& c, uint8_t op) {
    // Enough for the functions of one argument; slice_function tests for its further ones itself.
    if (c.sp < 1) return Fault::StackUnderflow;
    switch (op) {
        case LEFT:
        case RIGHT:
        case MID: return slice_function(c, op);
        case CHR:
        case STR:
        case STRF: return number_to_string(c, op);
        default: return string_to_number(c, op);
    }
}

Fault math_function(Context& c, uint8_t opcode) {
    if (c.sp < 1) return Fault::StackUnderflow;
    Value& v = top(c);
    if (v.kind == Kind::String) return Fault::TypeMismatch;
    // An integer operand is converted, and the result is a double in the same slot. Arguments
    // outside a function's domain, such as acos of 2, give NaN and no fault.
    const double x = as_double(v);
    double r = 0;
    switch (opcode) {
        // atan2 needs no division, so x = 0 gives a quarter turn, and a negative x an angle
        // between a quarter and a half turn.
        case bc::OP_ACOT: r = std::atan2(1.0, x); break;
        case bc::OP_ATAN: r = std::atan(x); break;
        case bc::OP_ACOS: r = std::acos(x); break;
        case bc::OP_ASIN: r = std::asin(x); break;
        case bc::OP_COT: r = 1.0 / std::tan(x); break;
        case bc::OP_TAN: r = std::tan(x); break;
        case bc::OP_COS: r = std::cos(x); break;
        case bc::OP_SIN: r = std::sin(x); break;
        default: return Fault::NotModelled;  // a function of the MATH family without its formula here
    }
    v = double_value(r);
    return Fault::None;
}

}  // namespace bsim
