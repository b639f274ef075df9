#include "compiler.h"

namespace bc {

void Compiler::data_item() {
    get_token();
    if (token_type != TT_NUMBER) serror(ERR_SYNTAX);
    emit_number(token);
}

/* datastat -> DATA number { ',' number } { EOL DATA ... }
   Consecutive DATA lines form one block behind one jump that skips it. */
void Compiler::data_command(int continuation) {
    int lines = 0;
    for (;;) {
        ++lines;
        trace(2, "\nData-Command");
        if (!continuation) {
            datalabel = new_label("_da");
            put_byte(OP_JUMP);
            add_target(datalabel, target_counter, 0);
            trace(2, "data label %s", datalabel.c_str());
            put_byte(0);
            put_byte(0);
        }
        do {
            data_item();
            get_token();
        } while (token_is(','));
        get_token();
        if (!is_keyword(KW_DATA)) break;
        trace(2, "\ncontinue");
        continuation = 1;
    }
    trace(2, "\x1bnd of Data");
    add_label(datalabel);
    putback();
    for (int i = 0; i < lines; ++i) trace(2, " data: tok=%d\n", tok);
}

/* readstat -> READ name */
void Compiler::read_command() {
    get_token();
    const std::string name = cut_name(token, kNameLength + 1, kNameLength);
    put_byte(OP_READ);
    if (token_type != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    trace(2, " var: *%s* ", token.c_str());
    const VarRecord* var = nullptr;
    int local = sub_check_var(name);
    if (local >= 0) {
        var = &sub_vartable[static_cast<size_t>(local)];
        trace(2, "*local*var:%d*typ:%d*", local, var->type);
    } else {
        trace(1, "*global*");
        int global = check_var(name);
        trace(2, " %d (%s) ", global, name.c_str());
        if (global < 0) serror(ERR_UNDEFINED_VARIABLE);
        var = &vartable[static_cast<size_t>(global)];
    }
    if (var->type < VT_BYTE || var->type > VT_DOUBLE) serror(ERR_NOT_VARIABLE);
    put_byte(static_cast<uint8_t>(OP_STORE_BYTE + var->type - VT_BYTE));
    put_address(var->address);
}

/* restorestat -> RESTORE label */
void Compiler::restore_command() {
    get_token();
    trace(1, "RESTORE %s", token.c_str());
    put_byte(OP_RESTORE);
    const std::string label = cut_name(token, kNameLength, kNameLength);
    add_target(label, target_counter, line_number);
    put_byte(0);
    put_byte(0);
}

}  // namespace bc
