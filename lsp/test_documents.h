// Test files (.kvt) in the server: the test file reader's located messages
// and the faults of its names against its programs (compiled as btest
// compiles them, in their own folders) as the protocol's diagnostics, and
// its tests as the outline.
#pragma once

#include <functional>
#include <string>

#include <nlohmann/json.hpp>

#include "compile.h"
#include "text.h"

namespace lsp {

// A document whose URI names a test file (".kvt", in any case).
bool is_test_file(const std::string& uri);

// Reads a file by absolute path (an open document's text first).
using PathReader = std::function<bc::FileText(const std::string& path)>;

// Diagnostic[] of a test file's text; `path` is its absolute path (the
// default program is named after it, the programs are found beside it).
// Each message covers the word it points at. A program that cannot be read
// or compiled leaves its tests' names to btest's run.
nlohmann::json test_file_diagnostics(const Text& text, const std::string& path, Encoding encoding,
                                     const PathReader& read);

// The outline: each test, from its `test` line to the line before the next
// (DocumentSymbol[] when `hierarchical`, else SymbolInformation[] of `uri`).
nlohmann::json test_file_symbols(const Text& text, const std::string& uri, bool hierarchical, Encoding encoding);

}  // namespace lsp
