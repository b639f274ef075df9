// IF ... [ELSE ...] END and SELECT ... CASE ... [DEFAULT ...] END: the bytes
// with every jump resolved, nesting with the shared label counter, and the
// errors with their lines, also after the selector has been re-read.
#include <gtest/gtest.h>

#include "statement_bytes.h"

using namespace stmt;

namespace {

// ins gives an opcode and a two-byte operand, three bytes in all. The jump targets below are
// counted with that size, and with 5 bytes for a long constant and 7 for print_lng.
const Bytes kLoadX = ins(0xD1, 0);  // var x long, the first variable
// A long takes four bytes, so the second one starts at address 4.
const Bytes kLoadY = ins(0xD1, 4);  // var y long, the second
const Bytes kEnd = b({0x3D});
// 0x3A compares the two values before it, and 0x3D then ends the expression, as it ends a
// condition.
const Bytes kEq = b({0x3A, 0x3D});

TEST(If, WithoutElse) {
    Compiled r = compile("var x long\nmain:\nif x\nprint 1\nend\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // Code starts at 50. The condition fills 50 to 53, the conditional jump 54 to 56 and the print
    // 57 to 63, so the jump goes to 64, which is 0x0040 with the high byte first.
    EXPECT_EQ(bctest::hex(r.code()), "D1 00 00 3D 87 00 40 CA 01 00 00 00 3D 95");
}

TEST(If, Shapes) {
    // With ELSE, the first part ends in an 0x82 jump over the second. In the "ELSE" row the print
    // ends at 63 and the jump fills 64 to 66, so a false condition goes to 67 and the true part
    // jumps to 74. With both parts empty the jump remains and leads to the instruction right after
    // it, so both targets are 60. The nested row fails if inner and outer IF mix up their labels.
    const CodeCase cases[] = {
        {"END IF", "var x long\nmain:\nif x\nprint 1\nend if\n",
         cat({kLoadX, kEnd, ins(0x87, 64), print_lng(1)})},
        {"statement on the condition's line", "var x long\nmain:\nif x print 1\nend\n",
         cat({kLoadX, kEnd, ins(0x87, 64), print_lng(1)})},
        {"ELSE", "var x long\nmain:\nif x\nprint 1\nelse\nprint 2\nend\n",
         cat({kLoadX, kEnd, ins(0x87, 67), print_lng(1), ins(0x82, 74), print_lng(2)})},
        {"ELSE, the word after END is the next statement", "var x long\nmain:\nif x\nelse\nend print 3\n",
         cat({kLoadX, kEnd, ins(0x87, 60), ins(0x82, 60), print_lng(3)})},
        {"nested IF with ELSE in both",
         "var x long\nvar y long\nmain:\nif x\nif y\nprint 1\nelse\nprint 2\nend\nprint 3\nelse\nprint 4\nend\n",
         cat({kLoadX, kEnd, ins(0x87, 91), kLoadY, kEnd, ins(0x87, 74), print_lng(1), ins(0x82, 81), print_lng(2),
              print_lng(3), ins(0x82, 98), print_lng(4)})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(Select, Shapes) {
    // The selector is not kept anywhere at run time: its code is repeated in front of each CASE
    // value. In the first row CASE 1 starts at 50 and its failed compare jumps to 73, where x is
    // loaded again for CASE 2. That compare jumps to DEFAULT at 96, and both CASE bodies leave for
    // 103. A SELECT without a CASE therefore emits nothing for its selector. A CASE body ends in a
    // jump even when nothing follows, as in 82 to 73. With f() as the selector, the call 93 to 50
    // appears once per CASE, so f runs again for each compare that is reached.
    const CodeCase cases[] = {
        {"two CASEs and DEFAULT",
         "var x long\nmain:\nselect x\ncase 1\nprint 1\ncase 2\nprint 2\ndefault\nprint 0\nend\n",
         cat({kLoadX, lng(1), kEq, ins(0x87, 73), print_lng(1), ins(0x82, 103), kLoadX, lng(2), kEq, ins(0x87, 96),
              print_lng(2), ins(0x82, 103), print_lng(0)})},
        {"only DEFAULT", "var x long\nmain:\nselect x\ndefault\nprint 7\nend\n", print_lng(7)},
        {"first keyword is END", "var x long\nmain:\nselect x\nend\nprint 1\n", print_lng(1)},
        {"lines without a keyword before the first CASE",
         "var x long\nmain:\nselect x\nfoo 1 2\n\n7 \"s\"\ncase 1\nprint 1\nend\n",
         cat({kLoadX, lng(1), kEq, ins(0x87, 73), print_lng(1), ins(0x82, 73)})},
        {"IF inside a CASE",
         "var x long\nvar y long\nmain:\nselect x\ncase 1\nif y\nprint 1\nend\ncase 2\nprint 2\nend\n",
         cat({kLoadX, lng(1), kEq, ins(0x87, 80), kLoadY, kEnd, ins(0x87, 77), print_lng(1), ins(0x82, 103), kLoadX,
              lng(2), kEq, ins(0x87, 103), print_lng(2), ins(0x82, 103)})},
        {"SELECT inside a CASE",
         "var x long\nvar y long\nmain:\nselect x\ncase 1\nselect y\ncase 5\nprint 5\nend\nprint 1\n"
         "case 2\nprint 2\ndefault\nprint 0\nend\n",
         cat({kLoadX, lng(1), kEq, ins(0x87, 96), kLoadY, lng(5), kEq, ins(0x87, 86), print_lng(5), ins(0x82, 86),
              print_lng(1), ins(0x82, 126), kLoadX, lng(2), kEq, ins(0x87, 119), print_lng(2), ins(0x82, 126),
              print_lng(0)})},
        {"SELECT inside DEFAULT",
         "var x long\nvar y long\nmain:\nselect x\ndefault\nselect y\ncase 3\nprint 3\nend\nend\n",
         cat({kLoadY, lng(3), kEq, ins(0x87, 73), print_lng(3), ins(0x82, 73)})},
        {"WHILE inside a CASE", "var x long\nmain:\nselect x\ncase 1\nwhile x\nend\nend\n",
         // 50: compare, 87 [N=76]; 63: WHILE top, 87 [X=73]; 70: 82 [63]; 73: 82 [E=76].
         cat({kLoadX, lng(1), kEq, ins(0x87, 76), kLoadX, kEnd, ins(0x87, 73), ins(0x82, 63), ins(0x82, 76)})},
        {"selector is a function call",
         "function f() long\nreturn 7\nmain:\nselect f()\ncase 1\nprint 1\ncase 2\nprint 2\nend\n",
         cat({b({0x99, 0x00}), lng(7), kEnd, b({0x99, 0x00, 0x9A}), ins(0x93, 50), lng(1), kEq, ins(0x87, 84),
              print_lng(1), ins(0x82, 107), ins(0x93, 50), lng(2), kEq, ins(0x87, 107), print_lng(2),
              ins(0x82, 107)})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

// The array count is at byte 49 and the one descriptor takes six bytes, 50 to 55. The selector is
// loaded at 56, the literal at 59 and the compare at 62. The jump at 64 and the print end at 73,
// and the last jump fills 74 to 76, so both jumps lead to 77.
TEST(Select, StringSelectorAndValue) {
    Compiled r = compile("dim s(5) string\nmain:\nselect s\ncase \"a\"\nprint 1\nend\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // Code starts at 56, after the string's descriptor.
    EXPECT_EQ(bctest::hex(r.code()),
              bctest::hex(cat({ins(0xC6, 0), b({0xCD, 0x61, 0x00}), kEq, ins(0x87, 77), print_lng(1),
                               ins(0x82, 77)})));
}

TEST(IfSelect, Errors) {
    const ErrorCase cases[] = {
        {"IF at the end of the text", "var x long\nmain:\nif x\nprint 1\n", "END expected", 5},
        {"ELSE part at the end of the text", "var x long\nmain:\nif x\nprint 1\nelse\nprint 2\n", "END expected", 7},
        {"IF ended by CASE", "var x long\nmain:\nif x\nprint 1\ncase 1\n", "END expected", 5},
        {"ELSE part ended by DEFAULT", "var x long\nmain:\nif x\nelse\ndefault\nend\n", "END expected", 5},
        {"THEN is an identifier", "var x long\nmain:\nif x then\nprint 1\nend\n", "equals sign expected", 4},
        {"second ELSE", "var x long\nmain:\nif x\nelse\nelse\nend\n", "ELSE without IF", 5},
        {"ELSE in a CASE", "var x long\nmain:\nselect x\ncase 1\nelse\nend\n", "ELSE without IF", 5},
        {"NEXT in a CASE", "var x long\nmain:\nselect x\ncase 1\nnext\nend\n", "NEXT without FOR", 5},
        {"error after IF", "var x long\nmain:\nif x\nprint 1\nelse\nprint 2\nend\nprint q\n", "undefined variable",
         8},
        {"SELECT at the end of the text", "var x long\nmain:\nselect x\n", "SELECT-CASE", 4},
        {"SELECT line is the last line", "var x long\nmain:\nselect x", "SELECT-CASE", 3},
        {"no keyword up to the end of the text", "var x long\nmain:\nselect x\nfoo 1\n2\n", "SELECT-CASE", 6},
        {"a character that starts no token before the first CASE", "var x long\nmain:\nselect x\n@\ncase 1\nend\n",
         "SELECT-CASE", 4},
        {"first keyword is not CASE, DEFAULT or END", "var x long\nmain:\nselect x\nprint 1\n", "SELECT-CASE", 4},
        {"CASE at the end of the text", "var x long\nmain:\nselect x\ncase 1\nprint 1\n", "SELECT-CASE", 6},
        {"DEFAULT at the end of the text", "var x long\nmain:\nselect x\ndefault\nprint 1\n", "SELECT-CASE", 6},
        {"CASE after DEFAULT", "var x long\nmain:\nselect x\ncase 1\ndefault\ncase 2\nend\n", "SELECT-CASE", 6},
        {"two values after CASE", "var x long\nmain:\nselect x\ncase 1, 2\nend\n", "syntax", 4},
        {"undefined CASE value", "var x long\nmain:\nselect x\ncase 1\nprint 1\ncase q\nend\n",
         "undefined variable", 6},
        {"undefined selector, on the SELECT line", "var x long\nmain:\nselect q\ncase 1\nend\n",
         "undefined variable", 3},
        {"error in the first CASE", "var x long\nmain:\nselect x\ncase 1\nprint q\nend\n", "undefined variable", 5},
        {"error in the second CASE", "var x long\nmain:\nselect x\ncase 1\ncase 2\nprint q\nend\n",
         "undefined variable", 6},
        {"error after SELECT", "var x long\nmain:\nselect x\ncase 1\nprint 1\ncase 2\nprint 2\nend\nprint q\n",
         "undefined variable", 9},
        {"error after SELECT with passed-over lines",
         "var x long\nmain:\nselect x\nfoo\n\ncase 1\ndefault\nend\nprint q\n", "undefined variable", 9},
    };
    for (const ErrorCase& c : cases) expect_error(c);
}

}  // namespace
