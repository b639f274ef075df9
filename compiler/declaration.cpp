#include "compiler.h"

namespace bc {

/* declaration -> { VAR name type | DIM name '(' size [',' size] ')' type | EOL | ':' }
   Leaves: the first token that is no declaration, put back. */
void Compiler::declaration() {
    do {
        get_token();
        trace(1, "*token=%s*", token().c_str());
        if (token_type() == TT_COMMAND) {
            trace(2, "(decl)command %s * ", token().c_str());
            if (tok() == KW_VAR)
                var_command();
            else if (tok() == KW_DIM)
                dim_command();
        }
        if (token_type() == TT_DELIMITER) {
            trace(2, "delimiter *%s*\n", token().c_str());
            if (token_is(',')) comma_in_var(lex.span());
            if (!lex.at_statement_end()) serror(ERR_SYNTAX);
        }
    } while (token_type() == TT_DELIMITER && tok() != TOK_END);
    emit.put_byte_adr(static_cast<uint8_t>(sym.array_index()), imagefmt::kArrayCountAddr);
    trace(2, " declaration ");
    trace(1, "END OF DECLARATION  %d %s  \n", tok(), token().c_str());
    putback();
}

}  // namespace bc
