#include "diagnostics.h"

#include <algorithm>

namespace bc {

namespace {

// "FILE:LINE:COL: " for a known place; nothing for an unknown one.
void append_location(std::string& out, const SourcePos& pos, const SourceMap& map) {
    if (!pos.known() || pos.file >= map.file_count()) return;
    diagtext::append_location(out, map.file_name(pos.file), pos.line, pos.col);
}

// The located line, then, with `with_source`, the source line with a caret under the column.
void append_one(std::string& out, const Diagnostic& d, const SourceMap& map, bool with_source) {
    append_location(out, d.pos, map);
    if (d.warning.empty())
        diagtext::append_headline(out, d.severity, d.message);
    else
        diagtext::append_headline(out, d.severity, d.message + " [-W" + std::string(d.warning) + "]");
    if (with_source && d.pos.known()) diagtext::append_caret_lines(out, map.line_view(d.pos), d.pos.col);
}

// One diagnostic with its notes and the includes that led to its file.
void append(std::string& out, const Diagnostic& d, const SourceMap& map) {
    append_one(out, d, map, true);
    for (const Diagnostic& note : d.notes) append_one(out, note, map, note.pos.known());
    if (d.pos.known() && d.pos.file < map.file_count()) {
        for (SourcePos at = map.included_from(d.pos.file); at.known(); at = map.included_from(at.file)) {
            append_location(out, at, map);
            out += "note: included from here\n";
        }
    }
}

}  // namespace

std::string format_diagnostic(const Diagnostic& d, const SourceMap& map) {
    std::string out;
    append(out, d, map);
    return out;
}

std::string format_diagnostics(const std::vector<Diagnostic>& list, const SourceMap& map,
                               const std::string& console) {
    std::string out;
    if (list.empty()) return out;
    // Room for the usual diagnostic (location, message, source line and
    // caret), so that the text is not copied again each time it grows.
    constexpr size_t kUsualSize = 256;
    out.reserve(list.size() * kUsualSize);
    if (!console.empty() && console.back() != '\n') out += '\n';
    for (const Diagnostic& d : list) append(out, d, map);
    return out;
}

// Where line `line`, column `col` stands in `text`, or npos; a line ends at
// CR LF, a lone CR or a lone LF, and the column after its last character is
// its line end.
static size_t offset_of(const std::string& text, int line, int col) {
    size_t start = 0;
    for (int l = 1; l < line; ++l) {
        const size_t end = text.find_first_of("\r\n", start);
        if (end == std::string::npos) return std::string::npos;
        start = end + (text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n' ? 2 : 1);
    }
    const size_t end = std::min(text.find_first_of("\r\n", start), text.size());
    const size_t at = start + static_cast<size_t>(col - 1);
    return col >= 1 && at <= end ? at : std::string::npos;
}

std::string apply_fix(const std::string& text, const Fix& fix) {
    struct Placed {
        size_t at;
        size_t length;
        const std::string* text;
    };
    std::vector<Placed> placed;
    for (const TextEdit& e : fix.edits) {
        const size_t at = offset_of(text, e.at.line, e.at.col);
        if (at == std::string::npos || at + static_cast<size_t>(std::max(e.length, 0)) > text.size()) continue;
        placed.push_back({at, static_cast<size_t>(std::max(e.length, 0)), &e.text});
    }
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.at > b.at; });
    std::string out = text;
    for (const Placed& p : placed) out.replace(p.at, p.length, *p.text);
    return out;
}

}  // namespace bc
