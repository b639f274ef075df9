/*
 * Keeps one constant table of the language's words and answers lookups in it. The table is built
 * once, when the program starts, and never changes afterwards, so both functions can hand out
 * references and pointers into it without copying. A lookup lowers the word it is given and
 * compares it with the table's names, which is why each name must be written in lower case.
 * Statements and the parts that go with them come first, then functions, then types; a word with
 * two uses, such as INPUT, has a single entry that describes both.
 */
#include "language_help.h"

#include <cctype>

namespace lsp {

namespace {

using W = WordKind;

// From the language reference: the statement forms, the table of built-in
// functions and the table of types.
const std::vector<KeywordHelp> kHelp = {
    {"var", W::Statement, "VAR name type", "declares one variable of type byte, int, long, float or double"},
    {"dim", W::Statement, "DIM name(size[, size2]) type", "declares an array of one or two dimensions, or a string of the given capacity"},
    {"function", W::Statement, "FUNCTION name(param type, ...) [type]", "defines a function of up to 6 parameters, ended by its RETURN line"},
    {"return", W::Statement, "RETURN [exp]", "the last line of a function: returns its value, if it has a return type"},
    {"task", W::Statement, "TASK name", "defines a task that runs beside the main program once started; ends with END"},
    {"start", W::Statement, "START task", "starts a task defined above"},
    {"stop", W::Statement, "STOP task", "stops a task"},
    {"kill", W::Statement, "KILL task", "ends a task"},
    {"if", W::Statement, "IF exp ... [ELSE ...] END", "runs the statements when the condition is not 0"},
    {"else", W::Part, "ELSE", "starts the statements an IF runs when its condition is 0"},
    {"end", W::Part, "END", "closes an IF, WHILE, SELECT or TASK"},
    {"select", W::Statement, "SELECT exp", "runs the statements of the first CASE whose value equals the selector"},
    {"case", W::Part, "CASE exp", "one value of a SELECT and the statements run for it"},
    {"default", W::Part, "DEFAULT", "the statements a SELECT runs when no CASE matches; comes last"},
    {"for", W::Statement, "FOR name = exp TO exp [STEP exp] ... NEXT", "repeats the body, adding the step to the variable until it passes the end value (runs at least once)"},
    {"to", W::Part, "TO exp", "the end value of a FOR loop"},
    {"step", W::Part, "STEP exp", "the step of a FOR loop (1 without it)"},
    {"next", W::Part, "NEXT", "ends a FOR loop; stands alone"},
    {"while", W::Statement, "WHILE exp ... END", "repeats the body while the condition is not 0, testing first"},
    {"repeat", W::Statement, "REPEAT ... UNTIL exp", "runs the body, then repeats it until the condition is true"},
    {"until", W::Part, "UNTIL exp", "ends a REPEAT loop; UNTIL 0 repeats for ever"},
    {"goto", W::Statement, "GOTO label", "jumps to a label anywhere in the program"},
    {"on", W::Statement, "ON ERROR GOTO label", "names the label at which the board continues after a run-time error"},
    {"error", W::Part, "ON ERROR GOTO label", "names the label at which the board continues after a run-time error"},
    {"data", W::Statement, "DATA number, number, ...", "puts a table of unsigned numbers into the program for READ"},
    {"read", W::Statement, "READ name", "takes the next DATA number into a numeric variable"},
    {"restore", W::Statement, "RESTORE label", "makes the next READ start at the DATA after the label"},
    {"motor", W::Statement, "MOTOR exp, exp", "sets a motor: motor number (or port constant) and speed"},
    {"out", W::Statement, "OUT exp, exp", "sets a digital output: output number and value"},
    {"edge", W::Statement, "EDGE exp, exp [, exp]", "edge detection on an input; the direction is #up, #down or #any (the default)"},
    {"waitms", W::Statement, "WAITMS exp", "waits the given number of milliseconds"},
    {"print", W::Statement, "PRINT exp [;]", "sends one number or string over the serial line"},
    {"lcdprint", W::Statement, "LCDPRINT exp [;]", "writes one number or string on the LCD"},
    {"lcdinit", W::Statement, "LCDINIT", "initialises (clears) the LCD"},
    {"put", W::Statement, "PUT exp", "sends one value over the serial line"},
    {"baud", W::Statement, "BAUD exp", "sets the speed of the serial line"},
    {"input", W::Statement, "INPUT name / input()", "as a statement reads a value from the serial line into a variable; as a function returns a line from the serial line"},
    {"in", W::Function, "in(n)", "number: state of digital input n"},
    {"analog", W::Function, "analog(n)", "number: reading of analog input n (#ax ... #avs3)"},
    {"ir", W::Function, "ir or ir()", "number: last code from the infrared receiver"},
    {"get", W::Function, "get()", "number: next value from the serial line"},
    {"sysvar", W::Function, "sysvar(n)", "number: the board's system variable n"},
    {"sin", W::Function, "sin(x)", "number: sine"},
    {"cos", W::Function, "cos(x)", "number: cosine"},
    {"tan", W::Function, "tan(x)", "number: tangent"},
    {"cot", W::Function, "cot(x)", "number: cotangent"},
    {"asin", W::Function, "asin(x)", "number: inverse sine"},
    {"acos", W::Function, "acos(x)", "number: inverse cosine"},
    {"atan", W::Function, "atan(x)", "number: inverse tangent"},
    {"acot", W::Function, "acot(x)", "number: inverse cotangent"},
    {"len", W::Function, "len(s)", "number: length of string s"},
    {"asc", W::Function, "asc(s)", "number: code of the first character of s"},
    {"val", W::Function, "val(s)", "number: s read as an integer"},
    {"valf", W::Function, "valf(s)", "number: s read as a decimal number"},
    {"chr", W::Function, "chr(n)", "string: the character with code n"},
    {"str", W::Function, "str(n)", "string: n as text"},
    {"strf", W::Function, "strf(x)", "string: x as text with decimals"},
    {"left", W::Function, "left(s, n)", "string: the first n characters of s"},
    {"right", W::Function, "right(s, n)", "string: the last n characters of s"},
    {"mid", W::Function, "mid(s, p, n)", "string: n characters of s from position p"},
    {"byte", W::Type, "byte", "type: 1 byte, a small integer"},
    {"int", W::Type, "int", "type: 2 bytes, a 16-bit integer"},
    {"long", W::Type, "long", "type: 4 bytes, a 32-bit integer"},
    {"float", W::Type, "float", "type: 4 bytes, a single-precision floating-point number"},
    {"double", W::Type, "double", "type: 8 bytes, a double-precision floating-point number"},
    {"string", W::Type, "DIM name(capacity) string", "type: text of up to the declared capacity, capacity + 3 bytes"},
};

}  // namespace

// Hands out the whole table in the order written above, by reference, so a caller may keep
// pointers to its entries as long as the program runs. The table is filled during static
// initialisation, so this must not be called from the initialiser of a global in another source
// file, where it could still be empty.
const std::vector<KeywordHelp>& all_keyword_help() { return kHelp; }

// Matches whole words only: "in" finds the entry for the input function and not "int", and "val"
// does not find "valf". For example "WaitMS" is lowered to "waitms" and gives the WAITMS entry.
// The pointer returned points into the constant table, so the caller must not free it, and it
// stays valid after the word itself is gone.
const KeywordHelp* keyword_help(const std::string& word) {
    // A lowered copy is built because the caller's word is const and may be wanted later as it was
    // written.
    std::string lower;
    // The cast to unsigned char is needed because tolower is undefined for negative values other
    // than EOF. Where char is signed, a byte such as 0xE9 would arrive as -23; after the cast it
    // is 233.
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // A plain scan in table order that stops at the first match. No name occurs twice, so the
    // order of the entries does not affect the answer. The comparison is between a std::string and
    // a C string, so it looks at the characters and not at the addresses.
    for (const KeywordHelp& h : kHelp)
        if (lower == h.name) return &h;
    // Reached for names the program defines itself and for the empty word, since no entry has an
    // empty name. Callers must test for this before using the result.
    return nullptr;
}

}  // namespace lsp
