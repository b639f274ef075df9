#include "compiler.h"

namespace bc {

/* whilestat -> WHILE cond block END */
void Compiler::while_command() {
    const std::string top = new_label("__ww");
    add_label(top);
    get_exp();
    put_byte(OP_EXPR_END);
    const std::string exit = new_label("__ww");
    emit_jump(OP_JUMP_FALSE, exit, 0);
    block(BLOCK_WHILE);
    emit_jump(OP_JUMP, top, 0);
    get_token();
    if (!is_keyword(KW_END)) serror(ERR_WHILE_END);
    add_label(exit);
}

}  // namespace bc
