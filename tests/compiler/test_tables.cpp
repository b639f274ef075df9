// The tables the rest is built from, checked against the places written by
// hand from them: the reference's lists in docs/language.md, the words the
// VS Code grammar highlights, the fuzzers' dictionaries and the simulator's
// table of instructions; and every statement keyword compiles as one.
#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <map>
#include <fstream>
#include <regex>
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

// ---- the fuzzers' dictionaries ----

// The values of a libFuzzer dictionary ('name="value"' or '"value"' lines),
// by name ("" for an unnamed one), escapes undone.
std::multimap<std::string, std::string> dictionary(const std::string& file) {
    std::multimap<std::string, std::string> entries;
    std::istringstream in(read_text(SOURCE_DIR "/fuzz/" + file));
    for (std::string line; std::getline(in, line);) {
        const size_t open = line.find('"');
        if (line.empty() || line[0] == '#' || open == std::string::npos) continue;
        std::string value;
        for (size_t i = open + 1; i + 1 < line.size() || (i < line.size() && line[i] != '"'); ++i) {
            if (line[i] == '\\' && line[i + 1] == 'x') {
                value += static_cast<char>(std::strtol(line.substr(i + 2, 2).c_str(), nullptr, 16));
                i += 3;
            } else if (line[i] == '\\') {
                value += line[++i];
            } else {
                value += line[i];
            }
        }
        entries.emplace(line.substr(0, open == 0 ? 0 : open - 1), value);
    }
    return entries;
}

// The values of the entries whose names begin with `prefix`.
std::set<std::string> values_named(const std::multimap<std::string, std::string>& entries, const std::string& prefix) {
    std::set<std::string> values;
    for (const auto& [name, value] : entries)
        if (name.rfind(prefix, 0) == 0 && !prefix.empty()) values.insert(value);
    return values;
}
std::set<std::string> all_values(const std::multimap<std::string, std::string>& entries) {
    std::set<std::string> values;
    for (const auto& entry : entries) values.insert(entry.second);
    return values;
}

// The first string of every row of a table written in a source file as
// `{"NAME", ...}` between `from` and the next "};".
std::set<std::string> table_names(const std::string& file, const std::string& from, const std::string& row) {
    const std::string text = read_text(SOURCE_DIR "/" + file);
    const size_t start = text.find(from);
    EXPECT_NE(start, std::string::npos) << file << ": " << from;
    if (start == std::string::npos) return {};
    const std::string table = text.substr(start, text.find("};", start) - start);
    std::set<std::string> names;
    const std::regex pattern("\\{\"([^\"]+)\", " + row);
    for (auto it = std::sregex_iterator(table.begin(), table.end(), pattern); it != std::sregex_iterator(); ++it)
        names.insert((*it)[1]);
    EXPECT_FALSE(names.empty()) << file << ": " << from;
    return names;
}
std::set<std::string> json_strings(const std::set<std::string>& names) {
    std::set<std::string> quoted;
    for (const std::string& name : names) quoted.insert("\"" + name + "\"");
    return quoted;
}
// The names of `part` that `all` lacks.
std::set<std::string> missing(const std::set<std::string>& all, const std::set<std::string>& part) {
    std::set<std::string> out;
    std::set_difference(part.begin(), part.end(), all.begin(), all.end(), std::inserter(out, out.end()));
    return out;
}

// Each dictionary gives the fuzzer the words of its program's table: the
// compilers' keywords (and the named constants), the adapter's requests and
// the language server's methods; a keyword entry is one of the table's.
TEST(Tables, TheFuzzDictionariesHoldTheTables) {
    const auto bcompile = dictionary("bcompile.dict");
    std::set<std::string> constants;
    for (const bc::ConstantEntry& c : bc::constant_table) constants.insert(std::string("#") + c.name);
    EXPECT_EQ(values_named(bcompile, "kw_"), keywords(any_kind));
    EXPECT_EQ(values_named(bcompile, "const_"), constants);

    EXPECT_EQ(values_named(dictionary("linkcomp.dict"), "kw_"),
              table_names("legacy/lexer.cpp", "keyword_table = {{", "KW_"));

    const std::set<std::string> requests = table_names("dap/adapter.cpp", "Adapter::handlers() {", "&Adapter::");
    EXPECT_EQ(missing(all_values(dictionary("dap.dict")), json_strings(requests)), std::set<std::string>{});
    const std::set<std::string> methods = table_names("lsp/server.cpp", "Server::methods() {", "(true|false), ");
    EXPECT_EQ(missing(all_values(dictionary("lsp.dict")), json_strings(methods)), std::set<std::string>{});
}

// ---- docs/simulator.md ----

// The opcodes the first cells of the instruction table name: single bytes,
// and ranges ("0xCF–0xD3", "0x21 … 0x7C") standing for every opcode between.
std::set<int> documented_opcodes(const std::vector<std::string>& lines) {
    std::set<int> bytes;
    const std::regex range("0x([0-9A-F]{2})(\\s*(–|…)\\s*0x([0-9A-F]{2}))?");
    for (const std::string& line : lines) {
        if (line.rfind("| 0x", 0) != 0 && line.rfind("| `", 0) != 0 && line.rfind("| hi", 0) != 0) continue;
        const std::string cell = line.substr(2, line.find('|', 2) - 2);
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), range); it != std::sregex_iterator(); ++it) {
            const int first = std::stoi((*it)[1], nullptr, 16);
            const int last = (*it)[4].matched ? std::stoi((*it)[4], nullptr, 16) : first;
            for (int b = first; b <= last; ++b)
                if (bc::opcode_info(static_cast<uint8_t>(b)).mnemonic || b == first || b == last) bytes.insert(b);
        }
    }
    return bytes;
}

// The opcodes of the keywords the first cells of the device table name
// ("MOTOR m, v", "INPUT, `get()`, `input()`"): a statement's or function's
// code is its instruction.
std::set<int> documented_devices(const std::vector<std::string>& lines) {
    std::set<int> bytes;
    const std::regex word("([A-Z]+)\\b|`([a-z]+)\\(\\)`");
    for (const std::string& line : lines) {
        if (line.rfind("| ", 0) != 0 || line.rfind("| device", 0) == 0 || line.rfind("|---", 0) == 0) continue;
        const std::string cell = line.substr(2, line.find('|', 2) - 2);
        for (auto it = std::sregex_iterator(cell.begin(), cell.end(), word); it != std::sregex_iterator(); ++it) {
            std::string name = (*it)[1].matched ? (*it)[1].str() : (*it)[2].str();
            for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
            const uint8_t code = bc::keyword_code(name);
            EXPECT_NE(code, 0) << "the device table names '" << name << "', no keyword";
            if (code) bytes.insert(code);
        }
    }
    return bytes;
}

// What bsim does with each instruction is documented: in the table of
// instructions, or in the table of devices for the statements and functions
// that reach the board; nothing else is named there.
TEST(Tables, TheSimulatorsTablesNameEveryOpcode) {
    const std::string doc = read_text(SOURCE_DIR "/docs/simulator.md");
    std::set<int> documented = documented_opcodes(section(doc, "### Instructions"));
    const std::set<int> devices = documented_devices(section(doc, "### Devices"));
    EXPECT_FALSE(devices.empty());
    documented.insert(devices.begin(), devices.end());
    std::set<int> opcodes;
    for (int b = 0; b < 256; ++b)
        if (bc::opcode_info(static_cast<uint8_t>(b)).mnemonic) opcodes.insert(b);
    EXPECT_EQ(documented, opcodes);
}

}  // namespace
