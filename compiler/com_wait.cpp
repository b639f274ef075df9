#include "compiler.h"

namespace bc {

/* waitstat -> WAITMS exp
   Leaves: the token after the value, read. */
void Compiler::waitms_command() {
    const ValuesOpen list(*this, statement_values(tok()));
    get_exp();
    put_byte(OP_EXPR_END);
    put_byte(OP_WAITMS);
    get_token();
    end_statement(Leaves::Follower);
}

}  // namespace bc
