// The statement table (the keywords) and the named constants of the dialect.
// A keyword's code is the value of `tok` when the lexer reads it; the statement, function and
// type keywords use their code as the instruction they compile to, so their
// rows name that opcode. The other keywords only shape statements and have
// codes of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "opcodes.h"

namespace bc {

enum class KeywordKind : uint8_t {
    Statement,    // starts a statement
    Declaration,  // VAR, DIM
    Type,         // a type name after a declared name
    Closer,       // ends the body of a compound statement, a function or a task
    Part,         // a word inside a statement (TO, STEP, ERROR)
    Function,     // a built-in function in expressions (READ and INPUT are statements too)
};

// How a statement's list of values is written and how many it takes.
struct ValueForm {
    const char* form = nullptr;  // as the user writes it; null: the word takes no list
    int least = 0, most = 0;
};
constexpr ValueForm takes(const char* form, int least, int most) { return ValueForm{form, least, most}; }
inline constexpr ValueForm no_values{};

// The statement table: one row per keyword, in the order the lexer searches
// them. X(word, constant, code, kind, compile, values, form, summary):
//   compile  what the statement dispatcher (block.cpp) does on the word at the
//            start of a statement, as a call on the compiler with the kind of
//            the `body` being compiled: the routine that compiles the statement, the closing of
//            a body, or not_a_statement() for words that start none;
//   values   for a statement that takes a list of values, how it is written
//            and how many it takes, for the messages about a wrong number of
//            them ("motor expects 2 values: motor port, speed, got 1"); no_values
//            for every other word;
//   form, summary  how it is written and what it does, as the language
//            reference gives them (hover and completion in editors).
#define BC_KEYWORDS(X) \
    X("motor", KW_MOTOR, OP_MOTOR, Statement, motor_command(), takes("motor port, speed", 2, 2), \
      "MOTOR exp, exp", \
      "sets a motor: motor number (or port constant) and speed") \
    X("in", KW_IN, OP_IN, Function, not_a_statement(), no_values, \
      "in(n)", \
      "number: state of digital input n") \
    X("out", KW_OUT, OP_OUT, Statement, output_command(), takes("out output, value", 2, 2), \
      "OUT exp, exp", \
      "sets a digital output: output number and value") \
    X("analog", KW_ANALOG, OP_ANALOG, Function, not_a_statement(), no_values, \
      "analog(n)", \
      "number: reading of analog input n (#ax ... #avs3)") \
    X("if", KW_IF, OP_JUMP_FALSE, Statement, if_command(), no_values, \
      "IF exp ... [ELSE ...] END", \
      "runs the statements when the condition is not 0") \
    X("else", KW_ELSE, 0x88, Closer, close_block(body, BLOCK_IF, ERR_ELSE_WITHOUT_IF, " putback (block-else) "), no_values, \
      "ELSE", \
      "starts the statements an IF runs when its condition is 0") \
    X("goto", KW_GOTO, OP_JUMP, Statement, goto_command(), no_values, \
      "GOTO label", \
      "jumps to a label anywhere in the program") \
    X("for", KW_FOR, 0x84, Statement, for_command(), no_values, \
      "FOR name = exp TO exp [STEP exp] ... NEXT", \
      "repeats the body, adding the step to the variable until it passes the end value (runs at least once)") \
    X("next", KW_NEXT, 0x86, Closer, close_block(body, BLOCK_FOR, ERR_NEXT_WITHOUT_FOR, " putback (block-next) "), no_values, \
      "NEXT", \
      "ends a FOR loop; stands alone") \
    X("to", KW_TO, 0x85, Part, part_alone(), no_values, \
      "TO exp", \
      "the end value of a FOR loop") \
    X("step", KW_STEP, 0x97, Part, part_alone(), no_values, \
      "STEP exp", \
      "the step of a FOR loop (1 without it)") \
    X("return", KW_RETURN, OP_RETURN, Closer, close_block(body, BLOCK_FUNCTION, ERR_RETURN_WITHOUT_FUNCTION, " putback RETURN "), no_values, \
      "RETURN [exp]", \
      "the last line of a function: returns its value, if it has a return type") \
    X("end", KW_END, 0x89, Closer, end_keyword(body), no_values, \
      "END", \
      "closes an IF, WHILE, SELECT or TASK") \
    X("var", KW_VAR, 0x8B, Declaration, var_among_statements(), no_values, \
      "VAR name type", \
      "declares one variable of type byte, int, long, float or double") \
    X("edge", KW_EDGE, OP_EDGE, Statement, edge_command(), takes("edge input, value [, direction]", 2, 3), \
      "EDGE exp, exp [, exp]", \
      "edge detection on an input; the direction is #up, #down or #any (the default)") \
    X("byte", KW_BYTE, OP_LOAD_BYTE, Type, not_a_statement(), no_values, \
      "byte", \
      "type: 1 byte, a small integer") \
    X("int", KW_INT, OP_LOAD_INT, Type, not_a_statement(), no_values, \
      "int", \
      "type: 2 bytes, a 16-bit integer") \
    X("long", KW_LONG, OP_LOAD_LONG, Type, not_a_statement(), no_values, \
      "long", \
      "type: 4 bytes, a 32-bit integer") \
    X("float", KW_FLOAT, OP_LOAD_FLOAT, Type, not_a_statement(), no_values, \
      "float", \
      "type: 4 bytes, a single-precision floating-point number") \
    X("double", KW_DOUBLE, OP_LOAD_DOUBLE, Type, not_a_statement(), no_values, \
      "double", \
      "type: 8 bytes, a double-precision floating-point number") \
    X("string", KW_STRING, OP_LOAD_STR, Type, not_a_statement(), no_values, \
      "DIM name(capacity) string", \
      "type: text of up to the declared capacity, capacity + 3 bytes") \
    X("task", KW_TASK, OP_TASK_END, Statement, task_statement(body), no_values, \
      "TASK name", \
      "defines a task that runs beside the main program once started; ends with END") \
    X("start", KW_START, OP_START, Statement, start_command(), no_values, \
      "START task", \
      "starts a task defined above") \
    X("stop", KW_STOP, OP_STOP, Statement, stop_command(), no_values, \
      "STOP task", \
      "stops a task") \
    X("kill", KW_KILL, OP_KILL, Statement, kill_command(), no_values, \
      "KILL task", \
      "ends a task") \
    X("print", KW_PRINT, OP_PRINT, Statement, print_command(), takes("print value [;] (join texts with + and str)", 1, 1), \
      "PRINT exp [;]", \
      "sends one number or string over the serial line") \
    X("waitms", KW_WAITMS, OP_WAITMS, Statement, waitms_command(), takes("waitms milliseconds", 1, 1), \
      "WAITMS exp", \
      "waits the given number of milliseconds") \
    X("sin", KW_SIN, OP_SIN, Function, not_a_statement(), no_values, \
      "sin(x)", \
      "number: sine") \
    X("cos", KW_COS, OP_COS, Function, not_a_statement(), no_values, \
      "cos(x)", \
      "number: cosine") \
    X("tan", KW_TAN, OP_TAN, Function, not_a_statement(), no_values, \
      "tan(x)", \
      "number: tangent") \
    X("cot", KW_COT, OP_COT, Function, not_a_statement(), no_values, \
      "cot(x)", \
      "number: cotangent") \
    X("asin", KW_ASIN, OP_ASIN, Function, not_a_statement(), no_values, \
      "asin(x)", \
      "number: inverse sine") \
    X("acos", KW_ACOS, OP_ACOS, Function, not_a_statement(), no_values, \
      "acos(x)", \
      "number: inverse cosine") \
    X("atan", KW_ATAN, OP_ATAN, Function, not_a_statement(), no_values, \
      "atan(x)", \
      "number: inverse tangent") \
    X("acot", KW_ACOT, OP_ACOT, Function, not_a_statement(), no_values, \
      "acot(x)", \
      "number: inverse cotangent") \
    X("dim", KW_DIM, 0x98, Declaration, not_a_statement(), no_values, \
      "DIM name(size[, size2]) type", \
      "declares an array of one or two dimensions, or a string of the given capacity") \
    X("function", KW_FUNCTION, OP_CALL, Statement, function_command(), no_values, \
      "FUNCTION name(param type, ...) [type]", \
      "defines a function of up to 6 parameters, ended by its RETURN line") \
    X("ir", KW_IR, OP_IR, Function, not_a_statement(), no_values, \
      "ir or ir()", \
      "number: last code from the infrared receiver") \
    X("repeat", KW_REPEAT, 0x9F, Statement, repeat_command(), no_values, \
      "REPEAT ... UNTIL exp", \
      "runs the body, then repeats it until the condition is true") \
    X("until", KW_UNTIL, 0xA0, Closer, close_block(body, BLOCK_REPEAT, ERR_UNTIL, "until found\n"), no_values, \
      "UNTIL exp", \
      "ends a REPEAT loop; UNTIL 0 repeats for ever") \
    X("while", KW_WHILE, 0x9E, Statement, while_command(), no_values, \
      "WHILE exp ... END", \
      "repeats the body while the condition is not 0, testing first") \
    X("case", KW_CASE, 0x9D, Closer, case_keyword(body), no_values, \
      "CASE exp", \
      "one value of a SELECT and the statements run for it") \
    X("select", KW_SELECT, 0x9C, Statement, select_command(), no_values, \
      "SELECT exp", \
      "runs the statements of the first CASE whose value equals the selector") \
    X("asc", KW_ASC, OP_ASC, Function, not_a_statement(), no_values, \
      "asc(s)", \
      "number: code of the first character of s") \
    X("val", KW_VAL, OP_VAL, Function, not_a_statement(), no_values, \
      "val(s)", \
      "number: s read as an integer") \
    X("valf", KW_VALF, OP_VALF, Function, not_a_statement(), no_values, \
      "valf(s)", \
      "number: s read as a decimal number") \
    X("chr", KW_CHR, OP_CHR, Function, not_a_statement(), no_values, \
      "chr(n)", \
      "string: the character with code n") \
    X("str", KW_STR, OP_STR, Function, not_a_statement(), no_values, \
      "str(n)", \
      "string: n as text") \
    X("strf", KW_STRF, OP_STRF, Function, not_a_statement(), no_values, \
      "strf(x)", \
      "string: x as text with decimals") \
    X("left", KW_LEFT, OP_LEFT, Function, not_a_statement(), no_values, \
      "left(s, n)", \
      "string: the first n characters of s") \
    X("right", KW_RIGHT, OP_RIGHT, Function, not_a_statement(), no_values, \
      "right(s, n)", \
      "string: the last n characters of s") \
    X("mid", KW_MID, OP_MID, Function, not_a_statement(), no_values, \
      "mid(s, p, n)", \
      "string: n characters of s from position p") \
    X("len", KW_LEN, OP_LEN, Function, not_a_statement(), no_values, \
      "len(s)", \
      "number: length of string s") \
    X("error", KW_ERROR, 0x83, Part, not_a_statement(), no_values, \
      "ON ERROR GOTO label", \
      "names the label at which the board continues after a run-time error") \
    X("on", KW_ON, OP_ON_ERROR, Statement, on_command(), no_values, \
      "ON ERROR GOTO label", \
      "names the label at which the board continues after a run-time error") \
    X("read", KW_READ, OP_READ, Function, read_command(), no_values, \
      "READ name", \
      "takes the next DATA number into a numeric variable") \
    X("data", KW_DATA, 0x0A, Statement, data_command(0), no_values, \
      "DATA number, number, ...", \
      "puts a table of unsigned numbers into the program for READ") \
    X("restore", KW_RESTORE, OP_RESTORE, Statement, restore_command(), no_values, \
      "RESTORE label", \
      "makes the next READ start at the DATA after the label") \
    X("input", KW_INPUT, OP_INPUT, Function, input_command(), no_values, \
      "INPUT name / input()", \
      "as a statement reads a value from the serial line into a variable; as a function returns a line from the serial line") \
    X("put", KW_PUT, OP_PUT, Statement, put_command(), takes("put value", 1, 1), \
      "PUT exp", \
      "sends one value over the serial line") \
    X("get", KW_GET, OP_GET, Function, not_a_statement(), no_values, \
      "get()", \
      "number: next value from the serial line") \
    X("lcdprint", KW_LCDPRINT, OP_LCDPRINT, Statement, lcdprint_command(), takes("lcdprint value [;] (join texts with + and str)", 1, 1), \
      "LCDPRINT exp [;]", \
      "writes one number or string on the LCD") \
    X("lcdinit", KW_LCDINIT, OP_LCDINIT, Statement, lcdinit_command(), no_values, \
      "LCDINIT", \
      "initialises (clears) the LCD") \
    X("sysvar", KW_SYSVAR, OP_SYSVAR, Function, not_a_statement(), no_values, \
      "sysvar(n)", \
      "number: the board's system variable n") \
    X("baud", KW_BAUD, OP_BAUD, Statement, baud_command(), takes("baud rate", 1, 1), \
      "BAUD exp", \
      "sets the speed of the serial line") \
    X("default", KW_DEFAULT, 0x8E, Closer, case_keyword(body), no_values, \
      "DEFAULT", \
      "the statements a SELECT runs when no CASE matches; comes last")
enum Keyword : uint8_t {
#define BC_KEYWORD_ENUM(word, name, code, kind, compile, values, form, summary) name = code,
    BC_KEYWORDS(BC_KEYWORD_ENUM)
#undef BC_KEYWORD_ENUM
};

struct KeywordEntry {
    const char* name;
    uint8_t code;
    KeywordKind kind;
    ValueForm values;     // a statement's list of values
    const char* form;     // how it is written
    const char* summary;  // what it does
};

#define BC_KEYWORD_COUNT(word, name, code, kind, compile, values, form, summary) +1
inline constexpr size_t kKeywordCount = 0 BC_KEYWORDS(BC_KEYWORD_COUNT);
#undef BC_KEYWORD_COUNT

inline constexpr std::array<KeywordEntry, kKeywordCount> keyword_table = {{
#define BC_KEYWORD_ROW(word, name, code, kind, compile, values, form, summary) {word, name, KeywordKind::kind, values, form, summary},
    BC_KEYWORDS(BC_KEYWORD_ROW)
#undef BC_KEYWORD_ROW
}};

// The keywords by a hash of the lower-case word: an open-addressed table
// built at compile time, so a word costs one or two comparisons, not one per
// keyword, and a word shorter or longer than every keyword none. A slot holds
// the word's length (0: free) and its letters, compared in place without a
// library call. No two keywords are spelt alike, so the order of the rows
// above does not change which one a word is.
namespace detail {
constexpr size_t kKeywordSlots = 256;
constexpr size_t kShortestKeyword = 2;
constexpr size_t kLongestKeyword = 8;
constexpr size_t keyword_hash(std::string_view word) {
    const unsigned first = static_cast<uint8_t>(word.front());
    const unsigned last = static_cast<uint8_t>(word.back());
    return (first * 7u + last * 31u + word.size() * 101u) % kKeywordSlots;
}
struct KeywordSlots {
    uint8_t length[kKeywordSlots] = {};
    char letters[kKeywordSlots][kLongestKeyword] = {};
    uint8_t code[kKeywordSlots] = {};
    constexpr KeywordSlots() {
        for (const KeywordEntry& k : keyword_table) {
            const std::string_view word = k.name;
            size_t slot = keyword_hash(word);
            while (length[slot] != 0) slot = (slot + 1) % kKeywordSlots;
            if (word.size() < kShortestKeyword || word.size() > kLongestKeyword) throw "a keyword outside the lengths of the slots";
            length[slot] = static_cast<uint8_t>(word.size());
            for (size_t i = 0; i < word.size(); ++i) letters[slot][i] = word[i];
            code[slot] = k.code;
        }
    }
    constexpr bool holds(size_t slot, std::string_view word) const {
        if (length[slot] != word.size()) return false;
        for (size_t i = 0; i < word.size(); ++i)
            if (letters[slot][i] != word[i]) return false;
        return true;
    }
};
inline constexpr KeywordSlots keyword_slots{};
}  // namespace detail

// The code of the keyword spelt `word` (lower case), 0 for any other word.
constexpr uint8_t keyword_code(std::string_view word) {
    if (word.size() < detail::kShortestKeyword || word.size() > detail::kLongestKeyword) return 0;
    for (size_t slot = detail::keyword_hash(word); detail::keyword_slots.length[slot] != 0;
         slot = (slot + 1) % detail::kKeywordSlots)
        if (detail::keyword_slots.holds(slot, word)) return detail::keyword_slots.code[slot];
    return 0;
}
namespace detail {
constexpr bool every_keyword_indexed() {
    for (const KeywordEntry& k : keyword_table)
        if (keyword_code(k.name) != k.code) return false;
    return keyword_code("motors") == 0 && keyword_code("e") == 0 && keyword_code("lcdprints") == 0;
}
}  // namespace detail
static_assert(detail::every_keyword_indexed(), "keyword index out of step with the table");
namespace detail {
// Only statements take a list of values, and its form starts with the word.
constexpr bool value_forms_fit_their_rows() {
    for (const KeywordEntry& k : keyword_table) {
        if (!k.values.form) continue;
        if (k.kind != KeywordKind::Statement || k.values.most < k.values.least || k.values.most == 0) return false;
        const char* form = k.values.form;
        for (const char* w = k.name; *w; ++w, ++form)
            if (*form != *w) return false;
        if (*form != ' ') return false;
    }
    return true;
}
}  // namespace detail
static_assert(detail::value_forms_fit_their_rows(), "a list of values belongs to a statement and starts with its word");

// Built-in functions have the codes from READ on; every code below is a
// statement, type or part of a statement and no function.
inline constexpr uint8_t kFirstFunctionCode = KW_READ;
constexpr bool is_function_keyword(uint8_t code) { return code >= kFirstFunctionCode; }

// The functions whose result is a string: INPUT() up to MID.
constexpr bool is_string_function(uint8_t code) { return code >= KW_INPUT && code <= KW_MID; }

namespace detail {
constexpr bool functions_hold_the_top_codes() {
    for (const KeywordEntry& k : keyword_table)
        if ((k.kind == KeywordKind::Function) != is_function_keyword(k.code)) return false;
    return true;
}
}  // namespace detail
static_assert(detail::functions_hold_the_top_codes(), "function keywords must have the codes from READ on");
static_assert(KW_CHR == KW_INPUT + 1 && KW_STR == KW_INPUT + 2 && KW_STRF == KW_INPUT + 3 &&
                  KW_RIGHT == KW_INPUT + 4 && KW_LEFT == KW_INPUT + 5 && KW_MID == KW_INPUT + 6,
              "the string functions must have the codes from INPUT to MID");

// A named constant, written with a leading '#'. The lexer delivers it with
// `tok` = value + 64, so that the value 0 stays apart from "no constant".
struct ConstantEntry {
    const char* name;
    int8_t value;
};
inline constexpr int kConstantBias = 64;

inline constexpr std::array<ConstantEntry, 28> constant_table = {{
    {"ax", 0},     {"ay", 1},     {"az", 2},     {"a1", 3},     {"a2", 4},     {"av", 5},
    {"d1", 6},     {"d2", 7},     {"axs1", 8},   {"axs2", 9},   {"axs3", 10},  {"avs1", 11},
    {"avs2", 12},  {"avs3", 13},  {"m3r", 1},    {"m3l", 2},    {"m1spd", 3},  {"m2spd", 4},
    {"m3spd", 5},  {"code2", 6},  {"m1r", 7},    {"m1l", 8},    {"m2r", 9},    {"m2l", 10},
    {"code1", 11}, {"up", 1},     {"any", 0},    {"down", -1},
}};

}  // namespace bc
