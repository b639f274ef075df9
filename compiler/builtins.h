// The built-in functions: how each call is written and read. One row per
// function keyword; the expression compiler reads its calls from the row,
// the messages about a wrong argument take the written form from it, and
// the language server's signature help shows the same form.
#pragma once

#include <cstddef>
#include <cstdint>

#include "errors.h"
#include "keywords.h"

namespace bc {

inline constexpr int kMaxBuiltinArguments = 3;

// What an argument must be; a wrong one is a type mismatch.
enum class ArgumentKind : uint8_t {
    Any,     // any value: the function takes what it is given
    String,  // a string
    Number,  // anything but a string
};

// How a shape of call is read: the errors each missing piece raises and the
// texts it traces or prints. A null text is none.
struct CallShape {
    bool parenthesis_optional;      // the name alone is a call too ("ir" and "ir()")
    bool emits_before_reading_on;   // the code is written before the token after ')' is read
    int open_error;                 // no '(' after the name
    int comma_error;                // no ',' between two arguments
    int close_error;                // no ')' after the last argument
    const char* entered_trace;      // trace level 2, before the '(' is read
    const char* parenthesis_trace;  // trace level 2, "%s" the token read for the '('
    const char* arguments_trace;    // trace level 2, before the first argument
    const char* unclosed_at;        // printed as a line before the close error
    const char* mismatch_at[kMaxBuiltinArguments];  // printed before the type mismatch of argument 1, 2, 3
    const char* found_trace;        // trace level 1, after the code is written
};

namespace call_shape {
// One value of any kind: sin(x), str(n), in(p) and most others.
inline constexpr CallShape kGeneral{false, false, ERR_SYNTAX, ERR_SYNTAX, ERR_SYNTAX,
                                    nullptr, "*%s*  ", "-  ", nullptr, {}, "\nfunc found\n"};
// Nothing between the parentheses: get(), input().
inline constexpr CallShape kEmpty{false, true, ERR_PARENS, ERR_SYNTAX, ERR_PARENS,
                                  nullptr, nullptr, nullptr, nullptr, {}, nullptr};
// The name alone or with empty parentheses: ir, ir().
inline constexpr CallShape kOptionalEmpty{true, false, ERR_SYNTAX, ERR_SYNTAX, ERR_SYNTAX,
                                          nullptr, nullptr, nullptr, nullptr, {}, nullptr};
// One string: len(s).
inline constexpr CallShape kLength{false, false, ERR_PARENS, ERR_SYNTAX, ERR_PARENS,
                                   " Func: LEN() ", nullptr, nullptr, "\nat get_function/len",
                                   {"\nat get_function mid/left/right:(A)"}, nullptr};
// A string and one or two numbers: left(s, n), right(s, n), mid(s, p, n).
inline constexpr CallShape kSlice{false, false, ERR_PARENS, ERR_SYNTAX, ERR_PARENS,
                                  nullptr, nullptr, nullptr, "\nat get_function/case mid-right-left",
                                  {"\nat get_function mid/left/right:(A)", "\nat get_function mid/left/right:(B)",
                                   "\nat get_function mid/left/right:(C)"},
                                  nullptr};
}  // namespace call_shape

struct Builtin {
    uint8_t code;              // the function keyword, also the byte a call ends with
    const CallShape* shape;    // how its call is read
    const char* form;          // as the user writes it, for messages: "mid(string, start, length)"
    int count;                 // how many arguments it takes
    ArgumentKind arguments[kMaxBuiltinArguments];
};

namespace detail {
template <typename... Kinds>
constexpr Builtin builtin_row(uint8_t code, const CallShape& shape, const char* form, Kinds... kinds) {
    static_assert(sizeof...(Kinds) <= kMaxBuiltinArguments, "a built-in takes at most three arguments");
    return Builtin{code, &shape, form, static_cast<int>(sizeof...(Kinds)), {kinds...}};
}
namespace builtin_rows {
using namespace call_shape;
constexpr ArgumentKind Any = ArgumentKind::Any, String = ArgumentKind::String, Number = ArgumentKind::Number;
// keyword, shape, form, the kind of each argument
inline constexpr Builtin rows[] = {
    builtin_row(KW_READ, kGeneral, "read(value)", Any),
    builtin_row(KW_GET, kEmpty, "get()"),
    builtin_row(KW_LEN, kLength, "len(string)", String),
    builtin_row(KW_SYSVAR, kGeneral, "sysvar(number)", Any),
    builtin_row(KW_ASC, kGeneral, "asc(string)", Any),
    builtin_row(KW_VAL, kGeneral, "val(string)", Any),
    builtin_row(KW_VALF, kGeneral, "valf(string)", Any),
    builtin_row(KW_INPUT, kEmpty, "input()"),
    builtin_row(KW_CHR, kGeneral, "chr(code)", Any),
    builtin_row(KW_STR, kGeneral, "str(number)", Any),
    builtin_row(KW_STRF, kGeneral, "strf(number)", Any),
    builtin_row(KW_RIGHT, kSlice, "right(string, count)", String, Number),
    builtin_row(KW_LEFT, kSlice, "left(string, count)", String, Number),
    builtin_row(KW_MID, kSlice, "mid(string, start, length)", String, Number, Number),
    builtin_row(KW_IR, kOptionalEmpty, "ir or ir()"),
    builtin_row(KW_ANALOG, kGeneral, "analog(input)", Any),
    builtin_row(KW_IN, kGeneral, "in(input)", Any),
    builtin_row(KW_ACOT, kGeneral, "acot(number)", Any),
    builtin_row(KW_ATAN, kGeneral, "atan(number)", Any),
    builtin_row(KW_ACOS, kGeneral, "acos(number)", Any),
    builtin_row(KW_ASIN, kGeneral, "asin(number)", Any),
    builtin_row(KW_COT, kGeneral, "cot(number)", Any),
    builtin_row(KW_TAN, kGeneral, "tan(number)", Any),
    builtin_row(KW_COS, kGeneral, "cos(number)", Any),
    builtin_row(KW_SIN, kGeneral, "sin(number)", Any),
};
}  // namespace builtin_rows
}  // namespace detail

// The built-ins, one row per function keyword.
inline constexpr const auto& builtin_table = detail::builtin_rows::rows;

// The row of each function keyword, by its code from kFirstFunctionCode on.
namespace detail {
constexpr size_t kFunctionCodes = 256 - kFirstFunctionCode;
struct BuiltinIndex {
    const Builtin* row[kFunctionCodes] = {};
    constexpr BuiltinIndex() {
        for (const Builtin& b : builtin_table) {
            if (!is_function_keyword(b.code)) throw "a built-in row for a keyword that is no function";
            if (row[b.code - kFirstFunctionCode]) throw "two built-in rows for one keyword";
            row[b.code - kFirstFunctionCode] = &b;
        }
    }
};
inline constexpr BuiltinIndex builtin_index{};
// Looked up by code, not through builtin_index: a sanitizer build does not
// take a comparison of a table entry's address as a constant expression.
constexpr bool has_builtin_row(uint8_t code) {
    for (const Builtin& b : builtin_table)
        if (b.code == code) return true;
    return false;
}
constexpr bool every_function_keyword_has_a_row() {
    for (const KeywordEntry& k : keyword_table)
        if (k.kind == KeywordKind::Function && !has_builtin_row(k.code)) return false;
    return true;
}
// A shape's errors and texts name at most as many arguments as the row has.
constexpr bool every_row_fits_its_shape() {
    for (const Builtin& b : builtin_table) {
        if (b.shape->parenthesis_optional && b.count != 0) return false;
        for (int i = 0; i < b.count; ++i)
            if (b.arguments[i] != ArgumentKind::Any && !b.shape->mismatch_at[i]) return false;
    }
    return true;
}
// A form starts with the function's name and, in its parentheses, names as
// many arguments as the row takes.
constexpr bool form_fits_its_row(const Builtin& b) {
    const char* name = nullptr;
    for (const KeywordEntry& k : keyword_table)
        if (k.code == b.code) name = k.name;
    const char* p = b.form;
    while (*name && *p == *name) ++p, ++name;
    if (*name || (*p != '(' && *p != ' ')) return false;
    if (*p == ' ') return b.count == 0;
    int names = 0;
    bool in_name = false;
    for (++p; *p && *p != ')'; ++p) {
        if (*p == ',') in_name = false;
        else if (*p != ' ' && !in_name) in_name = true, ++names;
    }
    return *p == ')' && names == b.count;
}
constexpr bool every_form_fits_its_row() {
    for (const Builtin& b : builtin_table)
        if (!form_fits_its_row(b)) return false;
    return true;
}
}  // namespace detail
static_assert(detail::every_form_fits_its_row(), "a built-in's form names its function and its arguments");
static_assert(detail::every_function_keyword_has_a_row(), "every function keyword needs its row in builtin_table");
static_assert(detail::every_row_fits_its_shape(), "a built-in's arguments need its shape's mismatch texts");

// The row of function keyword `code`; null for any other code.
constexpr const Builtin* builtin(uint8_t code) {
    return is_function_keyword(code) ? detail::builtin_index.row[code - kFirstFunctionCode] : nullptr;
}

}  // namespace bc
