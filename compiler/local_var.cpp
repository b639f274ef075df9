#include "compiler.h"

namespace bc {

/* localvar -> VAR name type, or a parameter: name type */
void Compiler::sub_var_command() {
    trace(2, "SUBVAR");
    get_token();
    if (token_type != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    const std::string name = cut_name(token, kNameLength, kNameLength);
    get_token();
    if (token_type != TT_COMMAND) serror(ERR_SYNTAX);
    sub_add_var(name, tok);
    get_token();
}

void Compiler::sub_add_var(const std::string& name, uint8_t code) {
    trace(2, "SUBADDVAR %s* %d ", name.c_str(), static_cast<int8_t>(code));
    put_info_string("VL: " + name);
    put_info_address(sub_var_adress);
    if (sub_check_var(name) >= 0 || check_array(name) >= 0) serror(ERR_ALREADY_DEFINED);
    if (sub_var_index >= kMaxLocals) serror(ERR_TOO_MANY_LOCALS);
    const NumericType* type = numeric_type(code);
    if (!type) serror(ERR_TYPE_MISMATCH);
    VarRecord& var = sub_vartable[static_cast<size_t>(sub_var_index)];
    var.name = name;
    trace(2, " sub %s * ", type->name);
    put_info_string(type->letter);
    var.type = type->type;
    var.address = sub_var_adress;
    sub_var_adress += type->size;
    // The local area's size travels in one byte.
    if (sub_var_adress - sub_var_base > 255) serror(ERR_LOCAL_AREA);
    put_info_address(target_counter);
    put_info_string("\n");
    ++sub_var_index;
    trace(2, " subidx %d ", sub_var_index);
}

int Compiler::sub_check_var(const std::string& name) const {
    for (int i = 0; i < sub_var_index; ++i)
        if (sub_vartable[static_cast<size_t>(i)].name == name) return i;
    return -1;
}

}  // namespace bc
