#include "compiler.h"

namespace bc {

/* selectstat -> SELECT exp EOL { CASE exp block } [DEFAULT block] END
   The selector is compiled again in front of every CASE value. */
void Compiler::select_command() {
    const int selector_pos = prog_pos;
    const int16_t select_line = line_number;
    const std::string end_label = new_label("__se");
    do get_token();
    while (!token_is('\r') && !token.empty());
    // Everything up to the first keyword is passed over.
    for (;;) {
        get_token();
        if (token_type == TT_COMMAND) break;
        if (tok == TOK_END || token_type == TT_NONE) serror(ERR_SELECT_CASE);
    }
    trace(2, "Select: *%s*", token.c_str());
    while (is_keyword(KW_CASE)) {
        // The selector is read again from the SELECT line: the line count
        // follows the text being read and is restored for the CASE value.
        const int case_pos = prog_pos;
        const int16_t case_line = line_number;
        const bool case_putback_flag = putback_flag;
        prog_pos = selector_pos;
        line_number = select_line;
        putback_flag = false;
        get_exp();
        prog_pos = case_pos;
        line_number = case_line;
        putback_flag = case_putback_flag;
        get_exp();
        put_byte(OP_EQ);
        put_byte(OP_EXPR_END);
        const std::string next_case = new_label("__cs");
        emit_jump(OP_JUMP_FALSE, next_case, 0);
        block(BLOCK_CASE);
        emit_jump(OP_JUMP, end_label, 0);
        add_label(next_case);
        get_token();
        trace(2, "EndCase: *%s*", token.c_str());
    }
    if (is_keyword(KW_DEFAULT)) {
        block(BLOCK_TASK);
        get_token();
        if (!is_keyword(KW_END)) serror(ERR_SELECT_CASE);
    } else if (!is_keyword(KW_END)) {
        serror(ERR_SELECT_CASE);
    }
    add_label(end_label);
}

}  // namespace bc
