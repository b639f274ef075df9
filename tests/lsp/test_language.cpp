// The editor's word lists agree with the compiler's tables: every keyword has
// a summary for hover and completion, and the VS Code grammar highlights every
// keyword and named constant.
#include <gtest/gtest.h>

#include <fstream>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "compiler.h"
#include "language_help.h"

namespace {

TEST(Language, EveryKeywordHasASummaryAndNothingElseDoes) {
    std::set<std::string> keywords;
    for (const bc::KeywordEntry& k : bc::keyword_table) {
        keywords.insert(k.name);
        const lsp::KeywordHelp* help = lsp::keyword_help(k.name);
        ASSERT_NE(help, nullptr) << k.name;
        EXPECT_GT(std::string(help->summary).size(), 5u) << k.name;
    }
    for (const lsp::KeywordHelp& h : lsp::all_keyword_help()) EXPECT_TRUE(keywords.count(h.name)) << h.name;
    EXPECT_EQ(lsp::keyword_help("WaitMS"), lsp::keyword_help("waitms"));
    EXPECT_EQ(lsp::keyword_help("speed"), nullptr);
}

// The words of the grammar's alternations "(?i:a|b|c)".
std::set<std::string> grammar_words(const nlohmann::json& node) {
    std::set<std::string> words;
    if (node.is_object() || node.is_array()) {
        for (const auto& child : node) {
            std::set<std::string> more = grammar_words(child);
            words.insert(more.begin(), more.end());
        }
    } else if (node.is_string()) {
        const std::string s = node;
        for (size_t at = s.find("(?i:"); at != std::string::npos; at = s.find("(?i:", at + 1)) {
            const size_t end = s.find(')', at);
            std::stringstream list(s.substr(at + 4, end - at - 4));
            for (std::string w; std::getline(list, w, '|');) words.insert(w[0] == '(' ? w.substr(1) : w);
        }
    }
    return words;
}

TEST(Language, GrammarHighlightsEveryKeywordAndConstant) {
    std::ifstream in(GRAMMAR_PATH);
    const nlohmann::json grammar = nlohmann::json::parse(in);
    const std::set<std::string> words = grammar_words(grammar);
    for (const bc::KeywordEntry& k : bc::keyword_table) EXPECT_TRUE(words.count(k.name)) << k.name;
    for (const bc::ConstantEntry& c : bc::constant_table) EXPECT_TRUE(words.count(c.name)) << c.name;
}

}  // namespace
