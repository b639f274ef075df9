/*
 * Gives each definition an id, its position in the symbol list, and counts uses under that id.
 * Tables turn a compiler table's entry number into an id, and labels are looked up by name. Label
 * uses wait for resolve_labels, since a jump may come before its label.
 */
#include "name_index.h"

#include <algorithm>

#include "lexer.h"

namespace bc {

// Room for what a program of the largest size holds, about: a use in every
// eight bytes of its text, a definition in every hundred.
NameIndex::NameIndex() {
    // For 10000 bytes this reserves 1250 uses and 100 symbols; the vectors can still grow past it.
    index_.uses.reserve(kProgramBufferSize / 8);
    index_.symbols.reserve(kProgramBufferSize / 100);
    use_count_.reserve(kProgramBufferSize / 100);
    for (std::vector<int>& ids : tables_) ids.reserve(kProgramBufferSize / 100);
}

int NameIndex::enter(SymbolInfo info) {
    longest_name_ = std::max(longest_name_, static_cast<int>(info.name.size()));
    index_.symbols.push_back(std::move(info));
    use_count_.push_back(0);
    return count() - 1;
}

int NameIndex::define(Table table, SymbolInfo info) {
    if (table == Locals) info.owner = owner_;
    const int id = enter(std::move(info));
    tables_[table].push_back(id);
    return id;
}

int NameIndex::define_label(const std::string& kept_name, SymbolInfo info) {
    const int id = enter(std::move(info));
    labels_.emplace(kept_name, id);
    return id;
}

int NameIndex::label(const std::string& kept_name) const {
    auto it = labels_.find(kept_name);
    return it == labels_.end() ? -1 : it->second;
}

void NameIndex::open_body(int owner) {
    // Only the lookup list is emptied; symbols of earlier bodies keep their ids in the index.
    tables_[Locals].clear();
    owner_ = owner;
}

void NameIndex::use_label(const std::string& kept_name, SourcePos pos, int length) {
    label_uses_.push_back({kept_name, pos, length});
}

void NameIndex::resolve_labels() {
    for (const LabelUse& u : label_uses_) use(label(u.name), u.pos, u.length);
    label_uses_.clear();
}

}  // namespace bc
