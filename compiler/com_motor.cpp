#include "compiler.h"

namespace bc {

// The two values of MOTOR or OUT and its instruction: MOTOR emits it before
// reading the token after the second value, OUT after.
void Compiler::two_values(uint8_t opcode, bool emit_before_follower) {
    ValuesOpen list(*this, statement_values(tok()));
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    expect_in_list(',', ERR_SYNTAX);
    list.next();
    get_exp();
    put_byte(OP_EXPR_END);
    if (emit_before_follower) put_byte(opcode);
    get_token();
    if (!emit_before_follower) put_byte(opcode);
    end_statement(Leaves::Follower);
}

/* motorstat -> MOTOR exp ',' exp
   Leaves: the token after the second value, read. */
void Compiler::motor_command() { two_values(OP_MOTOR, true); }

}  // namespace bc
