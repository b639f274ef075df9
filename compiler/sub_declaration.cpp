#include "compiler.h"

namespace bc {

/* subdeclaration -> { VAR name type | EOL | ':' }, at the start of a function or task body
   Leaves: the first token that is no declaration, put back. */
void Compiler::sub_declaration() {
    trace(2, "BEGIN OF SUB-DECLARATION\n");
    do {
        get_token();
        trace(2, "*subtoken=%s* %d ", token().c_str(), token_type());
        if (token_type() == TT_COMMAND) {
            trace(2, "command %s * ", token().c_str());
            if (tok() == KW_VAR) sub_var_command();
        }
        if (token_type() == TT_DELIMITER) {
            trace(2, "subdelimiter *%s*\n", token().c_str());
            if (token_is(',')) comma_in_var(lex.span());
            if (!lex.at_statement_end()) serror(ERR_SYNTAX);
        }
    } while (token_type() == TT_DELIMITER && tok() != TOK_END);
    trace(2, "END OF SUB-DECLARATION\n");
    trace(2, "Putback: Sub_declaration ");
    putback();
}

}  // namespace bc
