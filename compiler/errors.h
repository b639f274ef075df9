// The compile errors: one row per error number with its name and the message
// that "... error at line N" prints. Numbers 0 to 32 are the classic table (5,
// 10, 12 and 32 are never raised); the ones above report limits of this
// implementation that the classic compiler let overflow.
#pragma once

namespace bc {

// X(number, name, message)
#define BC_ERRORS(X)                                                         \
    X(0, ERR_SYNTAX, "syntax")                                               \
    X(1, ERR_PARENS, "unbalanced paratheses")                                \
    X(2, ERR_NO_EXPRESSION, "no expression present")                         \
    X(3, ERR_EQUALS, "equals sign expected")                                 \
    X(4, ERR_NOT_VARIABLE, "not a variable")                                 \
    X(5, ERR_LABEL_TABLE_FULL, "label table full")                           \
    X(6, ERR_DUPLICATE_LABEL, "duplicate label")                             \
    X(7, ERR_UNDEFINED_LABEL, "undefined label")                             \
    X(8, ERR_END, "END expected")                                            \
    X(9, ERR_TO, "TO expected")                                              \
    X(10, ERR_FOR_NESTING, "too many nested FOR loops")                      \
    X(11, ERR_NEXT_WITHOUT_FOR, "NEXT without FOR")                          \
    X(12, ERR_GOSUB_NESTING, "too many nested GOSUBS")                       \
    X(13, ERR_RETURN_WITHOUT_FUNCTION, "RETURN without FUNCTION")            \
    X(14, ERR_UNDEFINED_VARIABLE, "undefined variable")                      \
    X(15, ERR_ALREADY_DEFINED, "variable already defined")                   \
    X(16, ERR_FUNCTION_EXPECTED, "function expected")                        \
    X(17, ERR_DECLARATION, "declaration not allowed")                        \
    X(18, ERR_DUPLICATE_TASK, "duplicate task")                              \
    X(19, ERR_TASK_NOT_FOUND, "taskname not found")                          \
    X(20, ERR_ELSE_WITHOUT_IF, "ELSE without IF")                            \
    X(21, ERR_NEXT_EXPECTED, "NEXT expected")                                \
    X(22, ERR_RETURN_EXPECTED, "RETURN expected")                            \
    X(23, ERR_TYPE_MISMATCH, "Type mismatch")                                \
    X(24, ERR_NO_RETURN, "No return parameter")                              \
    X(25, ERR_MEMORY_OVERFLOW, "Target Memory Overflow")                     \
    X(26, ERR_UNTIL, "UNTIL expected")                                       \
    X(27, ERR_SELECT_CASE, "SELECT-CASE")                                    \
    X(28, ERR_WHILE_END, "WHILE-END")                                        \
    X(29, ERR_TOO_MANY_TASKS, "too many tasks")                              \
    X(30, ERR_STRING, "String not terminated")                               \
    X(31, ERR_RESERVED, "reserved name")                                     \
    X(32, ERR_NOTHING, "Nothing")                                            \
    X(33, ERR_WORD_TOO_LONG, "word longer than 79 characters")               \
    X(34, ERR_STRING_TOO_LONG, "string longer than 79 characters")           \
    X(35, ERR_TOO_MANY_VARIABLES, "too many variables (at most 100)")        \
    X(36, ERR_TOO_MANY_ARRAYS, "too many arrays (at most 10)")               \
    X(37, ERR_TOO_MANY_LOCALS, "too many local variables (at most 100)")     \
    X(38, ERR_TOO_MANY_FUNCTIONS, "too many functions (at most 50)")         \
    X(39, ERR_LOCAL_AREA, "local variables exceed 255 bytes")                \
    X(40, ERR_GLOBAL_MEMORY, "global data exceeds 32768 bytes")              \
    X(41, ERR_NESTING, "nesting too deep")                                   \
    X(42, ERR_ARRAY_INDEX, "array index expected")

// Turns the single row list into three things that must agree: the error numbers, the message
// array and a compile-time check of their order. The enum takes its values from the rows' own
// numbers, while the array takes its positions from the rows' sequence, so the two match only
// while the rows run 0, 1, 2 without gaps. Row 7, for example, gives ERR_UNDEFINED_LABEL the value
// 7, and the eighth array entry, index 7, is "undefined label".
enum ErrorCode : int {
// Each use of the list defines its own three-parameter macro, names it as X and undefines it
// afterwards. This one drops the message and keeps the trailing comma, which an enum allows after
// its last entry.
#define BC_ERROR_ENUM(number, name, message) name = number,
    BC_ERRORS(BC_ERROR_ENUM)
#undef BC_ERROR_ENUM
};

// Messages indexed by error number.
inline constexpr const char* error_messages[] = {
#define BC_ERROR_MESSAGE(number, name, message) message,
    BC_ERRORS(BC_ERROR_MESSAGE)
#undef BC_ERROR_MESSAGE
};
// Bytes of the whole array divided by the bytes of one pointer, giving the number of rows: 43 for
// numbers 0 to 42. It follows the list by itself when a row is added, and valid error numbers lie
// below it.
inline constexpr int kErrorCount = sizeof error_messages / sizeof error_messages[0];

// The rows stand in the order of their numbers, so a number indexes its message.
namespace detail {
// Walks the rows at compile time with a running counter, returning false at the first row whose
// number differs from its position. If rows 7 and 8 changed places, the counter would be 7 when
// the row numbered 8 came up, and the check would end there.
constexpr bool errors_in_order() {
    int expected = 0;
// The increment sits inside the comparison, so the counter advances once per row. A repeated
// number fails as well: a second 7 would meet an expected 8.
#define BC_ERROR_CHECK(number, name, message) \
    if (number != expected++) return false;
    // Expands to one if statement per row, in list order; reaching the return below means that no
    // row was out of place.
    BC_ERRORS(BC_ERROR_CHECK)
#undef BC_ERROR_CHECK
    return true;
}
}  // namespace detail
// Stops the build instead of letting messages shift. Were row 5 deleted because it is never
// raised, index 6 would hold "undefined label" while ERR_DUPLICATE_LABEL stayed 6. Unused rows
// therefore have to remain, and a new error goes at the end with the next number, 43.
static_assert(detail::errors_in_order(), "error rows must be numbered 0, 1, 2, ... in order");

}  // namespace bc
