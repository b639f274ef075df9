#include "compiler.h"

namespace bc {

// The value and the instruction of PUT or BAUD.
static void one_value(Compiler& c, uint8_t opcode) {
    const Compiler::ValuesOpen list(c, c.statement_values(c.tok()));
    c.get_exp();
    c.put_byte(OP_EXPR_END);
    c.get_token();
    c.put_byte(opcode);
    c.end_statement(Leaves::Follower);
}

/* putstat -> PUT exp
   Leaves: the token after the value, read. */
void Compiler::put_command() { one_value(*this, OP_PUT); }

/* baudstat -> BAUD exp
   Leaves: the token after the value, read. */
void Compiler::baud_command() { one_value(*this, OP_BAUD); }

}  // namespace bc
