// Hints for the mistakes that habits from other BASICs and typing cause: a
// word of another dialect (THEN, a name after NEXT), a misspelt statement or
// name, a function called before its definition, a keyword used as a name.
// Each turns the detail of the error the compiler raises anyway into one
// that names the habit and the fix; the error itself stays the same.
#include <algorithm>
#include <cstring>
#include <string_view>
#include <utility>

#include "compiler.h"

namespace bc {

namespace {

char lower(char ch) { return ch >= 'A' && ch <= 'Z' ? static_cast<char>(ch - 'A' + 'a') : ch; }

std::string lower_case(std::string word) {
    for (char& ch : word) ch = lower(ch);
    return word;
}

bool word_char(char ch) {
    return (ch >= 'a' && ch <= 'z') || (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9') || ch == '_';
}

// The edit distance of two lower-case words, a swap of two neighbours
// counting as one edit (pirnt, print); stops early above `limit`.
int distance(std::string_view a, std::string_view b, int limit) {
    if (static_cast<int>(a.size()) - static_cast<int>(b.size()) > limit ||
        static_cast<int>(b.size()) - static_cast<int>(a.size()) > limit)
        return limit + 1;
    std::vector<std::vector<int>> d(a.size() + 1, std::vector<int>(b.size() + 1));
    for (size_t i = 0; i <= a.size(); ++i) d[i][0] = static_cast<int>(i);
    for (size_t j = 0; j <= b.size(); ++j) d[0][j] = static_cast<int>(j);
    for (size_t i = 1; i <= a.size(); ++i)
        for (size_t j = 1; j <= b.size(); ++j) {
            const int cost = a[i - 1] == b[j - 1] ? 0 : 1;
            d[i][j] = std::min({d[i - 1][j] + 1, d[i][j - 1] + 1, d[i - 1][j - 1] + cost});
            if (i > 1 && j > 1 && a[i - 1] == b[j - 2] && a[i - 2] == b[j - 1]) d[i][j] = std::min(d[i][j], d[i - 2][j - 2] + 1);
        }
    return d[a.size()][b.size()];
}

// The closest of the candidates offered, within one edit for a short word
// and two for a longer one; the first offered wins a tie.
class Nearest {
public:
    explicit Nearest(const std::string& word)
        : word_(lower_case(word)), limit_(word_.size() <= 2 ? 0 : word_.size() <= 4 ? 1 : 2) {}
    void offer(const std::string& candidate) {
        const std::string c = lower_case(candidate);
        if (c == word_ || c.empty()) return;
        const int d = distance(word_, c, limit_);
        if (d > limit_ || d > best_distance_) return;
        if (d < best_distance_) tied_.clear();
        best_distance_ = d;
        for (const std::string& t : tied_)
            if (lower_case(t) == c) return;
        tied_.push_back(candidate);
    }
    // The closest, "" when none is close enough.
    std::string best() const { return tied_.empty() ? "" : tied_.front(); }
    // Every candidate as close as the best, in the order offered.
    const std::vector<std::string>& tied() const { return tied_; }

private:
    std::string word_;
    int limit_;
    int best_distance_ = 1000;
    std::vector<std::string> tied_;
};

// What a keyword is, for the message about one used as a name.
const char* keyword_kind(KeywordKind kind) {
    switch (kind) {
        case KeywordKind::Statement: return "a statement";
        case KeywordKind::Function: return "a built-in function";
        case KeywordKind::Type: return "a type";
        case KeywordKind::Declaration: return "a declaration";
        default: return "a keyword";
    }
}

}  // namespace

std::string Compiler::did_you_mean(TokenSpan at, bool statement) const {
    const std::string word = lower_case(lex.text_at(at));
    for (const SymbolInfo& s : names.index().symbols)
        if (lower_case(s.name) == word) return "";  // a name the user defined: no misspelling
    Nearest nearest(word);
    for (const KeywordEntry& k : keyword_table) {
        const bool starts = k.kind == KeywordKind::Statement || k.kind == KeywordKind::Declaration ||
                            k.kind == KeywordKind::Closer;
        if (statement ? starts : k.kind == KeywordKind::Function) nearest.offer(k.name);
    }
    // The names in scope: globals, arrays, functions, tasks and the open body's locals.
    for (const SymbolInfo& s : names.index().symbols) {
        const bool local = s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter;
        if (s.kind == SymbolKind::Label || (local && s.owner != names.body_owner())) continue;
        nearest.offer(s.name);
    }
    for (const std::string& candidate : nearest.tied())
        offer_fix("Change to '" + candidate + "'", {edit(at, candidate)});
    return nearest.best().empty() ? "" : "did you mean '" + nearest.best() + "'?";
}

// The word before `at` on its line, in lower case ("" at the line start).
std::string Compiler::word_before(TokenSpan at) const {
    const std::vector<char>& text = lex.program_buffer();
    if (!at.known() || at.start >= static_cast<int>(text.size())) return "";
    int p = at.start;
    while (p > 0 && (text[static_cast<size_t>(p - 1)] == ' ' || text[static_cast<size_t>(p - 1)] == '\t')) --p;
    const int end = p;
    while (p > 0 && word_char(text[static_cast<size_t>(p - 1)])) --p;
    return lower_case(std::string(text.begin() + p, text.begin() + end));
}

std::string Compiler::statement_hint(TokenSpan at, const std::string& detail) const {
    const std::string word = lower_case(lex.text_at(at));
    if (word == "and" || word == "or") return logic_hint(at);
    if (word == "gosub") return gosub_hint(at);
    if (word == "then") {
        then_fix(at);
        return "there is no THEN: the condition ends the IF line, and the statements follow on the next lines";
    }
    if (word_before(at) == "next") {
        offer_fix("Remove " + quoted(at), {edit(with_blanks_before(at), "")});
        return "NEXT stands alone: it closes the innermost FOR, so write NEXT without " + quoted(at);
    }
    const std::string later = defined_later(at);
    if (!later.empty()) return later;
    const std::string guess = did_you_mean(at, true);
    return guess.empty() ? detail : detail + "; " + guess;
}

std::string Compiler::undefined_hint(TokenSpan at, const std::string& detail) const {
    if (lower_case(lex.text_at(at)) == "not") return not_hint(at);
    const std::string later = defined_later(at);
    if (!later.empty()) return later;
    const std::string guess = did_you_mean(at, false);
    return guess.empty() ? detail : detail + "; " + guess;
}

// "FUNCTION name" at the start of a line after `at`: the function is
// defined, but only further down.
std::string Compiler::defined_later(TokenSpan at) const {
    const std::string name = lower_case(lex.text_at(at));
    if (name.empty()) return "";
    const std::vector<char>& text = lex.program_buffer();
    const std::string_view keyword = "function";
    for (size_t p = static_cast<size_t>(at.start); p < text.size() && text[p] != '\0'; ++p) {
        if (text[p] != '\n') continue;
        size_t q = p + 1;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
        size_t k = 0;
        while (k < keyword.size() && q + k < text.size() && lower(text[q + k]) == keyword[k]) ++k;
        if (k < keyword.size()) continue;
        q += k;
        if (q >= text.size() || (text[q] != ' ' && text[q] != '\t')) continue;
        while (q < text.size() && (text[q] == ' ' || text[q] == '\t')) ++q;
        const size_t start = q;
        while (q < text.size() && word_char(text[q])) ++q;
        if (lower_case(std::string(text.begin() + static_cast<long>(start), text.begin() + static_cast<long>(q))) != name)
            continue;
        return quoted(at) + " is defined at " + place_of(where(TokenSpan{static_cast<int>(start), 1})) +
               ", after this call; define functions before they are called";
    }
    return "";
}

void Compiler::if_after_end(TokenSpan if_at) {
    if (else_end_at < 0 || else_end_at > if_at.start) return;
    for (int p = else_end_at; p < if_at.start; ++p)
        if (lex.program_buffer()[static_cast<size_t>(p)] != ' ' && lex.program_buffer()[static_cast<size_t>(p)] != '\t') return;
    int condition = lex.prog_pos();
    while (lex.program_buffer()[static_cast<size_t>(condition)] == ' ' || lex.program_buffer()[static_cast<size_t>(condition)] == '\t')
        ++condition;
    detail_for = {condition, if_at,
                  "END IF after ELSE: there END alone closes the IF, and this IF starts a new statement; write END",
                  {Fix{"Remove 'if' after END", {edit(TokenSpan{else_end_at, if_at.start + if_at.length - else_end_at}, "")}}}};
}

// THEN at the end of the IF line is dropped; statements after it move to
// lines of their own, and the END the IF then needs follows them.
void Compiler::then_fix(TokenSpan then_at) const {
    const TokenSpan rest = rest_of_line(then_at.start + then_at.length);
    const TokenSpan removed = with_blanks_before(then_at);
    const std::string after = lex.text_at(rest);
    size_t first = 0;
    while (first < after.size() && (after[first] == ' ' || after[first] == '\t')) ++first;
    if (first == after.size()) return offer_fix("Remove 'then'", {edit(removed, "")});
    const SourcePos line = where(then_at);
    const std::string eol = line_end_of(line), indent = indentation_of(line);
    offer_fix("Remove 'then' and put the statements on their own lines",
              {edit(TokenSpan{removed.start, rest.start + rest.length - removed.start},
                    eol + indent + "    " + after.substr(first) + eol + indent + "end")});
}

std::string Compiler::keyword_as_name(TokenSpan at) const {
    const std::string word = lower_case(lex.text_at(at));
    for (const KeywordEntry& k : keyword_table)
        if (word == k.name) return quoted(at) + " is " + keyword_kind(k.kind) + " and cannot be a name";
    return "";
}

// "#include NAME" that the loader did not see: its '#' fell among the eight
// characters after an earlier '#' (a named constant at the end of the line
// before), which the loader takes as they stand. The error that its line
// raises then names this cause instead.
bool Compiler::hidden_include(TokenSpan at) {
    const std::vector<char>& text = lex.program_buffer();
    const std::string_view directive = "#include ";
    if (!at.known() || static_cast<size_t>(at.start) + directive.size() > text.size() ||
        std::string_view(&text[static_cast<size_t>(at.start)], directive.size()) != directive)
        return false;
    int hash = at.start - 1;
    while (hash >= 0 && hash >= at.start - 8 && text[static_cast<size_t>(hash)] != '#') --hash;
    if (hash < 0 || hash < at.start - 8) return false;
    int end = hash + 1;
    while (end < at.start && word_char(text[static_cast<size_t>(end)])) ++end;
    const TokenSpan constant{hash, end - hash};
    const SourcePos line = where(constant);
    int line_end = at.start;
    while (static_cast<size_t>(line_end) < text.size() && text[static_cast<size_t>(line_end)] != '\r' &&
           text[static_cast<size_t>(line_end)] != '\0')
        ++line_end;
    hidden = {at.start, line_end, TokenSpan{at.start, static_cast<int>(directive.size()) - 1},
              "this #include is not read: it stands within the eight characters after " + quoted(constant) + " at " +
                  place_of(line) + ", which are taken as they stand; put the #include before line " +
                  std::to_string(line.line) + " (includes belong at the top of the file)"};
    return true;
}

// ---- habits of other dialects: the words, the fix ----

int Compiler::line_start(int offset) const {
    const std::vector<char>& text = lex.program_buffer();
    while (offset > 0 && text[static_cast<size_t>(offset - 1)] != '\n') --offset;
    return offset;
}

// The first word of the line holding `offset`, where it starts and ends.
TokenSpan Compiler::first_word_of_line(int offset) const {
    const std::vector<char>& text = lex.program_buffer();
    int p = line_start(offset);
    while (text[static_cast<size_t>(p)] == ' ' || text[static_cast<size_t>(p)] == '\t') ++p;
    int end = p;
    while (word_char(text[static_cast<size_t>(end)])) ++end;
    return TokenSpan{p, end - p};
}

namespace {

// The parts of a condition between the words AND and OR (outside
// parentheses and strings), each trimmed, and the operator between each two.
struct Joined {
    std::vector<std::string> parts;
    std::string operators;  // '&' or '|' after each part but the last
};

// The parts of `text` between the operators `operator_at` finds outside
// parentheses and strings, each trimmed. operator_at(text, i) gives the
// length of an operator starting at i and the operator it stands for
// ('&', '|' or '!'), or length 0.
template <class OperatorAt>
Joined split_at(const std::string& text, OperatorAt operator_at) {
    Joined out;
    std::string part;
    int depth = 0;
    bool quoted = false;
    auto finish = [&] {
        size_t a = part.find_first_not_of(" \t"), b = part.find_last_not_of(" \t");
        out.parts.push_back(a == std::string::npos ? "" : part.substr(a, b - a + 1));
        part.clear();
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char ch = text[i];
        if (ch == '"') quoted = !quoted;
        if (!quoted && ch == '(') ++depth;
        if (!quoted && ch == ')') --depth;
        if (!quoted && depth == 0) {
            const auto [length, op] = operator_at(text, i);
            if (length > 0) {
                finish();
                out.operators += op;
                i += length - 1;
                continue;
            }
        }
        part += ch;
    }
    finish();
    return out;
}

using Operator = std::pair<size_t, char>;  // its length, and '&', '|' or '!'

// The parts of a condition between the operators '&', '|' and '!'.
Joined split_at_operators(const std::string& text) {
    return split_at(text, [](const std::string& t, size_t i) {
        const char ch = t[i];
        return ch == '&' || ch == '|' || ch == '!' ? Operator{1, ch} : Operator{0, 0};
    });
}

// Items joined by operators, each join but the last in parentheses, as the
// dialect wants a chain: ((a) & (b)) & (c).
std::string chain(const std::vector<std::string>& items, const std::string& operators) {
    std::string out = items.front();
    for (size_t i = 1; i < items.size(); ++i) {
        if (i > 1) out = "(" + out + ")";
        out += std::string(" ") + operators[i - 1] + " " + items[i];
    }
    return out;
}

// The parts in parentheses, '&' joining before '|' and '!':
// ((a = 1) & (b = 2)) | (c = 3); "" when a part is empty.
std::string parenthesised(const Joined& joined) {
    std::vector<std::string> groups, items;
    std::string between;  // the operators between the groups
    for (size_t i = 0; i < joined.parts.size(); ++i) {
        const std::string& part = joined.parts[i];
        if (part.empty()) return "";
        const bool wrapped = part.front() == '(' && part.back() == ')';
        items.push_back(wrapped ? part : "(" + part + ")");
        if (i < joined.operators.size() && joined.operators[i] == '&') continue;
        groups.push_back(items.size() > 1 ? chain(items, std::string(items.size() - 1, '&')) : items.front());
        items.clear();
        if (i < joined.operators.size()) between += joined.operators[i];
    }
    if (groups.size() > 1)
        for (std::string& g : groups)
            if (g.find(" & ") != std::string::npos) g = "(" + g + ")";
    return chain(groups, between);
}

Joined split_at_words(const std::string& text) {
    return split_at(text, [](const std::string& t, size_t i) {
        if (i > 0 && word_char(t[i - 1])) return Operator{0, 0};
        const std::string rest = lower_case(t.substr(i, 4));
        const size_t n = rest.rfind("and", 0) == 0 ? 3 : rest.rfind("or", 0) == 0 ? 2 : 0;
        if (n && (i + n >= t.size() || !word_char(t[i + n]))) return Operator{n, n == 3 ? '&' : '|'};
        return Operator{0, 0};
    });
}

}  // namespace

// AND or OR between comparisons: the dialect joins them with '&' and '|',
// each comparison in parentheses.
std::string Compiler::logic_hint(TokenSpan at) const {
    const std::string word = lower_case(lex.text_at(at));
    const char* op = word == "and" ? "&" : "|";
    std::string hint = "there is no " + std::string(word == "and" ? "AND" : "OR") + ": write (a = 1) " + op +
                       " (b = 2), each comparison in parentheses";
    const TokenSpan keyword = first_word_of_line(at.start);
    const std::string first = lower_case(lex.text_at(keyword));
    if (first != "if" && first != "while" && first != "until") return hint;
    const TokenSpan condition = condition_of(keyword);
    const std::string written = parenthesised(split_at_words(lex.text_at(condition)));
    if (written.empty()) return hint;
    offer_fix("Write " + written, {edit(condition, written)});
    return "there is no " + std::string(word == "and" ? "AND" : "OR") + ": write " + written;
}

// The condition after IF, WHILE or UNTIL at `keyword`, to the line end.
TokenSpan Compiler::condition_of(TokenSpan keyword) const {
    TokenSpan condition = rest_of_line(keyword.start + keyword.length);
    const std::vector<char>& text = lex.program_buffer();
    while (condition.length > 0 && (text[static_cast<size_t>(condition.start)] == ' ' ||
                                    text[static_cast<size_t>(condition.start)] == '\t')) {
        ++condition.start;
        --condition.length;
    }
    return condition;
}

void Compiler::offer_parentheses(TokenSpan op) const {
    const TokenSpan keyword = first_word_of_line(op.start);
    const std::string first = lower_case(lex.text_at(keyword));
    if (first != "if" && first != "while" && first != "until") return;
    const TokenSpan condition = condition_of(keyword);
    const std::string written = parenthesised(split_at_operators(lex.text_at(condition)));
    if (!written.empty() && written != lex.text_at(condition)) offer_fix("Write " + written, {edit(condition, written)});
}

void Compiler::offer_line_break(TokenSpan at) const {
    const std::vector<char>& text = lex.program_buffer();
    int from = at.start;
    while (from > 0 && (text[static_cast<size_t>(from - 1)] == ' ' || text[static_cast<size_t>(from - 1)] == '\t')) --from;
    if (from > 0 && text[static_cast<size_t>(from - 1)] == ':') --from;
    while (from > 0 && (text[static_cast<size_t>(from - 1)] == ' ' || text[static_cast<size_t>(from - 1)] == '\t')) --from;
    const SourcePos line = where(at);
    offer_fix("Start " + quoted(at) + " on a line of its own",
              {edit(TokenSpan{from, at.start - from}, line_end_of(line) + indentation_of(line) + "  ")});
}

// NOT before a comparison: the opposite comparison says it.
std::string Compiler::not_hint(TokenSpan at) const {
    const TokenSpan rest = rest_of_line(at.start + at.length);
    const std::string text = lex.text_at(rest);
    static const struct {
        const char* op;
        const char* opposite;
    } kOpposites[] = {{"<>", "="}, {"<=", ">"}, {">=", "<"}, {"=", "<>"}, {"<", ">="}, {">", "<="}};
    size_t at_op = std::string::npos;
    const char* opposite = nullptr;
    size_t op_length = 0;
    for (size_t i = 0; i < text.size() && !opposite; ++i)
        for (const auto& o : kOpposites)
            if (text.compare(i, std::strlen(o.op), o.op) == 0) {
                at_op = i;
                opposite = o.opposite;
                op_length = std::strlen(o.op);
                break;
            }
    size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos) return "there is no NOT: write the opposite comparison (a <> 1)";
    std::string written;
    if (opposite) {
        std::string left = text.substr(first, at_op - first), right = text.substr(at_op + op_length);
        while (!left.empty() && (left.back() == ' ' || left.back() == '\t')) left.pop_back();
        right.erase(0, right.find_first_not_of(" \t"));
        written = left + " " + opposite + " " + right;
    } else {
        written = text.substr(first) + " = 0";
    }
    offer_fix("Write " + written, {edit(TokenSpan{at.start, rest.start + rest.length - at.start}, written)});
    return "there is no NOT: write the opposite comparison (" + written + ")";
}

// GOSUB name: a function is called by its name.
std::string Compiler::gosub_hint(TokenSpan at) const {
    const TokenSpan name = rest_of_line(at.start + at.length);
    const std::string text = lex.text_at(name);
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || !word_char(text[first])) return "there is no GOSUB: call a function by its name: f()";
    size_t end = first;
    while (end < text.size() && word_char(text[end])) ++end;
    const std::string called = text.substr(first, end - first) + "()";
    offer_fix("Write " + called, {edit(TokenSpan{at.start, name.start + static_cast<int>(end) - at.start}, called)});
    return "there is no GOSUB: define a FUNCTION and call it by its name: " + called;
}

void Compiler::end_task_hint(TokenSpan task_at) {
    if (word_before(task_at) != "end") return;
    int next = task_at.start + task_at.length;
    while (lex.program_buffer()[static_cast<size_t>(next)] == ' ' || lex.program_buffer()[static_cast<size_t>(next)] == '\t')
        ++next;
    detail_for = {next, task_at, "END alone closes a task: write END without 'task'",
                  {Fix{"Remove 'task'", {edit(with_blanks_before(task_at), "")}}}};
}

// The words END FUNCTION from `end_at` on: their span, else an empty one.
TokenSpan Compiler::end_function_at(TokenSpan end_at) const {
    const std::vector<char>& text = lex.program_buffer();
    if (lower_case(lex.text_at(end_at)) != "end") return {};
    int p = end_at.start + end_at.length;
    while (text[static_cast<size_t>(p)] == ' ' || text[static_cast<size_t>(p)] == '\t') ++p;
    int q = p;
    while (word_char(text[static_cast<size_t>(q)])) ++q;
    if (lower_case(lex.text_at(TokenSpan{p, q - p})) != "function") return {};
    return TokenSpan{end_at.start, q - end_at.start};
}

std::string Compiler::end_function_for_return(TokenSpan end_at) const {
    const TokenSpan words = end_function_at(end_at);
    if (!words.known()) return "";
    offer_fix("Write return", {edit(words, "return")});
    return "a function ends with its RETURN (and the value it returns), not with END FUNCTION";
}

std::string Compiler::end_function_hint(TokenSpan end_at) const {
    const TokenSpan words = end_function_at(end_at);
    if (!words.known()) return "";
    offer_fix("Remove 'end function'", {edit(words, "")});
    return "a function ends with its RETURN, which closes it: remove this END FUNCTION";
}

void Compiler::comma_in_var(TokenSpan comma) {
    const TokenSpan first = first_word_of_line(comma.start);
    if (lower_case(lex.text_at(first)) != "var") return;
    const std::vector<char>& text = lex.program_buffer();
    int next = comma.start + 1;
    while (text[static_cast<size_t>(next)] == ' ' || text[static_cast<size_t>(next)] == '\t') ++next;
    const SourcePos line = where(first);
    const std::string rest = lex.text_at(rest_of_line(next));
    serror(ERR_SYNTAX, comma,
           "one name per VAR line: write 'var " + rest + "' on a line of its own",
           Fix{"Put 'var " + rest + "' on a line of its own",
               {edit(TokenSpan{comma.start, next - comma.start}, line_end_of(line) + indentation_of(line) + "var ")}});
}

void Compiler::string_without_size(TokenSpan name) {
    const std::string n = lex.text_at(name);
    serror(ERR_SYNTAX, lex.span(), "a string needs its size in characters: dim " + n + "(20) string",
           Fix{"Write dim " + n + "(20) string", {edit(TokenSpan{name.start + name.length, 0}, "(20)")}});
}

std::string Compiler::string_comparison_hint(TokenSpan op) const {
    const TokenSpan keyword = first_word_of_line(op.start);
    const std::string hint = "strings cannot be compared in an expression: SELECT compares a string (select s, then case \"yes\")";
    if (lower_case(lex.text_at(keyword)) != "if" || lex.text_at(op) != "=") return hint;
    const std::string name = lex.text_at(rest_of_line(keyword.start + keyword.length));
    const size_t equals = name.find('=');
    std::string left = name.substr(0, equals), right = name.substr(equals + 1);
    left.erase(0, left.find_first_not_of(" \t"));
    while (!left.empty() && (left.back() == ' ' || left.back() == '\t')) left.pop_back();
    right.erase(0, right.find_first_not_of(" \t"));
    if (left.empty() || right.size() < 2 || right.front() != '"' || right.back() != '"' ||
        right.find('"', 1) != right.size() - 1)
        return hint;
    for (char ch : left)
        if (!word_char(ch)) return hint;
    const SourcePos line = where(keyword);
    const TokenSpan whole{keyword.start, rest_of_line(keyword.start).length};
    offer_fix("Write select " + left + " / case " + right,
              {edit(whole, "select " + left + line_end_of(line) + indentation_of(line) + "case " + right)});
    return "strings cannot be compared with IF: SELECT compares a string: select " + left + ", then case " + right +
           " (the IF's END closes the SELECT)";
}

bool Compiler::returns_early(TokenSpan return_at) const {
    // The open IF closes further down (an END or ELSE at a line start before
    // the next FUNCTION, TASK or the main label): this RETURN would leave early.
    const std::vector<char>& text = lex.program_buffer();
    for (size_t p = static_cast<size_t>(return_at.start); p < text.size() && text[p] != '\0'; ++p) {
        if (text[p] != '\n') continue;
        const TokenSpan word = first_word_of_line(static_cast<int>(p) + 1);
        const std::string w = lower_case(lex.text_at(word));
        if (w == "end" || w == "else") return true;
        if (w == "function" || w == "task" || w == "main") return false;
    }
    return false;
}

}  // namespace bc
