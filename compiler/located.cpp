// Compile errors: the classic error line, then a located diagnostic that
// names the word at fault where the user wrote it, with a note at the
// keyword of the body that is still open when a closing word is missing or
// out of place.
#include <cstdio>

#include "compiler.h"

namespace bc {

namespace {

// Errors that a body left open causes: the innermost open body gets a note.
bool blames_open_block(int n) {
    switch (n) {
        case ERR_END: case ERR_NEXT_WITHOUT_FOR: case ERR_RETURN_WITHOUT_FUNCTION: case ERR_ELSE_WITHOUT_IF:
        case ERR_NEXT_EXPECTED: case ERR_RETURN_EXPECTED: case ERR_UNTIL: case ERR_SELECT_CASE:
        case ERR_WHILE_END:
            return true;
        default:
            return false;
    }
}

}  // namespace

// Blames the current token; the empty detail makes the full form pick the standard wording for n.
void Compiler::serror(int n) { serror(n, lex.span(), ""); }

// Never returns: it prints the classic line, records one diagnostic and throws. Callers rely on
// this and go on without a check, as sub_add_var does after a null type.
void Compiler::serror(int n, TokenSpan at, std::string detail) {
    // A number outside the table becomes a syntax error here, since n indexes error_messages below
    // and in default_detail.
    if (n < 0 || n >= kErrorCount) n = ERR_SYNTAX;
    say("%s error at line %d \n", error_messages[n], lex.line_number());
    info_output();
    // A keyword used as a label takes over both place and text, whatever n was raised; the classic
    // line above still shows n.
    if (keyword_label.known()) {
        at = keyword_label;
        detail = quoted(at) + " is a keyword and cannot name a label";
    }
    Diagnostic d = located(Severity::Error, at, detail.empty() ? default_detail(n, at) : std::move(detail));
    // A syntax error counts as an unclosed body only at the end of the text, where the closing
    // word can no longer come. back() is the innermost body and needs the list not to be empty.
    if ((blames_open_block(n) || (n == ERR_SYNTAX && tok() == TOK_END)) && !open_blocks.empty()) {
        const OpenBlock& open = open_blocks.back();
        d.notes.push_back(located(Severity::Note, open.at, std::string(open.keyword) + " opened here is not closed"));
    }
    // Stored before the throw, as the exception carries only the number.
    diagnostics.push_back(std::move(d));
    throw CompileError{n};
}

void Compiler::serror_at(const char* location, int n) {
    say_line(location);
    serror(n);
}

void Compiler::serror_at(const char* location, int n, TokenSpan at, std::string detail) {
    say_line(location);
    serror(n, at, std::move(detail));
}

void Compiler::unknown_character(int n) {
    const char c = lex.program_buffer()[static_cast<size_t>(lex.prog_pos())];
    // Through unsigned char a byte such as 0xE9 stays 233 even where char is signed, so it falls
    // outside the printable range and shows as "byte 0xE9", without leading FF digits.
    const unsigned code = static_cast<unsigned char>(c);
    char shown[16];
    if (code >= 0x21 && code < 0x7F)
        std::snprintf(shown, sizeof shown, "'%c'", c);
    else
        std::snprintf(shown, sizeof shown, "byte 0x%02X", code);
    serror(n, TokenSpan{lex.prog_pos(), 1}, std::string("character ") + shown + " is not part of the language");
}

// Blames the current token, so call it while the type word is still current.
void Compiler::not_a_type(const char* declaration) {
    serror(ERR_TYPE_MISMATCH, lex.span(),
           quoted(lex.span()) + " is no type for " + declaration + ": byte, int, long, float or double");
}

// `first` is a symbol id in the names index; a negative one leaves the earlier place out. With an
// id the text reads like: 'x' is already defined at main.kvb:3.
void Compiler::already_defined(TokenSpan at, int first) {
    std::string detail = quoted(at) + " is already defined";
    if (first >= 0) detail += " at " + place_of(names.symbol(first).pos);
    serror(ERR_ALREADY_DEFINED, at, detail);
}

Diagnostic Compiler::located(Severity severity, TokenSpan at, std::string message) const {
    Diagnostic d;
    d.severity = severity;
    d.pos = where(at);
    // An empty token, such as the end of the text, still gets one character to mark.
    d.length = std::max(at.length, 1);
    d.message = std::move(message);
    return d;
}

// Only a real word comes back in single quotes; the ends of line and program become phrases, and
// default_detail tells the two apart by the first character.
std::string Compiler::quoted(TokenSpan at) const {
    const std::string text = lex.text_at(at);
    if (!at.known() || text.empty() || text[0] == '\0') return "the end of the program";
    if (text[0] == '\r' || text[0] == '\n') return "the end of the line";
    return "'" + text + "'";
}

std::string Compiler::string_operand(TokenSpan op) const { return quoted(op) + " cannot take a string"; }

std::string Compiler::place_of(const SourcePos& pos) const {
    if (!pos.known() || pos.file >= source_map.file_count()) return "?";
    return source_map.file_name(pos.file) + ":" + std::to_string(pos.line);
}

// What error n means, in words, naming the word at `at`.
std::string Compiler::default_detail(int n, TokenSpan at) const {
    const std::string w = quoted(at);
    switch (n) {
        case ERR_SYNTAX: return "unexpected " + w;
        case ERR_PARENS: return "')' expected before " + w;
        case ERR_NO_EXPRESSION: return "an expression is expected before " + w;
        case ERR_EQUALS: return "'=' expected, got " + w;
        // A leading quote means w is a word, giving "'5' is not a variable". Otherwise w is a
        // phrase, as in "a variable name is expected before the end of the line".
        case ERR_NOT_VARIABLE: return w[0] == '\'' ? w + " is not a variable" : "a variable name is expected before " + w;
        case ERR_LABEL_TABLE_FULL:
            return "too many labels or jumps (at most " + std::to_string(kMaxLabels) + " labels and " +
                   std::to_string(kMaxTargets) + " jumps)";
        case ERR_DUPLICATE_LABEL: return "duplicate label " + w;
        case ERR_UNDEFINED_LABEL: return "undefined label " + w;
        case ERR_END: return "END expected, got " + w;
        case ERR_TO: return "TO expected after the start value, got " + w;
        case ERR_NEXT_WITHOUT_FOR: return "NEXT outside a FOR body";
        case ERR_RETURN_WITHOUT_FUNCTION: return "RETURN outside a function body";
        case ERR_UNDEFINED_VARIABLE: return "undefined variable " + w;
        case ERR_ALREADY_DEFINED: return w + " is already defined";
        case ERR_FUNCTION_EXPECTED: return w + " is not a function";
        case ERR_DECLARATION: return "declaration not allowed here";
        case ERR_DUPLICATE_TASK: return "duplicate task " + w;
        case ERR_TASK_NOT_FOUND: return "no task " + w + " is defined before this line";
        case ERR_ELSE_WITHOUT_IF: return "ELSE outside an IF body";
        case ERR_NEXT_EXPECTED: return "NEXT expected to close the FOR, got " + w;
        case ERR_RETURN_EXPECTED: return "RETURN expected to close the function, got " + w;
        case ERR_TYPE_MISMATCH:
            // last_type picks the wording: a string is blamed when it is VT_STRING, a number in
            // every other case.
            return last_type == VT_STRING ? "a string cannot be used here" : "a number cannot be used here";
        case ERR_NO_RETURN: return w + " returns no value";
        case ERR_MEMORY_OVERFLOW:
            return "the program does not fit the " + std::to_string(imagefmt::kImageCapacity) + "-byte image";
        case ERR_UNTIL: return "UNTIL expected to close the REPEAT, got " + w;
        case ERR_SELECT_CASE: return "CASE, DEFAULT or END of a SELECT expected, got " + w;
        case ERR_WHILE_END: return "END expected to close the WHILE, got " + w;
        case ERR_STRING: return "string not closed before the end of the line";
        case ERR_RESERVED: return w + " is a keyword and cannot be a name";
        default: return error_messages[n];
    }
}

}  // namespace bc
