#include "compiler.h"

namespace bc {

/* motorstat -> MOTOR exp ',' exp
   Leaves: the token after the second value, read. */
void Compiler::motor_command() {
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    expect(',', ERR_SYNTAX);
    get_exp();
    put_byte(OP_EXPR_END);
    put_byte(OP_MOTOR);
    get_token();
    end_statement(Leaves::Follower);
}

}  // namespace bc
