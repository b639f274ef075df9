#include "analysis.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "language_help.h"
#include "uri.h"

namespace lsp {

namespace {

using bc::SymbolKind;

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

int type_size(int8_t type) {
    switch (type) {
    case bc::VT_BYTE: return 1;
    case bc::VT_INT: return 2;
    case bc::VT_LONG: return 4;
    case bc::VT_FLOAT: return 4;
    case bc::VT_DOUBLE: return 8;
    default: return 0;
    }
}

// Protocol SymbolKind numbers.
int protocol_symbol_kind(SymbolKind kind) {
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

// Protocol CompletionItemKind numbers.
int completion_kind(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Label: return 18;     // Reference
    case SymbolKind::Function: return 3;   // Function
    case SymbolKind::Task: return 23;      // Event
    default: return 6;                     // Variable
    }
}

bool is_variable(SymbolKind k) {
    return k == SymbolKind::Global || k == SymbolKind::Array || k == SymbolKind::Local ||
           k == SymbolKind::Parameter;
}

int severity_number(bc::Severity s) {
    switch (s) {
    case bc::Severity::Error: return 1;
    case bc::Severity::Warning: return 2;
    case bc::Severity::Note: return 3;
    }
    return 1;
}

}  // namespace

const char* type_name(int8_t type) {
    switch (type) {
    case bc::VT_BYTE: return "byte";
    case bc::VT_INT: return "int";
    case bc::VT_LONG: return "long";
    case bc::VT_FLOAT: return "float";
    case bc::VT_DOUBLE: return "double";
    case bc::VT_STRING: return "string";
    default: return "";
    }
}

Analysis::Analysis(bc::CompileResult result, std::vector<SourceFile> files, std::string include_folder,
                   Encoding encoding)
    : result_(std::move(result)),
      files_(std::move(files)),
      include_folder_(std::move(include_folder)),
      encoding_(encoding) {
    diagnostics_ = result_.diagnostics;
    const bool has_error = std::any_of(diagnostics_.begin(), diagnostics_.end(),
                                       [](const bc::Diagnostic& d) { return d.severity == bc::Severity::Error; });
    if (result_.status != 0 && !has_error) diagnostics_.push_back(console_failure());
    for (const bc::Diagnostic& d : diagnostics_)
        if (d.severity == bc::Severity::Error && d.pos.known()) {
            first_error_ = d.pos;
            break;
        }
    for (const SourceFile& f : files_) {
        const std::string& u = f.text.utf8();
        lead_.push_back(u.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 1 : u.compare(0, 6, "\xC3\xAF\xC2\xBB\xC2\xBF") == 0 ? 3 : 0);
    }

    // A function's or task's body runs to the line before the next function,
    // task or the label main in the same file.
    const auto& symbols = result_.symbols.symbols;
    body_end_.assign(symbols.size(), INT_MAX);
    for (size_t i = 0; i < symbols.size(); ++i) {
        const bc::SymbolInfo& s = symbols[i];
        if (s.kind != SymbolKind::Function && s.kind != SymbolKind::Task) continue;
        for (const bc::SymbolInfo& t : symbols) {
            const bool starts_part = t.kind == SymbolKind::Function || t.kind == SymbolKind::Task ||
                                     (t.kind == SymbolKind::Label && lower(t.name) == "main");
            if (starts_part && same_file(t.pos.file, s.pos.file) && t.pos.line > s.pos.line)
                body_end_[i] = std::min(body_end_[i], t.pos.line - 1);
        }
    }
}

// A run that failed without a diagnostic of its own (the compiler refused
// the program's name): its last console line, on the first line.
bc::Diagnostic Analysis::console_failure() const {
    std::string last;
    std::string_view rest = result_.console;
    while (!rest.empty()) {
        const size_t end = std::min(rest.size(), rest.find('\n'));
        std::string_view line = rest.substr(0, end);
        rest.remove_prefix(std::min(rest.size(), end + 1));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (!line.empty()) last = line;
    }
    bc::Diagnostic d;
    d.pos = bc::SourcePos{0, 1, 1};
    d.length = 0;
    d.message = last.empty() ? "compilation failed" : last;
    return d;
}

// Where file `f` was included: from the source map, else from the text of
// the program's files.
bc::SourcePos Analysis::include_site(int f) const {
    const bc::SourceMap& map = result_.source_map;
    if (f < map.file_count()) return map.included_from(f);
    for (size_t i = 0; i < files_.size(); ++i)
        for (const IncludeName& inc : includes_in(static_cast<int>(i)))
            if (path_to_uri(include_path(inc.name)) == files_[static_cast<size_t>(f)].uri)
                return bc::SourcePos{static_cast<int>(i), inc.line + 1, inc.column + 1};
    return {};
}

std::string Analysis::include_name(int f) const {
    const bc::SourceMap& map = result_.source_map;
    if (f < map.file_count()) return latin1_to_utf8(map.file_name(f));
    const std::string& uri = files_[static_cast<size_t>(f)].uri;
    if (auto path = uri_to_path(uri))
        if (auto rel = relative_to(*path, include_folder_)) return *rel;
    return uri;
}

// A file included twice is one document: its copies count as the same file.
bool Analysis::same_file(int a, int b) const {
    const int n = static_cast<int>(files_.size());
    if (a == b) return true;
    if (a < 0 || b < 0 || a >= n || b >= n) return false;
    return files_[static_cast<size_t>(a)].uri == files_[static_cast<size_t>(b)].uri;
}

int Analysis::file_of(const std::string& uri) const {
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].uri == uri) return static_cast<int>(i);
    return -1;
}

std::string Analysis::include_path(const std::string& name) const {
    return join_path(include_folder_, name + ".kvb");
}

// A byte-order mark at the start of a file is dropped by the compiler's
// loader, so its columns of line 1 start after it: after U+FEFF, or after
// the three characters a UTF-8 mark reads as in ISO-8859-1.
int Analysis::lead(int file, int line1) const {
    return line1 == 1 && file >= 0 && file < static_cast<int>(lead_.size()) ? lead_[static_cast<size_t>(file)] : 0;
}

// A range from the compiler's place (1-based line, byte column) and length.
json Analysis::range(int file, int line1, int col1, int length) const {
    const int column = std::max(0, col1 - 1) + lead(file, line1);
    return span(file, std::max(0, line1 - 1), column, column + std::max(0, length));
}

// A range on one line of the client's text, from column to end (0-based
// characters, one per source byte).
json Analysis::span(int file, int line, int column, int end) const {
    const Text* text = file >= 0 && file < static_cast<int>(files_.size()) ? &files_[static_cast<size_t>(file)].text : nullptr;
    const int start = text ? text->to_character(line, column, encoding_) : column;
    const int stop = text ? text->to_character(line, end, encoding_) : end;
    return {{"start", {{"line", line}, {"character", start}}}, {"end", {{"line", line}, {"character", stop}}}};
}

json Analysis::location(int file, int line1, int col1, int length) const {
    return {{"uri", files_.at(static_cast<size_t>(file)).uri}, {"range", range(file, line1, col1, length)}};
}

json Analysis::symbol_location(int symbol) const {
    const bc::SymbolInfo& s = result_.symbols.symbols.at(static_cast<size_t>(symbol));
    if (s.pos.file < 0 || s.pos.file >= static_cast<int>(files_.size())) return nullptr;
    return location(s.pos.file, s.pos.line, s.pos.col, s.length);
}

json Analysis::diagnostics(int file) const {
    json out = json::array();
    auto related = [&](const bc::Diagnostic& d) {
        json list = json::array();
        for (const bc::Diagnostic& n : d.notes) {
            if (n.pos.file < 0 || n.pos.file >= static_cast<int>(files_.size())) continue;
            list.push_back({{"location", location(n.pos.file, n.pos.line, n.pos.col, n.length)},
                            {"message", latin1_to_utf8(n.message)}});
        }
        return list;
    };
    for (const bc::Diagnostic& d : diagnostics_) {
        const int in_file = d.pos.file < 0 ? 0 : d.pos.file;
        json item = {{"severity", severity_number(d.severity)}, {"source", "bcompile"}};
        if (same_file(in_file, file)) {
            item["range"] = range(file, d.pos.line, d.pos.col, d.length);
            item["message"] = latin1_to_utf8(d.message);
            json rel = related(d);
            if (!rel.empty()) item["relatedInformation"] = rel;
            out.push_back(item);
            continue;
        }
        // A fault in an included file is also shown on the #include line that
        // brought it in, so that it is seen without opening that file.
        for (int f = in_file, depth = 0; f > 0 && depth < bc::kMaxIncludeDepth; ++depth) {
            const bc::SourcePos inc = include_site(f);
            if (same_file(inc.file, file)) {
                const int length = static_cast<int>(files_[static_cast<size_t>(file)].text.line(inc.line - 1).size()) - (inc.col - 1);
                item["range"] = range(file, inc.line, inc.col, length);
                item["message"] = "in " + include_name(in_file) + ": " + latin1_to_utf8(d.message);
                if (in_file < static_cast<int>(files_.size()))
                    item["relatedInformation"] = json::array(
                        {{{"location", location(in_file, d.pos.line, d.pos.col, d.length)},
                          {"message", latin1_to_utf8(d.message)}}});
                out.push_back(item);
                break;
            }
            f = inc.file;
        }
    }
    return out;
}

json Analysis::document_symbols(int file, bool hierarchical) const {
    const auto& symbols = result_.symbols.symbols;
    auto detail = [&](const bc::SymbolInfo& s) {
        std::string d = type_name(s.type);
        if (s.kind == SymbolKind::Array)
            d += s.dim2 ? "(" + std::to_string(s.dim1) + ", " + std::to_string(s.dim2) + ")"
                        : "(" + std::to_string(s.dim1) + ")";
        if (s.kind == SymbolKind::Function) {
            std::string params;
            for (int8_t p : s.params) params += (params.empty() ? "" : ", ") + std::string(type_name(p));
            d = "(" + params + ")" + (s.type ? " " + std::string(type_name(s.type)) : "");
        }
        return d;
    };
    auto item = [&](int i) {
        const bc::SymbolInfo& s = symbols[static_cast<size_t>(i)];
        json sel = range(file, s.pos.line, s.pos.col, s.length);
        json r = sel;
        if (body_end_[static_cast<size_t>(i)] != INT_MAX || s.kind == SymbolKind::Function || s.kind == SymbolKind::Task) {
            const Text& text = files_[static_cast<size_t>(file)].text;
            int last = std::min(body_end_[static_cast<size_t>(i)], text.line_count()) - 1;
            // Blank lines and comments before the next part belong to neither.
            auto idle = [&](int line) {
                const std::string_view l = text.line(line);
                const size_t first = l.find_first_not_of(" \t");
                return first == std::string_view::npos || l.compare(first, 2, "//") == 0;
            };
            while (last > s.pos.line - 1 && idle(last)) --last;
            if (last >= s.pos.line - 1)
                r["end"] = {{"line", last}, {"character", text.to_character(last, INT_MAX, encoding_)}};
            r["start"]["character"] = 0;
        }
        json j = {{"name", latin1_to_utf8(s.name)}, {"kind", protocol_symbol_kind(s.kind)}};
        const std::string d = detail(s);
        if (hierarchical) {
            j["range"] = r;
            j["selectionRange"] = sel;
            if (!d.empty()) j["detail"] = d;
        } else {
            j["location"] = {{"uri", files_[static_cast<size_t>(file)].uri}, {"range", sel}};
        }
        return j;
    };
    json out = json::array();
    if (file < 0 || file >= static_cast<int>(files_.size())) return out;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const bc::SymbolInfo& s = symbols[i];
        if (!same_file(s.pos.file, file)) continue;
        const bool nested = s.owner >= 0 && s.owner < static_cast<int>(symbols.size());
        if (nested && hierarchical) continue;
        json j = item(static_cast<int>(i));
        if (nested) j["containerName"] = latin1_to_utf8(symbols[static_cast<size_t>(s.owner)].name);
        if (hierarchical && (s.kind == SymbolKind::Function || s.kind == SymbolKind::Task)) {
            json children = json::array();
            for (size_t k = 0; k < symbols.size(); ++k)
                if (symbols[k].owner == static_cast<int>(i) && same_file(symbols[k].pos.file, file))
                    children.push_back(item(static_cast<int>(k)));
            j["children"] = children;
        }
        out.push_back(j);
    }
    return out;
}

// A position of the client's, with a line past the end of the file taken as
// the end (where nothing stands), so that no line number near the limit of
// an int is counted on from.
Position Analysis::within(int file, Position pos) const {
    pos.line = std::clamp(pos.line, 0, files_[static_cast<size_t>(file)].text.line_count());
    pos.character = std::max(0, pos.character);
    return pos;
}

int Analysis::column_at(int file, Position pos) const {
    return files_[static_cast<size_t>(file)].text.to_column(pos.line, pos.character, encoding_);
}

std::optional<Analysis::Word> Analysis::word_at(int file, int line, int column) const {
    const std::string text = utf8_to_latin1(files_[static_cast<size_t>(file)].text.line(line));
    const int n = static_cast<int>(text.size());
    if (column > n) return std::nullopt;
    if (column < n && text[static_cast<size_t>(column)] == '#') ++column;  // on the '#' of a constant
    int start = column;
    while (start > 0 && word_char(text[static_cast<size_t>(start) - 1])) --start;
    int end = column;
    while (end < n && word_char(text[static_cast<size_t>(end)])) ++end;
    if (start > 0 && text[static_cast<size_t>(start) - 1] == '#') --start;
    if (start == end) return std::nullopt;
    return Word{text.substr(static_cast<size_t>(start), static_cast<size_t>(end - start)), start, end};
}

// Words of a line outside string literals and the comment, with the
// columns they stand at.
std::vector<Analysis::Word> Analysis::code_words(int file, int line) const {
    const std::string text = utf8_to_latin1(files_[static_cast<size_t>(file)].text.line(line));
    const size_t n = std::min(text.size(), text.find("//"));  // a comment starts even inside a string
    std::vector<Word> out;
    bool in_string = false;
    for (size_t i = 0; i < n;) {
        if (text[i] == '"') in_string = !in_string;
        if (in_string || !word_char(text[i]) || text[i] == '.') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && word_char(text[end])) ++end;
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || text[i - 1] != '#'))
            out.push_back(Word{text.substr(i, end - i), static_cast<int>(i), static_cast<int>(end)});
        i = end;
    }
    return out;
}

int Analysis::indexed_at(int file, int line1, int col1) const {
    auto covers = [&](const bc::SourcePos& p, int length) {
        return same_file(p.file, file) && p.line == line1 && col1 >= p.col && col1 <= p.col + length;
    };
    const auto& symbols = result_.symbols.symbols;
    for (size_t i = 0; i < symbols.size(); ++i)
        if (covers(symbols[i].pos, symbols[i].length)) return static_cast<int>(i);
    for (const bc::SymbolUse& u : result_.symbols.uses)
        if (covers(u.pos, u.length) && u.symbol >= 0 && u.symbol < static_cast<int>(symbols.size())) return u.symbol;
    return -1;
}

int Analysis::symbol_at(int file, Position pos) const {
    const int line1 = pos.line + 1;
    const int column = column_at(file, pos);
    const int col1 = column + 1 - lead(file, line1);
    if (const int s = indexed_at(file, line1, col1); s >= 0) return s;
    if (!past_error(file, line1, col1)) return -1;  // the index has the whole answer
    for (const Word& w : code_words(file, pos.line))
        if (w.column <= column && column <= w.end) return symbol_by_name(file, pos.line, w);
    return -1;
}

// The order of two places in the program as compiled: each is followed up
// its #include lines to the main program, and the places compared from
// there down; a place in an included file comes after its #include line.
int Analysis::compare_places(bc::SourcePos a, bc::SourcePos b) const {
    auto chain = [&](bc::SourcePos p) {
        std::vector<bc::SourcePos> out{p};
        for (int depth = 0; out.back().file > 0 && depth < bc::kMaxIncludeDepth; ++depth) {
            const bc::SourcePos up = include_site(out.back().file);
            if (!up.known()) break;
            out.push_back(up);
        }
        std::reverse(out.begin(), out.end());
        return out;
    };
    const std::vector<bc::SourcePos> ca = chain(a), cb = chain(b);
    for (size_t i = 0; i < ca.size() && i < cb.size(); ++i) {
        const bc::SourcePos& x = ca[i];
        const bc::SourcePos& y = cb[i];
        if (x.file != y.file) return x.file < y.file ? -1 : 1;
        if (x.line != y.line) return x.line < y.line ? -1 : 1;
        if (x.col != y.col) return x.col < y.col ? -1 : 1;
    }
    return ca.size() == cb.size() ? 0 : ca.size() < cb.size() ? -1 : 1;
}

// Whether a place lies at or past the compiler's first error, where it
// neither defined nor resolved any name.
bool Analysis::past_error(int file, int line1, int col1) const {
    return first_error_.known() && compare_places(bc::SourcePos{file, line1, col1}, first_error_) >= 0;
}

// Past the first error a word is taken for the name it most likely means:
// a label where it is written as one (after GOTO or RESTORE, or before ':'),
// else the names in scope on its line.
int Analysis::symbol_by_name(int file, int line, const Word& word) const {
    const std::string text = utf8_to_latin1(files_[static_cast<size_t>(file)].text.line(line));
    std::string before = lower(text.substr(0, static_cast<size_t>(word.column)));
    while (!before.empty() && before.back() == ' ') before.pop_back();
    auto ends_with = [&](const std::string& w) {
        return before.size() >= w.size() && before.compare(before.size() - w.size(), w.size(), w) == 0 &&
               (before.size() == w.size() || !word_char(before[before.size() - w.size() - 1]));
    };
    const bool label_first = ends_with("goto") || ends_with("restore") ||
                             (static_cast<size_t>(word.end) < text.size() && text[static_cast<size_t>(word.end)] == ':');
    return find_by_name(word.text, file, line + 1, label_first);
}

int Analysis::owner_at(int file, int line1) const {
    const auto& symbols = result_.symbols.symbols;
    for (size_t i = 0; i < symbols.size(); ++i) {
        const bc::SymbolInfo& s = symbols[i];
        if ((s.kind == SymbolKind::Function || s.kind == SymbolKind::Task) && same_file(s.pos.file, file) &&
            s.pos.line <= line1 && line1 <= body_end_[i])
            return static_cast<int>(i);
    }
    return -1;
}

// Locals and parameters of the function or task around the line first, then
// the globals, arrays, functions and tasks, then labels (labels first where
// the word is written as one).
int Analysis::find_by_name(const std::string& name, int file, int line1, bool label_first) const {
    const std::string wanted = lower(name);
    const auto& symbols = result_.symbols.symbols;
    const int owner = owner_at(file, line1);
    auto find = [&](auto&& accept) {
        for (size_t i = 0; i < symbols.size(); ++i)
            if (lower(symbols[i].name) == wanted && accept(symbols[i])) return static_cast<int>(i);
        return -1;
    };
    auto local = [&](const bc::SymbolInfo& s) {
        return (s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter) && owner >= 0 && s.owner == owner;
    };
    auto global = [&](const bc::SymbolInfo& s) {
        return s.kind == SymbolKind::Global || s.kind == SymbolKind::Array || s.kind == SymbolKind::Function ||
               s.kind == SymbolKind::Task;
    };
    auto label = [&](const bc::SymbolInfo& s) { return s.kind == SymbolKind::Label; };
    if (label_first) {
        if (int i = find(label); i >= 0) return i;
    }
    if (int i = find(local); i >= 0) return i;
    if (int i = find(global); i >= 0) return i;
    return find(label);
}

// Every "#include NAME" directive of a file: the loader takes "#include "
// wherever it stands and the rest of the line as the name.
std::vector<Analysis::IncludeName> Analysis::includes_in(int file) const {
    std::vector<IncludeName> out;
    const Text& text = files_[static_cast<size_t>(file)].text;
    static const std::string directive = "#include ";
    for (int line = 0; line < text.line_count(); ++line) {
        const std::string_view l = text.line(line);
        const size_t at = l.find(directive);
        if (at == std::string_view::npos || at + directive.size() >= l.size()) continue;
        if (l.substr(0, at).find("//") != std::string_view::npos) continue;  // inside a comment
        const std::string bytes = utf8_to_latin1(l);
        // Character columns: the directive is ASCII, so count characters before it.
        const int col = static_cast<int>(utf8_to_latin1(l.substr(0, at)).size());
        IncludeName inc;
        inc.line = line;
        inc.column = col;
        inc.name = bytes.substr(static_cast<size_t>(col) + directive.size());
        inc.end = static_cast<int>(bytes.size());
        out.push_back(inc);
    }
    return out;
}

std::optional<Analysis::IncludeName> Analysis::include_at(int file, Position pos) const {
    const int column = column_at(file, pos);
    for (const IncludeName& inc : includes_in(file))
        if (inc.line == pos.line && column >= inc.column && column <= inc.end) return inc;
    return std::nullopt;
}

// The file the compiler loaded for an #include line; where it loaded none,
// the file the name stands for.
json Analysis::include_location(int file, const IncludeName& inc) const {
    std::string uri = path_to_uri(include_path(inc.name));
    const bc::SourceMap& map = result_.source_map;
    for (int f = 1; f < map.file_count() && f < static_cast<int>(files_.size()); ++f) {
        const bc::SourcePos from = map.included_from(f);
        if (same_file(from.file, file) && from.line == inc.line + 1) {
            uri = files_[static_cast<size_t>(f)].uri;
            break;
        }
    }
    return {{"uri", uri}, {"range", {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}}}};
}

json Analysis::definition(int file, Position pos) const {
    if (file < 0 || file >= static_cast<int>(files_.size())) return nullptr;
    pos = within(file, pos);
    if (auto inc = include_at(file, pos)) return include_location(file, *inc);
    const int s = symbol_at(file, pos);
    return s < 0 ? json(nullptr) : symbol_location(s);
}

json Analysis::references(int file, Position pos, bool include_declaration) const {
    json out = json::array();
    if (file < 0 || file >= static_cast<int>(files_.size())) return out;
    pos = within(file, pos);
    if (auto inc = include_at(file, pos)) {
        const std::string target = include_path(inc->name);
        for (size_t f = 0; f < files_.size(); ++f)
            for (const IncludeName& other : includes_in(static_cast<int>(f)))
                if (include_path(other.name) == target)
                    out.push_back({{"uri", files_[f].uri},
                                   {"range", span(static_cast<int>(f), other.line, other.column, other.end)}});
        return out;
    }
    const int s = symbol_at(file, pos);
    if (s < 0) return out;
    if (include_declaration) {
        json def = symbol_location(s);
        if (!def.is_null()) out.push_back(def);
    }
    for (const bc::SymbolUse& u : result_.symbols.uses)
        if (u.symbol == s && u.pos.file >= 0 && u.pos.file < static_cast<int>(files_.size()))
            out.push_back(location(u.pos.file, u.pos.line, u.pos.col, u.length));
    if (!first_error_.known()) return out;
    // Past the first error, the words that name it by name.
    const bc::SymbolInfo& defined = result_.symbols.symbols[static_cast<size_t>(s)];
    for (size_t f = 0; f < files_.size(); ++f) {
        const int fi = static_cast<int>(f);
        if (file_of(files_[f].uri) != fi) continue;  // a file included twice is searched once
        for (int line = 0; line < files_[f].text.line_count(); ++line)
            for (const Word& w : code_words(fi, line)) {
                if (lower(w.text) != lower(defined.name)) continue;
                const int col1 = w.column + 1 - lead(fi, line + 1);
                if (indexed_at(fi, line + 1, col1) >= 0) continue;  // listed above when it is this one
                if (past_error(fi, line + 1, col1) && symbol_by_name(fi, line, w) == s)
                    out.push_back({{"uri", files_[f].uri}, {"range", span(fi, line, w.column, w.end)}});
            }
    }
    return out;
}

std::string Analysis::describe(int symbol) const {
    const auto& symbols = result_.symbols.symbols;
    const bc::SymbolInfo& s = symbols.at(static_cast<size_t>(symbol));
    const std::string name = latin1_to_utf8(s.name);
    const std::string type = type_name(s.type);
    const int size = s.size > 0 ? s.size : type_size(s.type);
    std::string owner;
    if (s.owner >= 0 && s.owner < static_cast<int>(symbols.size())) {
        const bc::SymbolInfo& o = symbols[static_cast<size_t>(s.owner)];
        owner = std::string(o.kind == SymbolKind::Task ? " of task " : " of function ") + latin1_to_utf8(o.name);
    }
    const std::string data = "data address " + std::to_string(s.address) + ", " + std::to_string(size) +
                             (size == 1 ? " byte" : " bytes");
    auto code = [](const std::string& c) { return "```\n" + c + "\n```\n"; };
    switch (s.kind) {
    case SymbolKind::Global: return code("var " + name + " " + type) + "global variable, " + data;
    case SymbolKind::Local: return code("var " + name + " " + type) + "local variable" + owner + ", " + data;
    case SymbolKind::Parameter: return code(name + " " + type) + "parameter" + owner + ", " + data;
    case SymbolKind::Array: {
        std::string dims = std::to_string(s.dim1);
        if (s.dim2) dims += ", " + std::to_string(s.dim2);
        const std::string declared = code("dim " + name + "(" + dims + ") " + type);
        auto bytes = [](int n) { return std::to_string(n) + (n == 1 ? " byte" : " bytes"); };
        const std::string at = "data address " + std::to_string(s.address) + ", ";
        // A string holds its capacity and 3 bytes more; an array its
        // elements and 4 bytes more.
        if (s.type == bc::VT_STRING)
            return declared + "string of up to " + std::to_string(s.dim1) + " characters, " + at + bytes(s.dim1 + 3);
        const int elements = s.dim1 * std::max(1, s.dim2);
        return declared + "array of " + (s.dim2 ? std::to_string(s.dim1) + " x " + std::to_string(s.dim2) : dims) +
               " " + type + " elements of " + bytes(size) + ", " + at + bytes(elements * size + 4);
    }
    case SymbolKind::Function: {
        std::string params;
        for (int8_t p : s.params) params += (params.empty() ? "" : ", ") + std::string(type_name(p));
        return code("function " + name + "(" + params + ")" + (type.empty() ? "" : " " + type)) +
               "function, code address " + std::to_string(s.address);
    }
    case SymbolKind::Task: return code("task " + name) + "task, code address " + std::to_string(s.address);
    case SymbolKind::Label: return code(name + ":") + "label, code address " + std::to_string(s.address);
    }
    return name;
}

json Analysis::hover(int file, Position pos) const {
    if (file < 0 || file >= static_cast<int>(files_.size())) return nullptr;
    pos = within(file, pos);
    auto reply = [&](const std::string& markdown, int line, int column, int end) {
        return json{{"contents", {{"kind", "markdown"}, {"value", markdown}}},
                    {"range", span(file, line, column, end)}};
    };
    if (auto inc = include_at(file, pos))
        return reply("include file `" + latin1_to_utf8(include_path(inc->name)) + "`", inc->line, inc->column, inc->end);
    const int s = symbol_at(file, pos);
    auto word = word_at(file, pos.line, column_at(file, pos));
    if (s >= 0) {
        if (word) return reply(describe(s), pos.line, word->column, word->end);
        return json{{"contents", {{"kind", "markdown"}, {"value", describe(s)}}}};
    }
    if (!word) return nullptr;
    if (word->text[0] == '#') {
        const std::string name = lower(word->text.substr(1));
        for (const bc::ConstantEntry& c : bc::constant_table)
            if (name == c.name)
                return reply("```\n#" + name + " = " + std::to_string(c.value) + "\n```\nnamed constant", pos.line,
                             word->column, word->end);
        return nullptr;
    }
    if (const KeywordHelp* help = keyword_help(word->text))
        return reply("```\n" + std::string(help->form) + "\n```\n" + help->summary, pos.line, word->column, word->end);
    return nullptr;
}

json Analysis::completion(int file, Position pos) const {
    json items = json::array();
    if (file < 0 || file >= static_cast<int>(files_.size())) return items;
    pos = within(file, pos);
    const int column = column_at(file, pos);
    auto word = word_at(file, pos.line, column);
    const bool constant = word && word->text[0] == '#' && word->column < column;
    for (const bc::ConstantEntry& c : bc::constant_table)
        items.push_back({{"label", "#" + std::string(c.name)}, {"kind", 21}, {"detail", "= " + std::to_string(c.value)},
                         {"sortText", "4#" + std::string(c.name)}, {"filterText", "#" + std::string(c.name)},
                         {"insertText", constant ? std::string(c.name) : "#" + std::string(c.name)}});
    if (constant) return items;
    for (const bc::KeywordEntry& k : bc::keyword_table) {
        json item = {{"label", k.name}, {"kind", 14}, {"sortText", "3" + std::string(k.name)}};
        if (const KeywordHelp* help = keyword_help(k.name)) {
            item["detail"] = help->form;
            item["documentation"] = help->summary;
        }
        items.push_back(item);
    }
    const auto& symbols = result_.symbols.symbols;
    const int owner = owner_at(file, pos.line + 1);
    const bc::SourcePos cursor{file, pos.line + 1, column + 1 - lead(file, pos.line + 1)};
    std::vector<std::string> seen;
    // Locals first, so that they hide globals of the same name. A label may
    // be named anywhere; other names only below their definition.
    for (int pass = 0; pass < 2; ++pass)
    for (size_t i = 0; i < symbols.size(); ++i) {
        const bc::SymbolInfo& s = symbols[i];
        const bool scoped = s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter;
        if (scoped != (pass == 0)) continue;
        if (scoped && (owner < 0 || s.owner != owner)) continue;
        if (!scoped && s.kind != SymbolKind::Label && compare_places(s.pos, cursor) > 0) continue;
        const std::string key = lower(s.name) + (s.kind == SymbolKind::Label ? ":" : "");
        if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
        seen.push_back(key);
        const char rank = scoped ? '0' : s.kind == SymbolKind::Label ? '2' : '1';
        std::string detail = describe(static_cast<int>(i));
        detail = detail.substr(4, detail.find("\n```") - 4);  // the code line
        items.push_back({{"label", latin1_to_utf8(s.name)},
                         {"kind", is_variable(s.kind) ? 6 : completion_kind(s.kind)},
                         {"detail", detail},
                         {"sortText", rank + latin1_to_utf8(s.name)}});
    }
    return items;
}

}  // namespace lsp
