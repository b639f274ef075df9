#include "compiler.h"

namespace bc {

/* motorstat -> MOTOR exp ',' exp */
void Compiler::motor_command() {
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    expect(',', ERR_SYNTAX);
    get_exp();
    put_byte(OP_EXPR_END);
    put_byte(OP_MOTOR);
    get_token();
}

}  // namespace bc
