// DATA blocks, READ and RESTORE: the block layout with its resolved jump, how
// runs of DATA lines form blocks, the literal forms, the targets of READ and
// the errors with their lines.
#include <gtest/gtest.h>

#include "statement_bytes.h"

using namespace stmt;

namespace {

// The whole layout of one DATA block in raw bytes: 82 with the address just past the block, then
// the values in order, each led by its own type byte (CA for a whole number, CC for a number with
// a fraction).
TEST(Data, IntegerAndDouble) {
    Compiled r = compile("main:\ndata 1, 2.5\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // Code starts at 50, so the block ends at 50 + 3 + 5 + 9 = 67 = 0x43. The jump target is
    // stored high byte first, while the values after CA and CC are stored low byte first.
    EXPECT_EQ(bctest::hex(r.code()), "82 00 43 CA 01 00 00 00 CC 00 00 00 00 00 00 04 40");
}

TEST(Data, Blocks) {
    // A block costs 3 bytes for its jump plus 5 for each CA value or 9 for each CC value, and
    // every expected target follows from that. A run holding 1, 2 and 3 ends at 50 + 3 + 15 = 68;
    // two separate blocks end at 58 and 66. In the literal case 3000000000 is clamped to
    // 0x7FFFFFFF, and the block ends at 50 + 3 + 5 + 5 + 9 + 9 = 81. With DATA inside IF, both
    // jumps land on 65, because END itself emits nothing.
    const CodeCase cases[] = {
        {"two consecutive lines form one block", "main:\ndata 1, 2\ndata 3\nprint 1\n",
         cat({ins(0x82, 68), lng(1), lng(2), lng(3), print_lng(1)})},
        {"a blank line starts a new block", "main:\ndata 1\n\ndata 2\n",
         cat({ins(0x82, 58), lng(1), ins(0x82, 66), lng(2)})},
        {"a statement line starts a new block", "main:\ndata 1\nprint 0\ndata 2\n",
         cat({ins(0x82, 58), lng(1), print_lng(0), ins(0x82, 73), lng(2)})},
        {"DATA after ':' continues the block", "main:\ndata 1 : data 2\n", cat({ins(0x82, 63), lng(1), lng(2)})},
        {"DATA ending the text", "main:\ndata 5", cat({ins(0x82, 58), lng(5)})},
        {"DATA on the last line", "main:\ndata 5\n", cat({ins(0x82, 58), lng(5)})},
        {"DATA 300", "main:\ndata 300\n", cat({ins(0x82, 58), b({0xCA, 0x2C, 0x01, 0x00, 0x00})})},
        {"literal forms", "main:\ndata 1E5, 3000000000, 1.5E3, 0.5\n",
         cat({ins(0x82, 81), lng(1), lng(0x7FFFFFFF), dbl(1500.0), dbl(0.5)})},
        {"a second number without ',' is passed over", "main:\ndata 1 2\n", cat({ins(0x82, 58), lng(1)})},
        {"DATA inside IF, closed by END", "var x long\nmain:\nif x\ndata 1\nend\n",
         cat({ins(0xD1, 0), b({0x3D}), ins(0x87, 65), ins(0x82, 65), lng(1)})},
        {"IF between two blocks shares the label counter",
         "var x long\nmain:\ndata 1\nif x\nprint 1\nend\ndata 2\n",
         cat({ins(0x82, 58), lng(1), ins(0xD1, 0), b({0x3D}), ins(0x87, 72), print_lng(1), ins(0x82, 80), lng(2)})},
        {"only the first line of a run gets a line record", "main:\ndata 1\ndata 2\nprint 3\n",
         cat({rec(1), rec(2), ins(0x82, 69), lng(1), lng(2), rec(4), print_lng(3)}), true},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(Read, Targets) {
    // After E6 comes a type byte, D4 to D8 for byte, int, long, float and double, then the address
    // high byte first. Variables are packed without gaps, which gives 0, 1, 3, 7 and 11 for the
    // five types. Task locals carry 0x80 in the high address byte and function locals 0xC0. The
    // byte after 99 is the size of the locals, 2 + 8 = 0x0A in the task; the function gives its 4
    // bytes back with FC, which is -4.
    const CodeCase cases[] = {
        {"double", "var k int\nvar d double\nmain:\nread d\n", b({0xE6, 0xD8, 0x00, 0x02})},
        {"every numeric type",
         "var v1 byte\nvar v2 int\nvar v3 long\nvar v4 float\nvar v5 double\nmain:\n"
         "read v1\nread v2\nread v3\nread v4\nread v5\n",
         b({0xE6, 0xD4, 0x00, 0x00, 0xE6, 0xD5, 0x00, 0x01, 0xE6, 0xD6, 0x00, 0x03, 0xE6, 0xD7, 0x00, 0x07, 0xE6,
            0xD8, 0x00, 0x0B})},
        {"task local hides a global", "var m byte\ntask t\nvar n int\nvar m double\nread m\nend\nmain:\n",
         b({0x99, 0x0A, 0xE6, 0xD8, 0x80, 0x02, 0x90})},
        {"function local", "function f()\nvar q long\nread q\nreturn\nmain:\n",
         b({0x99, 0x04, 0xE6, 0xD6, 0xC0, 0x00, 0x99, 0xFC, 0x8A})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(Read, NameLengthWarningAbove30Characters) {
    const std::string name31 = "a_variable_name_of_31_character";
    const std::string name30 = name31.substr(0, 30);
    // The two names differ only in their last character, so both READs must find the same
    // variable: names are compared on a shorter prefix.
    Compiled r = compile("var " + name31 + " int\nmain:\nread " + name30 + "\nread " + name31 + "\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(bctest::hex(r.code()), "E6 D5 00 00 E6 D5 00 00");
    // One warning from the declaration (line 1) and one from the second READ (line 4).
    const std::string& c = r.console();
    EXPECT_NE(c.find("\nWarning! Name-Size exceeded in line 1 (" + name31 + ")\n"), std::string::npos) << c;
    EXPECT_NE(c.find("\nWarning! Name-Size exceeded in line 4 (" + name31 + ")\n"), std::string::npos) << c;
    // The closing bracket matters here, since the 30 characters alone also occur inside the
    // warnings about the longer name.
    EXPECT_EQ(c.find("(" + name30 + ")"), std::string::npos) << c;
}

TEST(Restore, JumpsToTheLabel) {
    // RESTORE (A2) points at the jump that opens the block, not at the first value. With PRINT in
    // 50 to 56 the block starts at 57, and that is the operand. In the second case the label is
    // still unknown when A2 is emitted, so its operand has to be filled in later.
    const CodeCase cases[] = {
        {"label before the DATA", "main:\nprint 0\ntbl:\ndata 7\nrestore tbl\n",
         cat({print_lng(0), ins(0x82, 65), lng(7), ins(0xA2, 57)})},
        {"label after the RESTORE", "main:\nrestore tbl\ntbl:\ndata 1\n",
         cat({ins(0xA2, 53), ins(0x82, 61), lng(1)})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(DataReadRestore, Errors) {
    const ErrorCase cases[] = {
        {"negative number", "main:\ndata -1\n", "syntax", 2},
        {"negative second number", "main:\ndata 1, -2\n", "syntax", 2},
        {"named constant", "main:\ndata #up, 1\n", "syntax", 2},
        {"string", "main:\ndata \"a\"\n", "syntax", 2},
        {"variable", "main:\ndata x\n", "syntax", 2},
        {"DATA without a value", "main:\ndata\nprint 1\n", "syntax", 3},
        {"',' before the line end", "main:\ndata 1,\nprint 1\n", "syntax", 3},
        {"variable in the second DATA line", "main:\ndata 1\ndata y\n", "syntax", 3},
        {"READ of a number", "main:\nread 5\n", "not a variable", 2},
        {"READ of a keyword", "main:\nread print\n", "not a variable", 2},
        {"READ of an undefined name", "main:\nread q\n", "undefined variable", 2},
        {"READ of a string", "dim s(5) string\nmain:\nread s\n", "undefined variable", 3},
        {"READ of an array", "dim a(5) int\nmain:\nread a\n", "undefined variable", 3},
        {"READ of a task's local after the task", "task t\nvar n int\nend\nmain:\nread n\n", "undefined variable", 5},
        {"RESTORE to an undefined label", "main:\n\nrestore nowhere\nprint 1\n", "undefined label", 3},
    };
    for (const ErrorCase& c : cases) expect_error(c);
}

TEST(Read, OpcodeIsEmittedBeforeTheNameIsChecked) {
    Compiled r = compile("main:\nread 5\n");
    EXPECT_TRUE(failed_with(r, "not a variable", 2));
    // E6 stays in the image after the error, which pins the order of emitting and checking.
    EXPECT_EQ(bctest::hex(r.code()), "E6");
}

}  // namespace
