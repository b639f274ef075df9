// The tables the rest is built from, checked against the places written by
// hand from them: the reference's lists in docs/language.md and the words the
// VS Code grammar highlights; and every statement keyword compiles as one.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "compile_helper.h"
#include "compiler.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of `text` from the line `heading` to the next heading.
std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0) inside = line == heading;
        else if (inside) lines.push_back(line);
    }
    return lines;
}

// The first cells of a table's rows, between backticks ("| `name` | ...").
std::set<std::string> first_cells(const std::vector<std::string>& lines) {
    std::set<std::string> cells;
    for (const std::string& line : lines) {
        if (line.rfind("| `", 0) != 0) continue;
        const size_t end = line.find('`', 3);
        if (end != std::string::npos) cells.insert(line.substr(3, end - 3));
    }
    return cells;
}

TEST(Tables, TheReferenceNamesEveryWarning) {
    const std::set<std::string> documented =
        first_cells(section(read_text(SOURCE_DIR "/docs/language.md"), "## Warnings"));
    std::set<std::string> names;
    for (const bc::WarningRow& row : bc::warning_rows) names.insert(row.name);
    EXPECT_EQ(documented, names);
}

std::set<std::string> keywords(bool (*which)(bc::KeywordKind)) {
    std::set<std::string> words;
    for (const bc::KeywordEntry& k : bc::keyword_table)
        if (which(k.kind)) words.insert(k.name);
    return words;
}
bool any_kind(bc::KeywordKind) { return true; }
bool type_kind(bc::KeywordKind kind) { return kind == bc::KeywordKind::Type; }

// The words of every "(?i:a|b|c)" alternation in `text`.
std::set<std::string> alternation_words(const std::string& text) {
    std::set<std::string> words;
    for (size_t at = text.find("(?i:"); at != std::string::npos; at = text.find("(?i:", at + 1)) {
        std::stringstream list(text.substr(at + 4, text.find(')', at) - at - 4));
        for (std::string w; std::getline(list, w, '|');) words.insert(w[0] == '(' ? w.substr(1) : w);
    }
    return words;
}

TEST(Tables, TheReferenceListsEveryKeyword) {
    const std::vector<std::string> lines = section(read_text(SOURCE_DIR "/docs/language.md"), "## Names and keywords");
    std::set<std::string> listed;
    for (const std::string& line : lines) {
        if (line.rfind("    ", 0) != 0) continue;
        std::istringstream words(line);
        for (std::string w; words >> w;) listed.insert(w);
    }
    EXPECT_EQ(listed, keywords(any_kind));
}

// The grammar's keyword patterns name the keywords and nothing else; its
// types are the table's types, and no keyword is taken for a label.
TEST(Tables, TheGrammarHighlightsTheKeywords) {
    const std::string grammar = read_text(SOURCE_DIR "/editors/vscode/syntaxes/kvb.tmLanguage.json");
    const size_t from = grammar.find("\"keywords\"");
    const size_t to = grammar.find("\"number\"", from);
    ASSERT_NE(from, std::string::npos);
    ASSERT_NE(to, std::string::npos);
    const std::string patterns = grammar.substr(from, to - from);
    EXPECT_EQ(alternation_words(patterns), keywords(any_kind));
    const size_t types = patterns.find("storage.type.kvb");
    ASSERT_NE(types, std::string::npos);
    const size_t match = patterns.find("\"match\"", types);
    EXPECT_EQ(alternation_words(patterns.substr(match, patterns.find('\n', match) - match)), keywords(type_kind));
    // A keyword followed by ':' is no label.
    const size_t label = grammar.find("\"label-definition\"");
    ASSERT_NE(label, std::string::npos);
    EXPECT_EQ(alternation_words(grammar.substr(label, grammar.find('\n', grammar.find("\"match\"", label)) - label)),
              keywords(any_kind));
}

// Each statement keyword reaches a routine of its own: written alone it is
// compiled (most then miss their values), never passed over as no statement.
TEST(Tables, EveryStatementKeywordIsCompiled) {
    for (const bc::KeywordEntry& k : bc::keyword_table) {
        if (k.kind != bc::KeywordKind::Statement) continue;
        bctest::Compiled r = bctest::compile_source(std::string("main:\n") + k.name + "\n");
        for (const bc::Diagnostic& d : r.result.diagnostics)
            EXPECT_EQ(d.message.find("is not a statement"), std::string::npos) << k.name << ": " << d.message;
    }
}

// A statement that compiles a list of values has its written form in its
// row: a wrong number of values names the form, never "expects no value".
TEST(Tables, EveryStatementWithValuesHasItsForm) {
    for (const bc::KeywordEntry& k : bc::keyword_table) {
        if (k.kind != bc::KeywordKind::Statement) continue;
        for (const char* values : {"", " 1, 2, 3, 4"}) {
            bctest::Compiled r = bctest::compile_source(std::string("main:\n") + k.name + values + "\n");
            for (const bc::Diagnostic& d : r.result.diagnostics)
                EXPECT_EQ(d.message.find("expects no value"), std::string::npos) << k.name << values << ": " << d.message;
        }
    }
}

}  // namespace
