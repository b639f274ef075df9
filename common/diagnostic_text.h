// The text of located diagnostics, as editors and the gcc problem matcher
// parse it: "FILE:LINE:COL: SEVERITY: DETAIL", then the source line and a
// caret under the column. Lines and columns count from 1; a column counts
// bytes, a tab is one column. Shared by both compilers.
#pragma once

#include <charconv>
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

// "FILE:LINE:COL: ", appended to `out`.
inline void append_location(std::string& out, std::string_view file, int line, int col) {
    char numbers[32];
    char* p = std::to_chars(numbers, numbers + 12, line).ptr;
    *p++ = ':';
    p = std::to_chars(p, p + 12, col).ptr;
    *p++ = ':';
    *p++ = ' ';
    out += file;
    out += ':';
    out.append(numbers, static_cast<size_t>(p - numbers));
}
inline std::string location(const std::string& file, int line, int col) {
    std::string out;
    append_location(out, file, line, col);
    return out;
}

// The located line after its location: the severity and the detail.
inline void append_headline(std::string& out, Severity s, std::string_view detail) {
    out += severity_word(s);
    out += ": ";
    out += detail;
    out += '\n';
}
// The whole located line: `where` (a location, or "" when the place is
// unknown), the severity and the detail.
inline std::string headline(const std::string& where, Severity s, const std::string& detail) {
    std::string out = where;
    append_headline(out, s, detail);
    return out;
}

// The source line, then blanks (tabs kept as tabs, so that the caret lines up
// under a tab-indented line) and a caret under column `col`.
inline void append_caret_lines(std::string& out, std::string_view line, int col) {
    out += ' ';
    out += line;
    out += "\n ";
    // The blanks as one run, then the line's tabs copied into it.
    const size_t blanks = col > 1 ? static_cast<size_t>(col - 1) : 0;
    const size_t start = out.size();
    out.append(blanks, ' ');
    for (size_t i = 0; i < blanks && i < line.size(); ++i)
        if (line[i] == '\t') out[start + i] = '\t';
    out += "^\n";
}
inline std::string caret_lines(const std::string& line, int col) {
    std::string out;
    append_caret_lines(out, line, col);
    return out;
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
