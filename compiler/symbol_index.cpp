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

namespace {
// Apart from the counting, which is all most uses need: only a use that is
// kept has its place looked up.
[[gnu::noinline]] void keep_use_of(Compiler& c, int symbol, TokenSpan at) {
    c.names.keep_use(symbol, c.where(at), at.length);
}
}  // namespace

void Compiler::note_use(int symbol, TokenSpan at) {
    if (names.count_use(symbol, at.length)) keep_use_of(*this, symbol, at);
}

void Compiler::use_variable(const VarRef& var, TokenSpan at) {
    if (!var.record) return;
    note_use(names.of(var.local ? NameIndex::Locals : NameIndex::Globals, var.index), at);
}

void Compiler::use_label(const std::string& kept_name, TokenSpan at) {
    names.use_label(kept_name, where(at), at.length);
}

}  // namespace bc
