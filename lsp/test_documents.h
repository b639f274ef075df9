// Test files (.kvt) in the server: the test file reader's located messages
// as the protocol's diagnostics, and its tests as the outline. A test file
// is not compiled: it is read.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "text.h"

namespace lsp {

// A document whose URI names a test file (".kvt", in any case).
bool is_test_file(const std::string& uri);

// Diagnostic[] of a test file's text; `file_name` is its name (the default
// program is named after it). Each message covers the word it points at.
nlohmann::json test_file_diagnostics(const Text& text, const std::string& file_name, Encoding encoding);

// The outline: each test, from its `test` line to the line before the next
// (DocumentSymbol[] when `hierarchical`, else SymbolInformation[] of `uri`).
nlohmann::json test_file_symbols(const Text& text, const std::string& uri, bool hierarchical, Encoding encoding);

}  // namespace lsp
