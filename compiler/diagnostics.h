// Located diagnostics: errors, warnings and notes with the file, line and
// column the user wrote, printed after the compiler's own console lines in the
// form editors parse (FILE:LINE:COL: error: DETAIL, the source line, a caret).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "diagnostic_text.h"
#include "source_map.h"

namespace bc {

using Severity = diagtext::Severity;  // Error, Warning, Note

// One change of a source file's text: the `length` bytes from `at` (all on
// its line) give way to `text`; an insertion has length 0. A new line is
// inserted at column 1 with its own line end, the file's (CR LF or LF).
struct TextEdit {
    SourcePos at;
    int length = 0;
    std::string text;
};

// The fix a message names, as the edits that make it, with a title for an
// editor's menu ("Remove 'then'", "Insert 'next' before line 7").
struct Fix {
    std::string title;
    std::vector<TextEdit> edits;  // in one file, none overlapping
};

struct Diagnostic {
    Severity severity = Severity::Error;
    SourcePos pos;         // the token at fault (unknown: printed without location)
    int length = 1;        // bytes of that token, for editors' ranges
    std::string message;   // what is wrong, in words, naming the word
    std::vector<Diagnostic> notes;  // e.g. where a block opened, where a name was first defined
    // A warning's name (its row of warning_table.h, the NAME of -Wno-NAME); empty for the rest.
    std::string_view warning = {};
    // The fixes the message names, each one alternative (one per candidate
    // of a "did you mean"); none when the message names no concrete fix.
    std::vector<Fix> fixes;
};

// The text of a file (as read, any line ends) with a fix's edits made;
// edits outside the text are left out.
std::string apply_fix(const std::string& text, const Fix& fix);

// One diagnostic as text: the located line (a warning's ending in
// " [-WNAME]"), the source line with a caret
// under the column, its notes, then "note: included from here" for each
// enclosing #include.
std::string format_diagnostic(const Diagnostic& d, const SourceMap& map);

// All diagnostics of a run, in order, as printed after the console text;
// starts on a new line when `console` does not end with one.
std::string format_diagnostics(const std::vector<Diagnostic>& list, const SourceMap& map,
                               const std::string& console);

}  // namespace bc
