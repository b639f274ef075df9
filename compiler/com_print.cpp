#include "compiler.h"

namespace bc {

// The value, an optional ';' and the output instruction of PRINT or LCDPRINT.
void Compiler::print_value(uint8_t opcode) {
    const ValuesOpen list(*this, statement_values(tok()));
    get_exp();
    get_token();
    put_byte(OP_EXPR_END);
    if (token_is(';')) {
        put_byte(OP_SEMICOLON);
        get_token();
    }
    put_byte(opcode);
    end_statement(Leaves::Follower);
}

/* printstat -> PRINT exp [';']
   Leaves: the token after the value or after the ';', read. */
void Compiler::print_command() {
    trace(2, "\n*print* ");
    print_value(OP_PRINT);
}

}  // namespace bc
