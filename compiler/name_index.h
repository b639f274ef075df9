// The names index: every definition the compiler enters in its tables and
// every use it resolves, with the place the user wrote it, collected into the
// SymbolIndex of the compile result for editors (outline, go to definition,
// references, hover) and for the warnings about names never used.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "symbol_index.h"
#include "symbols.h"

namespace bc {

class NameIndex {
public:
    // Kinds of table whose entries are numbered by the compiler's own
    // tables; labels are found by name.
    enum Table { Globals, Arrays, Locals, Functions, Tasks, kTables };

    NameIndex();

    // Enters a definition; entries of a table are added in the table's order.
    int define(Table table, SymbolInfo info);
    int define_label(const std::string& kept_name, SymbolInfo info);
    // The symbol of table entry `i`, -1 when none was entered.
    int of(Table table, int i) const {
        const std::vector<int>& ids = tables_[table];
        return i >= 0 && static_cast<size_t>(i) < ids.size() ? ids[static_cast<size_t>(i)] : -1;
    }
    int label(const std::string& kept_name) const;
    SymbolInfo& symbol(int id) { return index_.symbols[static_cast<size_t>(id)]; }
    const SymbolInfo& symbol(int id) const { return index_.symbols[static_cast<size_t>(id)]; }
    int count() const { return static_cast<int>(index_.symbols.size()); }

    // A new body starts an empty local table, owned by `owner`.
    void open_body(int owner);
    int body_owner() const { return owner_; }

    // Off: a use is only counted, unless the name as written or as defined
    // is longer than the fewest characters kept: the warnings look at those.
    void keep_uses(bool all) { keep_all_uses_ = all; }
    // Counts a use of symbol `id` (nothing for -1, a name not entered); true
    // when the use is to be kept, with its place, by keep_use.
    bool count_use(int id, int length) {
        if (static_cast<size_t>(id) >= use_count_.size()) return false;  // -1 too
        ++use_count_[static_cast<size_t>(id)];
        if (length > longest_name_) longest_name_ = length;
        return keep_all_uses_ || length > kFunctionNameLength ||
               static_cast<int>(symbol(id).name.size()) > kFunctionNameLength;
    }
    void keep_use(int id, SourcePos pos, int length) { index_.uses.push_back(SymbolUse{id, pos, length}); }
    void use(int id, SourcePos pos, int length) {
        if (count_use(id, length)) keep_use(id, pos, length);
    }
    int uses_of(int id) const { return use_count_[static_cast<size_t>(id)]; }
    // The most bytes of any name defined or used.
    int longest_name() const { return longest_name_; }
    // A label named before it may be defined: resolved by `resolve_labels`.
    void use_label(const std::string& kept_name, SourcePos pos, int length);
    void resolve_labels();

    const SymbolIndex& index() const { return index_; }
    SymbolIndex take() { return std::move(index_); }

private:
    int enter(SymbolInfo info);

    struct LabelUse {
        std::string name;
        SourcePos pos;
        int length;
    };
    SymbolIndex index_;
    std::vector<int> use_count_;
    std::vector<int> tables_[kTables];
    std::map<std::string, int> labels_;
    std::vector<LabelUse> label_uses_;
    int owner_ = -1;
    int longest_name_ = 0;
    bool keep_all_uses_ = true;
};

}  // namespace bc
