#include "compiler.h"

namespace bc {

/* lcdprintstat -> LCDPRINT exp [';'] */
void Compiler::lcdprint_command() {
    trace(2, "\n*lcdprint* ");
    get_exp();
    get_token();
    put_byte(OP_EXPR_END);
    if (token_is(';')) {
        put_byte(OP_SEMICOLON);
        get_token();
    }
    put_byte(OP_LCDPRINT);
}

/* lcdinitstat -> LCDINIT */
void Compiler::lcdinit_command() { put_byte(OP_LCDINIT); }

}  // namespace bc
