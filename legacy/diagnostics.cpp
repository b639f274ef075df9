// Compile errors: the error line of the message table, and what the error was
// about as a located diagnostic, printed after it.
#include "diagnostic_text.h"
#include "legacy.h"

namespace legacy {

namespace {

// A character as a message shows it: printable ones quoted, others named.
std::string shown_char(char c) {
    const unsigned char u = static_cast<unsigned char>(c);
    if (u > 0x20 && u < 0x7F) return std::string("'") + c + "'";
    if (c == '\n') return "line feed without its carriage return (lines end with CR LF)";
    if (c == '\0') return "NUL byte";
    static const char digits[] = "0123456789ABCDEF";
    return std::string("byte 0x") + digits[u >> 4] + digits[u & 15];
}

// Control characters inside a word (a lone LF does not end one) as \xNN, so
// that the located line stays one line.
std::string printable(const std::string& text) {
    std::string out;
    for (char c : text) {
        const unsigned char u = static_cast<unsigned char>(c);
        if (u >= 0x20 && u != 0x7F) {
            out += c;
            continue;
        }
        static const char digits[] = "0123456789ABCDEF";
        out += std::string("\\x") + digits[u >> 4] + digits[u & 15];
    }
    return out;
}

}  // namespace

// The current token as a message names it.
std::string Compiler::current_token_text() const {
    if (tok == TOK_END || (token_type == TT_DELIMITER && token.empty())) return "the end of the file";
    if (tok == TOK_EOL || token == "\r\n") return "the end of the line";
    if (token.empty()) return shown_char(char_at(token_start_));
    return "'" + token + "'";
}

// What the error `number` means at the current token.
std::string Compiler::default_detail(int number) const {
    const std::string got = current_token_text();
    switch (number) {
    case ERR_SYNTAX: return "unexpected " + got;
    case ERR_NO_EXPRESSION: return "expression expected, got " + got;
    case ERR_NESTING:
        return "nesting too deep: at most " + std::to_string(kMaxNesting) +
               " blocks and parentheses inside each other";
    case ERR_PROGRAM_TOO_LARGE:
        return "program too large: the image holds at most " + std::to_string(kImageSize) + " bytes";
    case ERR_JUMP_TABLE_FULL:
        return "too many jumps: the jump table holds " + std::to_string(kTargetTableSize) +
               ", and GOTO, IF, ELSE and FOR take entries";
    case ERR_LABEL_TABLE_FULL:
        return "too many labels: the label table holds " + std::to_string(kLabelTableSize) +
               ", and IF, ELSE and FOR take entries";
    default: return std::string(error_message(number)) + " at " + got;
    }
}

// "variable name expected after 'var', got X", or that the word is a keyword.
std::string Compiler::name_expected(const char* what, const char* after) const {
    if (token_type == TT_COMMAND) return "'" + token + "' is a keyword and cannot name a " + what;
    return std::string(what) + " name expected after '" + after + "', got " + current_token_text();
}

std::string Compiler::type_expected(const std::string& name) const {
    return "type 'long' or 'double' expected after '" + name + "', got " + current_token_text();
}

// "'end' expected to close the 'if', got X".
std::string Compiler::block_end_expected(const char* closer, const char* opener) const {
    return std::string("'") + closer + "' expected to close the '" + opener + "', got " + current_token_text();
}

void Compiler::serror(int number) { serror_at(number, token_start_, default_detail(number)); }

void Compiler::serror_at(int number, size_t at, std::string detail, std::vector<SourceNote> notes,
                         size_t first_defined) {
    print("%s error at line %d \n", error_message(number), line_number);
    fault_ = Fault{at, std::move(detail), first_defined, std::move(notes)};
    throw CompileError{number, line_number};
}

std::string located_diagnostic(const std::string& file, const std::string& source, const Fault& fault) {
    // A fault at the end of the text is shown at the end of its last line.
    auto place = [&](size_t at) {
        if (at >= source.size()) {
            at = source.size();
            while (at > 0 && (source[at - 1] == '\r' || source[at - 1] == '\n')) --at;
        }
        return diagtext::line_col(source, at);
    };
    auto located = [&](size_t at, diagtext::Severity severity, const std::string& detail) {
        const diagtext::LineCol pos = place(at);
        return diagtext::headline(diagtext::location(file, pos.line, pos.col), severity, detail) +
               diagtext::caret_lines(diagtext::line_from(source, pos.line_start), pos.col);
    };
    std::string detail = printable(fault.detail);
    if (fault.first_defined != kNoPosition)
        detail += ", first defined at " + file + ":" + std::to_string(place(fault.first_defined).line);
    std::string out = located(fault.at, diagtext::Severity::Error, detail);
    for (const SourceNote& note : fault.notes)
        if (note.at != kNoPosition) out += located(note.at, diagtext::Severity::Note, note.text);
    return out;
}

}  // namespace legacy
