#include "compiler.h"

namespace bc {

/* outstat -> OUT exp ',' exp
   Leaves: the token after the second value, read. */
void Compiler::output_command() { two_values(OP_OUT, false); }

}  // namespace bc
