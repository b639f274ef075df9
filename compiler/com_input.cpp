#include "compiler.h"

namespace bc {

/* inputstat -> INPUT name
   The input instruction supplies a value of the target's own kind, so the
   store is checked against the target rather than against whatever
   expression an earlier statement compiled last.
   Leaves: the token after the name, read. */
void Compiler::input_command() {
    get_token();
    trace(2, " Input: Token = %s", token().c_str());
    put_byte(OP_INPUT);
    trace(2, "\n!input command!");
    const TokenSpan at = lex.span();
    const std::string name = token().substr(0, kNameLength);
    const int array = sym.check_array(name);
    const bool variable = sym.find_variable(name).record != nullptr;
    const bool string_target = !variable && array >= 0 && sym.array(array).type == VT_STRING;
    // Only numeric variables and strings can receive the input; a numeric
    // array named without an element is none of these.
    if (!variable && !string_target) serror(ERR_UNDEFINED_VARIABLE);
    last_type = string_target ? VT_STRING : VT_LONG;
    assign_var(name, at);
    get_token();
    end_statement(Leaves::Follower);
}

}  // namespace bc
