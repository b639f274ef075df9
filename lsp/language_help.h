// One-line summaries of the language's keywords, built-in functions and types,
// as the language reference (docs/language.md) gives them; shown on hover and
// with completion items.
#pragma once

#include <string>
#include <vector>

namespace lsp {

enum class WordKind { Statement, Function, Type, Part };

struct KeywordHelp {
    const char* name;     // lower case, as in the compiler's keyword table
    WordKind kind;
    const char* form;     // how it is written
    const char* summary;  // what it does
};

// The summary of a keyword (any case); nullptr for other words.
const KeywordHelp* keyword_help(const std::string& word);
const std::vector<KeywordHelp>& all_keyword_help();

}  // namespace lsp
