// Expressions, compiled in postfix order over the current token. Each level
// reads the token after what it consumed.
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "legacy.h"

namespace legacy {

namespace {

// Digits, a point, more digits and an optional exponent of digits.
bool is_decimal_fraction(const std::string& text) {
    size_t i = 0;
    auto digits = [&] {
        size_t from = i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
        return i > from;
    };
    if (!digits() || i >= text.size() || text[i] != '.') return false;
    ++i;
    // The result is ignored, so "12." passes with no digits after the point, while ".5" has
    // already failed for lack of digits before it.
    digits();
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        ++i;
        if (!digits()) return false;
    }
    return i == text.size();
}

bool is_decimal_integer(const std::string& text) {
    if (text.empty()) return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

}  // namespace

// Reads the expression's first token itself and puts back the one that follows it, so the caller
// must call get_token to see what ended the expression.
void Compiler::get_exp() {
    trace(1, "get_expression\n");
    get_token();
    if (token.empty()) serror(ERR_NO_EXPRESSION);
    level2();
    putback();
}

// Emitting each operator right after its right operand groups to the left: 1-2-3 becomes 1 2 - 3
// -. The operator's character is itself the opcode.
void Compiler::level2() {
    trace(1, "level2\n");
    level3();
    while (is("+") || is("-")) {
        // Saved first, because get_token overwrites token.
        const char op = token[0];
        get_token();
        level3();
        put_byte(static_cast<uint8_t>(op));
    }
}

void Compiler::level3() {
    trace(1, "level3\n");
    level3a();
    while (is("*") || is("/") || is("%")) {
        const char op = token[0];
        get_token();
        level3a();
        put_byte(static_cast<uint8_t>(op));
    }
}

// These operators bind tighter than "*", so 2*3|4 becomes 2 3 4 | *.
void Compiler::level3a() {
    trace(1, "level3a\n");
    level4();
    while (is("!") || is("&") || is("|")) {
        const char op = token[0];
        get_token();
        level4();
        put_byte(static_cast<uint8_t>(op));
    }
}

// "^" binds to the right: its right operand is again a power.
void Compiler::level4() {
    trace(1, "level4\n");
    level5();
    if (is("^")) {
        // Each further "^" recurses, as 2^3^2 becomes 2 3 2 ^ ^, so a long chain has to count as
        // nesting.
        NestingGuard guard(*this);
        get_token();
        level4();
        put_byte(OP_POWER);
    }
}

// The minus applies before "^", so -2^2 negates 2 and then squares the result. Just one minus is
// taken: in "--2" the second reaches primitive and is a syntax error.
void Compiler::level5() {
    trace(1, "level5\n");
    if (is("-")) {
        get_token();
        level6();
        put_byte(OP_NEGATE);
    } else {
        level6();
    }
}

void Compiler::level6() {
    trace(1, "level6\n");
    if (token_type == TT_COMMAND)
        get_function();
    else
        level7();
}

void Compiler::level7() {
    trace(1, "level7\n");
    if (is("(")) {
        NestingGuard guard(*this);
        const size_t open_at = token_start_;
        get_token();
        // Calls level2 rather than get_exp, as the first token is already read and the ")" must
        // stay current for the test below.
        level2();
        if (!is(")"))
            serror_at(ERR_PARENS, token_start_, "')' expected, got " + current_token_text(),
                      {{open_at, "the '(' opened here"}});
        get_token();
    } else {
        primitive();
    }
}

void Compiler::primitive() {
    trace(1, "primitive\n");
    switch (token_type) {
    case TT_VARIABLE: {
        trace(1, "VAR %s ", token.c_str());
        trace(1, "global var ");
        const Variable& v = vartable_[check_var(token, token_start_)];
        if (v.type == VT_LONG) put_byte(OP_LOAD_LONG);
        if (v.type == VT_DOUBLE) put_byte(OP_LOAD_DOUBLE);
        put_address(v.address);
        get_token();
        return;
    }
    case TT_NUMBER:
        trace(1, "CONST %s ", token.c_str());
        // Must come before get_token, since it reads the digits from token.
        put_number();
        get_token();
        return;
    case TT_COMMAND:
        return;  // left for the caller
    default:
        if (!token.empty()) print("%c", token[0]);
        serror_at(ERR_SYNTAX, token_start_, "value expected, got " + current_token_text());
    }
}

// A number with a point is a double, any other a 32-bit integer; both are
// written least significant byte first. Malformed numbers ("12ab", "1e5")
// and values that do not fit are refused rather than cut short.
void Compiler::put_number() {
    if (token.find('.') != std::string::npos) {
        if (!is_decimal_fraction(token)) serror_at(ERR_SYNTAX, token_start_, "malformed number '" + token + "'");
        trace(1, "DBL\n");
        const double value = std::strtod(token.c_str(), nullptr);
        // strtod returns infinity on overflow, so 1.0e999 is refused here.
        if (!std::isfinite(value))
            serror_at(ERR_NUMBER_RANGE, token_start_, "number '" + token + "' is beyond the range of a double");
        uint64_t bits = 0;
        // Copies the bit pattern; the shifts below then give the same byte order on any host.
        std::memcpy(&bits, &value, sizeof bits);
        put_byte(OP_DOUBLE_CONST);
        for (int i = 0; i < inline_size(OP_DOUBLE_CONST); ++i) put_byte(static_cast<uint8_t>(bits >> (8 * i)));
        return;
    }
    if (!is_decimal_integer(token)) serror_at(ERR_SYNTAX, token_start_, "malformed number '" + token + "'");
    trace(1, "LNG\n");
    // strtoull sets errno on overflow but never clears it, so an old ERANGE would reject a good
    // number.
    errno = 0;
    const unsigned long long value = std::strtoull(token.c_str(), nullptr, 10);
    // 2147483647 passes and 2147483648 does not, even after a minus, because the sign is compiled
    // separately as a negation.
    if (errno == ERANGE || value > static_cast<unsigned long long>(std::numeric_limits<int32_t>::max()))
        serror_at(ERR_NUMBER_RANGE, token_start_,
                  "number '" + token + "' is larger than " + std::to_string(std::numeric_limits<int32_t>::max()) +
                      ", the largest integer");
    put_long_const(static_cast<int32_t>(value));
}

// Takes exactly one parenthesised argument and emits the function's opcode after it, so the
// argument's code comes first.
void Compiler::get_function() {
    NestingGuard guard(*this);
    trace(1, "get function ntok= %d  %s  ", tok, token.c_str());
    if (tok < KW_FIRST_FUNCTION) serror_at(ERR_FUNCTION_EXPECTED, token_start_, "'" + token + "' is not a function");
    // Code and name are kept because parsing the argument replaces tok and token.
    const uint8_t code = tok;
    const std::string function = token;
    get_token();
    if (!is("("))
        serror_at(ERR_SYNTAX, token_start_, "'(' expected after '" + function + "', got " + current_token_text());
    const size_t open_at = token_start_;
    get_exp();
    // Fetches again the token that get_exp put back, which should be the ")".
    get_token();
    if (!is(")"))
        serror_at(ERR_SYNTAX, token_start_, "')' expected after the argument of '" + function + "', got " +
                  current_token_text(), {{open_at, "the '(' opened here"}});
    get_token();
    put_byte(code);
}

}  // namespace legacy
