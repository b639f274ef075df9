#include "diagnostics.h"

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
    if (!console.empty() && console.back() != '\n') out += '\n';
    for (const Diagnostic& d : list) append(out, d, map);
    return out;
}

}  // namespace bc
