/*
 * Answers an editor's questions about one compiled program (problems, outline, definition,
 * references, hover, completion) from the compiler's result and the text of its files. The
 * constructor prepares what the queries share: the diagnostics, the place of the first error, the
 * width of each file's byte-order mark and the last line of each function or task body. Cursors
 * arrive as 0-based character columns, are turned into the compiler's 1-based columns for the
 * lookup, and answers are turned back. A name under the cursor is sought in the compiler's index
 * first; only at or past the first error is it matched by its spelling and the scope around it.
 * Because one file can be loaded under several numbers, files are compared by URI and not by
 * number.
 */
#include "analysis.h"

#include <algorithm>
#include <cctype>
#include <climits>

#include "image_format.h"
#include "keywords.h"
#include "language_help.h"
#include "uri.h"

namespace lsp {

namespace {

using bc::SymbolKind;

// Names are compared through this, so case does not matter. The cast to unsigned char is needed
// because tolower is undefined for the negative values a plain char can hold.
std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A dot counts as part of a word, so "a.b" is one word and not two. word_at and code_words both
// split lines with this test and so agree on where a word ends.
bool word_char(char c) {
    return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.';
}

// Gives 0 for a code the type table does not know; describe uses it only for a symbol that carries
// no size of its own.
int type_size(int8_t type) {
    const imagefmt::DataType* t = imagefmt::type_by_code(type);
    return t ? t->size : 0;
}

bool is_string(int8_t type) {
    const imagefmt::DataType* t = imagefmt::type_by_code(type);
    return t && t->letter == imagefmt::kStringLetter;
}

// Globals, locals, parameters and arrays all fall into the default and are shown as variables.
CompletionKind completion_kind(SymbolKind kind) {
    switch (kind) {
    case SymbolKind::Label: return CompletionKind::Label;
    case SymbolKind::Function: return CompletionKind::Function;
    case SymbolKind::Task: return CompletionKind::Task;
    default: return CompletionKind::Variable;
    }
}

// Fills only the label, kind and detail; the callers add the sort text and, for constants, the
// filter and insert texts.
CompletionEntry entry(std::string label, CompletionKind kind, std::string detail) {
    CompletionEntry e;
    e.label = std::move(label);
    e.kind = kind;
    e.detail = std::move(detail);
    return e;
}

// A range on one line, from column to end (0-based characters).
Range span(int file, int line, int column, int end) { return Range{file, line, column, line, end}; }

}  // namespace

// An unknown code gives an empty string and not null, because callers build a std::string straight
// from the result.
const char* type_name(int8_t type) {
    const imagefmt::DataType* t = imagefmt::type_by_code(type);
    return t ? t->name : "";
}

Analysis::Analysis(bc::CompileResult result, std::vector<SourceFile> files, std::string include_folder)
    : result_(std::move(result)), files_(std::move(files)), include_folder_(std::move(include_folder)) {
    diagnostics_ = result_.diagnostics;
    // A failed run must show at least one error. Warnings alone do not count, so a non-zero status
    // without an error gets one made from the console text.
    const bool has_error = std::any_of(diagnostics_.begin(), diagnostics_.end(),
                                       [](const bc::Diagnostic& d) { return d.severity == bc::Severity::Error; });
    if (result_.status != 0 && !has_error) diagnostics_.push_back(console_failure());
    // Takes the first error in the order of the list that has a known place. If there is none,
    // first_error_ stays unknown and past_error answers false everywhere, which leaves the index
    // as the sole source for names.
    for (const bc::Diagnostic& d : diagnostics_)
        if (d.severity == bc::Severity::Error && d.pos.known()) {
            first_error_ = d.pos;
            break;
        }
    // The width is counted in characters, not bytes: the three bytes of a UTF-8 mark are one
    // character, and the six bytes of a mark read as ISO-8859-1 and encoded again are three.
    for (const SourceFile& f : files_) {
        const std::string& u = f.text.utf8();
        lead_.push_back(u.compare(0, 3, "\xEF\xBB\xBF") == 0 ? 1 : u.compare(0, 6, "\xC3\xAF\xC2\xBB\xC2\xBF") == 0 ? 3 : 0);
    }

    // A function's or task's body runs to the line before the next function,
    // task or the label main in the same file.
    const auto& symbols = result_.symbols.symbols;
    body_end_.assign(symbols.size(), INT_MAX);
    // The minimum over all later parts is taken because nothing here relies on the symbols being
    // sorted by place. The strict line comparison keeps a symbol from ending its own body.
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
    // Each non-empty line overwrites the one before, so the last one with any text is left,
    // whatever blank lines follow it.
    std::string last;
    std::string_view rest = result_.console;
    while (!rest.empty()) {
        // find gives npos, the largest size_t, when no newline is left; the minimum turns that
        // into the end of the text.
        const size_t end = std::min(rest.size(), rest.find('\n'));
        std::string_view line = rest.substr(0, end);
        // The minimum matters for a last line without a newline: end + 1 would be past the end,
        // and removing more than the view holds is undefined.
        rest.remove_prefix(std::min(rest.size(), end + 1));
        while (!line.empty() && (line.back() == ' ' || line.back() == '\r')) line.remove_suffix(1);
        if (!line.empty()) last = line;
    }
    bc::Diagnostic d;
    // File 0 is the main program; line and column are 1-based like the compiler's own places.
    d.pos = bc::SourcePos{0, 1, 1};
    d.length = 0;
    d.message = last.empty() ? "compilation failed" : last;
    return d;
}

// Where file `f` was included: from the source map, else from the text of
// the program's files.
bc::SourcePos Analysis::include_site(int f) const {
    // The source map knows only the files the compiler numbered. For a later index each file's
    // directives are searched for one whose path gives the same URI, and the first match wins; the
    // 0-based line and column are raised by one to match the map's places. With no match a default
    // place is returned, which compare_places tests with known().
    const bc::SourceMap& map = result_.source_map;
    if (f < map.file_count()) return map.included_from(f);
    for (size_t i = 0; i < files_.size(); ++i)
        for (const IncludeName& inc : includes_in(static_cast<int>(i)))
            if (path_to_uri(include_path(inc.name)) == files_[static_cast<size_t>(f)].uri)
                return bc::SourcePos{static_cast<int>(i), inc.line + 1, inc.column + 1};
    return {};
}

// Gives the name to show in a message: the compiler's own name where it has one, else the path
// relative to the include folder, else the whole URI.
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
    // Equal numbers match before the bounds are tested, so two places that both lack a file also
    // count as the same. Different numbers need both to be valid before files_ is indexed.
    const int n = static_cast<int>(files_.size());
    if (a == b) return true;
    if (a < 0 || b < 0 || a >= n || b >= n) return false;
    return files_[static_cast<size_t>(a)].uri == files_[static_cast<size_t>(b)].uri;
}

// Returns the lowest index for a URI that occurs more than once. references relies on this to
// search such a file a single time.
int Analysis::file_of(const std::string& uri) const {
    for (size_t i = 0; i < files_.size(); ++i)
        if (files_[i].uri == uri) return static_cast<int>(i);
    return -1;
}

// The extension is added to whatever name is given, so "io" becomes "io.kvb" in the include
// folder.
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
Range Analysis::range(int file, int line1, int col1, int length) const {
    const int column = std::max(0, col1 - 1) + lead(file, line1);
    return span(file, std::max(0, line1 - 1), column, column + std::max(0, length));
}

// at() throws for a file number outside files_, so callers test valid_file first.
Location Analysis::location(int file, int line1, int col1, int length) const {
    return {files_.at(static_cast<size_t>(file)).uri, range(file, line1, col1, length)};
}

// Gives no location when the symbol's file is not among the files held here, while a bad symbol
// index throws.
std::optional<Location> Analysis::symbol_location(int symbol) const {
    const bc::SymbolInfo& s = result_.symbols.symbols.at(static_cast<size_t>(symbol));
    if (!valid_file(s.pos.file)) return std::nullopt;
    return location(s.pos.file, s.pos.line, s.pos.col, s.length);
}

std::vector<Problem> Analysis::diagnostics(int file) const {
    std::vector<Problem> out;
    // A note in a file that is not held has no URI to point to, so it is left out and the rest are
    // kept.
    auto related = [&](const bc::Diagnostic& d) {
        std::vector<Related> list;
        for (const bc::Diagnostic& n : d.notes)
            if (valid_file(n.pos.file))
                list.push_back({location(n.pos.file, n.pos.line, n.pos.col, n.length), latin1_to_utf8(n.message)});
        return list;
    };
    auto fixes = [&](const bc::Diagnostic& d) {
        std::vector<QuickFix> list;
        for (const bc::Fix& f : d.fixes) {
            QuickFix fix{latin1_to_utf8(f.title), {}};
            for (const bc::TextEdit& e : f.edits)
                if (valid_file(e.at.file))
                    fix.edits.push_back({location(e.at.file, e.at.line, e.at.col, e.length), latin1_to_utf8(e.text)});
            // A fix is offered whole or not at all: if one edit was dropped because its file is
            // not held, applying the others would leave the change half made.
            if (fix.edits.size() == f.edits.size() && !fix.edits.empty()) list.push_back(std::move(fix));
        }
        return list;
    };
    for (const bc::Diagnostic& d : diagnostics_) {
        // A diagnostic without a file is put on the main program, so that it is still shown
        // somewhere.
        const int in_file = d.pos.file < 0 ? 0 : d.pos.file;
        Problem item;
        item.severity = d.severity;
        item.warning = std::string(d.warning);
        item.fixes = fixes(d);
        // The range is built with the number asked for, not the diagnostic's own, since the two
        // can be copies of one document.
        if (same_file(in_file, file)) {
            item.range = range(file, d.pos.line, d.pos.col, d.length);
            item.message = latin1_to_utf8(d.message);
            item.related = related(d);
            out.push_back(std::move(item));
            continue;
        }
        // A fault in an included file is also shown on the #include line that
        // brought it in, so that it is seen without opening that file.
        for (int f = in_file, depth = 0; f > 0 && depth < bc::kMaxIncludeDepth; ++depth) {
            // Climbs one #include at a time until the file asked for is reached. For an error in
            // file 3, included by file 2, included by file 0, a query for file 0 first finds the
            // site in file 2 and then the one in file 0. The depth limit ends the climb if the
            // sites form a circle.
            const bc::SourcePos inc = include_site(f);
            if (same_file(inc.file, file)) {
                // Covers the directive up to the end of its line: for "#include abc" at column 1
                // the length is 12 - 0 = 12.
                const int length = static_cast<int>(files_[static_cast<size_t>(file)].text.line(inc.line - 1).size()) - (inc.col - 1);
                item.range = range(file, inc.line, inc.col, length);
                item.message = "in " + include_name(in_file) + ": " + latin1_to_utf8(d.message);
                // The message on the #include line links back to the real place of the fault, when
                // that file is held.
                if (valid_file(in_file))
                    item.related = {{location(in_file, d.pos.line, d.pos.col, d.length), latin1_to_utf8(d.message)}};
                out.push_back(std::move(item));
                break;
            }
            f = inc.file;
        }
    }
    return out;
}

// The outline entry of a symbol defined in `file`: a function's or task's
// range runs over its body, to the last line before the next part that is
// neither blank nor a comment.
OutlineEntry Analysis::outline_entry(int file, int symbol) const {
    const auto& symbols = result_.symbols.symbols;
    const bc::SymbolInfo& s = symbols[static_cast<size_t>(symbol)];
    OutlineEntry e;
    e.name = latin1_to_utf8(s.name);
    e.kind = s.kind;
    e.detail = type_name(s.type);
    // A dim2 of zero means one dimension, so 10 and 0 add "(10)" while 10 and 3 add "(10, 3)".
    if (s.kind == SymbolKind::Array)
        e.detail += s.dim2 ? "(" + std::to_string(s.dim1) + ", " + std::to_string(s.dim2) + ")"
                           : "(" + std::to_string(s.dim1) + ")";
    // Replaces the plain type set above with the parameter types in brackets, followed by the
    // result type only when its code is not zero.
    if (s.kind == SymbolKind::Function) {
        std::string params;
        for (int8_t p : s.params) params += (params.empty() ? "" : ", ") + std::string(type_name(p));
        e.detail = "(" + params + ")" + (s.type ? " " + std::string(type_name(s.type)) : "");
    }
    // The selection covers just the name. The range starts out equal to it and is widened below
    // for symbols with a body.
    e.selection = range(file, s.pos.line, s.pos.col, s.length);
    e.range = e.selection;
    const int body_end = body_end_[static_cast<size_t>(symbol)];
    if (body_end != INT_MAX || s.kind == SymbolKind::Function || s.kind == SymbolKind::Task) {
        const Text& text = files_[static_cast<size_t>(file)].text;
        // Turns the 1-based last line into a 0-based index and keeps it inside the file: a body
        // end of 24 in a 60-line file gives 23, and INT_MAX gives 59.
        int last = std::min(body_end, text.line_count()) - 1;
        // compare tests only the two characters at the first non-blank one, so a line with code
        // before its comment is not idle.
        auto idle = [&](int line) {
            const std::string_view l = text.line(line);
            const size_t first = l.find_first_not_of(" \t");
            return first == std::string_view::npos || l.compare(first, 2, "//") == 0;
        };
        while (last > s.pos.line - 1 && idle(last)) --last;
        // The backward walk stops at the defining line at the latest. The index can lie before
        // that line only when the text has fewer lines than the symbol's place, and then the range
        // stays on the name.
        if (last >= s.pos.line - 1) {
            e.range.end_line = last;
            e.range.end_column = kEndOfLine;
        }
        // Starts the range at the beginning of the line, so that it takes in the keyword before
        // the name as well.
        e.range.column = 0;
    }
    e.nested = s.owner >= 0 && s.owner < static_cast<int>(symbols.size());
    if (e.nested) e.container = latin1_to_utf8(symbols[static_cast<size_t>(s.owner)].name);
    // Adds the symbols this one owns, by recursion, which ends only because ownership forms no
    // circle. Those in another file are left out, as the ranges are all made for this file.
    if (s.kind == SymbolKind::Function || s.kind == SymbolKind::Task)
        for (size_t k = 0; k < symbols.size(); ++k)
            if (symbols[k].owner == symbol && same_file(symbols[k].pos.file, file))
                e.children.push_back(outline_entry(file, static_cast<int>(k)));
    return e;
}

// The list is flat: a parameter or local has an entry of its own, marked nested, and is also a
// child in the entry of the function or task that owns it. A caller that wants a tree skips the
// nested ones.
std::vector<OutlineEntry> Analysis::outline(int file) const {
    std::vector<OutlineEntry> out;
    if (!valid_file(file)) return out;
    const auto& symbols = result_.symbols.symbols;
    for (size_t i = 0; i < symbols.size(); ++i)
        if (same_file(symbols[i].pos.file, file)) out.push_back(outline_entry(file, static_cast<int>(i)));
    return out;
}

// The line is turned into ISO-8859-1 so that one byte is one character and the cursor's column can
// index it directly.
std::optional<Analysis::Word> Analysis::word_at(int file, int line, int column) const {
    const std::string text = utf8_to_latin1(files_[static_cast<size_t>(file)].text.line(line));
    const int n = static_cast<int>(text.size());
    // A cursor at the very end of the line is allowed, since a word may end there; only a column
    // beyond it is refused.
    if (column > n) return std::nullopt;
    // In "x = #abc" a cursor at column 4 moves to 5, the scan finds 5 to 8, and the '#' is then
    // taken back in, giving "#abc" from 4 to 8.
    if (column < n && text[static_cast<size_t>(column)] == '#') ++column;  // on the '#' of a constant
    int start = column;
    while (start > 0 && word_char(text[static_cast<size_t>(start) - 1])) --start;
    int end = column;
    while (end < n && word_char(text[static_cast<size_t>(end)])) ++end;
    if (start > 0 && text[static_cast<size_t>(start) - 1] == '#') --start;
    // Reached when no word touches the cursor. A lone '#' still counts as a word, which lets
    // completion offer the constants as soon as it is typed.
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
        // The closing quote turns the flag off and is then skipped itself, because it is no word
        // character.
        if (text[i] == '"') in_string = !in_string;
        // A word cannot begin with a dot here, though it may contain one further on.
        if (in_string || !word_char(text[i]) || text[i] == '.') {
            ++i;
            continue;
        }
        size_t end = i;
        while (end < n && word_char(text[end])) ++end;
        // Numbers and names after '#' are passed over whole but not listed. From "y2 = #max + 3x"
        // only "y2" comes back; without the skip to the end, the "x" of "3x" would be taken for a
        // name.
        if (!std::isdigit(static_cast<unsigned char>(text[i])) && (i == 0 || text[i - 1] != '#'))
            out.push_back(Word{text.substr(i, end - i), static_cast<int>(i), static_cast<int>(end)});
        i = end;
    }
    return out;
}

int Analysis::indexed_at(int file, int line1, int col1) const {
    // Both ends count, so a cursor just behind a name still finds it: a name at column 5 of length
    // 3 answers for columns 5 to 8.
    auto covers = [&](const bc::SourcePos& p, int length) {
        return same_file(p.file, file) && p.line == line1 && col1 >= p.col && col1 <= p.col + length;
    };
    const auto& symbols = result_.symbols.symbols;
    for (size_t i = 0; i < symbols.size(); ++i)
        if (covers(symbols[i].pos, symbols[i].length)) return static_cast<int>(i);
    // Definitions are tried before uses. A use whose symbol number is outside the table is
    // ignored, so a result of 0 or more is a valid index.
    for (const bc::SymbolUse& u : result_.symbols.uses)
        if (covers(u.pos, u.length) && u.symbol >= 0 && u.symbol < static_cast<int>(symbols.size())) return u.symbol;
    return -1;
}

int Analysis::symbol_at(int file, Cursor at) const {
    const int line1 = at.line + 1;
    // The index counts columns after the byte-order mark, while the cursor counts from the true
    // start of the line.
    const int col1 = at.column + 1 - lead(file, line1);
    if (const int s = indexed_at(file, line1, col1); s >= 0) return s;
    if (!past_error(file, line1, col1)) return -1;  // the index has the whole answer
    // These words keep the text's own columns, so they are compared with the cursor as it came,
    // without taking off the mark.
    for (const Word& w : code_words(file, at.line))
        if (w.column <= at.column && at.column <= w.end) return symbol_by_name(file, at.line, w);
    return -1;
}

// The order of two places in the program as compiled: each is followed up
// its #include lines to the main program, and the places compared from
// there down; a place in an included file comes after its #include line.
int Analysis::compare_places(bc::SourcePos a, bc::SourcePos b) const {
    // The list is built from the place upwards and then reversed, so that both chains begin at the
    // outermost file. An unknown site or the depth limit ends it early.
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
    // When one chain is the start of the other, the shorter is the #include line itself and comes
    // first.
    return ca.size() == cb.size() ? 0 : ca.size() < cb.size() ? -1 : 1;
}

// Whether a place lies at or past the compiler's first error, where it
// neither defined nor resolved any name.
bool Analysis::past_error(int file, int line1, int col1) const {
    // The place of the error itself counts as past it. Without a known error the answer is false
    // for every place.
    return first_error_.known() && compare_places(bc::SourcePos{file, line1, col1}, first_error_) >= 0;
}

// Past the first error a word is taken for the name it most likely means:
// a label where it is written as one (after GOTO or RESTORE, or before ':'),
// else the names in scope on its line.
int Analysis::symbol_by_name(int file, int line, const Word& word) const {
    // Only the text around the word decides whether it is read as a label; the word itself goes on
    // to find_by_name unchanged.
    const std::string text = utf8_to_latin1(files_[static_cast<size_t>(file)].text.line(line));
    std::string before = lower(text.substr(0, static_cast<size_t>(word.column)));
    while (!before.empty() && before.back() == ' ') before.pop_back();
    // The character before the match must not be a word character, so "mygoto" is not taken for
    // "goto".
    auto ends_with = [&](const std::string& w) {
        return before.size() >= w.size() && before.compare(before.size() - w.size(), w.size(), w) == 0 &&
               (before.size() == w.size() || !word_char(before[before.size() - w.size() - 1]));
    };
    // The colon has to follow the word directly; a space between them leaves the normal order of
    // scopes in force.
    const bool label_first = ends_with("goto") || ends_with("restore") ||
                             (static_cast<size_t>(word.end) < text.size() && text[static_cast<size_t>(word.end)] == ':');
    return find_by_name(word.text, file, line + 1, label_first);
}

// Finds the function or task whose body holds the line, its own defining line included, or -1 when
// the line is in none.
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
    // Each step takes the first match in table order, so the order of the calls below is what
    // makes a local hide a global of the same name.
    const std::string wanted = lower(name);
    const auto& symbols = result_.symbols.symbols;
    const int owner = owner_at(file, line1);
    auto find = [&](auto&& accept) {
        for (size_t i = 0; i < symbols.size(); ++i)
            if (lower(symbols[i].name) == wanted && accept(symbols[i])) return static_cast<int>(i);
        return -1;
    };
    // The test for a real owner is needed because -1 would otherwise equal the owner of a symbol
    // that has none.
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
        // A directive with nothing after its space names no file and is skipped.
        if (at == std::string_view::npos || at + directive.size() >= l.size()) continue;
        if (l.substr(0, at).find("//") != std::string_view::npos) continue;  // inside a comment
        const std::string bytes = utf8_to_latin1(l);
        // Character columns: the directive is ASCII, so count characters before it.
        const int col = static_cast<int>(utf8_to_latin1(l.substr(0, at)).size());
        // In "  #include io" the column is 2, the name starts at 2 + 9 = 11 and the end is 13.
        // Blanks after the name stay part of it.
        IncludeName inc;
        inc.line = line;
        inc.column = col;
        inc.name = bytes.substr(static_cast<size_t>(col) + directive.size());
        inc.end = static_cast<int>(bytes.size());
        out.push_back(inc);
    }
    return out;
}

// The whole directive answers for the cursor, keyword and name alike, up to and including the
// column just behind it.
std::optional<Analysis::IncludeName> Analysis::include_at(int file, Cursor at) const {
    for (const IncludeName& inc : includes_in(file))
        if (inc.line == at.line && at.column >= inc.column && at.column <= inc.end) return inc;
    return std::nullopt;
}

// The file the compiler loaded for an #include line; where it loaded none,
// the file the name stands for.
Location Analysis::include_location(int file, const IncludeName& inc) const {
    std::string uri = path_to_uri(include_path(inc.name));
    const bc::SourceMap& map = result_.source_map;
    // Starts at 1 because file 0 is the main program, which no line includes. Both counts bound
    // the loop, as the number is used in the map and in files_.
    for (int f = 1; f < map.file_count() && f < static_cast<int>(files_.size()); ++f) {
        const bc::SourcePos from = map.included_from(f);
        if (same_file(from.file, file) && from.line == inc.line + 1) {
            uri = files_[static_cast<size_t>(f)].uri;
            break;
        }
    }
    // The default range stands for the start of the file, since an #include names a file and no
    // place in it.
    return {uri, Range{}};
}

std::optional<Location> Analysis::definition(int file, Cursor at) const {
    if (!valid_file(file)) return std::nullopt;
    // Directives come first, as the name in one is a file and should not be looked up as a symbol.
    if (auto inc = include_at(file, at)) return include_location(file, *inc);
    const int s = symbol_at(file, at);
    if (s < 0) return std::nullopt;
    return symbol_location(s);
}

std::vector<Location> Analysis::references(int file, Cursor at, bool include_declaration) const {
    std::vector<Location> out;
    if (!valid_file(file)) return out;
    // On a directive the references are the other directives that lead to the same path, in
    // whichever file they stand.
    if (auto inc = include_at(file, at)) {
        const std::string target = include_path(inc->name);
        for (size_t f = 0; f < files_.size(); ++f)
            for (const IncludeName& other : includes_in(static_cast<int>(f)))
                if (include_path(other.name) == target)
                    out.push_back({files_[f].uri, span(static_cast<int>(f), other.line, other.column, other.end)});
        return out;
    }
    const int s = symbol_at(file, at);
    if (s < 0) return out;
    if (include_declaration)
        if (auto def = symbol_location(s)) out.push_back(*def);
    for (const bc::SymbolUse& u : result_.symbols.uses)
        if (u.symbol == s && valid_file(u.pos.file)) out.push_back(location(u.pos.file, u.pos.line, u.pos.col, u.length));
    // Without an error the index holds every resolved use, and no search through the text is
    // needed.
    if (!first_error_.known()) return out;
    // Past the first error, the words that name it by name.
    const bc::SymbolInfo& defined = result_.symbols.symbols[static_cast<size_t>(s)];
    for (size_t f = 0; f < files_.size(); ++f) {
        const int fi = static_cast<int>(f);
        if (file_of(files_[f].uri) != fi) continue;  // a file included twice is searched once
        for (int line = 0; line < files_[f].text.line_count(); ++line)
            for (const Word& w : code_words(fi, line)) {
                // The cheap comparison of names comes first, since the tests after it search the
                // index and the #include chains for each word.
                if (lower(w.text) != lower(defined.name)) continue;
                const int col1 = w.column + 1 - lead(fi, line + 1);
                if (indexed_at(fi, line + 1, col1) >= 0) continue;  // listed above when it is this one
                // Equal spelling is not enough: the word must also resolve to this very symbol
                // from where it stands, so a local of the same name in another function is not
                // listed.
                if (past_error(fi, line + 1, col1) && symbol_by_name(fi, line, w) == s)
                    out.push_back({files_[f].uri, span(fi, line, w.column, w.end)});
            }
    }
    return out;
}

std::string Analysis::describe(int symbol) const {
    const auto& symbols = result_.symbols.symbols;
    const bc::SymbolInfo& s = symbols.at(static_cast<size_t>(symbol));
    const std::string name = latin1_to_utf8(s.name);
    const std::string type = type_name(s.type);
    // The size stored with the symbol wins; the size of its type is used only when none is stored.
    const int size = s.size > 0 ? s.size : type_size(s.type);
    std::string owner;
    if (s.owner >= 0 && s.owner < static_cast<int>(symbols.size())) {
        const bc::SymbolInfo& o = symbols[static_cast<size_t>(s.owner)];
        owner = std::string(o.kind == SymbolKind::Task ? " of task " : " of function ") + latin1_to_utf8(o.name);
    }
    const std::string data = "data address " + std::to_string(s.address) + ", " + std::to_string(size) +
                             (size == 1 ? " byte" : " bytes");
    // names_in_scope cuts the code line out of this text by skipping its first four characters and
    // stopping at the closing fence, so a change to the fence has to be made there too.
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
        if (is_string(s.type))
            return declared + "string of up to " + std::to_string(s.dim1) + " characters, " + at + bytes(s.dim1 + 3);
        // A one-dimensional array has a dim2 of zero, which is raised to 1 so that the product is
        // not lost. For 10 x 3 elements of 4 bytes the count is 30 and the size 30 * 4 + 4 = 124
        // bytes.
        const int elements = s.dim1 * std::max(1, s.dim2);
        return declared + "array of " + (s.dim2 ? std::to_string(s.dim1) + " x " + std::to_string(s.dim2) : dims) +
               " " + type + " elements of " + bytes(size) + ", " + at + bytes(elements * size + 4);
    }
    case SymbolKind::Function:  // as declared, with the parameters' names
        return code("function " + function_signature(symbol).label) + "function, code address " + std::to_string(s.address);
    case SymbolKind::Task: return code("task " + name) + "task, code address " + std::to_string(s.address);
    case SymbolKind::Label: return code(name + ":") + "label, code address " + std::to_string(s.address);
    }
    // The switch returns for each kind it lists; this covers a value outside them.
    return name;
}

std::optional<HoverText> Analysis::hover(int file, Cursor at) const {
    if (!valid_file(file)) return std::nullopt;
    auto reply = [&](const std::string& markdown, int line, int column, int end) {
        return HoverText{markdown, span(file, line, column, end)};
    };
    if (auto inc = include_at(file, at))
        return reply("include file `" + latin1_to_utf8(include_path(inc->name)) + "`", inc->line, inc->column, inc->end);
    const int s = symbol_at(file, at);
    auto word = word_at(file, at.line, at.column);
    // A symbol goes before a keyword of the same spelling. Without a word to underline, the text
    // is returned without a range.
    if (s >= 0) {
        if (word) return reply(describe(s), at.line, word->column, word->end);
        return HoverText{describe(s), std::nullopt};
    }
    if (!word) return std::nullopt;
    // The typed name is put in lower case and compared exactly with the table's. A '#' word that
    // matches nothing ends here and is not tried as a keyword.
    if (word->text[0] == '#') {
        const std::string name = lower(word->text.substr(1));
        for (const bc::ConstantEntry& c : bc::constant_table)
            if (name == c.name)
                return reply("```\n#" + name + " = " + std::to_string(c.value) + "\n```\nnamed constant", at.line,
                             word->column, word->end);
        return std::nullopt;
    }
    if (const KeywordHelp* help = keyword_help(word->text))
        return reply("```\n" + std::string(help->form) + "\n```\n" + help->summary, at.line, word->column, word->end);
    return std::nullopt;
}

// The names in scope, then keywords, then named constants, each kept when it
// starts with what is typed before the cursor (any case): locals first, so
// that they hide globals of the same name, then globals, arrays, functions
// and tasks, then labels. After a '#' only the constants.
std::vector<CompletionEntry> Analysis::completion(int file, Cursor at) const {
    std::vector<CompletionEntry> items;
    if (!valid_file(file)) return items;
    const auto word = word_at(file, at.line, at.column);
    // Only what stands left of the cursor filters the list: with the cursor at column 3 of
    // "prints", "pri" is compared. A word that starts at the cursor filters nothing.
    const bool typing = word && word->column < at.column;
    const std::string typed = typing ? lower(word->text.substr(0, static_cast<size_t>(at.column - word->column))) : "";
    const bool constant = typing && typed[0] == '#';
    // An empty prefix matches every label, and a label shorter than the prefix matches none.
    auto wanted = [&](const std::string& label) { return lower(label).compare(0, typed.size(), typed) == 0; };
    if (!constant) {
        names_in_scope(file, at, wanted, items);
        for (const bc::KeywordEntry& k : bc::keyword_table) {
            if (!wanted(k.name)) continue;
            CompletionEntry e = entry(k.name, CompletionKind::Keyword, "");
            // Sort texts begin with a digit: names in scope use 0 to 2, keywords 3 and constants
            // 4, so an editor that sorts by them keeps these groups in order.
            e.sort_text = "3" + std::string(k.name);
            if (const KeywordHelp* help = keyword_help(k.name)) {
                e.detail = help->form;
                e.documentation = help->summary;
            }
            items.push_back(std::move(e));
        }
    }
    for (const bc::ConstantEntry& c : bc::constant_table) {
        const std::string name = c.name;
        // With nothing typed all constants are offered; with "ma" typed "#max" is not, because its
        // label starts with '#'.
        if (!wanted("#" + name) && !(constant && wanted(name))) continue;
        CompletionEntry e = entry("#" + name, CompletionKind::Constant, "= " + std::to_string(c.value));
        e.sort_text = "4#" + name;
        e.filter_text = "#" + name;
        // Once the '#' has been typed only the name is inserted, so that it does not appear twice.
        e.insert_text = constant ? name : "#" + name;
        items.push_back(std::move(e));
    }
    return items;
}

// A label may be named anywhere; other names only below their definition.
void Analysis::names_in_scope(int file, Cursor at, const std::function<bool(const std::string&)>& wanted,
                              std::vector<CompletionEntry>& items) const {
    const auto& symbols = result_.symbols.symbols;
    const int owner = owner_at(file, at.line + 1);
    // The cursor is put into the compiler's columns, because compare_places sets it against the
    // places of symbols.
    const bc::SourcePos cursor{file, at.line + 1, at.column + 1 - lead(file, at.line + 1)};
    std::vector<std::string> seen;
    // One pass for each rank, so that a local has its name in seen before the globals are reached.
    for (char rank = '0'; rank <= '2'; ++rank)
        for (size_t i = 0; i < symbols.size(); ++i) {
            const bc::SymbolInfo& s = symbols[i];
            const bool scoped = s.kind == SymbolKind::Local || s.kind == SymbolKind::Parameter;
            if ((scoped ? '0' : s.kind == SymbolKind::Label ? '2' : '1') != rank) continue;
            if (scoped && (owner < 0 || s.owner != owner)) continue;
            // The place is compared in the order of the compiled program, so a global from an
            // included file is offered below its #include line.
            if (!scoped && s.kind != SymbolKind::Label && compare_places(s.pos, cursor) > 0) continue;
            const std::string name = latin1_to_utf8(s.name);
            if (!wanted(name)) continue;
            // The colon keeps labels apart from other names, so a label and a variable spelled
            // alike are both offered, while a global hidden by a local is not.
            const std::string key = lower(s.name) + (s.kind == SymbolKind::Label ? ":" : "");
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            std::string detail = describe(static_cast<int>(i));
            // For "var x long" the closing fence is found at 14, so 14 - 4 = 10 characters are
            // taken from position 4.
            detail = detail.substr(4, detail.find("\n```") - 4);  // the code line
            CompletionEntry e = entry(name, completion_kind(s.kind), detail);
            e.sort_text = rank + name;
            items.push_back(std::move(e));
        }
}

}  // namespace lsp
