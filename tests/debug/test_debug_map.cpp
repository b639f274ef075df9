// The debug map: what bcompile writes, and what a reader refuses.
#include "debug_helper.h"
#include "debug_map.h"

namespace {

TEST(DebugMap, NamesTheImageTheFilesTheFunctionsAndEachStatement) {
    // Two files and one function, so that file numbers, function entries and places in an include
    // all occur in the map.
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb", "var x long\n#include lib/f\nmain:\n  x = f(2)\nprint x\n"},
                                            {"lib/f.kvb", "function f(a long) long\nreturn a + 1\n"}});
    ASSERT_TRUE(c.result.debug_map);
    debugmap::DebugMap map;
    std::string why;
    ASSERT_TRUE(debugmap::parse(*c.result.debug_map, map, why)) << why;
    // The map carries its image's size and hash; matches() compares them with the given bytes.
    EXPECT_TRUE(map.matches(c.result.image.data(), c.result.image.size()));
    // The order counts, because a statement names its file by its position in this list: 0 is
    // p.kvb and 1 is lib/f.kvb.
    EXPECT_EQ(map.files, (std::vector<std::string>{"p.kvb", "lib/f.kvb"}));
    ASSERT_EQ(map.functions.size(), 1u);
    EXPECT_EQ(map.functions[0].name, "f");
    EXPECT_EQ(map.functions[0].params, 1);
    // every byte of the code belongs to at most one statement, in order
    int end = 0;
    // Ranges are half open, from start up to but not including end. Gaps between two statements
    // are allowed here, overlaps are not.
    for (const debugmap::Statement& s : map.statements) {
        EXPECT_GE(s.start, end);
        end = s.end;
    }
    EXPECT_EQ(end, static_cast<int>(c.result.image.size()) - 4) << "up to the trailer";
    const debugmap::Statement* assign = nullptr;
    for (const debugmap::Statement& s : map.statements)
        if (s.file == 0 && s.line == 4) assign = &s;
    ASSERT_NE(assign, nullptr);
    EXPECT_EQ(assign->column, 3);
    EXPECT_EQ(map.statement_at(assign->start), assign);
    // The last byte inside the range still belongs to the statement, as end itself is excluded.
    EXPECT_EQ(map.statement_at(assign->end - 1), assign);
    EXPECT_EQ(debugmap::render(map), *c.result.debug_map) << "read and written back unchanged";
    // the image bytes are those of a compile without the map
    bc::CompileResult plain = bc::compile({"p"}, [&](const std::string& name) -> std::optional<std::string> {
        if (name == "p.kvb") return bctest::crlf("var x long\n#include lib/f\nmain:\n  x = f(2)\nprint x\n");
        if (name == "lib/f.kvb") return bctest::crlf("function f(a long) long\nreturn a + 1\n");
        return std::nullopt;
    });
    // Asking for a map must not change the program: the image and the info are equal to those of a
    // compile that was not asked for one.
    EXPECT_EQ(plain.image, c.result.image);
    EXPECT_EQ(plain.info, c.result.info);
    EXPECT_FALSE(plain.debug_map);
}

// With line records, each statement starts at its own record: a stop there is
// placed on the statement's line, not on the one before.
TEST(DebugMap, AStatementBeginsAtItsLineRecord) {
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb", "var i int\nmain:\ni = 1\nprint i\n\ni = 2\n"}}, true);
    ASSERT_TRUE(c.result.debug_map);
    debugmap::DebugMap map;
    std::string why;
    ASSERT_TRUE(debugmap::parse(*c.result.debug_map, map, why)) << why;
    int records = 0;
    for (const debugmap::Statement& s : map.statements) {
        // The record's opcode and its two line bytes are read below, so all three have to lie
        // inside the image.
        ASSERT_LT(s.start + 2, static_cast<int>(c.result.image.size()));
        ASSERT_EQ(c.result.image[s.start], bc::OP_LINE) << "statement at line " << s.line;
        const int recorded = c.result.image[s.start + 1] << 8 | c.result.image[s.start + 2];
        EXPECT_EQ(recorded, s.line);
        ++records;
    }
    // The count keeps the test from passing on a map with no statements, where the loop would
    // check nothing.
    EXPECT_EQ(records, 4);
}

TEST(DebugMap, NoMapAfterAFailedCompile) {
    bc::CompileOptions options;
    options.debug_map = true;
    // The source ends in the middle of an expression. Even with the map asked for, a failed
    // compile gives none.
    bc::CompileResult r = bc::compile({"p"}, [](const std::string&) -> std::optional<std::string> {
        return bctest::crlf("main:\nprint 1 /\n");
    }, options);
    EXPECT_NE(r.status, 0);
    EXPECT_FALSE(r.debug_map);
}

// Each text is refused with the number of the offending line and a reason.
TEST(DebugMap, AReaderRefusesWhatIsMalformed) {
    const std::string head = "KVDEBUG 1\nimage 10 00000000000000ff\nfile 0 p.kvb\n";
    struct Case {
        std::string text;
        const char* why;
    } cases[] = {
        {"", "empty file"},
        {"KVDEBUG 2\n", "line 1: not a debug map of version 1"},
        {head + "statement 5 4 0 1 1\n", "line 4: a statement ends before it starts"},
        {head + "statement 5 6 1 1 1\n", "line 4: a statement names a file not listed before it"},
        {head + "statement 9 10 0 1 1\nstatement 5 6 0 1 1\n", "line 5: statements must be in the order"},
        {head + "file 3 q.kvb\n", "line 4: files must be numbered"},
        {head + "statement 5 99999999999999999999 0 1 1\n", "line 4: expected 'statement"},
        {head + "image 10 xyz\n", "line 4: expected 'image SIZE HASH'"},
        {head + "bogus\n", "line 4: unknown line"},
    };
    for (const Case& c : cases) {
        debugmap::DebugMap map;
        std::string why;
        EXPECT_FALSE(debugmap::parse(c.text, map, why)) << c.text;
        EXPECT_EQ(why.rfind(c.why, 0), 0u) << why;
        // A refused text leaves nothing half read: the map is empty even where the file line of
        // the head was valid.
        EXPECT_TRUE(map.statements.empty() && map.files.empty());
    }
    debugmap::DebugMap map;
    std::string why;
    // The accepted counterpart: a function's name runs to the end of its line, blanks included,
    // and an empty statement (50 to 50) may share its start with the next one.
    EXPECT_TRUE(debugmap::parse(head + "function 60 2 my func\nstatement 50 50 0 1 1\nstatement 50 60 0 2 1\n", map, why)) << why;
    EXPECT_EQ(map.functions[0].name, "my func");
    EXPECT_EQ(map.statement_at(50)->line, 2) << "an empty statement holds no byte";
    // The last statement covers 50 to 59, so address 60 belongs to none and gives a null pointer.
    EXPECT_EQ(map.statement_at(60), nullptr);
}

}  // namespace
