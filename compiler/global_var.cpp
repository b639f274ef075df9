#include "compiler.h"

namespace bc {

namespace {
const NumericType kNumericTypes[] = {
    {KW_BYTE, VT_BYTE, 1, " B", "BYTE"},     {KW_INT, VT_INT, 2, " I", "INT"},
    {KW_LONG, VT_LONG, 4, " L", "LONG"},     {KW_FLOAT, VT_FLOAT, 4, " F", "FLOAT"},
    {KW_DOUBLE, VT_DOUBLE, 8, " D", "DOUBLE"},
};
}  // namespace

const NumericType* numeric_type(uint8_t keyword) {
    for (const NumericType& t : kNumericTypes)
        if (t.keyword == keyword) return &t;
    return nullptr;
}

/* varstat -> VAR name type */
void Compiler::var_command() {
    trace(1, "VAR ");
    get_token();
    trace(2, "var_command: %s", token.c_str());
    if (token_type != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    const std::string name = cut_name(token, kNameLength, kNameLength);
    get_token();
    if (token_type != TT_COMMAND) serror(ERR_SYNTAX);
    add_var(name, tok);
    get_token();
}

void Compiler::add_var(const std::string& name, uint8_t code) {
    trace(2, "ADDVAR %s * ", name.c_str());
    put_info_string("VG: " + name);
    put_info_address(var_adress);
    if (check_var(name) >= 0 || check_array(name) >= 0) serror(ERR_ALREADY_DEFINED);
    if (var_index >= kMaxVars) serror(ERR_TOO_MANY_VARIABLES);
    const NumericType* type = numeric_type(code);
    if (!type) serror(ERR_TYPE_MISMATCH);
    VarRecord& var = vartable[static_cast<size_t>(var_index)];
    var.name = name;
    trace(2, "%s * ", type->name);
    put_info_string(type->letter);
    var.type = type->type;
    if (type->type == VT_LONG) trace(2, "check: %d ", var.type);
    var.address = var_adress;
    var_adress += type->size;
    if (var_adress > kTaskBase) serror(ERR_GLOBAL_MEMORY);
    put_info_address(target_counter);
    put_info_string("\n");
    ++var_index;
}

int Compiler::check_var(const std::string& name) const {
    for (int i = 0; i < var_index; ++i)
        if (vartable[static_cast<size_t>(i)].name == name) return i;
    return -1;
}

}  // namespace bc
