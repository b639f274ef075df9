// Hints for the mistakes that habits from other BASICs and typing cause: a
// word of another dialect (THEN, a name after NEXT), a misspelt statement or
// name, a function called before its definition, a keyword used as a name.
// Each turns the detail of the error the compiler raises anyway into one
// that names the habit and the fix; the error itself stays the same.
#include <algorithm>
#include <string_view>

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

}  // namespace bc
