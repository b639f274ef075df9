#include "compiler.h"

namespace bc {

/* whilestat -> WHILE cond block END
   Leaves: the END, its last word. */
void Compiler::while_command() {
    const BlockOpened opened(*this, "WHILE", lex.span());
    const std::string top = emit.new_label("__ww");
    emit.add_label(top);
    get_exp();
    put_byte(OP_EXPR_END);
    warnings.loop_condition();
    const std::string exit = emit.new_label("__ww");
    emit.emit_jump(OP_JUMP_FALSE, exit, 0);
    block(BLOCK_WHILE);
    emit.emit_jump(OP_JUMP, top, 0);
    get_token();
    if (!is_keyword(KW_END)) serror(ERR_WHILE_END);
    emit.add_label(exit);
    end_statement(Leaves::LastWord);
}

}  // namespace bc
