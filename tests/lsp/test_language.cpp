// The editor's word lists agree with the compiler's tables: every keyword has
// a summary for hover and completion, and the VS Code grammar highlights every
// keyword and named constant; its problem matcher reads the compiler's
// located lines.
#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <regex>
#include <set>
#include <sstream>

#include <nlohmann/json.hpp>

#include "compiler.h"
#include "language_help.h"

namespace {

// Agreement is checked in both directions: the first loop catches a keyword without help, the
// second a help entry whose name is no keyword.
TEST(Language, EveryKeywordHasASummaryAndNothingElseDoes) {
    std::set<std::string> keywords;
    for (const bc::KeywordEntry& k : bc::keyword_table) {
        keywords.insert(k.name);
        const lsp::KeywordHelp* help = lsp::keyword_help(k.name);
        // ASSERT rather than EXPECT, because the next line reads through this pointer.
        ASSERT_NE(help, nullptr) << k.name;
        EXPECT_GT(std::string(help->summary).size(), 5u) << k.name;
    }
    for (const lsp::KeywordHelp& h : lsp::all_keyword_help()) EXPECT_TRUE(keywords.count(h.name)) << h.name;
    // Both calls must return the same pointer, so the lookup finds one entry whatever the case of
    // the letters.
    EXPECT_EQ(lsp::keyword_help("WaitMS"), lsp::keyword_help("waitms"));
    EXPECT_EQ(lsp::keyword_help("speed"), nullptr);
}

// The words of the grammar's alternations "(?i:a|b|c)".
std::set<std::string> grammar_words(const nlohmann::json& node) {
    // The recursion unites the words of all children. Iterating an object yields its values, so
    // keys are not searched.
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
            // For "(?i:a|b|c)" at is 0 and end is 9, so five characters from position 4 are taken:
            // "a|b|c".
            std::stringstream list(s.substr(at + 4, end - at - 4));
            // The list stops at the first ')', and a word that opens an inner group loses its '(':
            // "(a" is stored as "a".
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

TEST(Language, TheBuildTasksProblemMatcherReadsTheCompilersLines) {
    std::ifstream in(PACKAGE_PATH);
    const nlohmann::json package = nlohmann::json::parse(in);
    const nlohmann::json& pattern = package["contributes"]["problemMatchers"][0]["pattern"];
    const std::regex matcher(pattern["regexp"].get<std::string>());
    const std::map<std::string, std::string> files = {
        {"prog.kvb", "var n int\r\n#include lib/m\r\nmain:\r\nn = 1\r\n"},
        {"lib/m.kvb", "function f()\r\nwaitms 1E3\r\nwhile 1\r\nreturn\r\n"},
    };
    // The compiler is given "prog" but asks for names with their extension, as the map's keys have
    // it. A name not in the map yields an empty FileText.
    const bc::CompileResult r = bc::compile({"prog"}, [&](const std::string& name) -> bc::FileText {
        auto it = files.find(name);
        return it == files.end() ? bc::FileText() : bc::FileText(it->second);
    });
    std::stringstream printed(bc::format_diagnostics(r.diagnostics, r.source_map, r.console));
    std::vector<std::string> read;
    for (std::string line; std::getline(printed, line);) {
        std::smatch m;
        // The whole line must match; other printed lines are passed over.
        if (!std::regex_match(line, m, matcher)) continue;
        // The pattern's file, line, column and severity entries are capture group numbers, so the
        // test follows the groups package.json declares.
        read.push_back(m[pattern["file"].get<int>()].str() + ":" + m[pattern["line"].get<int>()].str() + ":" +
                       m[pattern["column"].get<int>()].str() + " " + m[pattern["severity"].get<int>()].str());
    }
    // Columns count from 1: in "waitms 1E3" the number starts at 8. The error at RETURN is
    // followed by a note at the open WHILE, and the messages in the include by a note at
    // prog.kvb's #include line.
    EXPECT_EQ(read, (std::vector<std::string>{"lib/m.kvb:2:8 warning", "prog.kvb:2:1 note", "lib/m.kvb:4:1 error",
                                              "lib/m.kvb:3:1 note", "prog.kvb:2:1 note"}))
        << bc::format_diagnostics(r.diagnostics, r.source_map, r.console);
}

}  // namespace
