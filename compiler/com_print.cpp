#include "compiler.h"

namespace bc {

/* printstat -> PRINT exp [';'] */
void Compiler::print_command() {
    trace(2, "\n*print* ");
    get_exp();
    get_token();
    put_byte(OP_EXPR_END);
    if (token_is(';')) {
        put_byte(OP_SEMICOLON);
        get_token();
    }
    put_byte(OP_PRINT);
}

}  // namespace bc
