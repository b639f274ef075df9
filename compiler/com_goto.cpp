#include "compiler.h"

namespace bc {

/* gotostat -> GOTO label
   Leaves: the label, its last word. */
void Compiler::goto_command() {
    get_token();
    trace(1, "GOTO %s", token().c_str());
    const std::string label = cut_name(token(), kNameLength, kNameLength);
    use_label(label, lex.span());
    warnings.jumped();
    emit.emit_jump(OP_JUMP, label, lex.line_number(), lex.span());
    end_statement(Leaves::LastWord);
}

}  // namespace bc
