// Warnings about programs that compile into something other than what their
// text seems to say. Each check looks at what the compiler just did (the
// tokens it read, the bytes it emitted, the names it resolved) and reports;
// none of them changes the image, the info file or the console text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "compiler.h"

namespace bc {

namespace {

// Folds the ASCII letters alone, so the result does not depend on the locale; bytes above 127 stay
// as they are.
std::string lower(std::string s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return s;
}

// Takes any char value, also a negative one, which the standard isdigit does not allow.
bool is_digit(char c) { return c >= '0' && c <= '9'; }

std::string quoted(const std::string& s) { return "'" + s + "'"; }

// A value as the user would write it: whole numbers without a fraction.
std::string number_text(double v) {
    char buf[64];
    // Doubles hold whole numbers exactly up to 2^53, about 9e15, so below 1e15 each digit printed
    // is a true one. Larger values, fractions, infinities and NaN take the short form with six
    // significant digits: 1e20 gives "1e+20".
    if (std::fabs(v) < 1e15 && v == std::floor(v))
        std::snprintf(buf, sizeof buf, "%.0f", v);
    else
        std::snprintf(buf, sizeof buf, "%g", v);
    return buf;
}

const char* type_word(int8_t type) {
    // A code without a row in the type table is named "string".
    const imagefmt::DataType* t = imagefmt::type_by_code(type);
    return t ? t->name : "string";
}

// What a numeric type holds, as the board may read it signed or unsigned;
// false when the value fits either way.
bool out_of_range(int8_t type, double v, const char** range) {
    // Each range joins the signed and the unsigned reading: for a byte -1 and 255 both pass, 256
    // does not. The wording is stored in *range even when the value fits, but the default case
    // leaves it untouched, so callers start it with an empty text. A NaN fails both comparisons
    // and counts as fitting.
    switch (type) {
        case VT_BYTE: *range = "a byte holds -128 to 255"; return v < -128 || v > 255;
        case VT_INT: *range = "an int holds -32768 to 65535"; return v < -32768 || v > 65535;
        case VT_LONG: *range = "a long holds -2147483648 to 4294967295"; return v < -2147483648.0 || v > 4294967295.0;
        case VT_FLOAT: *range = "a float holds up to about 3.4e38"; return std::fabs(v) > 3.4028234663852886e38;
        default: return false;
    }
}

// The length of the longest prefix of `text` that is a decimal number with a
// point and an optional exponent (the literal conversion takes this much).
size_t decimal_prefix(const std::string& text) {
    // Each step moves i past what it accepts, and i is the result: "3.5e2" gives 5, "1.5abc" gives
    // 3. Digits may be missing on either side of the point.
    size_t i = 0;
    auto digits = [&]() {
        while (i < text.size() && is_digit(text[i])) ++i;
    };
    digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        // An exponent counts only with a digit in it. For "3.5e" the mark is 3, no digit follows,
        // and i goes back to 3, so the 'e' is left out of the prefix.
        const size_t mark = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        const size_t before = i;
        digits();
        if (i == before) i = mark;
    }
    return i;
}

KeywordKind kind_of_keyword(uint8_t code) {
    // A code that the table does not hold is taken as a statement, which gives it the general
    // wording in not_a_statement.
    for (const KeywordEntry& k : keyword_table)
        if (k.code == code) return k.kind;
    return KeywordKind::Statement;
}

}  // namespace

Warnings::Warnings(Compiler& c) : c_(c), lex_(c.lex), emit_(c.emit) {}

// For callers that have a source position instead of a token span. It ends in Warnings::report, so
// the switches and the test for repeats hold here too.
void Compiler::warn(WarningId id, SourcePos at, int length, std::string message) {
    warnings.report(id, at, length, std::move(message), {});
}

void Warnings::report(WarningId id, SourcePos at, int length, std::string message, std::vector<Diagnostic> notes) {
    // The switch is tested before the place is noted in reported_, so a warning that is off leaves
    // no trace there.
    if (!c_.options.warnings.enabled(id)) return;
    // Text read twice (a FOR's end value, a SELECT's selector) warns once.
    if (!reported_.emplace(at.file, at.line, at.col, message).second) return;
    // The message can be moved here because reported_ took its own copy. It is part of that key,
    // so two different warnings at one place both appear. A length of 0 is raised to 1, so that
    // the diagnostic covers at least one character.
    c_.diagnostics.push_back(Diagnostic{Severity::Warning, at, std::max(length, 1), std::move(message), std::move(notes),
                                        warning_rows[id].name, {}});
}

void Warnings::warn(WarningId id, TokenSpan at, std::string message) {
    report(id, c_.where(at), at.length, std::move(message), {});
}

void Warnings::warn(WarningId id, TokenSpan at, std::string message, Fix fix) {
    // report does not tell whether it added anything. A warning that is off or repeated adds
    // nothing, and back() would then be an earlier diagnostic that must not get this fix; a grown
    // count rules that out.
    const size_t before = c_.diagnostics.size();
    warn(id, at, std::move(message));
    if (c_.diagnostics.size() > before) c_.diagnostics.back().fixes.push_back(std::move(fix));
}

std::string Warnings::text(TokenSpan at) const { return c_.lex.text_at(at); }

bool Warnings::at_line_start(int offset) const {
    // Steps back over blanks and looks at what stands before them: the start of the text or a LF
    // makes it a line start. With "a: 10" the walk from the 10 stops at the ':' and the answer is
    // false. The offset may not lie beyond the end of the buffer.
    const std::vector<char>& buf = c_.lex.program_buffer();
    while (offset > 0 && (buf[static_cast<size_t>(offset - 1)] == ' ' || buf[static_cast<size_t>(offset - 1)] == '\t'))
        --offset;
    return offset == 0 || buf[static_cast<size_t>(offset - 1)] == '\n';
}

int Warnings::line_end_from(int offset) const {
    // The result is an offset, not a length: that of the CR, the comment, the zero byte or the
    // buffer's end, whichever comes first. A negative offset comes back unchanged.
    const std::vector<char>& buf = c_.lex.program_buffer();
    while (offset >= 0 && static_cast<size_t>(offset) < buf.size() && buf[static_cast<size_t>(offset)] != '\r' &&
           !c_.lex.comment_at(offset) &&
           buf[static_cast<size_t>(offset)] != '\0')
        ++offset;
    return offset;
}

// A word the compiler reads and drops; the rest of its line is not reported again.
void Warnings::passed_over(TokenSpan at, const std::string& why) {
    if (reported_before(at)) return;
    warn(W_NOT_COMPILED, at, quoted(text(at)) + " " + why);
    // The range runs from the word up to, not including, the line's end, and replaces the one
    // before it. It is set even when W_NOT_COMPILED is off.
    passed_over_from_ = at.start;
    passed_over_to_ = line_end_from(at.start);
}

bool Warnings::reported_before(TokenSpan at) const {
    // Knows the latest range alone. That is enough while the text is read forwards, as a new range
    // starts outside the old one.
    return at.start >= passed_over_from_ && at.start < passed_over_to_;
}

std::string Warnings::written_name(int symbol, const std::string& fallback) const {
    // Prefers the spelling in the name index. An id outside the index, a negative one included,
    // gives the caller's fallback.
    return symbol >= 0 && symbol < c_.names.count() ? c_.names.symbol(symbol).name : fallback;
}

// ---- expressions ----

// A named constant reads the token after it at once: the value's text ends
// after the constant's word. One that ends a value was never compiled, its
// number is lost with the value's end.
int Warnings::constant_after_value(int end) {
    // The lexer has already read the follower, but named_constant puts the token's start and
    // length back to the constant's. A start equal to the one noted by constant_operand therefore
    // means that this constant is part of the value, and the end moves on by its length: an end of
    // 10 and a word of 4 characters give 14.
    if (lex_.token_start() == constant_operand_at_) return end + lex_.token_length();
    passed_over(lex_.span(), "after a complete value is not compiled");
    return end;
}

// Called while the constant is still the current token; constant_after_value compares against this
// start later.
void Warnings::constant_operand() { constant_operand_at_ = c_.lex.token_start(); }

// The text of a comparison operator, joined with its second character.
static TokenSpan comparison_span(const Lexer& lex, TokenSpan op, std::string* text) {
    // The span must be known, as its start is used as an index without a check.
    const std::vector<char>& buf = lex.program_buffer();
    const char first = buf[static_cast<size_t>(op.start)];
    *text = std::string(1, first);
    // Blanks may stand between the two characters. For "> =" at offset 5, next ends at 7, the
    // length becomes 7 + 1 - 5 = 3 and the text is ">=" without the blank.
    size_t next = static_cast<size_t>(op.start) + 1;
    while (next < buf.size() && (buf[next] == ' ' || buf[next] == '\t')) ++next;
    const char second = next < buf.size() ? buf[next] : '\0';
    // Only ">=", "<=" and "<>" are joined. With any other follower the span stays as it came in
    // and the text is the one character.
    if ((first == '>' && second == '=') || (first == '<' && (second == '=' || second == '>'))) {
        *text += second;
        op.length = static_cast<int>(next) + 1 - op.start;
    }
    return op;
}

// left and right are the comparison operators found in the operands of op, unknown where there is
// none. In "a = b + c" the left one is '=', and the message explains (a = b) + c; in "a + b > c"
// the right one is '>', giving a + (b > c). Both may be reported for one op, which must be known
// itself.
void Warnings::operator_warnings(TokenSpan op, TokenSpan left, TokenSpan right) {
    const char op_char = lex_.program_buffer()[static_cast<size_t>(op.start)];
    const std::string o(1, op_char);
    if (op_char == '%') warn(W_PERCENT, op, "'%' is compiled as the comparison '>=', not as a remainder; write a - (a / b) * b");
    std::string cmp;
    if (left.known()) {
        left = comparison_span(c_.lex, left, &cmp);
        warn(W_PARENTHESES, left, "comparison " + quoted(cmp) + " binds tighter than " + quoted(o) + ": a " + cmp + " b " + o +
                       " c means (a " + cmp + " b) " + o + " c; add parentheses");
    }
    if (right.known()) {
        right = comparison_span(c_.lex, right, &cmp);
        warn(W_PARENTHESES, right, "comparison " + quoted(cmp) + " binds tighter than " + quoted(o) + ": a " + o + " b " + cmp +
                        " c means a " + o + " (b " + cmp + " c); add parentheses");
    }
}

void Warnings::number_read_otherwise(std::string_view text) {
    const std::string word(text);
    // A point anywhere in the word selects the decimal reading, otherwise only the leading digits
    // count: "12ab" and "1e5" have used at 2 and 1.
    const bool decimal = std::find(word.begin(), word.end(), '.') != word.end();
    size_t used = 0;
    if (decimal) {
        used = decimal_prefix(word);
    } else {
        while (used < word.size() && is_digit(word[used])) ++used;
    }
    const TokenSpan at = c_.lex.span();
    // The whole word is a number, so only its size can be wrong. Ten characters alone prove
    // nothing, as 0000000005 is just 5; the value is tested as well.
    if (used == word.size()) {
        // Ten digits or more may be beyond the largest integer.
        if (!decimal && word.size() >= 10 && std::strtod(word.c_str(), nullptr) > 2147483647.0)
            warn(W_NUMBER, at, "number " + quoted(word) + " is read as 2147483647, the largest integer");
        return;
    }
    const std::vector<char>& buf = c_.lex.program_buffer();
    const std::string read = word.substr(0, used);
    // Leading digits that are too large are shown at the same limit as a whole integer:
    // 12345678901x is read as 2147483647.
    const std::string read_as = decimal ? read : number_text(std::min(std::strtod(read.c_str(), nullptr), 2147483647.0));
    const char rest = word[used];
    // An exponent: the sign after the 'e' ends the word, so 3.5e-2 is 3.5 - 2.
    if ((rest == 'e' || rest == 'E') && (used + 1 == word.size() || is_digit(word[used + 1]))) {
        // The word is put together again as the user meant it. For 3.5e-2 the lexer's word is
        // "3.5e", so the '-' and the digits after it are fetched from the buffer, which makes
        // "3.5e-2". For 1e5 the word already holds everything.
        std::string written = word;
        size_t after = static_cast<size_t>(at.start + at.length);
        if (used + 1 == word.size() && after < buf.size() && (buf[after] == '-' || buf[after] == '+')) {
            written += buf[after++];
            while (after < buf.size() && is_digit(buf[after])) written += buf[after++];
        }
        // The character at word.size() is the fetched sign and the rest are its digits, so
        // "3.5e-2" is shown as "3.5 - 2". Without a fetched sign the number alone is shown.
        const std::string reads = used + 1 == word.size() && written.size() > word.size()
                                      ? read_as + " " + written[word.size()] + " " + written.substr(word.size() + 1)
                                      : read_as;
        const std::string meant = number_text(std::strtod(written.c_str(), nullptr));
        // The warning marks the lexer's word, but the edit must cover the sign and the digits too,
        // or replacing "3.5e" by "0.035" would leave the "-2" behind.
        const TokenSpan whole{at.start, static_cast<int>(after) - at.start};
        warn(W_NUMBER, at, quoted(written) + " is read as " + reads + ": there is no exponent notation; write " + meant,
             Fix{"Write " + meant, {c_.edit(whole, meant)}});
        return;
    }
    // Needs exactly one 0 before the x. The word 0x1F gets the fix 31, while "0x" alone or one
    // with other characters after the x is reported without a fix, there being no value to offer.
    if (!decimal && read == "0" && (rest == 'x' || rest == 'X')) {
        const std::string digits = word.substr(used + 1);
        std::string hint = "there are no hexadecimal numbers";
        if (!digits.empty() && digits.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
            const std::string meant = number_text(static_cast<double>(std::strtoull(digits.c_str(), nullptr, 16)));
            warn(W_NUMBER, at, "number " + quoted(word) + " is read as 0: " + hint + "; write " + meant,
                 Fix{"Write " + meant, {c_.edit(at, meant)}});
            return;
        }
        warn(W_NUMBER, at, "number " + quoted(word) + " is read as 0: " + hint);
        return;
    }
    warn(W_NUMBER, at, "number " + quoted(word) + " is read as " + read_as + ": a number ends at " + quoted(std::string(1, rest)) +
                 ", the rest of the word is not part of it");
}

void Warnings::function_called(uint8_t code) {
    // Keeps the latest of these calls. selector_begins clears it and selector_ends reports it, so
    // a selector with two such calls is reported at the second.
    if (code == KW_IR || code == KW_GET || code == KW_INPUT) input_call_ = c_.lex.span();
}

// ---- values stored ----

Warnings::Constant Warnings::constant_of(const Value& v) const {
    // Works from the emitted bytes of the value, not its text. A result with neither number nor
    // text set means "not a single literal", and the callers then report nothing.
    const std::vector<uint8_t>& img = c_.emit.target_buffer();
    Constant k;
    const int32_t p = v.code_from, n = v.code_to - v.code_from;
    // An empty value, or one whose end lies beyond the image, is turned away before any byte is
    // read.
    if (n <= 0 || static_cast<size_t>(v.code_to) > img.size()) return k;
    auto bytes_at = [&](int32_t at, int count) {
        uint64_t u = 0;
        // The lowest byte comes first in the image, so the loop starts from the last one: 34 12 in
        // hexadecimal gives 1234.
        for (int i = count - 1; i >= 0; --i) u = (u << 8) | img[static_cast<size_t>(at + i)];
        return u;
    };
    // One literal, negated or not.
    const int literal = instruction_size(&img[static_cast<size_t>(p)], n);
    // The last byte alone does not show a negation, as a literal's own data may end in the same
    // byte. The size decides: the literal must stop exactly one byte before the end.
    const bool negated = img[static_cast<size_t>(v.code_to - 1)] == OP_NEG && literal == n - 1;
    if (literal != n && !negated) return k;
    if (img[static_cast<size_t>(p)] == OP_PUSH_LONG) {
        k.number = true;
        // The way through 32 bits restores the sign: four bytes FF give -1, not 4294967295.
        k.value = static_cast<int32_t>(static_cast<uint32_t>(bytes_at(p + 1, literal - 1)));
    } else if (img[static_cast<size_t>(p)] == OP_PUSH_DOUBLE) {
        const uint64_t bits = bytes_at(p + 1, literal - 1);
        // The bits are copied, because reading an integer through a double pointer is undefined in
        // C++.
        std::memcpy(&k.value, &bits, sizeof k.value);
        k.number = true;
    } else if (img[static_cast<size_t>(p)] == OP_PUSH_STR && !negated) {
        k.text = true;
        // Two of the n bytes, the opcode among them, are not characters of the text: 7 bytes of
        // code hold a text of 5.
        k.length = static_cast<size_t>(n - 2);
        return k;
    }
    if (k.number && negated) k.value = -k.value;
    return k;
}

// Code that reads nothing: literals and operators only.
bool Warnings::is_constant_code(const Value& v) const {
    // Wider than constant_of: code such as that of 1 + 2 passes here, while constant_of accepts a
    // lone literal with at most a negation. Empty code is not constant.
    const std::vector<uint8_t>& img = c_.emit.target_buffer();
    int32_t p = v.code_from;
    if (v.code_to <= p || static_cast<size_t>(v.code_to) > img.size()) return false;
    while (p < v.code_to) {
        const uint8_t b = img[static_cast<size_t>(p)];
        const bool literal = b == OP_PUSH_LONG || b == OP_PUSH_DOUBLE || b == OP_PUSH_STR;
        const int size = instruction_size(&img[static_cast<size_t>(p)], v.code_to - p);
        // A size of 0 has to stop the walk, since p would not move on and the loop would not end.
        if (size == 0 || !(literal || is_operator(b))) return false;
        p += size;
    }
    return true;
}

bool Warnings::does_not_fit(const Constant& k, int8_t type, int capacity) const {
    // A number for a string, or a text for a numeric type, counts as fitting. The capacity matters
    // to strings alone, and the range wording is thrown away here; store fetches it again.
    const char* range = "";
    if (type == VT_STRING) return k.text && k.length > static_cast<size_t>(capacity);
    return k.number && out_of_range(type, k.value, &range);
}

// Only called for a constant that does not fit: names the target in words.
void Warnings::store(const Constant& k, TokenSpan at, int8_t type, int capacity, const std::string& target) {
    if (type == VT_STRING) {
        warn(W_OVERFLOW, at, "a text of " + std::to_string(k.length) + " characters does not fit into " + target + ", which holds " +
                     std::to_string(capacity));
        return;
    }
    const char* range = "";
    // Called for the wording, not the answer, which the caller already knows from does_not_fit.
    out_of_range(type, k.value, &range);
    warn(W_OVERFLOW, at, number_text(k.value) + " does not fit into " + target + " (" + range + ")");
}

void Warnings::value_stored(const std::string& name) {
    // last_value_ must still be the value being stored. A value computed from more than one
    // literal is not judged.
    const Constant k = constant_of(last_value_);
    if (!k.number && !k.text) return;
    const VarRef var = c_.sym.find_variable(name);
    if (var.record) {
        if (!does_not_fit(k, var.record->type, 0)) return;
        const int symbol = c_.names.of(var.local ? NameIndex::Locals : NameIndex::Globals, var.index);
        store(k, last_value_.text, var.record->type, 0,
              std::string(type_word(var.record->type)) + " variable " + quoted(written_name(symbol, name)));
        return;
    }
    // Reached when no variable has the name. Only strings are handled here, with size1 as the
    // number of characters they hold; elements of numeric arrays go through element_stored.
    const int array = c_.sym.check_array(name);
    if (array < 0 || c_.sym.array(array).type != VT_STRING || !does_not_fit(k, VT_STRING, c_.sym.array(array).size1))
        return;
    store(k, last_value_.text, VT_STRING, c_.sym.array(array).size1,
          "string " + quoted(written_name(c_.names.of(NameIndex::Arrays, array), name)));
}

void Warnings::index(int array_index, int dimension) {
    // Here last_value_ is the index expression. An index that is not a literal cannot be judged
    // and is passed by.
    const Constant k = constant_of(last_value_);
    if (!k.number) return;
    const ArrayRecord& array = c_.sym.array(array_index);
    const int size = dimension == 1 ? array.size1 : array.size2;
    if (k.value >= 0 && k.value < size) return;  // elements 0 to size - 1, as bsim runs them
    const std::string name = quoted(written_name(c_.names.of(NameIndex::Arrays, array_index), array.name));
    // A size2 of 0 marks an array with one dimension, where naming the dimension would only
    // confuse.
    const std::string which =
        array.size2 == 0 ? name : std::string(dimension == 1 ? "the first" : "the second") + " dimension of " + name;
    if (k.value < 0)
        warn(W_ARRAY_BOUNDS, last_value_.text, "index " + number_text(k.value) + " is outside " + which + ": no element has a negative index");
    else
        warn(W_ARRAY_BOUNDS, last_value_.text, "index " + number_text(k.value) + " is outside " + which + ", which has " +
                                   std::to_string(size) + " elements (0 to " + std::to_string(size - 1) + ")");
}

// Gets its value as a parameter, unlike index and value_stored, which read last_value_.
void Warnings::element_stored(int array_index, const Value& value) {
    const ArrayRecord& array = c_.sym.array(array_index);
    const Constant k = constant_of(value);
    if (!does_not_fit(k, array.type, 0)) return;
    const std::string name = written_name(c_.names.of(NameIndex::Arrays, array_index), array.name);
    store(k, value.text, array.type, 0, std::string("an element of ") + type_word(array.type) + " array " + quoted(name));
}

void Warnings::argument(int function, int position) {
    const FunctionRecord& f = c_.sym.function(function);
    const Constant k = constant_of(last_value_);
    if (!does_not_fit(k, f.param_type[position], 0)) return;
    const int symbol = c_.names.of(NameIndex::Functions, function);
    // The position counts from 0 and the message from 1. This number stays when the index holds no
    // name for the parameter.
    std::string parameter = std::to_string(position + 1);
    for (int id = 0, seen = 0; id < c_.names.count(); ++id) {
        const SymbolInfo& s = c_.names.symbol(id);
        // seen counts only the parameters of this function, because && evaluates seen++ last. For
        // position 1 the first one is compared as 0, the second as 1 and taken. This relies on the
        // index listing parameters in their order.
        if (s.kind == SymbolKind::Parameter && s.owner == symbol && seen++ == position) parameter = quoted(s.name);
    }
    store(k, last_value_.text, f.param_type[position], 0,
          std::string(type_word(f.param_type[position])) + " parameter " + parameter + " of " +
              quoted(written_name(symbol, f.name)));
}

void Warnings::returned(int function) {
    const FunctionRecord& f = c_.sym.function(function);
    const Constant k = constant_of(last_value_);
    if (!does_not_fit(k, f.return_type, 0)) return;
    const std::string name = written_name(c_.names.of(NameIndex::Functions, function), f.name);
    store(k, last_value_.text, f.return_type, 0, std::string("the ") + type_word(f.return_type) + " that " + quoted(name) + " returns");
}

// ---- statements ----

void Warnings::statement_passed_over() {
    const Lexer& lex = lex_;
    const TokenSpan at = lex.span();
    if (reported_before(at)) return;
    // A number that opens its line is an old-style line number and draws no warning; one after a
    // ':' does.
    if (lex.token_type() == TT_NUMBER && !at_line_start(at.start)) {
        passed_over(at, "is not compiled: a number at the start of a statement is passed over like a line number");
    } else if (lex.token_type() == TT_CONSTANT || lex.token_type() == TT_NAME) {
        if (c_.hidden_include(at)) return;  // the error that follows on its line says why
        // A match at position 0 tests the beginning of the word. The word is taken from the buffer
        // by its span, since after a named constant the token's own text is already the
        // follower's.
        const bool include = lower(text(at)).rfind("#include", 0) == 0;
        passed_over(at, include ? "is not compiled: an include is written '#include NAME', in lower case with one blank"
                                : "is not a statement and is not compiled");
    }
}

void Warnings::follower_read() {
    // The flag is copied and cleared before any return, so that it holds for one follower and
    // cannot excuse a keyword after a later statement.
    const bool after_name = statement_named_;
    statement_named_ = false;
    const Lexer& lex = c_.lex;
    switch (lex.token_type()) {
        case TT_COMMAND:
            if (after_name) return;  // after an assignment or call a keyword is compiled
            break;
        case TT_VARIABLE:
        case TT_NUMBER:
        case TT_CONSTANT:
        case TT_NAME:
            break;
        default:
            return;  // a line end, ':' or the end; other characters are errors
    }
    passed_over(lex.span(), "after a complete statement is not compiled; separate statements with ':'");
}

void Warnings::not_a_statement() {
    const Lexer& lex = c_.lex;
    const TokenSpan at = lex.span();
    if (reported_before(at)) return;
    const KeywordKind kind = kind_of_keyword(lex.tok());
    const char* why = kind == KeywordKind::Function   ? "is a function, not a statement, and is not compiled; use its value in an expression"
                      : kind == KeywordKind::Type || kind == KeywordKind::Declaration
                          ? "is not compiled here: declarations stand before the first statement"
                          : "is not a statement and is not compiled";
    passed_over(at, why);
}

void Warnings::data_list_ended() {
    const Lexer& lex = c_.lex;
    // The kind must be tested first. After a named constant the token text is that of the token
    // behind it, so a constant at the end of a line looks like a CR to at_statement_end and would
    // go unreported.
    if (lex.token_type() != TT_CONSTANT && lex.at_statement_end()) return;
    passed_over(lex.span(), "is not compiled: DATA items are separated by ','");
}

// Forgets calls from earlier expressions, which would otherwise be blamed on this selector.
void Warnings::selector_begins() { input_call_ = {}; }

void Warnings::selector_ends() {
    const Lexer& lex = c_.lex;
    if (input_call_.known())
        warn(W_SELECTOR_INPUT, input_call_, quoted(text(input_call_)) + " in the selector is read again for every CASE; read it into a "
                                                      "variable before SELECT and select on the variable");
    // A constant is again told by its kind, not its text. Empty text is the end of the program. A
    // ':' is not let through here, unlike in at_statement_end.
    if (lex.token_type() != TT_CONSTANT && !lex.token_is('\r') && !lex.token().empty())
        passed_over(lex.span(), "after the selector is not compiled");
}

void Warnings::before_first_case(TokenSpan skipped) {
    if (skipped.known()) passed_over(skipped, "between SELECT and its first CASE is not compiled");
}

// The rest of a FOR line is passed over: only the STEP keyword is looked for.
void Warnings::for_value_ended(bool step_value, bool step_follows) {
    const Lexer& lex = c_.lex;
    if (lex.token_type() == TT_CONSTANT || lex.token_is('\r') || lex.token().empty()) return;
    // With step_follows false a STEP is reported like any other word.
    if (step_follows && lex.is_keyword(KW_STEP)) return;
    passed_over(lex.span(), step_value ? "after the STEP value of FOR is not compiled"
                                       : "after the end value of FOR is not compiled");
}

// The word after a heading is read and dropped, whatever it is.
void Warnings::heading_ended(const char* why) {
    const Lexer& lex = c_.lex;
    // As in data_list_ended, the kind is asked before the text because of the token read ahead.
    if (lex.token_type() != TT_CONSTANT && lex.at_statement_end()) return;
    passed_over(lex.span(), why);
}

void Warnings::function_heading_ended(bool return_type) {
    heading_ended(return_type ? "after the return type is not compiled"
                              : "after the parameter list is not compiled: a return type is byte, int, long or double");
}

void Warnings::task_heading_ended() { heading_ended("after the task name is not compiled"); }

// ---- flow ----

void Warnings::label_defined(const std::string& name) {
    // main_runs_ says that the main program may still be running at this point of the text. It is
    // set here, cleared by jumped, by loop_condition for a constant condition and by definition,
    // which warns if it finds it still set. The name is compared exactly, so it has to come in the
    // form of kMainLabel.
    if (name == infofmt::kMainLabel && c_.block_depth == 1) main_runs_ = true;
}

void Warnings::jumped() { main_runs_ = false; }

// A loop whose condition reads nothing may never end: what follows it is
// then not certainly reached.
void Warnings::loop_condition() {
    // last_value_ must still be the loop's condition, so this call belongs before any further
    // expression is compiled.
    if (is_constant_code(last_value_)) main_runs_ = false;
}

void Warnings::definition(const char* what, TokenSpan name) {
    if (main_runs_ && c_.block_depth == 1)
        warn(W_RUNS_INTO, name, std::string("the main program runs into ") + what + " " + quoted(text(name)) +
                       ": no jump leads around a definition; move it before 'main:'");
    // Clearing it also keeps a row of definitions to one warning, at the first.
    main_runs_ = false;  // whether anything runs on after a definition is not certain
}

// ---- names ----

void Warnings::program_compiled() {
    // Comes before the return below, so labels are resolved even with all warnings off, and before
    // the checks, which ask for the uses of each name.
    c_.names.resolve_labels();
    if (!c_.options.warnings.any()) return;  // the checks only report
    names_never_used();
    // Names within the kept length are one name only when they are spelt alike.
    if (c_.names.longest_name() > kFunctionNameLength) names_made_one();
}

void Warnings::names_never_used() {
    const NameIndex& names = c_.names;
    std::set<int> started;
    // The tasks were noted by their table index, while the loop below goes by symbol id, so they
    // are translated first.
    for (int task : started_) started.insert(names.of(NameIndex::Tasks, task));
    for (int id = 0; id < names.count(); ++id) {
        const SymbolInfo& s = names.symbol(id);
        // A library offers more than each program uses.
        if (!s.pos.known() || s.pos.file >= c_.source_map.file_count() || c_.source_map.included_from(s.pos.file).known())
            continue;
        switch (s.kind) {
            case SymbolKind::Parameter:
                continue;  // every call passes it
            case SymbolKind::Task:
                // A task is judged by its starts, not by its uses, and leaves the loop here either
                // way, so it does not get the W_UNUSED warning as well.
                if (!started.count(id)) report(W_UNSTARTED_TASK, s.pos, s.length, "task " + quoted(s.name) + " is never started", {});
                continue;
            case SymbolKind::Label:
                // The symbol keeps the user's spelling, so it is folded and cut to the kept length
                // before the comparison.
                if (lower(s.name).substr(0, kNameLength) == infofmt::kMainLabel) continue;  // the entry jump's
                break;
            default:
                break;
        }
        if (names.uses_of(id) > 0) continue;
        const char* what = s.kind == SymbolKind::Label      ? "label"
                           : s.kind == SymbolKind::Function ? "function"
                           : s.kind == SymbolKind::Array    ? (s.type == VT_STRING ? "string" : "array")
                                                            : "variable";
        report(W_UNUSED, s.pos, s.length,
               std::string(what) + " " + quoted(s.name) + (s.kind == SymbolKind::Function ? " is never called" : " is never used"),
               {});
    }
}

// Names are kept to their first 29 characters (functions 26): two names that
// agree there are one name, whatever follows.
void Warnings::names_made_one() {
    const SymbolIndex& index = c_.names.index();
    // Each use is compared with the name it was resolved to. A use whose spelling differs in more
    // than case can have got there only because the characters beyond the limit were dropped.
    for (const SymbolUse& use : index.uses) {
        if (use.symbol < 0 || static_cast<size_t>(use.symbol) >= index.symbols.size() || !use.pos.known()) continue;
        const SymbolInfo& s = index.symbols[static_cast<size_t>(use.symbol)];
        const int kept = s.kind == SymbolKind::Function ? kFunctionNameLength : kNameLength;
        // Names within the kept length are one name only when they are spelt alike.
        if (use.length <= kept && static_cast<int>(s.name.size()) <= kept) continue;
        const std::string line = c_.source_map.line_text(use.pos);
        // Columns count from 1. A position outside its line is left out, since substr throws for a
        // start beyond the end.
        if (use.pos.col < 1 || static_cast<size_t>(use.pos.col - 1) >= line.size()) continue;
        const std::string written = line.substr(static_cast<size_t>(use.pos.col - 1), static_cast<size_t>(use.length));
        // Case makes no difference to a name, so another mix of capitals is not worth a warning.
        if (lower(written) == lower(s.name)) continue;
        std::vector<Diagnostic> notes{Diagnostic{Severity::Note, s.pos, s.length, quoted(s.name) + " is defined here", {}, {}, {}}};
        report(W_NAME_LENGTH, use.pos, use.length,
               quoted(written) + " is the same name as " + quoted(s.name) + ": only the first " + std::to_string(kept) +
                   " characters of a name count",
               std::move(notes));
    }
}

}  // namespace bc
