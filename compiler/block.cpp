// The statement dispatcher: compiles one body of statements up to the keyword
// that closes it, which is put back for the enclosing construct to read.
#include "compiler.h"

namespace bc {

namespace {
struct NestingGuard {
    int& depth;
    NestingGuard(Compiler& c, int& d) : depth(d) {
        if (++depth > kMaxNesting) c.serror(ERR_NESTING);
    }
    ~NestingGuard() { --depth; }
};

}  // namespace

/* block -> { statement ( EOL | ':' ) } up to a closing keyword or the end
   Leaves: the closing keyword, put back (`tok` TOK_END), or the end token. */
void Compiler::block(int kind) {
    NestingGuard guard(*this, block_depth);
    trace(2, "block (%d) ", kind);
    do {
        keyword_label = {};
        get_token();
        trace(1, "blk:**token=%s** ", token().c_str());
        warnings.statement_start();
        if (token_type() == TT_VARIABLE) {
            put_line_number();
            trace(2, "assignment %s\n", token().c_str());
            assignment();
            // A keyword right after the value is still unread: compile it from
            // its own start in the next pass, with its own line record.
            if (token_type() == TT_COMMAND && lex.token_put_back()) continue;
        }
        if (token_type() == TT_COMMAND) {
            put_line_number();
            trace(2, "command %s * ", token().c_str());
            if (lex.peek_after_blanks() == ':') keyword_label = lex.span();
            dispatch(kind);
            keyword_label = {};
        }
        if (token_type() == TT_DELIMITER) {
            trace(2, "delimiter *%s*\n", token().c_str());
            if (!lex.at_statement_end()) stray_delimiter();
        } else if (token_type() == TT_NONE) {
            unknown_character();
        } else if (token_type() == TT_NUMBER) {
            trace(2, "number %s\n", token().c_str());
        }
        trace(2, " type: %d tok: %d ", token_type(), tok());
    } while (tok() != TOK_END);
}

// A closing keyword in a body it does not close: the innermost open body
// is named, since its own closing word is what is missing as a rule.
void Compiler::misplaced_closer(int error) {
    const TokenSpan at = lex.span();
    std::string word = lex.text_at(at);
    for (char& ch : word)
        if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
    if (open_blocks.empty()) serror(error);
    const OpenBlock& open = open_blocks.back();
    if (error == ERR_RETURN_WITHOUT_FUNCTION && std::string(open.keyword) != "FUNCTION" && returns_early(at))
        serror(error, at, "a function has one RETURN at its end; keep the result in a variable and let IF/ELSE skip the rest");
    serror(error, at, word + " where the " + open.keyword + " opened at " + place_of(where(open.at)) + " is still open");
}

// A delimiter where a statement ends: error 0, with what the user most
// likely meant.
void Compiler::stray_delimiter() {
    const TokenSpan at = lex.span();
    const std::string w = quoted(at);
    if (token_is('&') || token_is('|') || token_is('!')) {
        offer_parentheses(at);
        serror(ERR_SYNTAX, at, w + " needs parentheses around each comparison: (a < b) " + token() + " (c < d)");
    }
    if (token_is('=') || token_is('<') || token_is('>'))
        serror(ERR_SYNTAX, at, "a second comparison at " + w + " needs parentheses around the first");
    if (token_is(',') && described(ended_values).form && in_statement_of(ended_values, at.start))
        serror(ERR_SYNTAX, at, count_detail(ended_values, values_written(ended_values)));
    if (token_is(',')) comma_in_var(at);
    if (token_is(','))
        serror(ERR_SYNTAX, at, "unexpected ',': this statement takes no further value");
    serror(ERR_SYNTAX, at, "unexpected " + w + " after the statement");
}

// Every statement compiler ends here, saying in what state it leaves the
// current token (its grammar comment says the same): the dispatcher tests a
// token read after the statement for a statement end and reads the next one;
// a token still pending, or the statement's own last word, is followed by
// the next statement's first token.
void Compiler::end_statement(Leaves how) {
    if (how == Leaves::Follower) warnings.follower_read();
}

// A closing keyword ends the body when it belongs to this kind of body;
// anywhere else it is the given error.
void Compiler::close_block(int kind, int wanted, int error, const char* trace_text) {
    if (kind != wanted) misplaced_closer(error);
    trace(2, "%s", trace_text);
    lex.end_block();
}

// The routine of each keyword comes from the statement table (keywords.h).
void Compiler::dispatch(int body) {
    switch (tok()) {
#define BC_DISPATCH(word, name, code, kind, compile, values, form, summary) \
    case name: compile; break;
        BC_KEYWORDS(BC_DISPATCH)
#undef BC_DISPATCH
        default: not_a_statement(); break;
    }
}

// A statement keyword is compiled by a routine of its own: only the words
// that start no statement take the fallback.
namespace {
constexpr bool same_text(const char* a, const char* b) {
    while (*a && *a == *b) ++a, ++b;
    return *a == *b;
}
constexpr bool every_statement_compiled() {
#define BC_COMPILED(word, name, code, kind, compile, values, form, summary) \
    if (KeywordKind::kind == KeywordKind::Statement && same_text(#compile, "not_a_statement()")) return false;
    BC_KEYWORDS(BC_COMPILED)
#undef BC_COMPILED
    return true;
}
static_assert(every_statement_compiled(), "a statement keyword needs the routine that compiles it in its row");
}  // namespace

// Keywords that start no statement compile to their line record only.
void Compiler::not_a_statement() { warnings.not_a_statement(); }

void Compiler::part_alone() { serror(ERR_SYNTAX, lex.span(), quoted(lex.span()) + " only stands on a FOR line"); }

void Compiler::end_keyword(int body) {
    trace(2, " putback (block-end) ");
    lex.end_block();
    if (body != BLOCK_MAIN) return;
    const std::string habit = end_function_hint(lex.span());
    serror(ERR_SYNTAX, lex.span(), habit.empty() ? "END outside a body: the main program ends at the end of the text" : habit);
}

void Compiler::var_among_statements() {
    serror(ERR_DECLARATION, lex.span(),
           "VAR among the statements: declarations come first (in a function or task, right after its first line)");
}

void Compiler::case_keyword(int body) {
    if (body == BLOCK_MAIN) serror(ERR_SELECT_CASE, lex.span(), quoted(lex.span()) + " outside a SELECT");
    trace(2, " putback CASE ");
    lex.end_block();
}

void Compiler::task_statement(int body) {
    if (body != BLOCK_MAIN) serror(ERR_SYNTAX, lex.span(), "a TASK is defined at the outermost level, not inside a body");
    end_task_hint(lex.span());
    task_command();
    detail_for = {};
}

}  // namespace bc
