// FOR ... NEXT, WHILE ... END, REPEAT ... UNTIL, GOTO and ON ERROR GOTO: the
// bytes with every jump resolved, the errors with their lines, and the line
// count after the FOR tail has re-read the FOR line.
#include <gtest/gtest.h>

#include "statement_bytes.h"

using namespace stmt;

namespace {

// A step of -1 is compiled as the constant 1 followed by 40, which takes 6 bytes where a plain
// constant takes 5. The loop tail contains the step twice, so its later addresses move by 2.
const Bytes kMinusOne = cat({lng(1), b({0x40})});

// The start value is stored at 50 to 58 and the body would begin at 59. The tail adds the step and
// stores the sum, then compares the step with 0 to choose between two end tests, the first at 87
// and the second at 103. Either test leaves for 119 or jumps back to 59. No test stands before the
// body, and the step is compared at run time even when it is a constant.
TEST(ForLoop, OneToThreeWithEmptyBody) {
    Compiled r = compile("var i int\nmain:\nfor i = 1 to 3\nnext\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // 0__fn = 59 (first D0), 1__ = 103 (third D0), 2__ = 119 (after the loop).
    EXPECT_EQ(bctest::hex(r.code()),
              "CA 01 00 00 00 3D D5 00 00 "
              "D0 00 00 CA 01 00 00 00 2B 3D D5 00 00 "
              "CA 01 00 00 00 CA 00 00 00 00 2C 3D 87 00 67 "
              "D0 00 00 CA 03 00 00 00 25 3D 87 00 77 82 00 3B "
              "D0 00 00 CA 03 00 00 00 2C 3D 87 00 77 82 00 3B");
    // The declaration of i emits no code, so main is at 50, the address of the first code byte.
    EXPECT_EQ(main_address(r), 50);
}

TEST(ForLoop, Shapes) {
    const std::string long_name = "loop_counter_with_a_very_long_name";  // 34 characters
    // The byte k is declared first so that the long variable lands at address 1. A lookup that
    // fell back to the first variable would then show in the expected bytes.
    const std::string long_src = "var k byte\nvar " + long_name + " long\nmain:\nfor " + long_name +
                                 " = 1 to 2\nnext\n";
    // The last three arguments of for_tail are the second end test, the exit and the start of the
    // body. With 3-byte loads and 5-byte constants for step and end value, the second test lies 44
    // bytes and the exit 60 bytes after the start of the tail. In the nested case the inner tail
    // starts at 68, giving 112 and 128; the outer tail follows at 128, giving 172 and 188, and
    // jumps back to 59 so that the inner start value is stored again on every outer pass.
    const CodeCase cases[] = {
        {"step minus one", "var i int\nmain:\nfor i = 3 to 1 step -1\nnext\n",
         cat({lng(3), b({0x3D}), ins(0xD5, 0), for_tail(0xD0, 0xD5, 0, kMinusOne, lng(1), 105, 121, 59)})},
        {"step variable and a body", "var i int\nvar s long\nmain:\nfor i = 0 to 10 step s\nprint i\nnext\n",
         cat({lng(0), b({0x3D}), ins(0xD5, 0), ins(0xD0, 0), b({0x3D, 0x95}),
              for_tail(0xD0, 0xD5, 0, ins(0xD1, 2), lng(10), 104, 120, 59)})},
        {"statement after ':' on the FOR line is not compiled",
         "var i int\nvar x long\nmain:\nfor i = 1 to 2 : x = 5\nnext\n",
         cat({lng(1), b({0x3D}), ins(0xD5, 0), for_tail(0xD0, 0xD5, 0, lng(1), lng(2), 103, 119, 59)})},
        {"STEP right after a named constant", "var i int\nmain:\nfor i = 10 to #ax step -1\nnext\n",
         cat({lng(10), b({0x3D}), ins(0xD5, 0), for_tail(0xD0, 0xD5, 0, kMinusOne, lng(0), 105, 121, 59)})},
        {"names alike in their first 14 characters",
         "var counter_number_one int\nvar counter_number_two int\nmain:\nfor counter_number_two = 1 to 2\nnext\n",
         cat({lng(1), b({0x3D}), ins(0xD5, 2), for_tail(0xD0, 0xD5, 2, lng(1), lng(2), 103, 119, 59)})},
        {"name longer than 29 characters", long_src.c_str(),
         cat({lng(1), b({0x3D}), ins(0xD6, 1), for_tail(0xD1, 0xD6, 1, lng(1), lng(2), 103, 119, 59)})},
        {"local control variable hides the global one",
         "var n int\ntask t\nvar n byte\nfor n = 1 to 2\nnext\nend\nmain:\n",
         cat({b({0x99, 0x01}), lng(1), b({0x3D}), ins(0xD4, 0x8000),
              for_tail(0xCF, 0xD4, 0x8000, lng(1), lng(2), 105, 121, 61), b({0x90})})},
        {"function parameter as control variable", "function f(n int)\nfor n = 1 to 2\nnext\nreturn\nmain:\n",
         cat({ins(0xD5, 0xC000), b({0x99, 0x02}), lng(1), b({0x3D}), ins(0xD5, 0xC000),
              for_tail(0xD0, 0xD5, 0xC000, lng(1), lng(2), 108, 124, 64), b({0x99, 0xFE, 0x8A})})},
        {"FOR in FOR", "var i int\nvar j int\nmain:\nfor i = 1 to 2\nfor j = 3 to 4\nnext\nnext\n",
         cat({lng(1), b({0x3D}), ins(0xD5, 0), lng(3), b({0x3D}), ins(0xD5, 2),
              for_tail(0xD0, 0xD5, 2, lng(1), lng(4), 112, 128, 68),
              for_tail(0xD0, 0xD5, 0, lng(1), lng(2), 172, 188, 59)})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

// The 34-character name is written in the declaration, in the FOR and in the assignment, and all
// three must be cut alike to meet at address 0. The assignment also shows what follows the loop:
// it begins at 119, the address both exits jump to.
TEST(ForLoop, LongControlVariableNameFindsTheDeclaredVariable) {
    const std::string name = "loop_counter_with_a_very_long_name";
    Compiled r = compile("var " + name + " int\nmain:\nfor " + name + " = 1 to 2\nnext\n" + name + " = 7\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // The FOR and the assignment after it store into the one variable at 0.
    EXPECT_EQ(bctest::hex(r.code()),
              bctest::hex(cat({lng(1), b({0x3D}), ins(0xD5, 0), for_tail(0xD0, 0xD5, 0, lng(1), lng(2), 103, 119, 59),
                               lng(7), b({0x3D}), ins(0xD5, 0)})));
}

// Forward jumps are checked by their final addresses. In WHILE, the condition with its 87 takes 7
// bytes from 50, PRINT takes 7 more, and the jump back takes 3, so the exit is 67. In the nested
// case the inner exit is 74, which is the outer loop's jump back to 50. REPEAT needs no forward
// jump, since its 87 goes back to the top of the body. With FOR inside IF inside WHILE, the IF's
// exit and the FOR's exit meet at 138, the jump that closes the WHILE.
TEST(Loops, WhileRepeatGotoOnError) {
    const CodeCase cases[] = {
        {"WHILE", "var x long\nmain:\nwhile x\nprint 1\nend\n",
         cat({ins(0xD1, 0), b({0x3D}), ins(0x87, 67), print_lng(1), ins(0x82, 50)})},
        {"WHILE in WHILE", "var x long\nvar y long\nmain:\nwhile x\nwhile y\nprint 1\nend\nend\n",
         cat({ins(0xD1, 0), b({0x3D}), ins(0x87, 77), ins(0xD1, 4), b({0x3D}), ins(0x87, 74), print_lng(1),
              ins(0x82, 57), ins(0x82, 50)})},
        {"REPEAT", "var x long\nmain:\nrepeat\nprint 1\nuntil x\n",
         cat({print_lng(1), ins(0xD1, 0), b({0x3D}), ins(0x87, 50)})},
        {"REPEAT in REPEAT", "var x long\nvar y long\nmain:\nrepeat\nprint 1\nrepeat\nprint 2\nuntil y\nuntil x\n",
         cat({print_lng(1), print_lng(2), ins(0xD1, 4), b({0x3D}), ins(0x87, 57), ins(0xD1, 0), b({0x3D}),
              ins(0x87, 50)})},
        {"GOTO forward and backward", "main:\ntop:\ngoto fwd\ngoto top\nfwd:\n",
         cat({ins(0x82, 56), ins(0x82, 50)})},
        {"ON ERROR GOTO", "main:\non error goto handler\nprint 1\nhandler:\n",
         cat({ins(0xA1, 60), print_lng(1)})},
        {"FOR inside IF inside WHILE",
         "var i int\nvar x long\nmain:\nwhile x\nif x\nfor i = 1 to 2\nprint i\nnext\nend\nend\n",
         cat({ins(0xD1, 2), b({0x3D}), ins(0x87, 141), ins(0xD1, 2), b({0x3D}), ins(0x87, 138), lng(1), b({0x3D}),
              ins(0xD5, 0), ins(0xD0, 0), b({0x3D, 0x95}), for_tail(0xD0, 0xD5, 0, lng(1), lng(2), 122, 138, 73),
              ins(0x82, 50)})},
        {"REPEAT inside FOR inside SELECT",
         "var i int\nvar x long\nmain:\nselect x\ncase 1\nfor i = 1 to 2\nrepeat\nuntil x\nnext\nend\n",
         // 50: selector, value, 3A 3D, 87 [N]; 63: FOR start; 72: REPEAT top and UNTIL;
         // 79: FOR tail (U 123, X 139); 139: 82 [E=142]; N = E = 142.
         cat({ins(0xD1, 2), lng(1), b({0x3A, 0x3D}), ins(0x87, 142), lng(1), b({0x3D}), ins(0xD5, 0),
              ins(0xD1, 2), b({0x3D}), ins(0x87, 72), for_tail(0xD0, 0xD5, 0, lng(1), lng(2), 123, 139, 72),
              ins(0x82, 142)})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

// The GOTO and the label definition must be cut to the same 29 characters, or the jump would find
// no label. The jump takes bytes 50 to 52, so the label after it resolves to 53.
TEST(Loops, GotoLabelLongerThan29CharactersIsCutAndResolved) {
    const std::string label = "a_label_name_of_thirty_two_char";  // 31 characters
    Compiled r = compile("main:\ngoto " + label + "\n" + label + ":\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(bctest::hex(r.code()), bctest::hex(ins(0x82, 53)));
    EXPECT_NE(r.console().find("\nWarning! Name-Size exceeded in line 2 (" + label + ")\n"), std::string::npos);
}

TEST(Loops, Errors) {
    const ErrorCase cases[] = {
        {"FOR without a name", "var i int\nmain:\nfor 1 = 1 to 2\nnext\n", "not a variable", 3},
        {"FOR with a keyword", "var i int\nmain:\nfor print = 1 to 2\nnext\n", "not a variable", 3},
        {"no '='", "var i int\nmain:\nfor i 1 to 2\nnext\n", "equals sign expected", 3},
        {"undefined control variable", "var i int\nmain:\nfor q = 1 to 2\nnext\n", "undefined variable", 3},
        {"array as control variable", "dim a(3) int\nmain:\nfor a = 1 to 2\nnext\n", "undefined variable", 3},
        {"string start value", "var i int\nmain:\nfor i = \"a\" to 2\nnext\n", "Type mismatch", 3},
        {"no TO", "var i int\nmain:\nfor i = 1 2\nnext\n", "TO expected", 3},
        {"line end before TO", "var i int\nmain:\nfor i = 1\nnext\n", "TO expected", 4},
        {"statement after ':' on the FOR line", "var i int\nmain:\nfor i = 1 to 2 : print i\nnext\n", "syntax", 3},
        {"a character that starts no token on the FOR line", "var i int\nmain:\nfor i = 1 to 3 @\nnext\n", "syntax",
         3},
        {"built-in function in the end value", "var i int\nmain:\nfor i = 1 to len(\"ab\")\nnext\n", "syntax", 3},
        {"keyword right after a named constant", "var i int\nmain:\nfor i = 1 to #up print\nnext\n", "syntax", 3},
        {"body ends at END", "var i int\nmain:\nfor i = 1 to 3\nprint i\nend\n", "NEXT expected", 5},
        {"body ends at the end of the text", "var i int\nmain:\nfor i = 1 to 3\nprint i\n", "NEXT expected", 5},
        {"NEXT with the variable's name", "var i int\nmain:\nfor i = 1 to 3\nnext i\n", "equals sign expected", 5},
        {"undefined end value, on the FOR line", "var i int\nmain:\nfor i = 1 to q\nprint 1\nnext\n",
         "undefined variable", 3},
        {"undefined step, on the FOR line", "var i int\nmain:\nfor i = 1 to 3 step q\nprint 1\nnext\n",
         "undefined variable", 3},
        {"error in the body", "var i int\nmain:\nfor i = 1 to 3 step 2\nprint q\nnext\n", "undefined variable", 4},
        {"error after the loop", "var i int\nmain:\nfor i = 1 to 3 step 1\nprint i\nnext\nprint q\n",
         "undefined variable", 6},
        {"error after a loop ending in a constant", "var i int\nmain:\nfor i = 1 to #up\nnext\nprint q\n",
         "undefined variable", 5},
        {"error after nested loops",
         "var i int\nvar j int\nmain:\nfor i = 1 to 2\nfor j = 1 to 2 step 1\nnext\nnext\n\nprint q\n",
         "undefined variable", 9},
        {"WHILE at the end of the text", "var x long\nmain:\nwhile x\nprint 1\n", "WHILE-END", 5},
        {"WHILE ended by CASE", "var x long\nmain:\nwhile x\ncase 1\n", "WHILE-END", 4},
        {"REPEAT ended by END", "var x long\nmain:\nrepeat\nprint 1\nend\n", "UNTIL expected", 5},
        {"REPEAT at the end of the text", "main:\nrepeat\nprint 1\n", "UNTIL expected", 4},
        {"error after WHILE", "var x long\nmain:\nwhile x\nprint 1\nend\nprint q\n", "undefined variable", 6},
        {"ON without ERROR", "main:\non goto h\nh:\n", "syntax", 2},
        {"ON ERROR without GOTO", "main:\non error h\nh:\n", "syntax", 2},
        {"GOTO to an undefined label", "main:\n\n\ngoto nowhere\nprint 1\n", "undefined label", 4},
        {"ON ERROR GOTO to an undefined label", "main:\n\non error goto nowhere\nprint 1\n", "undefined label", 3},
    };
    for (const ErrorCase& c : cases) expect_error(c);
}

// The start value goes through the same type check as an ordinary assignment, and the console
// names the kind of store. A task local must therefore report assignment/local, which the error
// text and line alone would not show.
TEST(Loops, LocalStringStartValueNamesTheLocalStore) {
    Compiled r = compile("task t\nvar n int\nfor n = \"a\" to 2\nnext\nend\nmain:\n");
    EXPECT_TRUE(failed_with(r, "Type mismatch", 3));
    EXPECT_NE(r.console().find("\nat assignment/local:\n"), std::string::npos) << r.console();
}

// The classic error line does not contain the label, so the console prints the name on a line of
// its own, with a space on either side. The line number is that of the GOTO, although a label may
// be defined later and so cannot be judged undefined at that point.
TEST(Loops, UndefinedJumpLabelIsNamed) {
    Compiled r = compile("main:\ngoto nowhere\n");
    EXPECT_TRUE(failed_with(r, "undefined label", 2));
    EXPECT_NE(r.console().find("\n nowhere \n"), std::string::npos) << r.console();
}

}  // namespace
