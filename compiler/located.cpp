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
    // ERR_SYNTAX is not listed because it points to an open body only at the end of the text;
    // serror tests that case itself.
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

// Blames the current token; the empty detail makes the main overload take its wording from
// default_detail.
void Compiler::serror(int n) { serror(n, lex.span(), ""); }

// Does not return: it prints the classic line, settles which span and wording to blame, stores one
// diagnostic and throws. Three overrides may replace the caller's span and detail, and a later one
// wins over an earlier one.
void Compiler::serror(int n, TokenSpan at, std::string detail) {
    // A number outside the table becomes a syntax error, since n indexes error_messages here and
    // in default_detail.
    if (n < 0 || n >= kErrorCount) n = ERR_SYNTAX;
    say("%s error at line %d \n", error_messages[n], lex.line_number());
    info_output();
    // Applies only when the error falls on the very token the prepared explanation was made for;
    // its fixes then replace those already collected.
    if (at.known() && at.start == detail_for.at) {
        at = detail_for.blame;
        detail = detail_for.detail;
        fixes_named = detail_for.fixes;
    }
    // Both ends of the hidden range count as inside, and the blame moves to the span stored with
    // it.
    if (at.known() && at.start >= hidden.from && at.start <= hidden.to) {
        at = hidden.blame;
        detail = hidden.detail;
    }
    // Wins over both overrides above, wherever the error was noticed.
    if (keyword_label.known()) {
        at = keyword_label;
        detail = quoted(at) + " is a keyword and cannot name a label";
    }
    Diagnostic d = located(Severity::Error, at, detail.empty() ? default_detail(n, at) : std::move(detail));
    // A syntax error at the end of the text counts too, because a missing closing word may be
    // noticed only there.
    if ((blames_open_block(n) || (n == ERR_SYNTAX && tok() == TOK_END)) && !open_blocks.empty()) {
        const OpenBlock& open = open_blocks.back();
        d.notes.push_back(located(Severity::Note, open.at, std::string(open.keyword) + " opened here is not closed"));
        // A RETURN that returns_early accepts still gets the note about the open body, but no
        // offer to insert a closing word.
        if (!(n == ERR_RETURN_WITHOUT_FUNCTION && returns_early(at))) offer_closer(open, at);
    }
    d.fixes = std::move(fixes_named);
    // A moved-from vector has no promised content, so it is emptied explicitly before the next
    // error collects fixes.
    fixes_named.clear();
    diagnostics.push_back(std::move(d));
    throw CompileError{n};
}

void Compiler::serror(int n, TokenSpan at, std::string detail, Fix fix) {
    // The fix must be in fixes_named before the call, as serror moves the list into the diagnostic
    // and then throws.
    fixes_named.push_back(std::move(fix));
    serror(n, at, std::move(detail));
}

void Compiler::serror_at(const char* location, int n) {
    say_line(location);
    serror(n);
}

void Compiler::serror_at(const char* location, int n, TokenSpan at, std::string detail) {
    say_line(location);
    serror(n, at, std::move(detail));
}

// The read position must stand on the offending byte, as no token was cut from it. Codes 0x21 to
// 0x7E are shown as themselves, others in hex: '@' stays '@', while 0xE9 gives "byte 0xE9".
void Compiler::unknown_character(int n) {
    const char c = lex.program_buffer()[static_cast<size_t>(lex.prog_pos())];
    const unsigned code = static_cast<unsigned char>(c);
    char shown[16];
    if (code >= 0x21 && code < 0x7F)
        std::snprintf(shown, sizeof shown, "'%c'", c);
    else
        std::snprintf(shown, sizeof shown, "byte 0x%02X", code);
    serror(n, TokenSpan{lex.prog_pos(), 1}, std::string("character ") + shown + " is not part of the language");
}

void Compiler::not_a_type(const char* declaration) {
    serror(ERR_TYPE_MISMATCH, lex.span(),
           quoted(lex.span()) + " is no type for " + declaration + ": byte, int, long, float or double");
}

// `first` is the symbol id of the earlier definition; a negative one leaves the place out of the
// message.
void Compiler::already_defined(TokenSpan at, int first) {
    std::string detail = quoted(at) + " is already defined";
    if (first >= 0) detail += " at " + place_of(names.symbol(first).pos);
    serror(ERR_ALREADY_DEFINED, at, detail);
}

Diagnostic Compiler::located(Severity severity, TokenSpan at, std::string message) const {
    Diagnostic d;
    d.severity = severity;
    d.pos = where(at);
    // At least one character is marked, even for a span of length 0 or one that is not known.
    d.length = std::max(at.length, 1);
    d.message = std::move(message);
    return d;
}

std::string Compiler::quoted(TokenSpan at) const {
    const std::string text = lex.text_at(at);
    // The emptiness test has to come before text[0] is looked at; a zero byte means the span
    // stands on the closing zeros of the text.
    if (!at.known() || text.empty() || text[0] == '\0') return "the end of the program";
    if (text[0] == '\r' || text[0] == '\n') return "the end of the line";
    return "'" + text + "'";
}

std::string Compiler::string_operand(TokenSpan op) const { return quoted(op) + " cannot take a string"; }

// The message quotes the bare word, but the suggested call wraps the word together with `element`.
// For an int `x` and an empty element it ends in "write str(x)".
std::string Compiler::mismatch_detail(const std::string& word, int8_t type, const char* element) const {
    const std::string written = word + element;
    if (type == VT_STRING) return "'" + word + "' is a string where a number is needed: write val(" + written + ")";
    const char* convert = type == VT_FLOAT || type == VT_DOUBLE ? "strf(" : "str(";
    return "'" + word + "' is a number where a string is needed: write " + convert + written + ")";
}

// Picks the conversion by the same rule as mismatch_detail, so the fix and the message agree; the
// whole span is replaced by the call.
void Compiler::offer_conversion(TokenSpan at, int8_t type) const {
    const std::string word = lex.text_at(at);
    const char* convert = type == VT_STRING ? "val(" : type == VT_FLOAT || type == VT_DOUBLE ? "strf(" : "str(";
    offer_fix(std::string("Write ") + convert + word + ")", {edit(at, convert + word + ")")});
}

// Finds the name, form and allowed counts of a list. A user function has an exact count and
// returns early; otherwise the name comes from the keyword table, and the counts from that table
// for a plain statement or from the builtin for a parenthesised list.
Compiler::ListForm Compiler::described(const ValueList& list) {
    ListForm f;
    if (list.function) {
        f.name = list.function;
        f.least = f.most = list.parameters;
        return f;
    }
    for (const KeywordEntry& k : keyword_table) {
        if (k.code != list.code) continue;
        f.name = k.name;
        if (!list.parenthesised) {
            f.form = k.values.form;
            f.least = k.values.least;
            f.most = k.values.most;
        }
    }
    if (const Builtin* function = list.parenthesised ? builtin(list.code) : nullptr) {
        f.form = function->form;
        f.least = f.most = function->count;
    }
    return f;
}

// Counts values in the raw text without reading tokens, so the lexer's position stays put. Only
// commas outside inner parentheses separate values: `a, f(b, c)` has one such comma and gives 2,
// and blanks alone give 0.
int Compiler::values_written(const ValueList& list) const {
    const std::vector<char>& text = lex.program_buffer();
    int depth = 0, commas = 0;
    bool any = false;
    for (size_t p = static_cast<size_t>(list.from); p < text.size(); ++p) {
        const char ch = text[p];
        // A ':' ends the list only outside parentheses, while a line end stops the count even when
        // a parenthesis is still open.
        if (ch == '\0' || ch == '\r' || ch == '\n' || (ch == ':' && depth == 0 && !list.parenthesised)) break;
        if (lex.comment_at(static_cast<int>(p))) break;
        if (ch == ' ' || ch == '\t') continue;
        // At depth 0 this is the list's own closing parenthesis; deeper ones belong to a value and
        // only lower the depth.
        if (ch == ')' && depth == 0 && list.parenthesised) break;
        any = true;
        // Passes over the literal, so that commas, colons and parentheses within it are not
        // counted.
        if (ch == '"') {
            while (p + 1 < text.size() && text[p + 1] != '"' && text[p + 1] != '\r' && text[p + 1] != '\0') ++p;
            ++p;
        } else if (ch == '(') {
            ++depth;
        } else if (ch == ')') {
            --depth;
        } else if (ch == ',' && depth == 0) {
            ++commas;
        }
    }
    return any || commas ? commas + 1 : 0;
}

// With limits 1 and 2 and three values written, a plain statement reads "expects 1 or 2 values",
// then its form if it has one, then "got 3".
std::string Compiler::count_detail(const ValueList& values, int got) const {
    const ListForm list = described(values);
    const char* noun = values.parenthesised ? "argument" : "value";
    std::string out = std::string(list.name) + " expects ";
    if (list.most == 0)
        out += std::string("no ") + noun;
    else
        out += std::to_string(list.least) + (list.most > list.least ? " or " + std::to_string(list.most) : "") + " " + noun +
               (list.most == 1 ? "" : "s");
    if (list.form) out += std::string(": ") + list.form;
    // missing_value cuts the message at its last ", got", so that wording must stay the same in
    // both places.
    return out + ", got " + std::to_string(got);
}

// Tells whether `at` lies in the same statement as the list, by scanning the text between them.
// Quotes shield ':' and comment starts but not line ends; a position before the list is refused.
bool Compiler::in_statement_of(const ValueList& list, int at) const {
    if (list.from > at) return false;
    bool quoted = false;
    for (int p = list.from; p < at; ++p) {
        const char ch = lex.program_buffer()[static_cast<size_t>(p)];
        if (ch == '"') quoted = !quoted;
        if (ch == '\r' || ch == '\n' || (ch == ':' && !quoted) || (!quoted && lex.comment_at(p))) return false;
    }
    return true;
}

void Compiler::wrong_count(int n, const ValueList& list) { serror(n, lex.span(), count_detail(list, values_written(list))); }

// Reports a value left out of a list, and returns quietly when the current token or the text
// before it shows something else, leaving the error to the caller.
void Compiler::missing_value() {
    if (!values || !(token_is(')') || token_is(',') || lex.at_statement_end())) return;
    int p = values->start;
    const std::vector<char>& text = lex.program_buffer();
    while (text[static_cast<size_t>(p)] == ' ' || text[static_cast<size_t>(p)] == '\t') ++p;
    // Anything but blanks between the value's start and the current token means a value was begun,
    // so it is not missing.
    if (p != lex.token_start()) return;
    const int got = values_written(*values);
    const ListForm form = described(*values);
    // A wrong count is the more useful message and comes first. What remains is a gap in a list of
    // acceptable length: `a, , c` counts as 3 where three are wanted.
    if (got > form.most || got < form.least || form.most == 0) wrong_count(ERR_SYNTAX);
    const std::string detail = count_detail(*values, got);
    // Drops the count, which would look correct here, and names the empty position instead.
    serror(ERR_SYNTAX, lex.span(),
           detail.substr(0, detail.rfind(", got")) + "; " + (values->parenthesised ? "argument " : "value ") +
               std::to_string(values->position) + " is missing");
}

std::string Compiler::place_of(const SourcePos& pos) const {
    // The file number is checked against the source map before it is used to look up a name.
    if (!pos.known() || pos.file >= source_map.file_count()) return "?";
    return source_map.file_name(pos.file) + ":" + std::to_string(pos.line);
}

// What error n means, in words, naming the word at `at`.
std::string Compiler::default_detail(int n, TokenSpan at) const {
    // Starts with a quote mark only when a real word stands there; otherwise it is a phrase such
    // as "the end of the line". ERR_NOT_VARIABLE tells the two apart by that first character.
    const std::string w = quoted(at);
    switch (n) {
        case ERR_SYNTAX: return "unexpected " + w;
        case ERR_PARENS: return "')' expected before " + w;
        case ERR_NO_EXPRESSION: return "an expression is expected before " + w;
        case ERR_EQUALS: return "'=' expected, got " + w;
        case ERR_NOT_VARIABLE:
            if (!keyword_as_name(at).empty()) return keyword_as_name(at);
            return w[0] == '\'' ? w + " is not a variable" : "a variable name is expected before " + w;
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
            // Goes by last_type as it stands when the error is raised, not by the word at `at`.
            return last_type == VT_STRING ? "a string cannot be used here" : "a number cannot be used here";
        case ERR_NO_RETURN: return w + " returns no value";
        case ERR_MEMORY_OVERFLOW:
            return "the program does not fit the " + std::to_string(imagefmt::kImageCapacity) + "-byte image";
        case ERR_UNTIL: return "UNTIL expected to close the REPEAT, got " + w;
        case ERR_SELECT_CASE: return "CASE, DEFAULT or END of a SELECT expected, got " + w;
        case ERR_WHILE_END: return "END expected to close the WHILE, got " + w;
        case ERR_STRING: return "string not closed before the end of the line";
        case ERR_RESERVED: return w + " is a keyword and cannot be a name";
        // Errors without wording of their own repeat the classic message.
        default: return error_messages[n];
    }
}

}  // namespace bc
