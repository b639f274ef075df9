#include <cstdlib>

#include "compiler.h"

namespace bc {

/* dimstat -> DIM name '(' size [',' size] ')' type
   Leaves: the token after the type, read. */
void Compiler::dim_command() {
    trace(2, "\n DIM ");
    get_token();
    if (token_type() != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    ArrayRecord array;
    array.name = cut_name(token(), kNameLength, kNameLength);
    if (sym.arrays_full()) serror(ERR_TOO_MANY_ARRAYS);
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
    if (token_type() != TT_COMMAND) serror(ERR_SYNTAX);
    add_array(array, tok());

    const int index = sym.array_index() - 1;
    const ArrayRecord& added = sym.array(index);
    trace(2, "\nput in table: idx %d adr %d ", index, added.address);
    put_address(added.address);
    trace(2, " dim1: %d ", added.size1);
    put_address(added.size1);
    trace(2, " dim2: %d\n", added.size2);
    put_address(added.size2);
    trace(1, " Array: %s (%d x %d) ", added.name.c_str(), added.size1, added.size2);
    get_token();
}

void Compiler::add_array(ArrayRecord array, uint8_t code) {
    trace(2, "ADDARRAY %s * ", array.name.c_str());
    if (sym.check_array(array.name) >= 0 || sym.check_var(array.name) >= 0) serror(ERR_ALREADY_DEFINED);
    put_info_string("AG: " + array.name);
    put_info_address(sym.var_adress());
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
    if (!sym.add_array(array, storage)) serror(ERR_GLOBAL_MEMORY);
    put_info_address(array.size1);
    put_info_address(array.size2);
    put_info_address(emit.target_counter());
    put_info_string("\n");
}

// The next token as a size: its decimal value, 0 for text that is not a
// number, -1 for a number beyond the 16-bit size range.
int Compiler::get_const() {
    get_token();
    long value = std::strtol(token().c_str(), nullptr, 10);
    if (value > 32767 || value < -32768) return -1;
    return static_cast<int>(value);
}

int Symbols::check_array(const std::string& name) const {
    for (int i = 0; i < array_index_; ++i)
        if (arraytable_[static_cast<size_t>(i)].name == name) return i;
    return -1;
}

bool Symbols::add_array(ArrayRecord array, int64_t storage) {
    if (var_adress_ + storage > kTaskBase) return false;
    array.address = static_cast<uint16_t>(var_adress_);
    arraytable_[static_cast<size_t>(array_index_++)] = std::move(array);
    var_adress_ += static_cast<int32_t>(storage);
    return true;
}

}  // namespace bc
