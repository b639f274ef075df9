#include <cstdlib>

#include "compiler.h"

namespace bc {

/* dimstat -> DIM name '(' size [',' size] ')' type */
void Compiler::dim_command() {
    trace(2, "\n DIM ");
    get_token();
    if (token_type != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    const std::string name = cut_name(token, kNameLength, kNameLength);
    if (array_index >= kMaxArrays) serror(ERR_TOO_MANY_ARRAYS);
    ArrayRecord& array = arraytable[static_cast<size_t>(array_index)];
    array = ArrayRecord{};
    get_token();
    expect('(', ERR_SYNTAX);
    int size1 = get_const();
    if (size1 <= 0) serror(ERR_DECLARATION);
    array.size1 = static_cast<int16_t>(size1);
    get_token();
    if (token_is(',')) {
        int size2 = get_const();
        if (size2 <= 0) serror(ERR_DECLARATION);
        array.size2 = static_cast<int16_t>(size2);
        get_token();
        expect(')', ERR_SYNTAX);
        trace(2, "2D ");
    } else {
        expect(')', ERR_SYNTAX);
        trace(2, "1D ");
    }
    get_token();
    if (token_type != TT_COMMAND) serror(ERR_SYNTAX);
    add_array(name, tok);

    const ArrayRecord& added = arraytable[static_cast<size_t>(array_index - 1)];
    trace(2, "\nput in table: idx %d adr %d ", array_index - 1, added.address);
    put_address(added.address);
    trace(2, " dim1: %d ", added.size1);
    put_address(added.size1);
    trace(2, " dim2: %d\n", added.size2);
    put_address(added.size2);
    trace(1, " Array: %s (%d x %d) ", added.name.c_str(), added.size1, added.size2);
    get_token();
}

void Compiler::add_array(const std::string& name, uint8_t code) {
    trace(2, "ADDARRAY %s * ", name.c_str());
    if (check_array(name) >= 0 || check_var(name) >= 0) serror(ERR_ALREADY_DEFINED);
    ArrayRecord& array = arraytable[static_cast<size_t>(array_index)];
    array.name = name;
    put_info_string("AG: " + name);
    put_info_address(var_adress);
    int64_t storage = 0;
    if (code == KW_STRING) {
        trace(2, "STRING *");
        put_info_string(" S");
        if (array.size2 != 0) serror(ERR_DECLARATION);
        array.type = VT_STRING;
        storage = int64_t{array.size1} + 3;
    } else {
        const NumericType* type = numeric_type(code);
        if (!type) serror(ERR_TYPE_MISMATCH);
        trace(2, "%s * ", type->name);
        put_info_string(type->letter);
        array.type = type->type;
        storage = int64_t{type->size} * array.size1 * (array.size2 ? array.size2 : 1) + 4;
    }
    array.address = static_cast<uint16_t>(var_adress);
    if (var_adress + storage > kTaskBase) serror(ERR_GLOBAL_MEMORY);
    var_adress += static_cast<int32_t>(storage);
    put_info_address(array.size1);
    put_info_address(array.size2);
    put_info_address(target_counter);
    put_info_string("\n");
    ++array_index;
}

// The next token as a size: its decimal value, 0 for text that is not a
// number, -1 for a number beyond the 16-bit size range.
int Compiler::get_const() {
    get_token();
    long value = std::strtol(token.c_str(), nullptr, 10);
    if (value > 32767 || value < -32768) return -1;
    return static_cast<int>(value);
}

int Compiler::check_array(const std::string& name) const {
    for (int i = 0; i < array_index; ++i)
        if (arraytable[static_cast<size_t>(i)].name == name) return i;
    return -1;
}

}  // namespace bc
