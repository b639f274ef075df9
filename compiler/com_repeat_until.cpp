#include "compiler.h"

namespace bc {

/* repeatstat -> REPEAT block UNTIL cond
   Leaves: the token after the condition, read. */
void Compiler::repeat_command() {
    const BlockOpened opened(*this, "REPEAT", lex.span());
    const std::string top = emit.new_label("__ru");
    emit.add_label(top);
    trace(2, "\nRepeat-Block begin\n");
    block(BLOCK_REPEAT);
    get_token();
    trace(2, "\nRepeat-Block end\n");
    trace(2, " tok=%d *%s* ", tok(), token().c_str());
    if (!is_keyword(KW_UNTIL)) serror(ERR_UNTIL);
    get_exp();
    put_byte(OP_EXPR_END);
    warnings.loop_condition();
    emit.emit_jump(OP_JUMP_FALSE, top, 0);
    get_token();
    end_statement(Leaves::Follower);
}

}  // namespace bc
