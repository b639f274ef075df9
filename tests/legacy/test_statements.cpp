// Bytes of every legacy statement, the header, labels, tasks and the
// line-number records. main stands at image address 23 (0x17).
#include <gtest/gtest.h>

#include <algorithm>

#include "legacy_helper.h"

using namespace lctest;

namespace {

// An empty code list is a real expectation: the statements compile without error and emit no
// bytes, as with a lone WAIT or a source of comments.
struct StatementCase {
    const char* statements;
    Bytes code;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of
// StatementCase. Without it a failing row would be printed as raw object bytes.
void PrintTo(const StatementCase& c, std::ostream* os) { *os << c.statements; }

class Statement : public ::testing::TestWithParam<StatementCase> {};

// The ASSERT ends a row whose compile failed, so its bytes are not compared and the console text
// explains why. Addresses are two bytes, high byte first: GOTO later takes 3 bytes at 23, so later
// lies at 26 and the row expects 0x00, 0x1A.
TEST_P(Statement, CompilesToItsBytes) {
    const StatementCase& c = GetParam();
    legacy::CompileResult r = compile_body(c.statements);
    ASSERT_TRUE(r.ok) << c.statements << "\n" << r.console;
    EXPECT_EQ(code_of(r), c.code) << c.statements;
}

// A long at 0, B long at 4, D double at 8, E double at 16.
INSTANTIATE_TEST_SUITE_P(
    Legacy, Statement,
    ::testing::Values(
        StatementCase{"B = 5", {0xC8, 0x05, 0x00, 0x00, 0x00, 0x3D, 0xD4, 0x00, 0x04}},
        StatementCase{"e = A", cat({load_long(0), {0x3D}, store_double(16)})},
        StatementCase{"MOTOR 1, A", cat({{0x80}, long_const(1), {0x3D}, load_long(0), {0x3D}})},
        StatementCase{"OUTPUT 2, 0", cat({{0x81}, long_const(2), {0x3D}, long_const(0), {0x3D}})},
        StatementCase{"PRINT A", cat({{0x95}, load_long(0), {0x3D}})},
        StatementCase{"print d // comment", cat({{0x95}, load_double(8), {0x3D}})},
        StatementCase{"WAITMS 100", cat({{0x96}, long_const(100), {0x3D}})},
        StatementCase{"GOTO main", {0x82, 0x00, 0x17}},
        StatementCase{"GOTO later\nlater:", {0x82, 0x00, 0x1A}},
        StatementCase{"A = 1 : PRINT A",
                      cat({long_const(1), {0x3D}, store_long(0), {0x95}, load_long(0), {0x3D}})},
        StatementCase{"A = 1 B = 2", cat({long_const(1), {0x3D}, store_long(0), long_const(2), {0x3D},
                                          store_long(4)})},
        StatementCase{"A PRINT 5", cat({{0x95}, long_const(5), {0x3D}})},
        StatementCase{"10 PRINT 5", cat({{0x95}, long_const(5), {0x3D}})},
        StatementCase{"WAIT\nINPUT\nsin\nlong", {}},
        StatementCase{"\n\n// only comments\n", {}}),
    [](const ::testing::TestParamInfo<StatementCase>& info) { return case_name(info.param.statements, info.index); });

// IF A <> B, PRINT A, END: the jump when false lands after the PRINT.
TEST(IfStatement, WithoutElseJumpsPastTheThenPart) {
    // The IF takes 13 bytes: opcode 1, load of A 3, separator 1, the characters of <> 2, load of B
    // 3, separator 1, jump address 2. PRINT A adds 5, so the false jump goes to 23 + 18 = 41. END
    // emits nothing here.
    legacy::CompileResult r = compile_body("IF A <> B\nPRINT A\nEND");
    ASSERT_TRUE(r.ok) << r.console;
    const int after = kHeader + 13 + 5;
    EXPECT_EQ(code_of(r), cat({{0x87}, load_long(0), {0x3D, 0x3C, 0x3E}, load_long(4), {0x3D}, address(after),
                               {0x95}, load_long(0), {0x3D}}));
}

// The 0x82 jump behind PRINT 1 keeps the true path from running on into the ELSE part. The false
// jump goes just past it, to 23 + 14 + 7 + 3 = 47, and the jump itself to 47 + 7 = 54, where PRINT
// 3 starts.
TEST(IfStatement, ElseJumpsOverTheElsePart) {
    legacy::CompileResult r = compile_body("IF A = 1\nPRINT 1\nELSE\nPRINT 2\nEND\nPRINT 3");
    ASSERT_TRUE(r.ok) << r.console;
    const int else_part = kHeader + 14 + 7 + 3;  // IF, PRINT 1, jump
    const int after = else_part + 7;
    EXPECT_EQ(code_of(r), cat({{0x87}, load_long(0), {0x3D, 0x3D}, long_const(1), {0x3D}, address(else_part),
                               {0x95}, long_const(1), {0x3D}, {0x82}, address(after),
                               {0x95}, long_const(2), {0x3D},
                               {0x95}, long_const(3), {0x3D}}));
}

TEST(IfStatement, ComparisonCharacters) {
    const std::pair<const char*, Bytes> cases[] = {
        {"<", {0x3C}}, {">", {0x3E}}, {"=", {0x3D}},
        {"<=", {0x3C, 0x3D}}, {">=", {0x3E, 0x3D}}, {"<>", {0x3C, 0x3E}}};
    for (const auto& c : cases) {
        legacy::CompileResult r = compile_body(std::string("IF A ") + c.first + " 2\nEND");
        ASSERT_TRUE(r.ok) << c.first << r.console;
        const Bytes code = code_of(r);
        // The comparison starts at offset 5, behind the IF opcode, the 3-byte load of A and 0x3D.
        const Bytes compared(code.begin() + 5, code.begin() + 5 + static_cast<long>(c.second.size()));
        EXPECT_EQ(compared, c.second) << c.first;
        // The opcode of the constant 2 has to follow directly, which catches an extra byte behind
        // a one-character comparison.
        EXPECT_EQ(code[5 + c.second.size()], 0xC8) << c.first;
    }
}

TEST(IfStatement, NestedIfsResolveTheirOwnLabels) {
    legacy::CompileResult r = compile_body("IF A = 1\nIF B = 2\nPRINT 1\nEND\nEND");
    ASSERT_TRUE(r.ok) << r.console;
    // Neither END emits code, so both labels resolve to 23 + 14 + 14 + 7 = 58. The address is the
    // last two bytes of each 14-byte IF, at offsets 12 and 26.
    const int end = kHeader + 2 * 14 + 7;
    const Bytes code = code_of(r);
    EXPECT_EQ(Bytes(code.begin() + 12, code.begin() + 14), address(end));
    EXPECT_EQ(Bytes(code.begin() + 26, code.begin() + 28), address(end));
}

// The loop test follows the body: increment, step sign test, then the test
// for a falling and for a rising loop, each jumping back to the loop start.
Bytes for_loop(const Bytes& start, const Bytes& end, const Bytes& step, const Bytes& body, int at) {
    // The control variable is fixed as the long at 0. No test stands before the body, so the body
    // runs at least once.
    const Bytes init = cat({start, {0x3D}, store_long(0)});
    const int loop = at + static_cast<int>(init.size());
    // step and end are code, not values: step is placed here and again in the sign test, end in
    // both end tests, so they are evaluated anew on each pass.
    const Bytes increment = cat({load_long(0), step, {0x2B, 0x3D}, store_long(0)});
    // The sizes are summed by hand because the jumps point forward. For A = 1 TO 3 with PRINT A at
    // 23, init takes 9 bytes and loop is 32; body 5, increment 13, sign test 16 and one end test
    // 18 give rising = 84 and done = 102.
    const int sign_test_size = 1 + static_cast<int>(step.size()) + 1 + 1 + 5 + 1 + 2;
    const int test_size = 1 + 3 + 1 + 2 + static_cast<int>(end.size()) + 1 + 2 + 3;
    const int rising = loop + static_cast<int>(body.size() + increment.size()) + sign_test_size + test_size;
    const int done = rising + test_size;
    // The first test asks whether step < 0 and jumps to rising if not; a negative step falls
    // through to the A >= end test. In both end tests a false result leaves for done, and a true
    // one reaches the jump back to loop.
    return cat({init, body, increment,
                {0x87}, step, {0x3D, 0x3C}, long_const(0), {0x3D}, address(rising),
                {0x87}, load_long(0), {0x3D, 0x3E, 0x3D}, end, {0x3D}, address(done), {0x82}, address(loop),
                {0x87}, load_long(0), {0x3D, 0x3C, 0x3D}, end, {0x3D}, address(done), {0x82}, address(loop)});
}

TEST(ForStatement, WithoutStepUsesTheConstantOne) {
    legacy::CompileResult r = compile_body("FOR A = 1 TO 3\nPRINT A\nNEXT");
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes body = cat({{0x95}, load_long(0), {0x3D}});
    EXPECT_EQ(code_of(r), for_loop(long_const(1), long_const(3), long_const(1), body, kHeader));
}

// Expressions come out in postfix order: B + 1 is load B, constant 1, 0x2B. The minus of -2 stays
// an operator, 0x40 behind the constant 2.
TEST(ForStatement, StepAndEndExpressionsAreCompiledAfterTheBody) {
    legacy::CompileResult r = compile_body("FOR A = 10 TO B + 1 STEP -2\nWAITMS A\nNEXT");
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes body = cat({{0x96}, load_long(0), {0x3D}});
    const Bytes end = cat({load_long(4), long_const(1), {0x2B}});
    const Bytes step = cat({long_const(2), {0x40}});
    EXPECT_EQ(code_of(r), for_loop(long_const(10), end, step, body, kHeader));
}

// The argument is compiled first and 0xF5 follows it. Both belong to the end value, so the step
// stays the default 1; the body is empty.
TEST(ForStatement, FunctionInTheEndValueIsNotAStep) {
    legacy::CompileResult r = compile_body("FOR A = 1 TO analog(2)\nNEXT");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), for_loop(long_const(1), cat({long_const(2), {0xF5}}), long_const(1), {}, kHeader));
}

// The colon has to end the STEP expression as a line end would. STEP 1 gives the same bytes as no
// STEP at all.
TEST(ForStatement, BodyOnTheSameLineAfterAColon) {
    legacy::CompileResult r = compile_body("FOR A = 1 TO 3 STEP 1 : PRINT A : NEXT");
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes body = cat({{0x95}, load_long(0), {0x3D}});
    EXPECT_EQ(code_of(r), for_loop(long_const(1), long_const(3), long_const(1), body, kHeader));
}

TEST(ForStatement, DoubleControlVariableUsesDoubleLoadAndStore) {
    legacy::CompileResult r = compile_body("FOR D = 0.5 TO 2\nNEXT");
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes code = code_of(r);
    // The start value takes 9 bytes and 0x3D one, so the store stands at 10. The increment follows
    // at 13: load 3, long constant 5, 0x2B and 0x3D, then the second store at 23.
    EXPECT_EQ(Bytes(code.begin() + 10, code.begin() + 13), store_double(8));
    EXPECT_EQ(Bytes(code.begin() + 13, code.begin() + 16), load_double(8));
    EXPECT_EQ(Bytes(code.begin() + 23, code.begin() + 26), store_double(8));
}

TEST(ForStatement, NestedLoops) {
    legacy::CompileResult r = compile_body("FOR A = 1 TO 2\nFOR B = 1 TO 2\nNEXT\nNEXT\nPRINT 9");
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes code = code_of(r);
    const Bytes tail = cat({{0x95}, long_const(9), {0x3D}});
    EXPECT_EQ(Bytes(code.end() - 7, code.end()), tail);
}

TEST(Header, MainAddressAndTaskSlots) {
    legacy::CompileResult r = compile(
        "VAR A LONG\n"
        "TASK blink\nPRINT 1\nEND\n"
        "TASK beep\nPRINT 2\nEND\n"
        "main:\nSTART blink\nSTOP beep\nKILL blink\nEND\n");
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes& img = r.image;
    // Each task is a 7-byte PRINT plus the 0x90 of its END, so blink is at 23, beep at 31 and main
    // at 39. The END of main emits nothing.
    const int blink = kHeader, beep = blink + 8, main = beep + 8;
    EXPECT_EQ(Bytes(img.begin(), img.begin() + 3), cat({{0x82}, address(main)}));
    // Slots are filled in order of definition. START, STOP and KILL name a task by its slot
    // number, 0 for blink and 1 for beep, not by its address.
    EXPECT_EQ(Bytes(img.begin() + 3, img.begin() + 7), cat({address(blink), address(beep)}));
    EXPECT_EQ(Bytes(img.begin() + 7, img.begin() + kHeader), Bytes(16, 0));
    EXPECT_EQ(code_of(r), cat({{0x95}, long_const(1), {0x3D, 0x90},
                               {0x95}, long_const(2), {0x3D, 0x90},
                               {0x91, 0x00, 0x92, 0x01, 0x94, 0x00}}));
}

TEST(Header, EndStopsTheCompilation) {
    legacy::CompileResult r = compile("main:\nPRINT 1\nEND\nthis is ( not compiled\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), cat({{0x95}, long_const(1), {0x3D}}));
    EXPECT_TRUE(contains(r.console, "29 Bytes Code\n"));
}

TEST(Header, LastLineWithoutLineEndCompilesCompletely) {
    // This calls the compiler directly with \r\n already in the text, so the last statement ends
    // at the end of the source.
    legacy::CompileResult r = legacy::compile_program("VAR A LONG\r\nmain:\r\nPRINT A");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), cat({{0x95}, load_long(0), {0x3D}}));
}

TEST(Declarations, AddressesGrowByTypeSize) {
    legacy::CompileResult r = compile("VAR A LONG\nVAR B DOUBLE\nVAR C LONG\nmain:\nPRINT A+B+C\n");
    // LONG takes 4 bytes and DOUBLE 8, so C lands at 12. The sum groups from the left: A, B, plus,
    // C, plus.
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), cat({{0x95}, load_long(0), load_double(4), {0x2B}, load_long(12), {0x2B, 0x3D}}));
}

TEST(Declarations, NamesAndKeywordsIgnoreLetterCase) {
    legacy::CompileResult r = compile("var Speed Long\n\n// set it\nVAR X double\nMAIN:\nSPEED = speed\nGoTo Main\n");
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), cat({load_long(0), {0x3D}, store_long(0), {0x82}, address(kHeader)}));
}

TEST(LineNumbers, ModeOneEmitsARecordPerStatement) {
    legacy::CompileResult r = compile("VAR A LONG\nmain:\nPRINT A\n\nA = 2\n", 1);
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), cat({{0x6F, 0x00, 0x01},                             // VAR line
                               {0x6F, 0x00, 0x02},                             // main:
                               {0x6F, 0x00, 0x03, 0x95}, load_long(0), {0x3D},
                               {0x6F, 0x00, 0x05}, long_const(2), {0x3D}, store_long(0)}));
    EXPECT_EQ(r.image[1], 0x00);
    EXPECT_EQ(r.image[2], kHeader + 6);  // main stands after its own record
    EXPECT_TRUE(contains(r.console, "line numbers on\n"));
}

TEST(LineNumbers, OtherModesEmitNoRecords) {
    for (int8_t mode : {int8_t(0), int8_t(2), int8_t(-1)}) {
        legacy::CompileResult r = compile("main:\nPRINT 1\n", mode);
        ASSERT_TRUE(r.ok);
        EXPECT_EQ(code_of(r), cat({{0x95}, long_const(1), {0x3D}})) << int(mode);
        // Modes 2 and -1 print the message all the same, although they emit no records.
        EXPECT_EQ(contains(r.console, "line numbers on\n"), mode != 0) << int(mode);
    }
}

// Lines stay counted right after a FOR loop, whose end and step are read a
// second time, and after comments that end an expression.
TEST(LineNumbers, CountAfterLoopsAndComments) {
    legacy::CompileResult r = compile(
        "VAR A LONG\nmain:\n"
        "FOR A = 1 TO 9 STEP 2 // loop\n"
        "PRINT A // show\n"
        "NEXT\n"
        "WAITMS 1\n",
        1);
    ASSERT_TRUE(r.ok) << r.console;
    const Bytes code = code_of(r);
    const Bytes waitms = cat({{0x6F, 0x00, 0x06, 0x96}, long_const(1), {0x3D}});
    // WAITMS is compared as the tail of the code; the other records are searched for, as their
    // offsets depend on the loop code around them.
    EXPECT_EQ(Bytes(code.end() - static_cast<long>(waitms.size()), code.end()), waitms);
    const Bytes print = {0x6F, 0x00, 0x04, 0x95};
    EXPECT_NE(std::search(code.begin(), code.end(), print.begin(), print.end()), code.end());
    const Bytes next = {0x6F, 0x00, 0x05};
    EXPECT_NE(std::search(code.begin(), code.end(), next.begin(), next.end()), code.end());
}

}  // namespace
