// The answers to the editor's questions, from hand-made compile results (a
// program with globals, an array, a function with parameters and a local, a
// task with a local that hides a global, labels and an include, that pretends
// to stop at an error) and from real compiles.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "analysis.h"
#include "protocol.h"
#include "symbols.h"  // the type codes of the hand-made results

namespace {

using bc::SymbolKind;
using lsp::json;
using lsp::Position;

// An analysis with its answers in the protocol's JSON, as the server sends them.
struct Answers {
    Answers(bc::CompileResult r, std::vector<lsp::SourceFile> files, std::string folder, lsp::Encoding enc)
        : analysis(std::move(r), std::move(files), std::move(folder)), protocol(analysis, enc) {}
    // This also suppresses the implicit move, so make and compiled must return a freshly
    // constructed Answers, which C++17 builds directly in the caller's object. Returning a named
    // local would not compile.
    Answers(const Answers&) = delete;

    const bc::CompileResult& result() const { return analysis.result(); }
    const std::vector<lsp::SourceFile>& files() const { return analysis.files(); }
    // In this and the following calls, file is an index into files() and a Position counts lines
    // and characters from 0.
    json diagnostics(int file) const { return protocol.diagnostics(file); }
    json document_symbols(int file, bool hierarchical) const { return protocol.document_symbols(file, hierarchical); }
    json definition(int file, Position pos) const { return protocol.definition(file, pos); }
    json references(int file, Position pos, bool declaration) const { return protocol.references(file, pos, declaration); }
    json hover(int file, Position pos) const { return protocol.hover(file, pos); }
    json completion(int file, Position pos) const { return protocol.completion(file, pos); }
    json signature_help(int file, Position pos) const { return protocol.signature_help(file, pos); }

    // Has to stay declared before protocol, which is constructed from it: members are built in the
    // order of their declaration, whatever the initializer list says.
    lsp::Analysis analysis;
    lsp::Protocol protocol;
};

const char* const kMain =
    "var speed int\r\n"                    // 1
    "var n int\r\n"                        // 2
    "dim grid(3, 4) int\r\n"               // 3
    "function area(w long, h long) long\r\n"  // 4
    "var a long\r\n"                       // 5
    "a = w * h\r\n"                        // 6
    "return a // a is the area\r\n"        // 7
    "task blink\r\n"                       // 8
    "var n byte\r\n"                       // 9
    "n = n + speed\r\n"                    // 10
    "end\r\n"                              // 11
    "main:\r\n"                            // 12
    "speed = area(2, 3)\r\n"               // 13
    "n = 1 : out #d1, 1\r\n"               // 14
    "goto main // back to main\r\n"        // 15
    "#include lib/extra\r\n";              // 16
const char* const kExtra = "function helper()\r\nreturn\r\n";

// The length is taken from the name, so it has to be as long as the spelling in the source. The
// owner is the index of the enclosing function or task in the symbol list, -1 for a symbol outside
// both.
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

// Order matters here: owners and uses refer to symbols by their index in this list, which the
// trailing numbers show. A symbol inserted in the middle would shift the references to those after
// it.
bc::CompileResult fake_result() {
    bc::CompileResult r;
    r.status = 1;
    r.source_map.add_file("p.kvb", kMain, {});
    r.source_map.add_file("lib/extra.kvb", kExtra, bc::SourcePos{0, 16, 1});
    auto& s = r.symbols.symbols;
    s.push_back(sym(SymbolKind::Global, "speed", 0, 1, 5, bc::VT_INT, 0, 2));       // 0
    s.push_back(sym(SymbolKind::Global, "n", 0, 2, 5, bc::VT_INT, 2, 2));           // 1
    // For an array the size is that of one element, not of the whole; the hover test expects the
    // total to be worked out from it and the dimensions.
    s.push_back(sym(SymbolKind::Array, "grid", 0, 3, 5, bc::VT_INT, 4, 2));         // 2
    s.back().dim1 = 3;
    s.back().dim2 = 4;
    s.push_back(sym(SymbolKind::Function, "area", 0, 4, 10, bc::VT_LONG, 120));     // 3
    s.back().params = {bc::VT_LONG, bc::VT_LONG};
    // Parameters and the local of area share owner 3 and lie four bytes apart, 49152, 49156 and
    // 49160, each a long of 4 bytes.
    s.push_back(sym(SymbolKind::Parameter, "w", 0, 4, 15, bc::VT_LONG, 49152, 4, 3));  // 4
    s.push_back(sym(SymbolKind::Parameter, "h", 0, 4, 23, bc::VT_LONG, 49156, 4, 3));  // 5
    s.push_back(sym(SymbolKind::Local, "a", 0, 5, 5, bc::VT_LONG, 49160, 4, 3));       // 6
    s.push_back(sym(SymbolKind::Task, "blink", 0, 8, 6, 0, 140));                      // 7
    // Same name as global symbol 1 but owned by the task, symbol 7. The tests use this pair to
    // check that the inner name hides the outer one.
    s.push_back(sym(SymbolKind::Local, "n", 0, 9, 5, bc::VT_BYTE, 32768, 1, 7));       // 8
    s.push_back(sym(SymbolKind::Label, "main", 0, 12, 1, 0, 160));                     // 9
    s.push_back(sym(SymbolKind::Function, "helper", 1, 1, 10, 0, 200));                // 10
    // Uses up to the (pretended) error at the second n of line 10.
    const int uses[][4] = {{6, 6, 1, 1}, {4, 6, 5, 1}, {5, 6, 9, 1}, {6, 7, 8, 1}, {8, 10, 1, 1}};
    for (const auto& u : uses) r.symbols.uses.push_back({u[0], bc::SourcePos{0, u[1], u[2]}, u[3]});
    bc::Diagnostic warning;
    warning.severity = bc::Severity::Warning;
    warning.pos = bc::SourcePos{0, 13, 9};
    warning.length = 4;
    warning.message = "area: result unused";
    // The severity is left at its default, which the diagnostics test expects to arrive as an
    // error.
    bc::Diagnostic error;
    error.pos = bc::SourcePos{0, 10, 5};
    error.length = 1;
    error.message = "syntax";
    r.diagnostics = {warning, error};
    return r;
}

// The same program stopped instead by an error in the included file.
bc::CompileResult failing_in_extra() {
    bc::CompileResult r = fake_result();
    r.diagnostics[1].pos = bc::SourcePos{1, 2, 1};
    r.diagnostics[1].length = 6;
    r.diagnostics[1].message = "RETURN without FUNCTION";
    return r;
}

Answers make(bc::CompileResult r = fake_result(), lsp::Encoding enc = lsp::Encoding::Utf16) {
    // The files stand in the same order as in the source map, 0 for p.kvb and 1 for the include,
    // because a file number has to mean the same in both.
    return Answers(std::move(r),
                         {{"file:///w/p.kvb", lsp::Text::from_latin1(kMain)},
                          {"file:///w/lib/extra.kvb", lsp::Text::from_latin1(kExtra)}},
                         "/w", enc);
}

std::string lower_copy(std::string s) {
    // The cast keeps bytes above 0x7F from reaching tolower as negative values, for which its
    // behaviour is undefined.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

json range(int l1, int c1, int l2, int c2) {
    return {{"start", {{"line", l1}, {"character", c1}}}, {"end", {{"line", l2}, {"character", c2}}}};
}

// Keeps the order of the list, so a comparison checks the sorting of the symbols too.
std::vector<std::string> names(const json& list) {
    std::vector<std::string> out;
    for (const json& item : list) out.push_back(item["name"]);
    return out;
}

TEST(Analysis, OutlineNestsLocalsInTheirFunctionOrTask) {
    const Answers a = make();
    const json tree = a.document_symbols(0, true);
    // The top level follows the source. Parameters and locals are missing from it, as is helper,
    // which belongs to the other file.
    EXPECT_EQ(names(tree), (std::vector<std::string>{"speed", "n", "grid", "area", "blink", "main"}));
    const json& area = tree[3];
    EXPECT_EQ(names(area["children"]), (std::vector<std::string>{"w", "h", "a"}));
    // 12 is Function among the protocol's symbol kinds.
    EXPECT_EQ(area["kind"], 12);
    EXPECT_EQ(area["detail"], "(long, long) long");
    EXPECT_EQ(area["selectionRange"], range(3, 9, 3, 13));
    EXPECT_EQ(area["range"], range(3, 0, 6, 25));  // to the line before the task
    EXPECT_EQ(tree[4]["range"], range(7, 0, 10, 3));  // to the line before main:
    EXPECT_EQ(tree[2]["detail"], "int(3, 4)");
    EXPECT_EQ(names(a.document_symbols(1, true)), (std::vector<std::string>{"helper"}));

    const json flat = a.document_symbols(0, false);
    // Eleven symbols less helper, which is in file 1. In the flat form the parent is given by
    // containerName, and w comes directly after its function.
    ASSERT_EQ(flat.size(), 10u);
    EXPECT_EQ(flat[4]["name"], "w");
    EXPECT_EQ(flat[4]["containerName"], "area");
    EXPECT_EQ(flat[4]["location"]["range"], range(3, 14, 3, 15));
}

TEST(Analysis, DefinitionOfEachKindOfName) {
    const Answers a = make();
    struct Case {
        const char* what;
        int line, character;  // cursor
        int def_line, def_character;
    } cases[] = {
        {"parameter in its function", 5, 4, 3, 14},
        {"local in its function", 6, 7, 4, 4},
        {"task local hides the global", 9, 0, 8, 4},
        {"a definition itself", 2, 5, 2, 4},
        {"by name past the error: the local first", 9, 4, 8, 4},
        {"by name past the error: a global in main", 13, 0, 1, 4},
        {"by name past the error: cursor just after the word", 12, 5, 0, 4},
        {"by name past the error: a function call", 12, 10, 3, 9},
        {"by name past the error: a label after goto", 14, 6, 11, 0},
    };
    for (const Case& c : cases) {
        const json loc = a.definition(0, {c.line, c.character});
        // The lines below index into the answer, so the test must not go on with a null.
        ASSERT_TRUE(loc.is_object()) << c.what;
        EXPECT_EQ(loc["uri"], "file:///w/p.kvb") << c.what;
        EXPECT_EQ(loc["range"]["start"], (json{{"line", c.def_line}, {"character", c.def_character}})) << c.what;
    }
    const Position nothing[] = {
        {13, 5},   // the '=' sign
        {13, 13},  // a named constant
        {6, 12},   // a name in a comment before the error: the index knows what is code
        {14, 22},  // a name in a comment past the error
        {40, 0},   // past the end
    };
    for (const Position& p : nothing) EXPECT_TRUE(a.definition(0, p).is_null()) << p.line << ":" << p.character;
    // A file number outside the list must give null, not an access past its end.
    EXPECT_TRUE(a.definition(5, {0, 0}).is_null());  // not a file of the program
}

TEST(Analysis, IncludeNamesLeadToTheirFile) {
    const Answers a = make();
    // From the '#' to 18, the position just after the last character: the whole line leads to the
    // file. An included file has no name of its own to select, so the answer is its very
    // beginning.
    for (int character : {0, 9, 14, 18}) {
        const json loc = a.definition(0, {15, character});
        EXPECT_EQ(loc["uri"], "file:///w/lib/extra.kvb") << character;
        EXPECT_EQ(loc["range"], range(0, 0, 0, 0));
    }
    // Asked on an include line, the references are the include lines themselves. There is one,
    // covered over its full 18 characters.
    const json refs = a.references(0, {15, 12}, true);
    ASSERT_EQ(refs.size(), 1u);
    EXPECT_EQ(refs[0]["range"], range(15, 0, 15, 18));
}

TEST(Analysis, ReferencesWithAndWithoutTheDeclaration) {
    const Answers a = make();
    // Reduces the answers to their start lines, counted from 0, in the order they arrive.
    auto lines = [](const json& refs) {
        std::vector<int> out;
        for (const json& r : refs) out.push_back(r["range"]["start"]["line"]);
        return out;
    };
    EXPECT_EQ(lines(a.references(0, {12, 0}, true)), (std::vector<int>{0, 9, 12}));
    // The cursor stands on the declaration itself, which has to be left out all the same.
    EXPECT_EQ(lines(a.references(0, {0, 5}, false)), (std::vector<int>{9, 12}));
    EXPECT_EQ(lines(a.references(0, {5, 0}, true)), (std::vector<int>{4, 5, 6}));  // local a, not in the comment
    EXPECT_EQ(lines(a.references(0, {1, 4}, true)), (std::vector<int>{1, 13}));    // global n, not the task's n
    EXPECT_EQ(lines(a.references(0, {11, 1}, true)), (std::vector<int>{11, 14}));  // label main, not in the comment
    // No name under the cursor gives an empty list, where definition gives null.
    EXPECT_TRUE(a.references(0, {13, 5}, true).empty());
}

// Hovering answers in more places than definition does: keywords and named constants have a text
// but no place in the program.
TEST(Analysis, HoverShowsDeclarationsKeywordsAndConstants) {
    const Answers a = make();
    struct Case {
        int line, character;
        // Each part has to occur somewhere in the hover text. For grid the elements take 3 x 4 x 2
        // = 24 bytes, while the text gives 28, so the size shown is more than that of the elements
        // alone.
        std::vector<std::string> parts;
    } cases[] = {
        {12, 1, {"var speed int", "global variable, data address 0, 2 bytes"}},
        {2, 6, {"dim grid(3, 4) int", "array of 3 x 4 int elements of 2 bytes, data address 4, 28 bytes"}},
        {12, 9, {"function area(w long, h long) long", "code address 120"}},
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
    // The range covers the whole word, though the cursor was on its second letter.
    EXPECT_EQ(a.hover(0, {12, 1})["range"], range(12, 0, 12, 5));
    EXPECT_TRUE(a.hover(0, {13, 2}).is_null());  // '='
    EXPECT_TRUE(a.hover(0, {6, 22}).is_null());  // "area" in a comment
}

TEST(Analysis, CompletionOffersTheNamesInScope) {
    const Answers a = make();
    // Returns the first item with that label, or null when there is none. For n in the task this
    // means that the local has to come before, or replace, the global one.
    auto find = [](const json& items, const std::string& label) -> json {
        for (const json& i : items)
            if (i["label"] == label) return i;
        return nullptr;
    };
    // The cursor is at the start of a line, so nothing is typed yet and the list is unfiltered.
    const json in_task = a.completion(0, {9, 0});
    EXPECT_EQ(find(in_task, "n")["detail"], "var n byte");
    // Clients sort by sortText, so the leading 0 is what puts the program's names ahead of other
    // items.
    EXPECT_EQ(find(in_task, "n")["sortText"], "0n");
    EXPECT_TRUE(find(in_task, "a").is_null());
    EXPECT_FALSE(find(in_task, "speed").is_null());
    // 14 is Keyword among the protocol's completion kinds.
    EXPECT_EQ(find(in_task, "waitms")["kind"], 14);
    EXPECT_EQ(find(in_task, "#m1r")["detail"], "= 7");

    const json in_function = a.completion(0, {5, 0});
    EXPECT_FALSE(find(in_function, "w").is_null());
    EXPECT_FALSE(find(in_function, "a").is_null());
    // Outside the task the global n is the one in scope, as its type shows.
    EXPECT_EQ(find(in_function, "n")["detail"], "var n int");
    EXPECT_TRUE(find(in_function, "blink").is_null());  // a task is named only below its definition
    EXPECT_FALSE(find(in_function, "main").is_null());  // a label anywhere

    const json in_main = a.completion(0, {13, 0});
    EXPECT_TRUE(find(in_main, "w").is_null());
    EXPECT_EQ(find(in_main, "main")["kind"], 18);
    EXPECT_EQ(find(in_main, "area")["detail"], "function area(w long, h long) long");
    EXPECT_FALSE(find(in_main, "blink").is_null());
    EXPECT_TRUE(find(in_main, "helper").is_null());  // included further down
    EXPECT_FALSE(find(a.completion(0, {16, 0}), "helper").is_null());

    // What is typed before the cursor filters, in any case; names come first.
    const json after_sp = a.completion(0, {12, 2});  // "sp|eed = area(2, 3)"
    std::vector<std::string> labels;
    for (const json& item : after_sp) labels.push_back(item["label"]);
    EXPECT_EQ(labels, (std::vector<std::string>{"speed"}));
    const json after_a = a.completion(0, {12, 9});  // "speed = a|rea(2, 3)"
    // The next line takes the first element, which an empty list does not have.
    ASSERT_FALSE(after_a.empty());
    EXPECT_EQ(after_a[0]["label"], "area");
    for (const json& item : after_a) EXPECT_EQ(lower_copy(item["label"].get<std::string>())[0], 'a') << item.dump();

    const json after_hash = a.completion(0, {13, 13});  // "out #d|1"
    EXPECT_FALSE(after_hash.empty());
    // 21 is Constant among the completion kinds: after a '#' neither names nor keywords may be
    // offered.
    for (const json& item : after_hash) EXPECT_EQ(item["kind"], 21);
    // The label shows the '#', but the inserted text leaves it out, since it is already typed and
    // would end up doubled.
    EXPECT_EQ(find(after_hash, "#d1")["insertText"], "d1");
}

TEST(Analysis, DiagnosticsInTheirFileAndOnTheIncludeLine) {
    const Answers a = make(failing_in_extra());
    const json main = a.diagnostics(0);
    ASSERT_EQ(main.size(), 2u);
    EXPECT_EQ(main[0]["severity"], 2);
    EXPECT_EQ(main[0]["range"], range(12, 8, 12, 12));
    EXPECT_EQ(main[0]["message"], "area: result unused");
    EXPECT_EQ(main[1]["severity"], 1);
    // The include line is marked over its whole width. The message names the file the error is in,
    // and the related information links to it.
    EXPECT_EQ(main[1]["range"], range(15, 0, 15, 18));
    EXPECT_EQ(main[1]["message"], "in lib/extra.kvb: RETURN without FUNCTION");
    EXPECT_EQ(main[1]["relatedInformation"][0]["location"]["uri"], "file:///w/lib/extra.kvb");

    const json extra = a.diagnostics(1);
    // In its own file the error stands at its real place; the warning of the main file does not
    // appear here.
    ASSERT_EQ(extra.size(), 1u);
    EXPECT_EQ(extra[0]["range"], range(1, 0, 1, 6));
    EXPECT_EQ(extra[0]["source"], "bcompile");
}

TEST(Analysis, AFileIncludedTwiceIsOneDocument) {
    bc::CompileResult r = failing_in_extra();
    // The second inclusion gets file number 2 in the source map, with the same name, text and
    // include position as file 1.
    r.source_map.add_file("lib/extra.kvb", kExtra, bc::SourcePos{0, 16, 1});
    // A symbol known through the second copy alone, so that it can be told whether the outline
    // gathers both.
    r.symbols.symbols.push_back(sym(SymbolKind::Function, "again", 2, 1, 10, 0, 300));
    // The error is reported in copy 2 while the questions below ask about file 1. The two numbers
    // have to be treated as one document because they share a URI.
    r.diagnostics[1].pos.file = 2;
    const Answers a(r,
                          {{"file:///w/p.kvb", lsp::Text::from_latin1(kMain)},
                           {"file:///w/lib/extra.kvb", lsp::Text::from_latin1(kExtra)},
                           {"file:///w/lib/extra.kvb", lsp::Text::from_latin1(kExtra)}},
                          "/w", lsp::Encoding::Utf16);
    EXPECT_EQ(names(a.document_symbols(1, true)), (std::vector<std::string>{"helper", "again"}));
    EXPECT_EQ(a.diagnostics(1).size(), 1u);
    // Both copies define a function at this place, and either way the answer starts at character
    // 9.
    EXPECT_EQ(a.definition(1, {0, 10})["range"]["start"]["character"], 9);
}

// Positions are converted in both directions: ranges in the answers, and the cursor in the
// question of the last check.
TEST(Analysis, RangesCountCharactersOfTheAgreedEncoding) {
    // "\xE9" (e acute) is one source byte: one UTF-16 unit, two UTF-8 bytes.
    bc::CompileResult r;
    r.source_map.add_file("p.kvb", "print \"\xE9\" : x = 1\r\n", {});
    // Column 13 counts source bytes from 1, which is character 12 from 0. In UTF-8 the accented
    // letter before it takes one unit more, so x starts at 13.
    r.symbols.symbols.push_back(sym(SymbolKind::Global, "x", 0, 1, 13, bc::VT_INT, 0, 2));
    r.status = 0;
    const std::vector<lsp::SourceFile> files = {{"file:///p.kvb", lsp::Text::from_latin1("print \"\xE9\" : x = 1\r\n")}};
    struct Case {
        lsp::Encoding enc;
        int start;
    } cases[] = {{lsp::Encoding::Utf16, 12}, {lsp::Encoding::Utf32, 12}, {lsp::Encoding::Utf8, 13}};
    for (const Case& c : cases) {
        // The result and files are copied for each encoding, so they can be used again in the next
        // round.
        const Answers a(r, files, "/", c.enc);
        const json symbols = a.document_symbols(0, true);
        EXPECT_EQ(symbols[0]["selectionRange"], range(0, c.start, 0, c.start + 1));
        EXPECT_EQ(a.definition(0, {0, c.start})["range"]["start"]["character"], c.start);
    }
}

TEST(Analysis, AFailureWithoutADiagnosticShowsTheLastConsoleLine) {
    // No diagnostic and no entry in the source map: the console text is all there is to report.
    // Without this fallback the editor would show a failed compile as a program free of errors.
    bc::CompileResult r;
    r.status = 1;
    r.console = "Name der Source Datei zu lang!";
    const Answers a(r, {{"file:///p.kvb", lsp::Text::from_latin1("main:\r\n")}}, "/", lsp::Encoding::Utf16);
    const json d = a.diagnostics(0);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["severity"], 1);
    EXPECT_EQ(d[0]["message"], "Name der Source Datei zu lang!");
    // There is no position to point to, so the message goes to the very start of the file.
    EXPECT_EQ(d[0]["range"], range(0, 0, 0, 0));
}

// ---- real compiles ----

const char* const kUtil = "function twice(x long) long\r\nreturn x * 2\r\n";
const char* const kProgram =
    "var ticks long\r\n"                      // 1
    "var i int : var v int\r\n"               // 2
    "dim steps(6) int\r\n"                    // 3
    "dim title(16) string\r\n"                // 4
    "dim grid(3, 4) byte\r\n"                 // 5
    "#include lib/util\r\n"                   // 6
    "function fact(n long) long\r\n"          // 7
    "var r long\r\n"                          // 8
    "r = 1\r\n"                               // 9
    "if n > 1\r\n"                            // 10
    "  r = n * fact(n - 1)\r\n"               // 11
    "end\r\n"                                 // 12
    "return r\r\n"                            // 13
    "task counter\r\n"                        // 14
    "var inc int\r\n"                         // 15
    "inc = 1\r\n"                             // 16
    "repeat\r\n"                              // 17
    "  ticks = ticks + inc\r\n"               // 18
    "until 0\r\n"                             // 19
    "end\r\n"                                 // 20
    "main:\r\n"                               // 21
    "on error goto failed\r\n"                // 22
    "start counter\r\n"                       // 23
    "title = \"steps\"\r\n"                   // 24
    "input v\r\n"                             // 25
    "speeds:\r\n"                             // 26
    "data 0, 20, 40\r\n"                      // 27
    "restore speeds\r\n"                      // 28
    "for i = 0 to 2\r\n"                      // 29
    "  read v\r\n"                            // 30
    "  steps(i) = v + twice(i) + fact(3)\r\n" // 31
    "  grid(i, 1) = steps(i)\r\n"             // 32
    "next\r\n"                                // 33
    "select v\r\n"                            // 34
    "case 1\r\n"                              // 35
    "  print title\r\n"                       // 36
    "default\r\n"                             // 37
    "  print ticks\r\n"                       // 38
    "end\r\n"                                 // 39
    "stop counter\r\n"                        // 40
    "kill counter\r\n"                        // 41
    "goto done\r\n"                           // 42
    "failed:\r\n"                             // 43
    "print \"error\"\r\n"                     // 44
    "done:\r\n";                              // 45

// The analysis the server builds for `main` with lib/util beside it.
Answers compiled(const std::string& main) {
    // Stands in for the disk. The keys carry the extension, because the compiler is given "prog"
    // and asks the reader for "prog.kvb".
    const std::map<std::string, std::string> disk = {{"prog.kvb", main}, {"lib/util.kvb", kUtil}};
    bc::CompileResult r = bc::compile({"prog"}, [&](const std::string& name) -> bc::FileText {
        auto it = disk.find(name);
        // An empty FileText tells the compiler that there is no such file.
        return it == disk.end() ? bc::FileText() : bc::FileText(it->second);
    });
    // Built from the compiler's own source map, so the file numbers agree with those in its
    // symbols. This has to happen before r is moved into the result.
    std::vector<lsp::SourceFile> files;
    for (int f = 0; f < r.source_map.file_count(); ++f)
        files.push_back({"file:///w/" + r.source_map.file_name(f), lsp::Text::from_latin1(r.source_map.file_text(f))});
    return Answers(std::move(r), std::move(files), "/w", lsp::Encoding::Utf16);
}

// Each word of a line outside strings and comments: its column and text.
std::vector<std::pair<int, std::string>> words(const std::string& line) {
    std::vector<std::pair<int, std::string>> out;
    bool in_string = false;
    for (size_t i = 0; i < line.size() && line.compare(i, 2, "//") != 0;) {
        // A quote opens or closes a string. It is no word character, so end stays at i and the
        // scan goes on with the next one.
        if (line[i] == '"') in_string = !in_string;
        size_t end = i;
        while (end < line.size() && (std::isalnum(static_cast<unsigned char>(line[end])) || line[end] == '_')) ++end;
        // Takes a run that begins with a letter and is not preceded by '#', which leaves out
        // numbers, named constants such as #d1 and the word include.
        if (!in_string && end > i && std::isalpha(static_cast<unsigned char>(line[i])) && (i == 0 || line[i - 1] != '#'))
            out.push_back({static_cast<int>(i), line.substr(i, end - i)});
        // Jumps over a whole run, taken or not, and otherwise moves on by one character; without
        // that step the loop would stand still on a blank.
        i = end > i ? end : i + 1;
    }
    return out;
}

std::string defined_at(const json& loc) {
    if (!loc.is_object()) return "nothing";
    return loc["uri"].get<std::string>().substr(10) + ":" + std::to_string(loc["range"]["start"]["line"].get<int>() + 1);
}

TEST(Analysis, TheCompilersIndexAnswersForEveryNameOfAProgram) {
    const Answers a = compiled(kProgram);
    // The check of every name relies on a complete index, so a program that no longer compiles
    // ends the test here with the console text.
    ASSERT_EQ(a.result().status, 0) << a.result().console;
    // Names are compared in lower case on both sides, so a different spelling in the source would
    // still count as the same name.
    std::vector<std::string> names;
    for (const bc::SymbolInfo& s : a.result().symbols.symbols) names.push_back(lower_copy(s.name));
    // Every word that is a name of the program leads to a definition, and
    // hovering it shows that definition.
    for (int f = 0; f < 2; ++f)
        for (int line = 0; line < a.files()[f].text.line_count(); ++line)
            for (const auto& [column, word] : words(std::string(a.files()[f].text.line(line)))) {
                // Keywords and other words that no symbol is called by are passed over.
                if (std::find(names.begin(), names.end(), lower_copy(word)) == names.end()) continue;
                const std::string at = a.files()[f].uri + ":" + std::to_string(line + 1) + " " + word;
                EXPECT_NE(defined_at(a.definition(f, {line, column})), "nothing") << at;
                const json h = a.hover(f, {line, column});
                EXPECT_TRUE(h.is_object() && h["contents"]["value"].get<std::string>().find(word) != std::string::npos) << at;
            }

    // The addresses follow from the declarations: ticks takes 0 to 3, i and v two bytes each,
    // steps begins at 8. Its 6 x 2 bytes and 4 more make 16, so title begins at 24; its 19 bytes,
    // 3 more than its characters, put grid at 43. Changing one declaration moves those after it.
    struct Case {
        int line, character;
        const char* definition;
        const char* hover;
    } cases[] = {
        {10, 6, "prog.kvb:7", "parameter of function fact, data address 49152, 4 bytes"},
        {10, 2, "prog.kvb:8", "local variable of function fact"},
        {10, 11, "prog.kvb:7", "function fact(n long) long"},
        {17, 19, "prog.kvb:15", "local variable of task counter, data address 32768, 2 bytes"},
        {17, 3, "prog.kvb:1", "global variable, data address 0, 4 bytes"},
        {21, 17, "prog.kvb:43", "label, code address"},
        {27, 9, "prog.kvb:26", "label, code address"},
        {22, 7, "prog.kvb:14", "task, code address"},
        {30, 19, "lib/util.kvb:1", "function twice(x long) long"},
        {31, 3, "prog.kvb:5", "array of 3 x 4 byte elements of 1 byte, data address 43, 16 bytes"},
        {35, 8, "prog.kvb:4", "string of up to 16 characters, data address 24, 19 bytes"},
        {30, 2, "prog.kvb:3", "array of 6 int elements of 2 bytes, data address 8, 16 bytes"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(defined_at(a.definition(0, {c.line, c.character})), c.definition) << c.line + 1 << ":" << c.character;
        const json h = a.hover(0, {c.line, c.character});
        // Indexing below needs an object; a missing hover ends the test with the position shown.
        ASSERT_TRUE(h.is_object()) << c.line + 1 << ":" << c.character;
        EXPECT_NE(h["contents"]["value"].get<std::string>().find(c.hover), std::string::npos)
            << c.line + 1 << ":" << c.character << " " << h["contents"]["value"];
    }
    EXPECT_EQ(a.references(0, {39, 6}, true).size(), 4u);  // task counter: defined, started, stopped, killed
}

TEST(Analysis, PastTheFirstErrorNamesAreFoundByName) {
    std::string text = kProgram;
    text.insert(text.find("for i = 0"), "print missing\r\n");  // line 29: the compile stops here
    const Answers a = compiled(text);
    ASSERT_NE(a.result().status, 0);
    // The expected definitions all lie before the inserted line, so their numbers are unchanged.
    // The label done stands after it: the compiler never got there, and a search by name has
    // nothing to find.
    struct Case {
        int line, character;
        const char* definition;
    } cases[] = {
        {10, 11, "prog.kvb:7"},      // before the error, from the index
        {30, 7, "prog.kvb:2"},       // read v
        {29, 4, "prog.kvb:2"},       // for i
        {31, 18, "lib/util.kvb:1"},  // twice
        {23, 10, "nothing"},         // inside a string, before the error
        {42, 6, "nothing"},          // a label defined past the error is unknown
    };
    for (const Case& c : cases)
        EXPECT_EQ(defined_at(a.definition(0, {c.line, c.character})), c.definition) << c.line + 1 << ":" << c.character;
    std::vector<std::string> refs;
    for (const json& r : a.references(0, {2, 5}, true)) refs.push_back(defined_at(r));
    EXPECT_EQ(refs, (std::vector<std::string>{"prog.kvb:3", "prog.kvb:32", "prog.kvb:33"}));  // steps
}

// The signature of the innermost call around the cursor, a built-in's from
// its row of the built-ins' table, a function's from its definition; commas
// in strings and in inner parentheses do not count, a comment has none.
TEST(Analysis, SignatureHelpForBuiltInsAndFunctions) {
    // The nested line carries the traps: a comma in a string, an inner call with one argument, a
    // parenthesis that is no call, and the beginning of a call in a comment.
    const Answers a = compiled(
        "function drive(speed int, turn int) int\r\n"
        "return speed + turn\r\n"
        "main:\r\n"
        "print mid(\"a,b\", len(\"ab\"), drive(1, (2 + 3))) // mid(x\r\n"
        "print ir + get()\r\n");
    ASSERT_EQ(a.result().status, 0) << a.result().console;
    // The parameter labels are offsets into the signature's label, from 0 and with the end
    // exclusive: {4, 10} cuts "string" out of "mid(string, start, length)".
    const json mid = {{"label", "mid(string, start, length)"},
                      {"parameters", {{{"label", {4, 10}}}, {{"label", {12, 17}}}, {{"label", {19, 25}}}}},
                      {"documentation", "string: n characters of s from position p"}};
    // A function of the program has no documentation entry. The objects are compared whole, so an
    // added empty one would fail the test.
    const json drive = {{"label", "drive(speed int, turn int) int"},
                        {"parameters", {{{"label", {6, 15}}}, {{"label", {17, 25}}}}}};
    struct Case {
        int line, character;
        json signature;  // null: no help
        int active;
    } cases[] = {
        {3, 10, mid, 0},     // mid(|
        {3, 16, mid, 1},     // mid("a,b", |
        {3, 21, {{"label", "len(string)"}, {"parameters", {{{"label", {4, 10}}}}}, {"documentation", "number: length of string s"}}, 0},
        {3, 41, drive, 1},   // drive(1, (2 + |
        {3, 45, mid, 2},     // drive(...)|
        {3, 46, nullptr, 0}, // past mid's ')'
        {3, 54, nullptr, 0}, // in the comment
        {4, 15, {{"label", "get()"}, {"parameters", json::array()}, {"documentation", "number: next value from the serial line"}}, 0},
        {0, 0, nullptr, 0},
    };
    for (const Case& c : cases) {
        const json help = a.signature_help(0, {c.line, c.character});
        if (c.signature.is_null()) {
            EXPECT_TRUE(help.is_null()) << c.line << ":" << c.character << " " << help.dump();
            continue;
        }
        // There is a single signature in each answer, so its index is 0, and activeParameter is
        // the number of commas at the level of that call before the cursor. In drive(1, (2 + 3))
        // the cursor after the '+' has one such comma, so parameter 1 is active; get, without
        // parameters, also reports 0.
        EXPECT_EQ(help, json({{"signatures", {c.signature}}, {"activeSignature", 0}, {"activeParameter", c.active}}))
            << c.line << ":" << c.character;
    }
}

}  // namespace
