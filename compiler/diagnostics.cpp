#include "diagnostics.h"

namespace bc {

namespace {

const char* severity_word(Severity s) {
    switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
    }
    return "error";
}

std::string location(const SourcePos& pos, const SourceMap& map) {
    if (!pos.known() || pos.file >= map.file_count()) return "";
    return map.file_name(pos.file) + ":" + std::to_string(pos.line) + ":" + std::to_string(pos.col) + ": ";
}

// The source line, then spaces (tabs kept as tabs, so the caret lines up) and a caret.
std::string caret_lines(const SourcePos& pos, const SourceMap& map) {
    if (!pos.known()) return "";
    std::string line = map.line_text(pos);
    std::string out = " " + line + "\n ";
    for (int i = 1; i < pos.col; ++i)
        out += (static_cast<size_t>(i - 1) < line.size() && line[static_cast<size_t>(i - 1)] == '\t') ? '\t' : ' ';
    return out + "^\n";
}

void append(std::string& out, const Diagnostic& d, const SourceMap& map, bool with_source) {
    out += location(d.pos, map) + severity_word(d.severity) + ": " + d.message + "\n";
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
