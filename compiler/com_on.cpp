#include "compiler.h"

namespace bc {

/* onstat -> ON ERROR GOTO label */
void Compiler::on_command() {
    get_token();
    trace(1, "ON %s", token.c_str());
    if (!is_keyword(KW_ERROR)) serror(ERR_SYNTAX);
    get_token();
    if (!is_keyword(KW_GOTO)) serror(ERR_SYNTAX);
    put_byte(OP_ON_ERROR);
    get_token();
    trace(2, "\nOn Error Goto: *%s*", token.c_str());
    add_target(token.substr(0, kNameLength), target_counter, line_number);
    put_byte(0);
    put_byte(0);
}

}  // namespace bc
