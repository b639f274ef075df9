// The text of located diagnostics, as editors and the gcc problem matcher
// parse it: "FILE:LINE:COL: SEVERITY: DETAIL", then the source line and a
// caret under the column. Lines and columns count from 1; a column counts
// bytes, a tab is one column. Shared by both compilers.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace diagtext {

enum class Severity { Error, Warning, Note };

inline const char* severity_word(Severity s) {
    switch (s) {
    case Severity::Error: return "error";
    case Severity::Warning: return "warning";
    case Severity::Note: return "note";
    }
    return "error";
}

// "FILE:LINE:COL: ".
inline std::string location(const std::string& file, int line, int col) {
    return file + ":" + std::to_string(line) + ":" + std::to_string(col) + ": ";
}

// The located line: `where` (a location, or "" when the place is unknown),
// the severity and the detail.
inline std::string headline(const std::string& where, Severity s, const std::string& detail) {
    return where + severity_word(s) + ": " + detail + "\n";
}

// The source line, then blanks (tabs kept as tabs, so that the caret lines up
// under a tab-indented line) and a caret under column `col`.
inline std::string caret_lines(const std::string& line, int col) {
    std::string out = " " + line + "\n ";
    for (int i = 1; i < col; ++i)
        out += (static_cast<size_t>(i - 1) < line.size() && line[static_cast<size_t>(i - 1)] == '\t') ? '\t' : ' ';
    return out + "^\n";
}

// Line and column of byte `offset` of a text whose lines end with CR LF, CR
// or LF, as an editor counts them. An offset past the end is the end.
struct LineCol {
    int line = 1;
    int col = 1;
    size_t line_start = 0;  // offset of the first byte of that line
};
inline LineCol line_col(std::string_view text, size_t offset) {
    if (offset > text.size()) offset = text.size();
    LineCol at;
    for (size_t i = 0; i < offset; ++i) {
        const bool ends = text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'));
        if (!ends) continue;
        ++at.line;
        at.line_start = i + 1;
    }
    at.col = static_cast<int>(offset - at.line_start) + 1;
    return at;
}

// The line that starts at `line_start`, without its line end.
inline std::string line_from(std::string_view text, size_t line_start) {
    if (line_start >= text.size()) return "";
    const size_t end = text.find_first_of("\r\n", line_start);
    return std::string(text.substr(line_start, end == std::string_view::npos ? std::string_view::npos : end - line_start));
}

}  // namespace diagtext
