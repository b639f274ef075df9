// MOTOR, OUT, EDGE, WAITMS, PRINT, LCDPRINT, PUT, BAUD, INPUT and LCDINIT:
// the bytes of each statement, what follows them on the line, and their errors.
#include <gtest/gtest.h>

#include "statement_bytes.h"

using namespace stmt;

namespace {

// k is an int at 0x0000, a an int at 0x0002; the statement stands on line 4.
const std::string kPrefix = "var k int\nvar a int\nmain:\n";

// This byte closes a compiled expression. MOTOR and OUT need it after each of their two values,
// whereas EDGE pushes three values and closes them with a single one.
const Bytes kEnd = b({0x3D});

// Values come first and the opcode of the statement last, except for EDGE and INPUT, which begin
// with 9B and ED. The minus in "motor a, -1" is a separate byte 40 after the literal 1. EDGE with
// two values gets a third value of 0. A trailing ";" adds 3B between the end of the expression and
// the PRINT or LCDPRINT opcode.
TEST(Devices, StatementBytes) {
    struct Case {
        const char* statement;
        Bytes code;
    } cases[] = {
        {"motor 1, 100", b({0xCA, 0x01, 0, 0, 0, 0x3D, 0xCA, 0x64, 0, 0, 0, 0x3D, 0x80})},
        {"motor a, -1", cat({ins(0xD0, 2), kEnd, lng(1), b({0x40, 0x3D, 0x80})})},
        {"motor \"a\", 1", cat({b({0xCD, 0x61, 0x00, 0x3D}), lng(1), b({0x3D, 0x80})})},
        {"out 2, 0", cat({lng(2), kEnd, lng(0), b({0x3D, 0x81})})},
        {"edge 1, 2", b({0x9B, 0xCA, 1, 0, 0, 0, 0xCA, 2, 0, 0, 0, 0xCA, 0, 0, 0, 0, 0x3D, 0xA7})},
        {"edge 1, 2, 3", cat({b({0x9B}), lng(1), lng(2), lng(3), b({0x3D, 0xA7})})},
        {"edge 1, 2, 3 : print 4", cat({b({0x9B}), lng(1), lng(2), lng(3), b({0x3D, 0xA7}), print_lng(4)})},
        {"waitms 500", b({0xCA, 0xF4, 0x01, 0x00, 0x00, 0x3D, 0x96})},
        {"print \"ab\"", b({0xCD, 0x61, 0x62, 0x00, 0x3D, 0x95})},
        {"print \"ab\";", b({0xCD, 0x61, 0x62, 0x00, 0x3D, 0x3B, 0x95})},
        {"print a;", cat({ins(0xD0, 2), b({0x3D, 0x3B, 0x95})})},
        {"lcdprint \"ab\"", b({0xCD, 0x61, 0x62, 0x00, 0x3D, 0xA3})},
        {"lcdprint 5;", cat({lng(5), b({0x3D, 0x3B, 0xA3})})},
        {"put 65", cat({lng(65), b({0x3D, 0x8F})})},
        {"baud 9600", b({0xCA, 0x80, 0x25, 0x00, 0x00, 0x3D, 0xA8})},
        {"input a", b({0xED, 0xD5, 0x00, 0x02})},
        {"input k : input a", b({0xED, 0xD5, 0x00, 0x00, 0xED, 0xD5, 0x00, 0x02})},
        {"lcdinit", b({0xA6})},
        {"lcdinit print 1", cat({b({0xA6}), print_lng(1)})},
        // The token after ";" is read by PRINT itself: a name, number or keyword
        // there is passed over without being compiled.
        {"print 1; q", cat({lng(1), b({0x3D, 0x3B, 0x95})})},
        {"print 1; 7", cat({lng(1), b({0x3D, 0x3B, 0x95})})},
        {"print 1; print 2", cat({lng(1), b({0x3D, 0x3B, 0x95})})},
        {"print 1;\nprint 2", cat({lng(1), b({0x3D, 0x3B, 0x95}), print_lng(2)})},
    };
    // ASSERT leaves the whole test at the first statement that fails to compile, while EXPECT lets
    // the loop go on after a byte mismatch.
    for (const Case& c : cases) {
        Compiled r = compile(kPrefix + c.statement + "\n");
        ASSERT_EQ(r.status(), 0) << c.statement << "\n" << r.console();
        EXPECT_EQ(bctest::hex(r.code()), bctest::hex(c.code)) << c.statement;
    }
}

TEST(Devices, InputTargets) {
    // A numeric target is ED, type byte and address; a string target is ED, address and C7, the
    // same ending as a string assignment. The cases with an assignment before INPUT mix the two
    // kinds on purpose: the form must follow the target, not the kind of the expression compiled
    // last. A string takes its length plus 3 bytes, so n after s(10) lies at 13 = 0x0D.
    const CodeCase cases[] = {
        // s at 0x0002 after k; the code starts after the string's descriptor.
        {"string", "var k int\ndim s(10) string\nmain:\ninput s\n", b({0xED, 0x00, 0x02, 0xC7})},
        {"numeric after a string expression", "dim s(10) string\nvar n int\nmain:\ns = \"abc\"\ninput n\n",
         b({0xCD, 0x61, 0x62, 0x63, 0x00, 0x3D, 0x00, 0x00, 0xC7, 0xED, 0xD5, 0x00, 0x0D})},
        {"string after a numeric expression", "dim s(10) string\nvar n int\nmain:\nn = 5\ninput s\n",
         cat({lng(5), kEnd, ins(0xD5, 0x0D), b({0xED, 0x00, 0x00, 0xC7})})},
        {"local hides a global", "var n int\ntask t\nvar n byte\ninput n\nend\nmain:\n",
         b({0x99, 0x01, 0xED, 0xD4, 0x80, 0x00, 0x90})},
        {"local after a string expression", "dim s(4) string\ntask t\nvar n double\ns = \"x\"\ninput n\nend\nmain:\n",
         b({0x99, 0x08, 0xCD, 0x78, 0x00, 0x3D, 0x00, 0x00, 0xC7, 0xED, 0xD8, 0x80, 0x00, 0x90})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(Devices, Errors) {
    // The prefix has three lines, so a statement's own line is 4; BAUD reports 5 because it takes
    // the PRINT of the next line as its value. A missing value gives a different message at the
    // end of the text than before another keyword. INPUT of a number says "undefined variable",
    // whereas READ of a number says "not a variable".
    const ErrorCase cases[] = {
        {"MOTOR without ','", "motor 1 2\n", "syntax", 4},
        {"OUT without ','", "out 1 2\n", "syntax", 4},
        {"EDGE without ','", "edge 1 2\n", "syntax", 4},
        {"EDGE with ';'", "edge 1; 2, 3\n", "syntax", 4},
        {"MOTOR with one value at the end of the text", "motor 1", "syntax", 4},
        {"WAITMS without a value at the end of the text", "waitms", "no expression present", 4},
        {"BAUD without a value", "baud\nprint 1\n", "syntax", 5},
        {"PRINT with ','", "print 1, 2\n", "syntax", 4},
        {"PRINT with ',' after ';'", "print 1; ,\n", "syntax", 4},
        {"LCDPRINT with ','", "lcdprint 1, 2\n", "syntax", 4},
        {"INPUT of an undefined name", "input q\n", "undefined variable", 4},
        {"INPUT of a number", "input 5\n", "undefined variable", 4},
    };
    for (const ErrorCase& c : cases) expect_error(c, kPrefix);
}

TEST(Devices, InputIntoANumericArrayIsRefused) {
    // INPUT takes a string declared with DIM, but a numeric array without an index is not found as
    // a target.
    EXPECT_TRUE(failed_with(compile("dim m(3) int\nmain:\ninput m\n"), "undefined variable", 3));
}

TEST(Devices, PrintRefusesASecondValueAfterCompilingTheFirst) {
    Compiled r = compile(kPrefix + "print 1, 2\n");
    EXPECT_TRUE(failed_with(r, "syntax", 4));
    // PRINT is already complete, opcode 95 included, when the comma is looked at, so all 7 bytes
    // remain after the error.
    EXPECT_EQ(bctest::hex(r.code()), bctest::hex(print_lng(1)));
}

}  // namespace
