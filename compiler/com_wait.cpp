#include "compiler.h"

namespace bc {

/* waitstat -> WAITMS exp */
void Compiler::waitms_command() {
    get_exp();
    put_byte(OP_EXPR_END);
    put_byte(OP_WAITMS);
    get_token();
}

}  // namespace bc
