#include "compiler.h"

namespace bc {

/* lcdprintstat -> LCDPRINT exp [';']
   Leaves: the token after the value or after the ';', read. */
void Compiler::lcdprint_command() {
    trace(2, "\n*lcdprint* ");
    print_value(OP_LCDPRINT);
}

/* lcdinitstat -> LCDINIT
   Leaves: the keyword itself, its last word. */
void Compiler::lcdinit_command() {
    put_byte(OP_LCDINIT);
    end_statement(Leaves::LastWord);
}

}  // namespace bc
