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
    serror(error, at, word + " where the " + open.keyword + " opened at " + place_of(where(open.at)) + " is still open");
}

// A delimiter where a statement ends: error 0, with what the user most
// likely meant.
void Compiler::stray_delimiter() {
    const TokenSpan at = lex.span();
    const std::string w = quoted(at);
    if (token_is('&') || token_is('|') || token_is('!'))
        serror(ERR_SYNTAX, at, w + " needs parentheses around each comparison: (a < b) " + token() + " (c < d)");
    if (token_is('=') || token_is('<') || token_is('>'))
        serror(ERR_SYNTAX, at, "a second comparison at " + w + " needs parentheses around the first");
    if (token_is(',') && ended_values.form && in_statement_of(ended_values, at.start))
        serror(ERR_SYNTAX, at, count_detail(ended_values, values_written(ended_values)));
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

void Compiler::dispatch(int kind) {
    switch (tok()) {
        case KW_DATA: data_command(0); break;
        case KW_MOTOR: motor_command(); break;
        case KW_OUT: output_command(); break;
        case KW_GOTO: goto_command(); break;
        case KW_FOR: for_command(); break;
        case KW_TO:
        case KW_STEP: serror(ERR_SYNTAX, lex.span(), quoted(lex.span()) + " only stands on a FOR line");
        case KW_NEXT: close_block(kind, BLOCK_FOR, ERR_NEXT_WITHOUT_FOR, " putback (block-next) "); break;
        case KW_IF: if_command(); break;
        case KW_ELSE: close_block(kind, BLOCK_IF, ERR_ELSE_WITHOUT_IF, " putback (block-else) "); break;
        case KW_END:
            trace(2, " putback (block-end) ");
            lex.end_block();
            if (kind == BLOCK_MAIN) serror(ERR_SYNTAX, lex.span(), "END outside a body: the main program ends at the end of the text");
            break;
        case KW_RETURN:
            close_block(kind, BLOCK_FUNCTION, ERR_RETURN_WITHOUT_FUNCTION, " putback RETURN ");
            break;
        case KW_VAR:
            serror(ERR_DECLARATION, lex.span(),
                   "VAR among the statements: declarations come first (in a function or task, right after its first line)");
        case KW_DEFAULT:
        case KW_CASE:
            if (kind == BLOCK_MAIN) serror(ERR_SELECT_CASE, lex.span(), quoted(lex.span()) + " outside a SELECT");
            trace(2, " putback CASE ");
            lex.end_block();
            break;
        case KW_PUT: put_command(); break;
        case KW_TASK:
            if (kind != BLOCK_MAIN) serror(ERR_SYNTAX, lex.span(), "a TASK is defined at the outermost level, not inside a body");
            task_command();
            break;
        case KW_START: start_command(); break;
        case KW_STOP: stop_command(); break;
        case KW_FUNCTION: function_command(); break;
        case KW_KILL: kill_command(); break;
        case KW_PRINT: print_command(); break;
        case KW_WAITMS: waitms_command(); break;
        case KW_SELECT: select_command(); break;
        case KW_WHILE: while_command(); break;
        case KW_REPEAT: repeat_command(); break;
        case KW_UNTIL: close_block(kind, BLOCK_REPEAT, ERR_UNTIL, "until found\n"); break;
        case KW_ON: on_command(); break;
        case KW_RESTORE: restore_command(); break;
        case KW_LCDPRINT: lcdprint_command(); break;
        case KW_LCDINIT: lcdinit_command(); break;
        case KW_EDGE: edge_command(); break;
        case KW_BAUD: baud_command(); break;
        case KW_READ: read_command(); break;
        case KW_INPUT: input_command(); break;
        default: warnings.not_a_statement(); break;  // keywords without a statement compile to their line record only
    }
}

}  // namespace bc
