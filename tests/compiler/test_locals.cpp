// Local variables of functions and tasks: addresses, info lines, the size of
// the local area, hiding of globals, refusals and the table limits.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

// Parameters and VAR locals of a function share one run of addresses starting at 49152 (0xC000): w
// and h take 2 bytes each, so tmp starts at 49156 and the area is 8 bytes long.
TEST(Locals, ParametersThenLocalsFrom49152) {
    Compiled r = compile_source("function area(w int, h int) int\nvar tmp long\nreturn w\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // The last number of a VL line is the code address reached when the name was declared. w and h
    // show 50 because nothing has been emitted yet; tmp shows 56 because the two 3-byte parameter
    // stores already stand before it.
    EXPECT_EQ(r.info(), "L:1:50\nVL: w 49152 I 50\nVL: h 49154 I 50\nVL: tmp 49156 L 56\nL:3:58\n 58\nL:4:65\nmain 65\n");
    // Entry code stores the parameters last first (h at C002, then w at C000) and then emits 99
    // with the area size. RETURN emits 99 again with the negated size in one byte, so 8 becomes
    // F8. The local total must therefore be final before the entry 99 is written.
    EXPECT_EQ(hex(r.code()), hex(cat({ins(0xD5, 0xC002), ins(0xD5, 0xC000), b({0x99, 0x08}),
                                      ins(0xD0, 0xC000), b({0x3D, 0x99, 0xF8, 0x9A})})));
}

// Locals are packed without alignment, so b, a 2-byte int, sits at the odd address 32769. The
// sizes 1, 2, 4, 4 and 8 add up to 19, which is the 0x13 in the expected code.
TEST(Locals, EveryTypeInATaskIsPackedFrom32768) {
    Compiled r = compile_source(
        "task t\nvar a byte : var b int\nvar c long\nvar d float\nvar e double\nend\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(r.info(),
              "L:1:50\nTask: t 50\nVL: a 32768 B 50\nVL: b 32769 I 50\nVL: c 32771 L 50\nVL: d 32775 F 50\n"
              "VL: e 32779 D 50\nL:6:52\n 52\nL:7:53\nmain 53\n");
    // A task has no counterpart to the second 99 of a function: END emits just 90, whatever the
    // size of the area.
    EXPECT_EQ(hex(r.code()), "99 13 90");
}

// The global x is an int and the parameter x a byte, so the opcode as well as the address shows
// which one was picked: D4 at C000 inside the body, D5 at 0000 after it.
TEST(Locals, LocalHidesGlobalOnlyInsideItsBody) {
    Compiled r = compile_source(
        "var x int\nfunction f(x byte)\nx = 1\nprint x\nreturn\nmain:\nx = 2\nprint x\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()),
              hex(cat({ins(0xD4, 0xC000), b({0x99, 0x01}),                        // entry
                       lng(1), b({0x3D}), ins(0xD4, 0xC000),                       // x = 1, local
                       ins(0xCF, 0xC000), b({0x3D, 0x95}),                         // print x, local
                       b({0x99, 0xFF, 0x8A}),                                      // return
                       lng(2), b({0x3D}), ins(0xD5, 0x0000),                       // x = 2, global
                       ins(0xD0, 0x0000), b({0x3D, 0x95})})));                     // print x, global
}

// The same rule for a task, whose locals start at 0x8000 (32768). The differing types again make a
// wrong lookup visible, with D4 for the byte local and D6 for the long global.
TEST(Locals, TaskLocalHidesGlobal) {
    Compiled r = compile_source("var n long\ntask t\nvar n byte\nn = 1\nend\nmain:\nn = 2\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x01}), lng(1), b({0x3D}), ins(0xD4, 0x8000), b({0x90}),
                                      lng(2), b({0x3D}), ins(0xD6, 0x0000)})));
}

TEST(Locals, GoneAfterTheDefinition) {
    for (const char* source : {"function f(y int)\nreturn\nmain:\nprint y\n", "task t\nvar y int\nend\nmain:\nprint y\n"}) {
        Compiled r = compile_source(source);
        EXPECT_EQ(r.status(), 1) << source;
        const std::string line = contains(source, "task") ? "5 " : "4 ";
        EXPECT_EQ(r.error_line(), "undefined variable error at line " + line) << source;
    }
}

// Name table and address counter both start afresh with each task, so a second n is no duplicate
// and gets 32768 again. Its code address is 53 because task a took three bytes from 50 on: 99 02
// 90.
TEST(Locals, TwoTasksShareTheFirstAddress) {
    Compiled r = compile_source("task a\nvar n int\nend\ntask b\nvar n byte\nn = 3\nend\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.info(), "VL: n 32768 I 50\n"));
    EXPECT_TRUE(contains(r.info(), "VL: n 32768 B 53\n"));
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x02, 0x90, 0x99, 0x01}), lng(3), b({0x3D}), ins(0xD4, 0x8000),
                                      b({0x90})})));
}

// The function counterpart. Function f fills 8 bytes, namely the parameter store (3), the entry 99
// 04 (2) and the return 99 FC 8A (3), so b is declared at 50 + 8 = 58.
TEST(Locals, SecondFunctionRestartsAt49152) {
    Compiled r = compile_source("function f(a long)\nreturn\nfunction g(b byte)\nreturn\nmain:\n");
    ASSERT_EQ(r.status(), 0);
    EXPECT_TRUE(contains(r.info(), "VL: a 49152 L 50\n"));
    EXPECT_TRUE(contains(r.info(), "VL: b 49152 B 58\n"));
}

// Names keep 29 characters. The declaration and the assignment both use the 30-character spelling,
// so compilation succeeds only if both are cut the same way.
TEST(Locals, LongNameIsWarnedAndCut) {
    const std::string name(30, 'k');
    Compiled r = compile_source("task t\nvar " + name + " int\n" + name + " = 1\nend\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 2 (" + name + ")\n"));
    // The space right after the 29 letters matters: with an uncut name the text would not match.
    EXPECT_TRUE(contains(r.info(), "VL: " + std::string(29, 'k') + " 32768 I 50\n"));
}

TEST(Locals, TraceOfTheDeclarationSection) {
    // These arguments make the compiler write its trace to the console, where the declaration
    // section can be followed word by word.
    Compiled r = compile_source("task t\nvar n int\nend\nmain:\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0);
    const std::string& c = r.console();
    size_t begin = c.find("BEGIN OF SUB-DECLARATION\n");
    size_t var = c.find("*subtoken=var* 4 command var * SUBVARSUBADDVAR n* -48  sub INT *  subidx 1 ");
    size_t end = c.find("END OF SUB-DECLARATION\nPutback: Sub_declaration ");
    EXPECT_NE(begin, std::string::npos) << c;
    EXPECT_NE(var, std::string::npos) << c;
    // This check is needed besides the order test below: npos is the largest size_t, so a missing
    // end marker would still satisfy var < end.
    EXPECT_NE(end, std::string::npos) << c;
    EXPECT_TRUE(begin < var && var < end);
    // The delimiter is traced as CR LF although the source above is written with a bare LF, so the
    // line ends are converted before the compiler reads them.
    EXPECT_TRUE(contains(c, "subdelimiter *\r\n*\n"));
}

class LocalRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(LocalRefused, ReportsErrorAndLine) {
    Compiled r = compile_source(GetParam().source);
    expect_refused(r, error_of(r), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, LocalRefused,
    ::testing::Values(
        Refusal{"TwoLocalsSameName", "task t\nvar n int\nvar n byte\nend\nmain:\n",
                "variable already defined error at line 3 "},
        Refusal{"LocalNamedLikeArray", "dim a(2) byte\ntask t\nvar a int\nend\nmain:\n",
                "variable already defined error at line 3 "},
        Refusal{"ParameterNamedLikeArray", "dim a(2) byte\nfunction f(a int)\nreturn\nmain:\n",
                "variable already defined error at line 2 "},
        Refusal{"ParameterAndLocalSameName", "function f(a int)\nvar a long\nreturn\nmain:\n",
                "variable already defined error at line 2 "},
        Refusal{"TwoParametersSameName", "function f(a int, a byte)\nreturn\nmain:\n",
                "variable already defined error at line 1 "},
        Refusal{"TwoNamesInOneVar", "task t\nvar a int, b int\nend\nmain:\n", "syntax error at line 2 "},
        Refusal{"NameIsANumber", "task t\nvar 5 int\nend\nmain:\n", "not a variable error at line 2 "},
        Refusal{"NameIsAKeyword", "function f()\nvar print int\nreturn\nmain:\n", "not a variable error at line 2 "},
        // The line end has been read when the missing type is noticed.
        Refusal{"NoTypeWord", "task t\nvar n\nend\nmain:\n", "syntax error at line 3 "},
        Refusal{"TypeWordNotAKeyword", "task t\nvar n x\nend\nmain:\n", "syntax error at line 2 "},
        Refusal{"TypeWordIsAStatement", "task t\nvar n print\nend\nmain:\n", "Type mismatch error at line 2 "},
        Refusal{"StringLocal", "function f()\nvar s string\nreturn\nmain:\n", "Type mismatch error at line 2 "},
        Refusal{"StringParameter", "function f(s string)\nreturn\nmain:\n", "Type mismatch error at line 1 "},
        // DIM ends the local section, so a VAR after it stands among the statements.
        Refusal{"VarAfterDim", "task t\ndim\nvar n int\nend\nmain:\n", "declaration not allowed error at line 3 "},
        // The end of the text ends the local section; the body then lacks its closing word.
        Refusal{"TextEndsInTaskLocals", "task t\nvar n int\n", "syntax error at line 3 "},
        Refusal{"TextEndsInFunctionLocals", "function f()\nvar n int", "RETURN expected error at line 2 "}),
    case_name);

// ---- limits ----

TEST(LocalLimits, HundredLocalsFitAndOneMoreIsRefused) {
    // One hundred byte locals make an area of 100 bytes, hence 99 64. That is far below the
    // 255-byte limit, so the refusal below can come only from the count.
    Compiled task100 = compile_source("task t\n" + numbered("var v# byte", 1, 100) + "end\nmain:\n");
    ASSERT_EQ(task100.status(), 0) << task100.error_line();
    EXPECT_EQ(hex(task100.code()), "99 64 90");

    Compiled task101 = compile_source("task t\n" + numbered("var v# byte", 1, 101) + "end\nmain:\n");
    EXPECT_EQ(task101.status(), 1);
    EXPECT_EQ(task101.error_line(), "too many local variables (at most 100) error at line 102 ");

    // Parameters count as locals.
    const std::string params = "function f(p1 byte, p2 byte, p3 byte, p4 byte, p5 byte, p6 byte)\n";
    // Six parameters plus v7 to v100 make exactly 100 entries.
    Compiled fn100 = compile_source(params + numbered("var v# byte", 7, 100) + "return\nmain:\n");
    ASSERT_EQ(fn100.status(), 0) << fn100.error_line();
    Compiled fn101 = compile_source(params + numbered("var v# byte", 7, 101) + "return\nmain:\n");
    EXPECT_EQ(fn101.status(), 1);
    EXPECT_EQ(fn101.error_line(), "too many local variables (at most 100) error at line 96 ");
}

TEST(LocalLimits, LocalAreaHoldsAtMost255Bytes) {
    // 31 doubles and 7 bytes: 255 bytes, whose size still fits the frame byte.
    const std::string locals255 = numbered("var d# double", 1, 31) + numbered("var b# byte", 1, 7);
    Compiled task255 = compile_source("task t\n" + locals255 + "end\nmain:\n");
    ASSERT_EQ(task255.status(), 0) << task255.error_line();
    EXPECT_EQ(hex(task255.code()), "99 FF 90");
    // The 31 doubles fill 248 bytes, so b1 is at 33016 and b7 at 33022, the last of the 255 bytes.
    EXPECT_TRUE(contains(task255.info(), "VL: b7 33022 B 50\n"));

    Compiled task256 = compile_source("task t\n" + locals255 + "var x byte\nend\nmain:\n");
    EXPECT_EQ(task256.status(), 1);
    EXPECT_EQ(task256.error_line(), "local variables exceed 255 bytes error at line 40 ");

    Compiled fn255 = compile_source("function f(p double)\n" + numbered("var d# double", 2, 31) +
                                    numbered("var b# byte", 1, 7) + "return\nmain:\n");
    ASSERT_EQ(fn255.status(), 0) << fn255.error_line();
    // Negating 255 in one byte gives 01, so the return reads 99 01 although the entry reads 99 FF.
    EXPECT_EQ(hex(fn255.code()), "D8 C0 00 99 FF 99 01 8A");

    Compiled fn256 = compile_source("function f(p double, q byte)\n" + numbered("var d# double", 2, 31) +
                                    numbered("var b# byte", 1, 7) + "return\nmain:\n");
    EXPECT_EQ(fn256.status(), 1);
    EXPECT_EQ(fn256.error_line(), "local variables exceed 255 bytes error at line 38 ");
}
