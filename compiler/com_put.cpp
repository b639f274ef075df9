#include "compiler.h"

namespace bc {

/* putstat -> PUT exp */
void Compiler::put_command() {
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    put_byte(OP_PUT);
}

/* baudstat -> BAUD exp */
void Compiler::baud_command() {
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    put_byte(OP_BAUD);
}

}  // namespace bc
