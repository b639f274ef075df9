/*
 * Translates in both directions between the client's positions and the analysis's lines and
 * columns, and builds the JSON of each answer. A request's position passes through cursor() before
 * the Analysis is asked, and the places in the answer pass through range() on the way out. Both
 * directions need the text of the file concerned, because a character's width depends on the
 * agreed encoding. The object changes nothing and holds just a pointer to the Analysis, which must
 * therefore outlive it.
 */
#include "protocol.h"

#include <algorithm>

namespace lsp {

namespace {

using bc::SymbolKind;

// The numbers are the protocol's DiagnosticSeverity, where 3 is Information; its 4, Hint, is not
// used.
int severity_number(bc::Severity s) {
    switch (s) {
    case bc::Severity::Error: return 1;
    case bc::Severity::Warning: return 2;
    case bc::Severity::Note: return 3;
    }
    return 1;
}

// SymbolKind numbers.
int symbol_kind_number(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Label: return 20;      // Key
    case SymbolKind::Global: return 13;     // Variable
    case SymbolKind::Array: return 18;      // Array
    case SymbolKind::Local: return 13;      // Variable
    case SymbolKind::Parameter: return 13;  // Variable
    case SymbolKind::Function: return 12;   // Function
    case SymbolKind::Task: return 24;       // Event: runs beside the main program
    }
    return 13;
}

// CompletionItemKind numbers.
int completion_kind_number(CompletionKind kind) {
    switch (kind) {
    case CompletionKind::Keyword: return 14;
    case CompletionKind::Constant: return 21;
    case CompletionKind::Variable: return 6;
    case CompletionKind::Function: return 3;
    case CompletionKind::Task: return 23;   // Event
    case CompletionKind::Label: return 18;  // Reference
    }
    return 6;
}

}  // namespace

// The return after the switch answers with UTF-16, the protocol's default encoding.
const char* encoding_name(Encoding e) {
    switch (e) {
    case Encoding::Utf8: return "utf-8";
    case Encoding::Utf16: return "utf-16";
    case Encoding::Utf32: return "utf-32";
    }
    return "utf-16";
}

// Null for an index outside the program, such as the -1 of a file that was not loaded; callers
// must check before use.
const Text* Protocol::text_of(int file) const {
    const auto& files = analysis_->files();
    return file >= 0 && file < static_cast<int>(files.size()) ? &files[static_cast<size_t>(file)].text : nullptr;
}

Cursor Protocol::cursor(int file, Position pos) const {
    const Text* text = text_of(file);
    if (!text) return {};
    // Negative lines become 0 and lines beyond line_count() become line_count(), so to_column()
    // gets a bounded line and a character of at least 0.
    const int line = std::clamp(pos.line, 0, text->line_count());
    return Cursor{line, text->to_column(line, std::max(0, pos.character), encoding_)};
}

json Protocol::range(const Range& r) const {
    const Text* text = text_of(r.file);
    // Without a text there is nothing to measure, so the column goes out unchanged. An end column
    // of kEndOfLine reaches to_character() as it is.
    auto character = [&](int line, int column) { return text ? text->to_character(line, column, encoding_) : column; };
    return {{"start", {{"line", r.line}, {"character", character(r.line, r.column)}}},
            {"end", {{"line", r.end_line}, {"character", character(r.end_line, r.end_column)}}}};
}

json Protocol::location(const Location& l) const { return {{"uri", l.uri}, {"range", range(l.range)}}; }

json Protocol::diagnostic(const Problem& p) const {
    json item = {{"severity", severity_number(p.severity)}, {"source", "bcompile"}, {"range", range(p.range)},
                 {"message", p.message}};
    // Just named warnings carry a code; for the other problems the key is left out, not sent
    // empty.
    if (!p.warning.empty()) item["code"] = p.warning;
    if (!p.related.empty()) {
        json related = json::array();
        for (const Related& r : p.related)
            related.push_back({{"location", location(r.location)}, {"message", r.message}});
        item["relatedInformation"] = related;
    }
    return item;
}

json Protocol::diagnostics(int file) const {
    json out = json::array();
    for (const Problem& p : analysis_->diagnostics(file)) out.push_back(diagnostic(p));
    return out;
}

json Protocol::code_actions(int file, Position from, Position to) const {
    json out = json::array();
    const Cursor first = cursor(file, from), last = cursor(file, to);
    for (const Problem& p : analysis_->diagnostics(file)) {
        if (p.range.end_line < first.line || p.range.line > last.line) continue;
        for (const QuickFix& fix : p.fixes) {
            json changes = json::object();
            // The first edit of a URI finds a null value that push_back turns into an array; later
            // edits of the same file join it, so one fix can change several files.
            for (const Edit& e : fix.edits)
                changes[e.location.uri].push_back({{"range", range(e.location.range)}, {"newText", e.text}});
            json action = {{"title", fix.title}, {"kind", "quickfix"}, {"diagnostics", json::array({diagnostic(p)})},
                           {"edit", {{"changes", changes}}}};
            // A single fix may be applied without asking; with alternatives none is marked, and
            // the choice stays with the user.
            if (p.fixes.size() == 1) action["isPreferred"] = true;
            out.push_back(action);
        }
    }
    return out;
}

json Protocol::document_symbols(int file, bool hierarchical) const {
    json out = json::array();
    const std::vector<OutlineEntry> outline = analysis_->outline(file);
    if (outline.empty()) return out;
    if (!hierarchical) {
        // The index is not checked here, so a file with a non-empty outline must be one of the
        // program's files.
        const std::string& uri = analysis_->files()[static_cast<size_t>(file)].uri;
        for (const OutlineEntry& e : outline) {
            json j = {{"name", e.name}, {"kind", symbol_kind_number(e.kind)},
                      {"location", {{"uri", uri}, {"range", range(e.selection)}}}};
            if (e.nested) j["containerName"] = e.container;
            out.push_back(j);
        }
        return out;
    }
    // Shared by top-level entries and their children. It does not descend, so the tree is at most
    // two levels deep.
    auto symbol = [&](const OutlineEntry& e) {
        json j = {{"name", e.name}, {"kind", symbol_kind_number(e.kind)}, {"range", range(e.range)},
                  {"selectionRange", range(e.selection)}};
        if (!e.detail.empty()) j["detail"] = e.detail;
        return j;
    };
    for (const OutlineEntry& e : outline) {
        // Locals and parameters appear through their function's or task's children; listing them
        // here too would show them twice.
        if (e.nested) continue;
        json j = symbol(e);
        // Functions and tasks get the children key even when the list is empty; other kinds go
        // without it.
        if (e.kind == SymbolKind::Function || e.kind == SymbolKind::Task) {
            json children = json::array();
            for (const OutlineEntry& c : e.children) children.push_back(symbol(c));
            j["children"] = children;
        }
        out.push_back(j);
    }
    return out;
}

json Protocol::definition(int file, Position pos) const {
    const std::optional<Location> l = analysis_->definition(file, cursor(file, pos));
    return l ? location(*l) : json(nullptr);
}

json Protocol::references(int file, Position pos, bool include_declaration) const {
    json out = json::array();
    for (const Location& l : analysis_->references(file, cursor(file, pos), include_declaration))
        out.push_back(location(l));
    return out;
}

json Protocol::hover(int file, Position pos) const {
    const std::optional<HoverText> h = analysis_->hover(file, cursor(file, pos));
    if (!h) return nullptr;
    json j = {{"contents", {{"kind", "markdown"}, {"value", h->markdown}}}};
    // The range is optional in the protocol too, so a hover without one is still a complete
    // answer.
    if (h->range) j["range"] = range(*h->range);
    return j;
}

json Protocol::completion(int file, Position pos) const {
    json items = json::array();
    for (const CompletionEntry& e : analysis_->completion(file, cursor(file, pos))) {
        json item = {{"label", e.label}, {"kind", completion_kind_number(e.kind)}};
        // Empty strings are left out because the client then falls back to the label for sorting,
        // filtering and inserting; an empty value sent would replace that fallback.
        auto put = [&](const char* key, const std::string& value) {
            if (!value.empty()) item[key] = value;
        };
        put("detail", e.detail);
        put("documentation", e.documentation);
        put("sortText", e.sort_text);
        put("filterText", e.filter_text);
        put("insertText", e.insert_text);
        items.push_back(item);
    }
    return items;
}

json Protocol::signature_help(int file, Position pos) const {
    const std::optional<SignatureHelp> help = analysis_->signature_help(file, cursor(file, pos));
    if (!help) return nullptr;
    // Parameter labels are offsets into the signature's label, in the units
    // of positions.
    const Text label(help->label);
    // For the label "f(a, b)" the parameter b is the stretch 5 to 6, in any encoding. A character
    // before it that takes two bytes in UTF-8 moves both offsets up by one there, and leaves them
    // alone in UTF-16.
    json parameters = json::array();
    for (const auto& [from, to] : help->parameters)
        parameters.push_back(
            {{"label", json::array({label.to_character(0, from, encoding_), label.to_character(0, to, encoding_)})}});
    json signature = {{"label", help->label}, {"parameters", parameters}};
    if (!help->documentation.empty()) signature["documentation"] = help->documentation;
    // There is one signature per answer, hence the fixed activeSignature of 0.
    return {{"signatures", json::array({signature})}, {"activeSignature", 0}, {"activeParameter", help->active_parameter}};
}

}  // namespace lsp
