/*
 * Enters a body's parameters and VAR declarations: the name and type read are checked by
 * begin_scalar, given an address counted up from the base set when the body opened, then recorded
 * by end_scalar. Opening and closing a body both empty the table.
 */
#include "compiler.h"

namespace bc {

/* localvar -> VAR name type, or a parameter: name type
   Leaves: the token after the type, read. */
void Compiler::sub_var_command() {
    trace(2, "SUBVAR");
    get_token();
    const Declared d = declared_name_and_type();
    sub_add_var(d.name, d.type_code, d.at);
    get_token();
}

void Compiler::sub_add_var(const std::string& name, uint8_t code, TokenSpan at) {
    trace(2, "SUBADDVAR %s* %d ", name.c_str(), static_cast<int8_t>(code));
    const NumericType& type =
        begin_scalar(name, code, at,
                     {infofmt::kLocalTag, sym.sub_var_adress(), NameIndex::Locals, sym.sub_check_var(name),
                      sym.locals_full(), ERR_TOO_MANY_LOCALS, in_parameters ? "a parameter" : "a local VAR"});
    trace(2, " sub %s * ", type.name);
    info.put_letter(type.letter());
    if (!sym.sub_add_var(name, type)) serror(ERR_LOCAL_AREA);
    // Has to follow the add: the new entry is the last one, so its address is read back at
    // sub_var_index() - 1.
    end_scalar(in_parameters ? SymbolKind::Parameter : SymbolKind::Local, NameIndex::Locals, at, type,
               sym.local(sym.sub_var_index() - 1).address);
    trace(2, " subidx %d ", sym.sub_var_index());
}

void Symbols::open_body(int32_t base) {
    sub_vartable_.clear();
    sub_var_adress_ = sub_var_base_ = base;
    in_definition_ = true;
}

void Symbols::close_body() {
    sub_vartable_.clear();
    in_definition_ = false;
}

// Takes the address before moving the counter: at 100, a 2-byte type gets 100 and the next
// variable 102.
bool Symbols::sub_add_var(const std::string& name, const NumericType& type) {
    const int32_t address = sub_var_adress_;
    sub_var_adress_ += type.size();
    return local_area_size() <= kMaxLocalArea && sub_vartable_.add({name, type.type, address});
}

}  // namespace bc
