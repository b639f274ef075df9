/*
 * Compiles a DIM statement into an array or string declaration and gives it its place in global
 * data. The parser reads name and sizes, then add_array checks the name and type, has the symbol
 * table reserve the storage, and records the result for both the info text and the name index. The
 * symbol table's next free address ties these together: it is written to the info line first and
 * moves on only when the array is entered.
 */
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
    const TokenSpan at = lex.span();
    array.name = cut_name(token(), kNameLength, kNameLength);
    if (sym.arrays_full()) serror(ERR_TOO_MANY_ARRAYS);
    get_token();
    if (is_keyword(KW_STRING)) string_without_size(at);
    expect('(', ERR_SYNTAX);
    int size1 = get_const();
    // One test covers both failures of get_const: "abc" gives 0 and 40000 gives -1.
    if (size1 <= 0) serror(ERR_DECLARATION, lex.span(), "an array size is a number from 1 to 32767, got " + quoted(lex.span()));
    array.size1 = static_cast<int16_t>(size1);
    get_token();
    if (token_is(',')) {
        int size2 = get_const();
        if (size2 <= 0) serror(ERR_DECLARATION, lex.span(), "an array size is a number from 1 to 32767, got " + quoted(lex.span()));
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
    // The type word is still the current token here; the span is the name's, so that errors about
    // the declaration point at the name.
    add_array(array, tok(), at);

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

void Compiler::add_array(ArrayRecord array, uint8_t code, TokenSpan at) {
    trace(2, "ADDARRAY %s * ", array.name.c_str());
    if (sym.check_array(array.name) >= 0) already_defined(at, names.of(NameIndex::Arrays, sym.check_array(array.name)));
    if (sym.check_var(array.name) >= 0) already_defined(at, names.of(NameIndex::Globals, sym.check_var(array.name)));
    info.begin_line(infofmt::kArrayTag, array.name);
    // Must come before the table entry is made, which moves this address past the array.
    put_info_address(sym.var_adress());
    if (code == KW_STRING) {
        trace(2, "STRING *");
        info.put_letter(data_type(VT_STRING).letter);
        if (array.size2 != 0) serror(ERR_DECLARATION, at, "a string has one size: DIM name(size) string");
        array.type = VT_STRING;
    } else {
        const NumericType* type = numeric_type(code);
        if (!type) not_a_type("DIM (or string)");
        trace(2, "%s * ", type->name);
        info.put_letter(type->letter());
        array.type = type->type;
    }
    // 64 bits are needed: 32767 x 32767 elements of 8 bytes come to 8589410312.
    const int64_t storage = imagefmt::array_storage(data_type(array.type).letter, array.size1, array.size2);
    if (!sym.add_array(array, storage)) serror(ERR_GLOBAL_MEMORY);
    SymbolInfo defined = symbol_at(SymbolKind::Array, at);
    defined.type = array.type;
    // Read back from the table, because the address is set in the table's copy and not in this
    // one.
    defined.address = sym.array(sym.array_index() - 1).address;
    // For a string this is its capacity, for a numeric array the bytes of one element.
    defined.size = array.type == VT_STRING ? array.size1 : data_type(array.type).size;
    defined.dim1 = array.size1;
    defined.dim2 = array.size2;
    names.define(NameIndex::Arrays, std::move(defined));
    put_info_address(array.size1);
    put_info_address(array.size2);
    put_info_address(emit.target_counter());
    info.end_line();
}

// The next token as a size: its decimal value, 0 for text that is not a
// number, -1 for a number beyond the 16-bit size range.
int Compiler::get_const() {
    get_token();
    // strtol clamps a number too long for it to the limits of long, so that case also ends as -1.
    long value = std::strtol(token().c_str(), nullptr, 10);
    if (value > 32767 || value < -32768) return -1;
    return static_cast<int>(value);
}

bool Symbols::add_array(ArrayRecord array, int64_t storage) {
    // An array that ends exactly at the limit still fits.
    if (var_adress_ + storage > kGlobalDataSize) return false;
    array.address = static_cast<uint16_t>(var_adress_);
    if (!arraytable_.add(std::move(array))) return false;
    // Reached only after the table took the entry, so a refused array uses no memory. With 10 as
    // the next free address, 4 bytes of storage put the array at 10 and the following one at 14.
    var_adress_ += static_cast<int32_t>(storage);
    return true;
}

}  // namespace bc
