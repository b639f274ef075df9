// Places in the source and the names index: definitions and uses as the
// compiler enters and resolves them.
#include "compiler.h"

namespace bc {

SourcePos Compiler::where(TokenSpan at) const {
    return at.known() ? source_map.at(static_cast<size_t>(at.start)) : SourcePos{};
}

SymbolInfo Compiler::symbol_at(SymbolKind kind, TokenSpan at) const {
    SymbolInfo info;
    info.kind = kind;
    info.name = lex.text_at(at);
    info.pos = where(at);
    info.length = at.length;
    return info;
}

void Compiler::note_use(int symbol, TokenSpan at) {
    if (names.count_use(symbol, at.length)) names.keep_use(symbol, where(at), at.length);
}

void Compiler::use_variable(const VarRef& var, TokenSpan at) {
    if (!var.record) return;
    note_use(names.of(var.local ? NameIndex::Locals : NameIndex::Globals, var.index), at);
}

void Compiler::use_label(const std::string& kept_name, TokenSpan at) {
    names.use_label(kept_name, where(at), at.length);
}

}  // namespace bc
