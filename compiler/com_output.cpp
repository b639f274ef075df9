#include "compiler.h"

namespace bc {

/* outstat -> OUT exp ',' exp
   Leaves: the token after the second value, read. */
void Compiler::output_command() {
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    expect(',', ERR_SYNTAX);
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    put_byte(OP_OUT);
    end_statement(Leaves::Follower);
}

}  // namespace bc
