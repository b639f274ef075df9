// Statements that start with a name: label definitions, assignments to
// variables, strings and array elements, and calls of user functions.
#include "compiler.h"

namespace bc {

Compiler::VarRef Compiler::find_variable(const std::string& name) const {
    int local = sub_check_var(name);
    if (local >= 0) return {&sub_vartable[static_cast<size_t>(local)], true, local};
    int global = check_var(name);
    if (global >= 0) return {&vartable[static_cast<size_t>(global)], false, global};
    return {};
}

/* assignment -> name ':' | name '=' exp | name '(' index [',' index] ')' '=' exp
                 | name '(' arguments ')' */
void Compiler::assignment() {
    const std::string name = cut_name(token, kNameLength + 1, kNameLength);
    get_token();
    if (token_type != TT_DELIMITER) serror(ERR_SYNTAX);
    switch (token.empty() ? '\0' : token[0]) {
        case ':':
            trace(1, "LABEL %s\n", name.c_str());
            add_label(name);
            return;
        case '=':
            trace(2, "ASSIGNMENT %s / %s /\n", name.c_str(), token.c_str());
            get_exp();
            put_byte(OP_EXPR_END);
            assign_var(name);
            return;
        case '(': {
            int function = check_function(name);
            if (function >= 0) {
                insert_function(function);
                return;
            }
            array_assignment(name);
            return;
        }
        default:
            serror(ERR_EQUALS);
    }
}

// The value is compiled before the indices although it stands after them:
// skip ahead to the '=', compile the value, go back for the indices, and
// finally continue after the value.
void Compiler::array_assignment(const std::string& name) {
    trace(1, "ARRAY %s\n", name.c_str());
    const int index_pos = prog_pos;
    int pos = prog_pos;
    while (program_buffer[static_cast<size_t>(pos)] != '=' && program_buffer[static_cast<size_t>(pos)] != '\r' &&
           program_buffer[static_cast<size_t>(pos)] != '\0')
        ++pos;
    if (program_buffer[static_cast<size_t>(pos)] != '=') serror(ERR_EQUALS);
    prog_pos = pos;
    get_token();
    get_exp();
    put_byte(OP_EXPR_END);
    if (last_type == VT_STRING) serror_at("\nat assignment/array:", ERR_TYPE_MISMATCH);
    trace(2, " src rdy ");
    int index = check_array(name);
    if (index < 0) serror(ERR_UNDEFINED_VARIABLE);
    trace(2, " %d ", index);
    trace(2, "adr: %d ", -1);
    const ArrayRecord& array = arraytable[static_cast<size_t>(index)];
    const int after_value = prog_pos;

    prog_pos = index_pos;
    get_exp();
    put_byte(OP_EXPR_END);
    trace(2, " index1 ");
    if (array.size2 != 0) {
        get_token();
        expect(',', ERR_SYNTAX);
        get_exp();
        put_byte(OP_EXPR_END);
    }
    if (array.type < VT_BYTE || array.type > VT_DOUBLE) serror(ERR_UNDEFINED_VARIABLE);
    put_byte(static_cast<uint8_t>(OP_ASTORE_BYTE + array.type - VT_BYTE));
    put_address(array.address);
    get_token();
    trace(2, " end(array) *%s* ", token.c_str());
    expect(')', ERR_SYNTAX);

    prog_pos = after_value;
    get_token();
}

// Stores the value just compiled into a local or global variable or a string.
void Compiler::assign_var(const std::string& name) {
    const VarRecord* var = nullptr;
    int local = sub_check_var(name);
    if (local >= 0) {
        var = &sub_vartable[static_cast<size_t>(local)];
        trace(2, "*local*var:%d*typ:%d*", local, var->type);
        if (last_type == VT_STRING) serror_at("\nat assignment/local:", ERR_TYPE_MISMATCH);
    } else {
        trace(1, "*global*");
        int global = check_var(name);
        trace(2, " %d ", global);
        if (global >= 0) {
            var = &vartable[static_cast<size_t>(global)];
            if (last_type == VT_STRING) serror_at("\nat assignment/global:", ERR_TYPE_MISMATCH);
        }
    }
    if (var) {
        if (var->type < VT_BYTE || var->type > VT_DOUBLE) serror(ERR_NOT_VARIABLE);
        put_byte(static_cast<uint8_t>(OP_STORE_BYTE + var->type - VT_BYTE));
        put_address(var->address);
        return;
    }
    trace(2, "\nCheck for String-Var * ");
    int index = check_array(name);
    trace(2, " %d ", index);
    if (index < 0) serror(ERR_UNDEFINED_VARIABLE);
    const ArrayRecord& array = arraytable[static_cast<size_t>(index)];
    // A numeric array needs its indices: "name = value" has no element to store into.
    if (array.type != VT_STRING) serror(ERR_ARRAY_INDEX);
    if (last_type != VT_STRING) serror_at("\nat assignment/string-var:", ERR_TYPE_MISMATCH);
    put_address(array.address);
    put_byte(OP_STORE_STR);
}

}  // namespace bc
