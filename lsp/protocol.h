// The protocol's side of the answers: an Analysis's plain results turned
// into the JSON of the Language Server Protocol (its enums, and positions in
// the UTF-16, UTF-8 or UTF-32 units the client agreed on), and the client's
// positions turned into the analysis's lines and columns.
#pragma once

#include <nlohmann/json.hpp>

#include "analysis.h"
#include "text.h"

namespace lsp {

using nlohmann::json;

// A protocol position: 0-based line, character in the agreed encoding.
struct Position {
    int line = 0;
    int character = 0;
};

const char* encoding_name(Encoding e);  // "utf-16"

class Protocol {
public:
    Protocol(const Analysis& analysis, Encoding encoding) : analysis_(&analysis), encoding_(encoding) {}

    json diagnostics(int file) const;                        // Diagnostic[]
    json document_symbols(int file, bool hierarchical) const;  // DocumentSymbol[] or SymbolInformation[]
    json definition(int file, Position pos) const;             // Location or null
    json references(int file, Position pos, bool include_declaration) const;  // Location[]
    json hover(int file, Position pos) const;                  // Hover or null
    json completion(int file, Position pos) const;             // CompletionItem[]
    json signature_help(int file, Position pos) const;         // SignatureHelp or null
    // The quick fixes of the diagnostics that touch the lines from `from`
    // to `to` (CodeAction[], each tied to its diagnostic).
    json code_actions(int file, Position from, Position to) const;

    // A client's position in a file of the program as the analysis counts:
    // a line past the end of the file is its end, a character past the end
    // of its line the line's end.
    Cursor cursor(int file, Position pos) const;
    json range(const Range& r) const;
    json location(const Location& l) const;

private:
    const Text* text_of(int file) const;
    json diagnostic(const Problem& p) const;

    const Analysis* analysis_;
    Encoding encoding_;
};

}  // namespace lsp
