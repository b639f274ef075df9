#include "compiler.h"

namespace bc {

/* lcdprintstat -> LCDPRINT exp [';'] */
void Compiler::lcdprint_command() {
    trace(2, "\n*lcdprint* ");
    print_value(OP_LCDPRINT);
}

/* lcdinitstat -> LCDINIT */
void Compiler::lcdinit_command() { put_byte(OP_LCDINIT); }

}  // namespace bc
