#include "compiler.h"

namespace bc {

/* edgestat -> EDGE exp ',' exp [',' exp]
   The three values share one end-of-value byte; a missing third is 0.
   Leaves: after a third value the token after it, pending; else the token
   after the second, read. */
void Compiler::edge_command() {
    ValuesOpen list(*this, statement_values(tok()));
    put_byte(OP_EDGE_OPEN);
    get_exp();
    get_token();
    expect_in_list(',', ERR_SYNTAX);
    list.next();
    get_exp();
    get_token();
    const bool third = token_is(',');
    if (third) {
        list.next();
        get_exp();
    } else {
        put_byte(OP_PUSH_LONG);
        emit.put_long(0);
    }
    put_byte(OP_EXPR_END);
    put_byte(OP_EDGE);
    end_statement(third ? Leaves::Pending : Leaves::Follower);
}

}  // namespace bc
