#include "compiler.h"

namespace bc {

/* ifstat -> IF cond block [ELSE block] END [word]
   Leaves: with ELSE the END, its last word; without, the word after END
   (END IF) or the line end, read. */
void Compiler::if_command() {
    const BlockOpened opened(*this, "IF", lex.span());
    if_after_end(lex.span());
    get_exp();
    detail_for = {};
    put_byte(OP_EXPR_END);
    const std::string false_label = emit.new_label("__");
    emit.emit_jump(OP_JUMP_FALSE, false_label, 0);
    trace(3, " if-block begin ");
    block(BLOCK_IF);
    trace(3, " if-block end ");
    get_token();
    Leaves leaves = Leaves::LastWord;
    if (is_keyword(KW_ELSE)) {
        const std::string end_label = emit.new_label("__");
        emit.emit_jump(OP_JUMP, end_label, 0);
        emit.add_label(false_label);
        block(BLOCK_ELSE);
        emit.add_label(end_label);
        get_token();
        if (!is_keyword(KW_END)) serror(ERR_END);
        else_end_at = lex.prog_pos();
    } else if (is_keyword(KW_END)) {
        emit.add_label(false_label);
        get_token();  // the word after END (END IF) or the line end
        leaves = is_keyword(KW_IF) ? Leaves::LastWord : Leaves::Follower;
    } else {
        serror(ERR_END);
    }
    trace(2, "if-block end %s", token().c_str());
    end_statement(leaves);
}

}  // namespace bc
