#include "compiler.h"

namespace bc {

/* edgestat -> EDGE exp ',' exp [',' exp]
   The three values share one end-of-value byte; a missing third is 0. */
void Compiler::edge_command() {
    put_byte(OP_EDGE_OPEN);
    get_exp();
    get_token();
    expect(',', ERR_SYNTAX);
    get_exp();
    get_token();
    if (token_is(',')) {
        get_exp();
    } else {
        put_byte(OP_PUSH_LONG);
        put_long(0);
    }
    put_byte(OP_EXPR_END);
    put_byte(OP_EDGE);
}

}  // namespace bc
