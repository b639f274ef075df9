// The answers to the editor's questions, from hand-made compile results: a
// program with globals, an array, a function with parameters and a local, a
// task with a local that hides a global, labels and an include.
#include <gtest/gtest.h>

#include "analysis.h"

namespace {

using bc::SymbolKind;
using lsp::json;

const char* const kMain =
    "var speed int\r\n"                    // 1
    "var n int\r\n"                        // 2
    "dim grid(3, 4) int\r\n"               // 3
    "function area(w long, h long) long\r\n"  // 4
    "var a long\r\n"                       // 5
    "a = w * h\r\n"                        // 6
    "return a\r\n"                         // 7
    "task blink\r\n"                       // 8
    "var n byte\r\n"                       // 9
    "n = n + speed\r\n"                    // 10
    "end\r\n"                              // 11
    "main:\r\n"                            // 12
    "speed = area(2, 3)\r\n"               // 13
    "n = 1 : out #d1, 1\r\n"               // 14
    "goto main\r\n"                        // 15
    "#include lib/extra\r\n";              // 16
const char* const kExtra = "function helper()\r\nreturn\r\n";

bc::SymbolInfo sym(SymbolKind kind, const char* name, int file, int line, int col, int8_t type, int address,
                   int size = 0, int owner = -1) {
    bc::SymbolInfo s;
    s.kind = kind;
    s.name = name;
    s.pos = bc::SourcePos{file, line, col};
    s.length = static_cast<int>(std::string(name).size());
    s.type = type;
    s.address = address;
    s.size = size;
    s.owner = owner;
    return s;
}

bc::CompileResult fake_result() {
    bc::CompileResult r;
    r.status = 1;
    r.source_map.add_file("p.kvb", kMain, {});
    r.source_map.add_file("lib/extra.kvb", kExtra, bc::SourcePos{0, 16, 1});
    auto& s = r.symbols.symbols;
    s.push_back(sym(SymbolKind::Global, "speed", 0, 1, 5, bc::VT_INT, 0, 2));       // 0
    s.push_back(sym(SymbolKind::Global, "n", 0, 2, 5, bc::VT_INT, 2, 2));           // 1
    s.push_back(sym(SymbolKind::Array, "grid", 0, 3, 5, bc::VT_INT, 4, 28));        // 2
    s.back().dim1 = 3;
    s.back().dim2 = 4;
    s.push_back(sym(SymbolKind::Function, "area", 0, 4, 10, bc::VT_LONG, 120));     // 3
    s.back().params = {bc::VT_LONG, bc::VT_LONG};
    s.push_back(sym(SymbolKind::Parameter, "w", 0, 4, 15, bc::VT_LONG, 49152, 4, 3));  // 4
    s.push_back(sym(SymbolKind::Parameter, "h", 0, 4, 23, bc::VT_LONG, 49156, 4, 3));  // 5
    s.push_back(sym(SymbolKind::Local, "a", 0, 5, 5, bc::VT_LONG, 49160, 4, 3));       // 6
    s.push_back(sym(SymbolKind::Task, "blink", 0, 8, 6, 0, 140));                      // 7
    s.push_back(sym(SymbolKind::Local, "n", 0, 9, 5, bc::VT_BYTE, 32768, 1, 7));       // 8
    s.push_back(sym(SymbolKind::Label, "main", 0, 12, 1, 0, 160));                     // 9
    s.push_back(sym(SymbolKind::Function, "helper", 1, 1, 10, 0, 200));                // 10
    // Uses up to line 13; line 14 on is past the (pretended) error, and the
    // second n of line 10 is left out to exercise the search by name.
    const int uses[][4] = {{6, 6, 1, 1}, {4, 6, 5, 1}, {5, 6, 9, 1}, {6, 7, 8, 1},
                           {8, 10, 1, 1}, {0, 10, 9, 5}, {0, 13, 1, 5}, {3, 13, 9, 4}};
    for (const auto& u : uses) r.symbols.uses.push_back({u[0], bc::SourcePos{0, u[1], u[2]}, u[3]});
    bc::Diagnostic warning;
    warning.severity = bc::Severity::Warning;
    warning.pos = bc::SourcePos{0, 13, 9};
    warning.length = 4;
    warning.message = "area: result unused";
    bc::Diagnostic error;
    error.pos = bc::SourcePos{1, 2, 1};
    error.length = 6;
    error.message = "RETURN without FUNCTION";
    r.diagnostics = {warning, error};
    return r;
}

lsp::Analysis make(lsp::Encoding enc = lsp::Encoding::Utf16) {
    return lsp::Analysis(fake_result(),
                         {{"file:///w/p.kvb", lsp::Text::from_latin1(kMain)},
                          {"file:///w/lib/extra.kvb", lsp::Text::from_latin1(kExtra)}},
                         "/w", enc);
}

json range(int l1, int c1, int l2, int c2) {
    return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

std::vector<std::string> names(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list) out.push_back(item["name"]);
    return out;
}

TEST(Analysis, OutlineNestsLocalsInTheirFunctionOrTask) {
    const lsp::Analysis a = make();
    const json tree = a.document_symbols(0, true);
    EXPECT_EQ(names(tree), (std::vector<std::string>{"speed", "n", "grid", "area", "blink", "main"}));
    const json& area = tree[3];
    EXPECT_EQ(names(area["children"]), (std::vector<std::string>{"w", "h", "a"}));
    EXPECT_EQ(area["kind"], 12);
    EXPECT_EQ(area["detail"], "(long, long) long");
    EXPECT_EQ(area["selectionRange"], range(3, 9, 3, 13));
    EXPECT_EQ(area["range"], range(3, 0, 6, 8));  // to the line before the task
    EXPECT_EQ(tree[4]["range"], range(7, 0, 10, 3));  // to the line before main:
    EXPECT_EQ(tree[2]["detail"], "int(3, 4)");
    EXPECT_EQ(names(a.document_symbols(1, true)), (std::vector<std::string>{"helper"}));

    const json flat = a.document_symbols(0, false);
    ASSERT_EQ(flat.size(), 10u);
    EXPECT_EQ(flat[4]["name"], "w");
    EXPECT_EQ(flat[4]["containerName"], "area");
    EXPECT_EQ(flat[4]["location"]["range"], range(3, 14, 3, 15));
}

TEST(Analysis, DefinitionOfEachKindOfName) {
    const lsp::Analysis a = make();
    struct Case {
        const char* what;
        int line, character;  // cursor
        int def_line, def_character;
    } cases[] = {
        {"global in main", 12, 2, 0, 4},
        {"cursor just after the word", 12, 5, 0, 4},
        {"function call", 12, 10, 3, 9},
        {"parameter in its function", 5, 4, 3, 14},
        {"local in its function", 6, 7, 4, 4},
        {"task local hides the global", 9, 0, 8, 4},
        {"by name past the index: local first", 9, 4, 8, 4},
        {"by name past the index: global in main", 13, 0, 1, 4},
        {"label after goto", 14, 6, 11, 0},
        {"a definition itself", 2, 5, 2, 4},
    };
    for (const Case& c : cases) {
        const json loc = a.definition(0, {c.line, c.character});
        ASSERT_TRUE(loc.is_object()) << c.what;
        EXPECT_EQ(loc["uri"], "file:///w/p.kvb") << c.what;
        EXPECT_EQ(loc["range"]["start"], (json{{"line", c.def_line}, {"character", c.def_character}})) << c.what;
    }
    EXPECT_TRUE(a.definition(0, {13, 5}).is_null());   // the '=' sign
    EXPECT_TRUE(a.definition(0, {13, 13}).is_null());  // a named constant
    EXPECT_TRUE(a.definition(0, {40, 0}).is_null());   // past the end
    EXPECT_TRUE(a.definition(5, {0, 0}).is_null());    // not a file of the program
}

TEST(Analysis, IncludeNamesLeadToTheirFile) {
    const lsp::Analysis a = make();
    for (int character : {0, 9, 14, 18}) {
        const json loc = a.definition(0, {15, character});
        EXPECT_EQ(loc["uri"], "file:///w/lib/extra.kvb") << character;
        EXPECT_EQ(loc["range"], range(0, 0, 0, 0));
    }
    const json refs = a.references(0, {15, 12}, true);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0]["range"], range(15, 0, 15, 18));
}

TEST(Analysis, ReferencesWithAndWithoutTheDeclaration) {
    const lsp::Analysis a = make();
    auto lines = [](const json& refs) {
        std::vector<int> out;
        for (const json& r : refs) out.push_back(r["range"]["start"]["line"]);
        return out;
    };
    EXPECT_EQ(lines(a.references(0, {12, 0}, true)), (std::vector<int>{0, 9, 12}));
    EXPECT_EQ(lines(a.references(0, {0, 5}, false)), (std::vector<int>{9, 12}));
    EXPECT_EQ(lines(a.references(0, {5, 0}, true)), (std::vector<int>{4, 5, 6}));  // local a
    EXPECT_TRUE(a.references(0, {13, 5}, true).empty());
}

TEST(Analysis, HoverShowsDeclarationsKeywordsAndConstants) {
    const lsp::Analysis a = make();
    struct Case {
        int line, character;
        std::vector<std::string> parts;
    } cases[] = {
        {12, 1, {"var speed int", "global variable, data address 0, 2 bytes"}},
        {2, 6, {"dim grid(3, 4) int", "array, data address 4, 28 bytes"}},
        {12, 9, {"function area(long, long) long", "code address 120"}},
        {5, 4, {"w long", "parameter of function area, data address 49152, 4 bytes"}},
        {9, 0, {"var n byte", "local variable of task blink, data address 32768, 1 byte"}},
        {14, 7, {"main:", "label, code address 160"}},
        {14, 1, {"GOTO label", "jumps to a label"}},
        {12, 8, {"function area"}},
        {13, 12, {"#d1 = 6", "named constant"}},
        {6, 0, {"RETURN [exp]"}},
        {15, 12, {"include file `/w/lib/extra.kvb`"}},
    };
    for (const Case& c : cases) {
        const json h = a.hover(0, {c.line, c.character});
        ASSERT_TRUE(h.is_object()) << c.line << ":" << c.character;
        const std::string text = h["contents"]["value"];
        for (const std::string& part : c.parts)
            EXPECT_NE(text.find(part), std::string::npos) << c.line << ":" << c.character << " " << text;
    }
    EXPECT_EQ(a.hover(0, {12, 1})["range"], range(12, 0, 12, 5));
    EXPECT_TRUE(a.hover(0, {13, 2}).is_null());  // '='
}

TEST(Analysis, CompletionOffersTheNamesInScope) {
    const lsp::Analysis a = make();
    auto find = [](const json& items, const std::string& label) -> json {
        for (const json& i : items)
            if (i["label"] == label) return i;
        return nullptr;
    };
    const json in_task = a.completion(0, {9, 0});
    EXPECT_EQ(find(in_task, "n")["detail"], "var n byte");
    EXPECT_EQ(find(in_task, "n")["sortText"], "0n");
    EXPECT_TRUE(find(in_task, "a").is_null());
    EXPECT_FALSE(find(in_task, "speed").is_null());
    EXPECT_EQ(find(in_task, "waitms")["kind"], 14);
    EXPECT_EQ(find(in_task, "#m1r")["detail"], "= 7");

    const json in_function = a.completion(0, {5, 0});
    EXPECT_FALSE(find(in_function, "w").is_null());
    EXPECT_FALSE(find(in_function, "a").is_null());
    EXPECT_EQ(find(in_function, "n")["detail"], "var n int");

    const json in_main = a.completion(0, {13, 0});
    EXPECT_TRUE(find(in_main, "w").is_null());
    EXPECT_EQ(find(in_main, "main")["kind"], 18);
    EXPECT_EQ(find(in_main, "area")["detail"], "function area(long, long) long");
    EXPECT_FALSE(find(in_main, "helper").is_null());

    const json after_hash = a.completion(0, {13, 13});  // "out #d|1"
    EXPECT_FALSE(after_hash.empty());
    for (const json& item : after_hash) EXPECT_EQ(item["kind"], 21);
    EXPECT_EQ(find(after_hash, "#d1")["insertText"], "d1");
}

TEST(Analysis, DiagnosticsInTheirFileAndOnTheIncludeLine) {
    const lsp::Analysis a = make();
    const json main = a.diagnostics(0);
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(main[0]["severity"], 2);
    EXPECT_EQ(main[0]["range"], range(12, 8, 12, 12));
    EXPECT_EQ(main[0]["message"], "area: result unused");
    EXPECT_EQ(main[1]["severity"], 1);
    EXPECT_EQ(main[1]["range"], range(15, 0, 15, 18));
    EXPECT_EQ(main[1]["message"], "in lib/extra.kvb: RETURN without FUNCTION");
    EXPECT_EQ(main[1]["relatedInformation"][0]["location"]["uri"], "file:///w/lib/extra.kvb");

    const json extra = a.diagnostics(1);
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0]["range"], range(1, 0, 1, 6));
    EXPECT_EQ(extra[0]["source"], "bcompile");
}

TEST(Analysis, AFileIncludedTwiceIsOneDocument) {
    bc::CompileResult r = fake_result();
    r.source_map.add_file("lib/extra.kvb", kExtra, bc::SourcePos{0, 16, 1});
    r.symbols.symbols.push_back(sym(SymbolKind::Function, "again", 2, 1, 10, 0, 300));
    r.diagnostics[1].pos.file = 2;
    const lsp::Analysis a(r,
                          {{"file:///w/p.kvb", lsp::Text::from_latin1(kMain)},
                           {"file:///w/lib/extra.kvb", lsp::Text::from_latin1(kExtra)},
                           {"file:///w/lib/extra.kvb", lsp::Text::from_latin1(kExtra)}},
                          "/w", lsp::Encoding::Utf16);
    EXPECT_EQ(names(a.document_symbols(1, true)), (std::vector<std::string>{"helper", "again"}));
    EXPECT_EQ(a.diagnostics(1).size(), 1u);
    EXPECT_EQ(a.definition(1, {0, 10})["range"]["start"]["character"], 9);
}

TEST(Analysis, RangesCountCharactersOfTheAgreedEncoding) {
    // "\xE9" (e acute) is one source byte: one UTF-16 unit, two UTF-8 bytes.
    bc::CompileResult r;
    r.source_map.add_file("p.kvb", "print \"\xE9\" : x = 1\r\n", {});
    r.symbols.symbols.push_back(sym(SymbolKind::Global, "x", 0, 1, 13, bc::VT_INT, 0, 2));
    r.status = 0;
    const std::vector<lsp::SourceFile> files = {{"file:///p.kvb", lsp::Text::from_latin1("print \"\xE9\" : x = 1\r\n")}};
    struct Case {
        lsp::Encoding enc;
        int start;
    } cases[] = {{lsp::Encoding::Utf16, 12}, {lsp::Encoding::Utf32, 12}, {lsp::Encoding::Utf8, 13}};
    for (const Case& c : cases) {
        const lsp::Analysis a(r, files, "/", c.enc);
        const json symbols = a.document_symbols(0, true);
        EXPECT_EQ(symbols[0]["selectionRange"], range(0, c.start, 0, c.start + 1));
        EXPECT_EQ(a.definition(0, {0, c.start})["range"]["start"]["character"], c.start);
    }
}

TEST(Analysis, ConsoleErrorLineStandsInForLocatedDiagnostics) {
    bc::CompileResult r;
    r.status = 1;
    r.console = "loading p.kvb\n\nWarning! Name-Size exceeded in line 1 (abcdefghijabcdefghijabcdefghijx)\n"
                "undefined variable error at line 2 \n";
    const lsp::Analysis a(r, {{"file:///p.kvb", lsp::Text::from_latin1("var x int\r\ny = 1\r\n")}}, "/",
                          lsp::Encoding::Utf16);
    const json d = a.diagnostics(0);
    ASSERT_EQ(d.size(), 2u);
    EXPECT_EQ(d[0]["severity"], 2);
    EXPECT_EQ(d[0]["range"]["start"]["line"], 0);
    EXPECT_EQ(d[1]["message"], "undefined variable");
    EXPECT_EQ(d[1]["range"], range(1, 0, 1, 5));

    // With an include, the compiler counts the lines of the included file too.
    r.console = "undefined variable error at line 5 \n";
    const lsp::Analysis included(r,
                                 {{"file:///w/p.kvb", lsp::Text::from_latin1("var x int\r\n#include lib/two\r\nmain:\r\ny = 1\r\n")},
                                  {"file:///w/lib/two.kvb", lsp::Text::from_latin1("// one\r\n// two\r\n")}},
                                 "/w", lsp::Encoding::Utf16);
    EXPECT_EQ(included.diagnostics(0)[0]["range"], range(3, 0, 3, 5));

    r.console = "loading p.kvb\nFile open Error";
    const lsp::Analysis missing(r, {{"file:///p.kvb", lsp::Text()}}, "/", lsp::Encoding::Utf16);
    EXPECT_EQ(missing.diagnostics(0)[0]["message"], "File open Error");
}

}  // namespace
