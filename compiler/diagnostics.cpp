#include "diagnostics.h"

namespace bc {

namespace {

std::string location(const SourcePos& pos, const SourceMap& map) {
    if (!pos.known() || pos.file >= map.file_count()) return "";
    return diagtext::location(map.file_name(pos.file), pos.line, pos.col);
}

// The source line with a caret under the column.
std::string caret_lines(const SourcePos& pos, const SourceMap& map) {
    if (!pos.known()) return "";
    return diagtext::caret_lines(map.line_text(pos), pos.col);
}

void append(std::string& out, const Diagnostic& d, const SourceMap& map, bool with_source) {
    out += diagtext::headline(location(d.pos, map), d.severity, d.message);
    if (with_source) out += caret_lines(d.pos, map);
}

}  // namespace

std::string format_diagnostic(const Diagnostic& d, const SourceMap& map) {
    std::string out;
    append(out, d, map, true);
    for (const Diagnostic& note : d.notes) append(out, note, map, note.pos.known());
    if (d.pos.known() && d.pos.file < map.file_count()) {
        for (SourcePos at = map.included_from(d.pos.file); at.known(); at = map.included_from(at.file))
            out += location(at, map) + "note: included from here\n";
    }
    return out;
}

std::string format_diagnostics(const std::vector<Diagnostic>& list, const SourceMap& map,
                               const std::string& console) {
    std::string out;
    if (list.empty()) return out;
    if (!console.empty() && console.back() != '\n') out += '\n';
    for (const Diagnostic& d : list) out += format_diagnostic(d, map);
    return out;
}

}  // namespace bc
