/*
 * Copies the compiler's keyword table into help entries on first use and finds words in them
 * whatever their case. An entry holds plain pointers to its strings, not copies of them.
 */
#include "language_help.h"

#include <cctype>

#include "keywords.h"

namespace lsp {

namespace {

// Closers and parts leave the switch and share the final return, which also covers a value outside
// the enumerators.
WordKind word_kind(bc::KeywordKind kind) {
    switch (kind) {
        case bc::KeywordKind::Statement:
        case bc::KeywordKind::Declaration: return WordKind::Statement;
        case bc::KeywordKind::Function: return WordKind::Function;
        case bc::KeywordKind::Type: return WordKind::Type;
        case bc::KeywordKind::Closer:
        case bc::KeywordKind::Part: break;
    }
    return WordKind::Part;
}

// The forms and summaries of the compiler's statement table, one per keyword.
std::vector<KeywordHelp> from_the_statement_table() {
    std::vector<KeywordHelp> help;
    for (const bc::KeywordEntry& k : bc::keyword_table) help.push_back({k.name, word_kind(k.kind), k.form, k.summary});
    return help;
}

}  // namespace

const std::vector<KeywordHelp>& all_keyword_help() {
    static const std::vector<KeywordHelp> help = from_the_statement_table();
    return help;
}

const KeywordHelp* keyword_help(const std::string& word) {
    std::string lower;
    for (char c : word) lower += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // Table names are lower case already, so lowering just the asked word is enough.
    for (const KeywordHelp& h : all_keyword_help())
        if (lower == h.name) return &h;
    return nullptr;
}

}  // namespace lsp
