#include "compiler.h"

namespace bc {

void Compiler::data_item() {
    get_token();
    if (token_type() != TT_NUMBER)
        serror(ERR_SYNTAX, lex.span(), "DATA holds unsigned numbers only, got " + quoted(lex.span()));
    emit_number(token());
}

/* datastat -> DATA number { ',' number } { EOL DATA ... }
   Consecutive DATA lines form one block behind one jump that skips it.
   Leaves: the first token of the line after the block, pending. */
void Compiler::data_command(int continuation) {
    int lines = 0;
    for (;;) {
        ++lines;
        trace(2, "\nData-Command");
        if (!continuation) {
            datalabel = emit.new_label("_da");
            put_byte(OP_JUMP);
            emit.emit_placeholder(datalabel, 0);
            trace(2, "data label %s", datalabel.c_str());
        }
        do {
            data_item();
            get_token();
        } while (token_is(','));
        warnings.data_list_ended();
        get_token();
        if (!is_keyword(KW_DATA)) break;
        trace(2, "\ncontinue");
        continuation = 1;
    }
    trace(2, "\x1bnd of Data");
    emit.add_label(datalabel);
    putback();
    for (int i = 0; i < lines; ++i) trace(2, " data: tok=%d\n", tok());
    end_statement(Leaves::Pending);
}

/* readstat -> READ name
   Leaves: the name, its last word. */
void Compiler::read_command() {
    get_token();
    const TokenSpan at = lex.span();
    const std::string name = cut_name(token(), kNameLength + 1, kNameLength);
    put_byte(OP_READ);
    if (token_type() != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    trace(2, " var: *%s* ", token().c_str());
    const VarRef var = sym.find_variable(name);
    if (var.local) {
        trace(2, "*local*var:%d*typ:%d*", var.index, var.record->type);
    } else {
        trace(1, "*global*");
        trace(2, " %d (%s) ", var.index, name.c_str());
        if (!var.record) serror(ERR_UNDEFINED_VARIABLE);
    }
    if (!is_numeric_type(var.record->type)) serror(ERR_NOT_VARIABLE);
    put_byte(store_opcode(var.record->type));
    put_address(var.record->address);
    use_variable(var, at);
    end_statement(Leaves::LastWord);
}

/* restorestat -> RESTORE label
   Leaves: the label, its last word. */
void Compiler::restore_command() {
    get_token();
    trace(1, "RESTORE %s", token().c_str());
    put_byte(OP_RESTORE);
    const std::string label = cut_name(token(), kNameLength, kNameLength);
    use_label(label, lex.span());
    emit.emit_placeholder(label, lex.line_number(), lex.span());
    end_statement(Leaves::LastWord);
}

}  // namespace bc
