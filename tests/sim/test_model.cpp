// The machine model on small programs: values, stores, operators, strings,
// arrays, DATA, functions and run-time errors, checked by what the program
// prints and how its run ends.
#include <cstdio>

#include "sim_helper.h"

namespace {

using simtest::run_source;

// One program with its expected end. It is an aggregate, so a row that leaves out fault gets the
// null pointer, meaning a normal end.
struct Case {
    // Becomes the suffix of the test's name, so it must be unique in the table and consist of
    // letters, digits and underscores, as GoogleTest requires.
    const char* name;
    const char* source;
    // The complete serial output, line by line. For a program that fails it holds what was printed
    // before the error, and is empty if nothing was.
    std::vector<std::string> printed;
    const char* fault = nullptr;  // the run-time error that ends the run, if any
};

class Model : public testing::TestWithParam<Case> {};

TEST_P(Model, PrintsAndEnds) {
    const Case& c = GetParam();
    simtest::Run r = run_source(c.source);
    // Compared for failing programs as well, which shows both that output from before the error is
    // kept and that nothing runs after it: the division by zero case expects "1" and no "2".
    EXPECT_EQ(r.serial(), c.printed) << r.log;
    // The two ends exclude each other: an error gives status 1 and its exact message, and a normal
    // end gives status 0.
    if (c.fault) {
        EXPECT_EQ(r.result.reason, bsim::EndReason::Error) << r.log;
        EXPECT_EQ(r.result.status, 1);
        EXPECT_EQ(r.result.fault, c.fault) << r.log;
    } else {
        EXPECT_EQ(r.result.reason, bsim::EndReason::MainEnded) << r.log;
        EXPECT_EQ(r.result.status, 0);
    }
}

// Some values follow from the width of a type: 250 + 10 is 260 and leaves 4 in a byte, 70000 -
// 65536 leaves 4464 in an int, and 2147483647 * 2 wraps to -2. 16777217 is 2^24 + 1, the first
// integer a float cannot hold, so it comes back as 16777216. A float holding 0.1 differs from the
// double 0.1, so that comparison prints 0. The deep recursion holds two 30000-byte strings at each
// of up to 250 levels, about 15 MB, while each string alone is within its variable's size.
const Case kCases[] = {
    {"ByteStoreKeepsLowEightBits", "var b byte\nmain:\nb = 250 + 10\nprint b\nb = 0 - 1\nprint b\n", {"4", "255"}},
    {"IntStoreWrapsAtSixteenBits", "var i int\nmain:\ni = 32767 + 1\nprint i\ni = 70000\nprint i\n", {"-32768", "4464"}},
    {"LongArithmeticWraps", "var l long\nmain:\nl = 2147483647 + 1\nprint l\nprint 2147483647 * 2\n",
     {"-2147483648", "-2"}},
    {"DoubleStoredInIntegerTruncatesTowardZero", "var i int\nmain:\ni = 2.7\nprint i\ni = -2.7\nprint i\nprint -2.7\n",
     {"2", "-2", "-2.7"}},
    {"FloatStoreRoundsToSinglePrecision",
     "var f float\nvar l long\nmain:\nf = 16777217\nl = f\nprint l\nf = 0.1\nprint f\nprint f = 0.1\n",
     {"16777216", "0.1", "0"}},
    {"IntegerDivisionTruncatesMixedIsDouble", "main:\nprint 7 / 2\nprint -7 / 2\nprint 7 / 2.0\nprint 1 / 3.0\n",
     {"3", "-3", "3.5", "0.333333"}},
    {"PercentByteIsGreaterOrEqual", "main:\nprint 7 % 3\nprint 2 % 3\n", {"1", "0"}},
    {"LogicalOperatorsAreBitwise", "main:\nprint 12 & 10\nprint 12 | 10\nprint 12 ! 10\nprint 6.9 & 3\n",
     {"8", "14", "6", "2"}},
    {"ComparisonsGiveOneOrZero", "main:\nprint 2 < 3\nprint 2.5 > 3\nprint 1 + 2 = 3\nprint 3 <> 3\n",
     {"1", "0", "1", "0"}},
    {"PowerIntegerOrDouble", "main:\nprint 2 ^ 10\nprint 2 ^ -1\nprint 2.0 ^ 0.5\n", {"1024", "0.5", "1.41421"}},
    {"StringFunctions",
     "dim s(20) string\nmain:\ns = \"ab\" + \"cd\"\nprint s\nprint len(s)\nprint mid(s, 2, 2)\nprint left(s, 1)\n"
     "print right(s, 3)\nprint str(12) + \"x\"\nprint asc(\"A\")\nprint chr(66)\nprint val(\"42abc\")\n"
     "print valf(\"2.5\")\nprint strf(2)\nprint mid(s, 9, 2)\n",
     {"abcd", "4", "bc", "a", "bcd", "12x", "65", "B", "42", "2.5", "2.000000", ""}},
    {"SemicolonJoinsAndPutEndsLines", "main:\nprint \"a\";\nprint \"b\"\nprint \"x\";\nput 13\n", {"ab", "x"}},
    {"SelectComparesStrings",
     "dim s(5) string\nmain:\ns = \"go\"\nselect s\ncase \"stop\"\nprint 1\ncase \"go\"\nprint 2\nend\n", {"2"}},
    {"TwoIndexArrayRowByRow",
     "dim m(2,3) byte\nvar i int\nmain:\nfor i = 0 to 5\nm(i / 3, i - i / 3 * 3) = i * 10\nnext\nprint m(1, 2)\n"
     "print m(0, 1)\n",
     {"50", "10"}},
    {"DataReadRestore",
     "var x long\nvar d double\nmain:\nfirst:\ndata 10, 20\nsecond:\ndata 2.5\nread x\nprint x\nread x\nprint x\n"
     "read d\nprint d\nrestore first\nread x\nprint x\nrestore second\nread d\nprint d\n",
     {"10", "20", "2.5", "10", "2.5"}},
    {"RecursionHasAFramePerCall",
     "function fact(n long) long\nvar r long\nr = 1\nif n > 1\nr = n * fact(n - 1)\nend\nreturn r\nmain:\n"
     "print fact(10)\n",
     {"3628800"}},
    {"CallAsStatementDropsItsValue",
     "var i int\nfunction g(x int) int\nreturn x + 1\nmain:\nfor i = 1 to 1000\ng(i)\nnext\nprint \"ok\"\n", {"ok"}},
    {"OnErrorGotoTakesTheError",
     "var z int\nmain:\non error goto oops\nprint 1 / z\nprint \"not here\"\noops:\nprint \"caught \" + str(sysvar(1))\n",
     {"caught 1"}},
    {"IntegerDivisionByZero", "var z int\nmain:\nprint 1\nprint 1 / z\nprint 2\n", {"1"}, "division by zero"},
    {"DoubleDivisionByZero", "var z int\nmain:\nprint 1.5 / z\n", {}, "division by zero"},
    {"StringSelectComparesByteByByte",
     "dim s(8) string\nmain:\ns = \"yes\"\nselect s\ncase \"Yes\"\n  print 1\ncase \"yes \"\n  print 2\ncase \"yes\"\n"
     "  print 3\nend\n",
     {"3"}},
    {"IndexEqualToTheSize", "dim a(3) int\nmain:\na(2) = 1\na(3) = 1\n", {},
     "index 3 is outside 'a', which has 3 elements (0 to 2)"},
    {"IndexPastTheEnd", "dim a(3) int\nmain:\nprint a(7)\n", {}, "index 7 is outside 'a', which has 3 elements (0 to 2)"},
    {"NegativeIndex", "dim a(3) int\nmain:\nprint a(0 - 1)\n", {},
     "index -1 is outside 'a': no element has a negative index"},
    {"FirstIndexChecked", "dim m(2,3) byte\nmain:\nm(1, 2) = 1\nm(2, 0) = 1\n", {},
     "index 2 is outside the first dimension of 'm', which has 2 elements (0 to 1)"},
    {"SecondIndexChecked", "dim m(2,3) byte\nmain:\nm(1, 2) = 1\nm(0, 3) = 1\n", {},
     "index 3 is outside the second dimension of 'm', which has 3 elements (0 to 2)"},
    {"StringLongerThanItsVariable", "dim s(3) string\nmain:\ns = \"abc\"\nprint s\ns = s + \"d\"\n", {"abc"},
     "string too long for its variable"},
    {"ReadAfterTheLastData", "var x int\nmain:\ndata 1\nread x\nread x\n", {}, "READ after the last DATA value"},
    {"EndlessRecursion", "function f(n int) int\nreturn f(n + 1)\nmain:\nprint f(0)\n", {},
     "function calls nested too deep (frame stack overflow)"},
    {"NoSuchMotor", "main:\nmotor 10, 1\nmotor 11, 10\n", {}, "no such motor 11 (the board has motors 1 to 10)"},
    {"MotorZeroIsNoMotor", "main:\nmotor 0, 10\n", {}, "no such motor 0 (the board has motors 1 to 10)"},
    {"NoSuchPort", "main:\nout 16, 1\n", {}, "no such motor, port or input channel"},
    {"NoSuchAnalogChannel", "var v int\nmain:\nv = analog(16)\n", {}, "no such motor, port or input channel"},
    // Strings pending on the stack are bounded in all, not only each one.
    {"DeepRecursionWithLongStringsPending",
     "dim s(30000) string\nvar i int\nfunction f(n int) int\nvar r int\nif n < 250\nprint s + s + str(f(n + 1))\nend\n"
     "return r\nmain:\nfor i = 1 to 3000\ns = s + \"0123456789\"\nnext\ni = f(0)\n",
     {}, "value stack overflow"},
    {"StringWhereANumberBelongs", "main:\nprint 1 + str(2)\n", {}, "type mismatch (a string where a number belongs, or the reverse)"},
};

// The generator names each instance after its row, so a failure shows the case by name and not by
// its index in the table.
INSTANTIATE_TEST_SUITE_P(Programs, Model, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// Every instruction of the opcode table has an operation of the compact
// form; a row the simulator does not run would stop programs with a fault.
TEST(InstructionSet, EveryOpcodeHasASimulatorOperation) {
// Expanded once per row of BC_OPCODES, so a new opcode is tested without a change here. The two
// expectations are separate because the results differ in meaning: UNMODELLED is the operation
// that ends a run with its own fault, and BAD is what a byte such as 0x00 gives. #name puts the
// opcode's name in the message.
#define BSIM_TEST_ROW(name, byte, operand, kind, sim)                                   \
    EXPECT_NE(bsim::compact_op(byte), bsim::UNMODELLED) << #name " is not modelled";  \
    EXPECT_NE(bsim::compact_op(byte), bsim::BAD) << #name;
    BC_OPCODES(BSIM_TEST_ROW)
#undef BSIM_TEST_ROW
    EXPECT_EQ(bsim::compact_op(0x00), bsim::BAD);
}

// An instruction the simulator does not run stops the run with a fault that
// names it and its address, not as a jump out of the code.
TEST(InstructionSet, AnUnmodelledInstructionIsAFaultOfItsOwn) {
    simtest::Compiled c = simtest::compile("main:\nprint 1\nprint 2\n");
    // A copy, so that the instruction can be replaced without touching the compiled result.
    bsim::Program program = c.loaded.program;
    size_t second_print = 0;
    // Each match overwrites the one before, so the index left at the end is that of the last
    // PRINT, the one for print 2.
    for (size_t i = 0; i < program.code.size(); ++i)
        if (program.code[i].op == bsim::PRINT) second_print = i;
    // 0 is also the starting value, so this stops the test if no PRINT was found, before the first
    // instruction is overwritten by mistake.
    ASSERT_GT(second_print, 0u);
    // Replaces the operation alone. The opcode byte and the address are kept in arrays of their
    // own, and the fault message is built from them.
    program.code[second_print].op = bsim::UNMODELLED;
    char expected[80];
    // Takes byte and address from the program and not from constants, so a change in the code the
    // compiler generates does not break the test.
    std::snprintf(expected, sizeof expected, "instruction 0x%02X at 0x%04X is not modelled",
                  program.opcode[second_print], static_cast<unsigned>(program.address[second_print]));
    // Confirms that the index still belongs to a print instruction in the opcode array, in other
    // words that code and opcode run in parallel.
    EXPECT_EQ(program.opcode[second_print], bc::OP_PRINT);
    simtest::Run r = simtest::run(program);
    EXPECT_EQ(r.result.reason, bsim::EndReason::Error) << r.log;
    // Searched for within the log, since the line there carries more than this text.
    EXPECT_NE(r.log.find(expected), std::string::npos) << r.log;
    // The fault must also not be reported a second time, or instead, as a jump outside the code.
    EXPECT_EQ(r.log.find("jump outside the code"), std::string::npos) << r.log;
}

}  // namespace
