/*
 * Compiles VAR lines for global scalars and holds the numeric types they may have. var_command
 * reads name and type, and add_var takes them through begin_scalar, Symbols::add_var and
 * end_scalar. That order matters: begin_scalar opens the info line and makes the checks, and
 * end_scalar defines the symbol and closes the line.
 */
#include "compiler.h"

namespace bc {

namespace {
const NumericType kNumericTypes[] = {
    {KW_BYTE, VT_BYTE, "BYTE"},   {KW_INT, VT_INT, "INT"},          {KW_LONG, VT_LONG, "LONG"},
    {KW_FLOAT, VT_FLOAT, "FLOAT"}, {KW_DOUBLE, VT_DOUBLE, "DOUBLE"},
};
}  // namespace

// Null for a keyword that is no numeric type; begin_scalar reports that. The result points into
// the static table, so it stays valid.
const NumericType* numeric_type(uint8_t keyword) {
    for (const NumericType& t : kNumericTypes)
        if (t.keyword == keyword) return &t;
    return nullptr;
}

/* varstat -> VAR name type
   Leaves: the token after the type, read. */
void Compiler::var_command() {
    trace(1, "VAR ");
    get_token();
    trace(2, "var_command: %s", token().c_str());
    const Declared d = declared_name_and_type();
    add_var(d.name, d.type_code, d.at);
    get_token();
}

Compiler::Declared Compiler::declared_name_and_type() {
    if (token_type() != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    Declared d;
    // Taken before the type is read, since lex.span() moves on with the token.
    d.at = lex.span();
    d.name = cut_name(token(), kNameLength, kNameLength);
    get_token();
    if (token_type() != TT_COMMAND) serror(ERR_SYNTAX, lex.span(), "a type (byte, int, long, float, double) expected, got " + quoted(lex.span()));
    // Any keyword passes here; whether it names a type is settled in begin_scalar.
    d.type_code = tok();
    return d;
}

void Compiler::add_var(const std::string& name, uint8_t code, TokenSpan at) {
    trace(2, "ADDVAR %s * ", name.c_str());
    // Address and look-up are taken before the variable is entered: the address is the one it will
    // get, and a match can only be an earlier global.
    const NumericType& type = begin_scalar(name, code, at,
                                           {infofmt::kGlobalTag, sym.var_adress(), NameIndex::Globals, sym.check_var(name),
                                            sym.globals_full(), ERR_TOO_MANY_VARIABLES, "VAR (strings are declared with DIM)"});
    trace(2, "%s * ", type.name);
    info.put_letter(type.letter());
    if (type.type == VT_LONG) trace(2, "check: %d ", type.type);
    if (!sym.add_var(name, type)) serror(ERR_GLOBAL_MEMORY);
    end_scalar(SymbolKind::Global, NameIndex::Globals, at, type, sym.var(sym.var_index() - 1).address);
}

// The start of a global's or a local's info line, and the checks of its name
// and type, in the order the two always made them.
const NumericType& Compiler::begin_scalar(const std::string& name, uint8_t code, TokenSpan at, const ScalarTable& table) {
    info.begin_line(table.tag, name);
    put_info_address(table.address);
    if (table.same_name >= 0) already_defined(at, names.of(table.names, table.same_name));
    if (sym.check_array(name) >= 0) already_defined(at, names.of(NameIndex::Arrays, sym.check_array(name)));
    if (table.full) serror(table.full_error);
    const NumericType* type = numeric_type(code);
    if (!type) not_a_type(table.declaration);
    return *type;
}

// The scalar entered: its symbol, and the end of its info line.
void Compiler::end_scalar(SymbolKind kind, NameIndex::Table table, TokenSpan at, const NumericType& type, int32_t address) {
    SymbolInfo defined = symbol_at(kind, at);
    defined.type = type.type;
    defined.address = address;
    defined.size = type.size();
    names.define(table, std::move(defined));
    put_info_address(emit.target_counter());
    info.end_line();
}

bool Symbols::add_var(const std::string& name, const NumericType& type) {
    // The variable gets the old counter value: at 10, a type of size 4 takes 10 to 13 and the
    // counter moves to 14.
    const int32_t address = var_adress_;
    var_adress_ += type.size();
    // Filling the area exactly is allowed. When it overflows, nothing is entered in the table, and
    // the false result becomes ERR_GLOBAL_MEMORY in the caller.
    return var_adress_ <= kGlobalDataSize && vartable_.add({name, type.type, address});
}

}  // namespace bc
