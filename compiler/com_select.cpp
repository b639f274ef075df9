#include "compiler.h"

namespace bc {

/* selectstat -> SELECT exp EOL { CASE exp block } [DEFAULT block] END
   The selector is compiled again in front of every CASE value.
   Leaves: the END, its last word. */
void Compiler::select_command() {
    const BlockOpened opened(*this, "SELECT", lex.span());
    const SourceMark selector = lex.mark();
    const std::string end_label = emit.new_label("__se");
    do get_token();
    while (!token_is('\r') && !token().empty());
    // Everything up to the first keyword is passed over.
    TokenSpan skipped;
    for (;;) {
        get_token();
        if (token_type() == TT_COMMAND) break;
        if (!skipped.known() && !lex.at_statement_end()) skipped = lex.span();
        if (tok() == TOK_END || token_type() == TT_NONE) serror(ERR_SELECT_CASE);
    }
    warnings.before_first_case(skipped);
    trace(2, "Select: *%s*", token().c_str());
    int cases = 0;
    while (is_keyword(KW_CASE)) {
        ++cases;
        // The selector is read again from the SELECT line: the line count
        // follows the text being read and is restored for the CASE value.
        const SourceMark case_value = lex.mark();
        lex.reread_from(selector);
        warnings.selector_begins();
        get_exp();
        warnings.selector_ends();
        lex.go_to(case_value);
        get_exp();
        put_byte(OP_EQ);
        put_byte(OP_EXPR_END);
        const std::string next_case = emit.new_label("__cs");
        emit.emit_jump(OP_JUMP_FALSE, next_case, 0);
        block(BLOCK_CASE);
        emit.emit_jump(OP_JUMP, end_label, 0);
        emit.add_label(next_case);
        get_token();
        trace(2, "EndCase: *%s*", token().c_str());
    }
    if (is_keyword(KW_DEFAULT)) {
        block(BLOCK_TASK);
        get_token();
        if (!is_keyword(KW_END)) serror(ERR_SELECT_CASE);
    } else if (!is_keyword(KW_END)) {
        if (cases == 0)
            serror(ERR_SELECT_CASE, lex.span(), "the first CASE must follow the SELECT line; " + quoted(lex.span()) +
                                                    " stands before it");
        serror(ERR_SELECT_CASE);
    }
    emit.add_label(end_label);
    end_statement(Leaves::LastWord);
}

}  // namespace bc
