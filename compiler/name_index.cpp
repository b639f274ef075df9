#include "name_index.h"

namespace bc {

int NameIndex::define(Table table, SymbolInfo info) {
    if (table == Locals) info.owner = owner_;
    index_.symbols.push_back(std::move(info));
    use_count_.push_back(0);
    tables_[table].push_back(count() - 1);
    return count() - 1;
}

int NameIndex::define_label(const std::string& kept_name, SymbolInfo info) {
    index_.symbols.push_back(std::move(info));
    use_count_.push_back(0);
    labels_.emplace(kept_name, count() - 1);
    return count() - 1;
}

int NameIndex::of(Table table, int i) const {
    const std::vector<int>& ids = tables_[table];
    return i >= 0 && static_cast<size_t>(i) < ids.size() ? ids[static_cast<size_t>(i)] : -1;
}

int NameIndex::label(const std::string& kept_name) const {
    auto it = labels_.find(kept_name);
    return it == labels_.end() ? -1 : it->second;
}

void NameIndex::open_body(int owner) {
    tables_[Locals].clear();
    owner_ = owner;
}

void NameIndex::use(int id, SourcePos pos, int length) {
    if (id < 0 || id >= count()) return;
    index_.uses.push_back(SymbolUse{id, pos, length});
    ++use_count_[static_cast<size_t>(id)];
}

void NameIndex::use_label(const std::string& kept_name, SourcePos pos, int length) {
    label_uses_.push_back({kept_name, pos, length});
}

void NameIndex::resolve_labels() {
    for (const LabelUse& u : label_uses_) use(label(u.name), u.pos, u.length);
    label_uses_.clear();
}

}  // namespace bc
