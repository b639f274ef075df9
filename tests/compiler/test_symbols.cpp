// The symbol index of the compile result: every definition with its place,
// type, address and owner, and every use the compiler resolved.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;
using bc::SymbolKind;

namespace {

const char* const kProgram =
    "var count int\n"                     // 1
    "dim buf(4, 2) byte\n"                // 2
    "function add(a int, b int) int\n"    // 3
    "var t int\n"                         // 4
    "t = a + b\n"                         // 5
    "return t\n"                          // 6
    "task blink\n"                        // 7
    "var n byte\n"                        // 8
    "n = Count\n"                         // 9
    "end\n"                               // 10
    "main:\n"                             // 11
    "count = add(1, 2)\n"                 // 12
    "buf(1, 1) = count\n"                 // 13
    "start blink\n"                       // 14
    "goto main\n";                        // 15

// "name@line:col", the form the expectations are written in.
std::string place(const std::string& name, const bc::SourcePos& pos) {
    return name + "@" + std::to_string(pos.line) + ":" + std::to_string(pos.col);
}

}  // namespace

// Addresses follow from the sizes before them. buf starts at 2, behind the two bytes of count.
// Code starts at 56, six bytes after 50 for the one array descriptor; add takes 26 bytes, which
// puts blink at 82, and blink's 10 bytes put main at 92. Parameters and locals of a function count
// up from 0xC000, locals of a task from 0x8000.
TEST(SymbolIndex, DefinitionsWithTheirPlacesTypesAndOwners) {
    Compiled r = compile_source(kProgram);
    ASSERT_EQ(r.status(), 0) << r.console();
    struct Want {
        SymbolKind kind;
        std::string at;
        int type, address, size;
        std::string owner;
    };
    const std::vector<Want> want = {
        {SymbolKind::Global, "count@1:5", bc::VT_INT, 0, 2, ""},
        {SymbolKind::Array, "buf@2:5", bc::VT_BYTE, 2, 1, ""},
        {SymbolKind::Function, "add@3:10", bc::VT_INT, 56, 0, ""},
        {SymbolKind::Parameter, "a@3:14", bc::VT_INT, 0xC000, 2, "add"},
        {SymbolKind::Parameter, "b@3:21", bc::VT_INT, 0xC002, 2, "add"},
        {SymbolKind::Local, "t@4:5", bc::VT_INT, 0xC004, 2, "add"},
        {SymbolKind::Task, "blink@7:6", 0, 82, 0, ""},
        {SymbolKind::Local, "n@8:5", bc::VT_BYTE, 0x8000, 1, "blink"},
        {SymbolKind::Label, "main@11:1", 0, 92, 0, ""},
    };
    const auto& symbols = r.result.symbols.symbols;
    // Stops on a different count, because the loop indexes both lists by i.
    ASSERT_EQ(symbols.size(), want.size());
    for (size_t i = 0; i < want.size(); ++i) {
        const bc::SymbolInfo& s = symbols[i];
        EXPECT_EQ(s.kind, want[i].kind) << want[i].at;
        EXPECT_EQ(place(s.name, s.pos), want[i].at);
        EXPECT_EQ(s.length, static_cast<int>(s.name.size())) << want[i].at;
        EXPECT_EQ(s.type, want[i].type) << want[i].at;
        EXPECT_EQ(s.address, want[i].address) << want[i].at;
        // For buf this is the size of one byte element, not of the 4 by 2 array.
        EXPECT_EQ(s.size, want[i].size) << want[i].at;
        // owner is an index into the same symbol list; a negative value means that the symbol
        // belongs to no function or task.
        EXPECT_EQ(s.owner < 0 ? "" : symbols[static_cast<size_t>(s.owner)].name, want[i].owner) << want[i].at;
    }
    EXPECT_EQ(symbols[1].dim1, 4);
    EXPECT_EQ(symbols[1].dim2, 2);
    EXPECT_EQ(symbols[2].params, (std::vector<int8_t>{bc::VT_INT, bc::VT_INT}));
}

TEST(SymbolIndex, EveryResolvedUse) {
    Compiled r = compile_source(kProgram);
    std::vector<std::string> uses;
    for (const bc::SymbolUse& u : r.result.symbols.uses) {
        const bc::SymbolInfo& s = r.result.symbols.symbols.at(static_cast<size_t>(u.symbol));
        EXPECT_EQ(u.length, static_cast<int>(s.name.size())) << s.name;
        uses.push_back(place(s.name, u.pos));
    }
    // The sort is by text, so count@12:1 comes before count@9:5, and the order in which the
    // compiler recorded the uses does not matter.
    std::sort(uses.begin(), uses.end());
    const std::vector<std::string> want = {"a@5:5",      "add@12:9",  "b@5:9",     "blink@14:7", "buf@13:1",
                                           "count@12:1", "count@13:13", "count@9:5", "main@15:6",  "n@9:1",
                                           "t@5:1",      "t@6:8"};
    EXPECT_EQ(uses, want);
}

TEST(SymbolIndex, KeptUpToAnError) {
    Compiled r = compile_source("var x int\nmain:\nx = 1\ngoto there\ny = 2\n");
    ASSERT_EQ(r.status(), 1);
    std::vector<std::string> names;
    for (const bc::SymbolInfo& s : r.result.symbols.symbols) names.push_back(place(s.name, s.pos));
    EXPECT_EQ(names, (std::vector<std::string>{"x@1:5", "main@2:1"}));
    ASSERT_EQ(r.result.symbols.uses.size(), 1u);
    EXPECT_EQ(r.result.symbols.uses[0].pos.line, 3);
}
