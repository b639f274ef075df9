#include "compiler.h"

namespace bc {

/* gotostat -> GOTO label */
void Compiler::goto_command() {
    get_token();
    trace(1, "GOTO %s", token.c_str());
    const std::string label = cut_name(token, kNameLength, kNameLength);
    emit_jump(OP_JUMP, label, line_number);
}

}  // namespace bc
