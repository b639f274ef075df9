// The keyword table and the named constants of the dialect. A keyword's code
// is the value of `tok` when the lexer reads it; the statement, function and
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

// X(word, constant, code, kind), in the order the lexer searches them.
#define BC_KEYWORDS(X)                                    \
    X("motor", KW_MOTOR, OP_MOTOR, Statement)             \
    X("in", KW_IN, OP_IN, Function)                       \
    X("out", KW_OUT, OP_OUT, Statement)                   \
    X("analog", KW_ANALOG, OP_ANALOG, Function)           \
    X("if", KW_IF, OP_JUMP_FALSE, Statement)              \
    X("else", KW_ELSE, 0x88, Closer)                      \
    X("goto", KW_GOTO, OP_JUMP, Statement)                \
    X("for", KW_FOR, 0x84, Statement)                     \
    X("next", KW_NEXT, 0x86, Closer)                      \
    X("to", KW_TO, 0x85, Part)                            \
    X("step", KW_STEP, 0x97, Part)                        \
    X("return", KW_RETURN, OP_RETURN, Closer)             \
    X("end", KW_END, 0x89, Closer)                        \
    X("var", KW_VAR, 0x8B, Declaration)                   \
    X("edge", KW_EDGE, OP_EDGE, Statement)                \
    X("byte", KW_BYTE, OP_LOAD_BYTE, Type)                \
    X("int", KW_INT, OP_LOAD_INT, Type)                   \
    X("long", KW_LONG, OP_LOAD_LONG, Type)                \
    X("float", KW_FLOAT, OP_LOAD_FLOAT, Type)             \
    X("double", KW_DOUBLE, OP_LOAD_DOUBLE, Type)          \
    X("string", KW_STRING, OP_LOAD_STR, Type)             \
    X("task", KW_TASK, OP_TASK_END, Statement)            \
    X("start", KW_START, OP_START, Statement)             \
    X("stop", KW_STOP, OP_STOP, Statement)                \
    X("kill", KW_KILL, OP_KILL, Statement)                \
    X("print", KW_PRINT, OP_PRINT, Statement)             \
    X("waitms", KW_WAITMS, OP_WAITMS, Statement)          \
    X("sin", KW_SIN, OP_SIN, Function)                    \
    X("cos", KW_COS, OP_COS, Function)                    \
    X("tan", KW_TAN, OP_TAN, Function)                    \
    X("cot", KW_COT, OP_COT, Function)                    \
    X("asin", KW_ASIN, OP_ASIN, Function)                 \
    X("acos", KW_ACOS, OP_ACOS, Function)                 \
    X("atan", KW_ATAN, OP_ATAN, Function)                 \
    X("acot", KW_ACOT, OP_ACOT, Function)                 \
    X("dim", KW_DIM, 0x98, Declaration)                   \
    X("function", KW_FUNCTION, OP_CALL, Statement)        \
    X("ir", KW_IR, OP_IR, Function)                       \
    X("repeat", KW_REPEAT, 0x9F, Statement)               \
    X("until", KW_UNTIL, 0xA0, Closer)                    \
    X("while", KW_WHILE, 0x9E, Statement)                 \
    X("case", KW_CASE, 0x9D, Closer)                      \
    X("select", KW_SELECT, 0x9C, Statement)               \
    X("asc", KW_ASC, OP_ASC, Function)                    \
    X("val", KW_VAL, OP_VAL, Function)                    \
    X("valf", KW_VALF, OP_VALF, Function)                 \
    X("chr", KW_CHR, OP_CHR, Function)                    \
    X("str", KW_STR, OP_STR, Function)                    \
    X("strf", KW_STRF, OP_STRF, Function)                 \
    X("left", KW_LEFT, OP_LEFT, Function)                 \
    X("right", KW_RIGHT, OP_RIGHT, Function)              \
    X("mid", KW_MID, OP_MID, Function)                    \
    X("len", KW_LEN, OP_LEN, Function)                    \
    X("error", KW_ERROR, 0x83, Part)                      \
    X("on", KW_ON, OP_ON_ERROR, Statement)                \
    X("read", KW_READ, OP_READ, Function)                 \
    X("data", KW_DATA, 0x0A, Statement)                   \
    X("restore", KW_RESTORE, OP_RESTORE, Statement)       \
    X("input", KW_INPUT, OP_INPUT, Function)              \
    X("put", KW_PUT, OP_PUT, Statement)                   \
    X("get", KW_GET, OP_GET, Function)                    \
    X("lcdprint", KW_LCDPRINT, OP_LCDPRINT, Statement)    \
    X("lcdinit", KW_LCDINIT, OP_LCDINIT, Statement)       \
    X("sysvar", KW_SYSVAR, OP_SYSVAR, Function)           \
    X("baud", KW_BAUD, OP_BAUD, Statement)                \
    X("default", KW_DEFAULT, 0x8E, Closer)

enum Keyword : uint8_t {
#define BC_KEYWORD_ENUM(word, name, code, kind) name = code,
    BC_KEYWORDS(BC_KEYWORD_ENUM)
#undef BC_KEYWORD_ENUM
};

struct KeywordEntry {
    const char* name;
    uint8_t code;
    KeywordKind kind;
};

inline constexpr std::array<KeywordEntry, 66> keyword_table = {{
#define BC_KEYWORD_ROW(word, name, code, kind) {word, name, KeywordKind::kind},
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
