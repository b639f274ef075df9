/*
 * Compiles ON ERROR GOTO into its opcode followed directly by a placeholder for the label, with no
 * jump opcode between them.
 */
#include "compiler.h"

namespace bc {

/* onstat -> ON ERROR GOTO label
   Leaves: the label, its last word. */
void Compiler::on_command() {
    get_token();
    trace(1, "ON %s", token().c_str());
    if (!is_keyword(KW_ERROR)) serror(ERR_SYNTAX, lex.span(), "ON is followed by ERROR GOTO label, got " + quoted(lex.span()));
    get_token();
    if (!is_keyword(KW_GOTO)) serror(ERR_SYNTAX, lex.span(), "ON ERROR is followed by GOTO label, got " + quoted(lex.span()));
    put_byte(OP_ON_ERROR);
    get_token();
    trace(2, "\nOn Error Goto: *%s*", token().c_str());
    // Cut to the length assignment() keeps for label definitions, so longer names still match;
    // substr gives no long-name warning, unlike cut_name in GOTO.
    const std::string label = token().substr(0, kNameLength);
    use_label(label, lex.span());
    emit.emit_placeholder(label, lex.line_number(), lex.span());
    end_statement(Leaves::LastWord);
}

}  // namespace bc
