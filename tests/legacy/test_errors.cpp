// Every compile error: its number, its message and the line it is reported
// at ("%s error at line %d \n"), and the limits of the fixed tables.
#include <gtest/gtest.h>

#include "legacy_helper.h"

using namespace lctest;

namespace {

// Compiles small faulty programs and checks what the compiler reports: the error number, the line,
// the console text and the bytes emitted so far. A table of cases feeds one parameterized test.
// The tests after it fill a table of fixed size to its last entry and then add one more, or nest
// blocks and expressions too deep. The last two cut a sound program at each length and start a
// statement with each byte value. Each test builds its own source and gets its own result, so
// their order does not matter.
struct ErrorCase {
    const char* source;
    int error;
    int line;
};

// GoogleTest finds this overload by argument lookup and prints the source when a case fails;
// without it the struct would appear as raw bytes.
void PrintTo(const ErrorCase& c, std::ostream* os) { *os << c.source; }

class CompileErrorCase : public ::testing::TestWithParam<ErrorCase> {};

TEST_P(CompileErrorCase, ReportsMessageAndLine) {
    const ErrorCase& c = GetParam();
    legacy::CompileResult r = compile(c.source);
    // Stops the case here, because the error number and line checked below mean something only for
    // a refused program.
    ASSERT_FALSE(r.ok) << c.source;
    EXPECT_EQ(r.error, c.error) << c.source << "\n" << r.console;
    EXPECT_EQ(r.error_line, c.line) << c.source;
    // The wording comes from error_message itself, so this proves that the console and the message
    // table agree, not that the table is right; HoldsTheClassicMessages pins the texts of errors 0
    // to 21.
    const std::string expected =
        std::string(legacy::error_message(c.error)) + " error at line " + std::to_string(c.line) + " \n";
    EXPECT_TRUE(contains(r.console, expected)) << c.source << "\n" << r.console;
    // The message ends the output: nothing is printed after the error.
    EXPECT_EQ(r.console.substr(r.console.size() - expected.size()), expected);
}

INSTANTIATE_TEST_SUITE_P(
    Legacy, CompileErrorCase,
    ::testing::Values(
        ErrorCase{"VAR A LONG\nmain:\nA = 5 )\n", legacy::ERR_SYNTAX, 3},
        ErrorCase{"main:\n.\n", legacy::ERR_SYNTAX, 2},
        ErrorCase{"main:\n_x = 1\n", legacy::ERR_SYNTAX, 2},
        ErrorCase{"VAR A LONG\nmain:\nA(1) = 2\n", legacy::ERR_SYNTAX, 3},
        ErrorCase{"VAR A PRINT\n", legacy::ERR_SYNTAX, 1},
        ErrorCase{"VAR A 5\n", legacy::ERR_SYNTAX, 1},
        ErrorCase{"VAR A LONG ,\n", legacy::ERR_SYNTAX, 1},
        ErrorCase{"main:\nMOTOR 1 2\n", legacy::ERR_SYNTAX, 2},
        ErrorCase{"main:\nTO\n", legacy::ERR_SYNTAX, 2},
        ErrorCase{"main:\nSTEP\n", legacy::ERR_SYNTAX, 2},
        ErrorCase{"VAR A LONG\nmain:\nIF A THEN 1\n", legacy::ERR_SYNTAX, 3},
        ErrorCase{"main:\nPRINT 1 PRINT 2\n", legacy::ERR_SYNTAX, 2},
        ErrorCase{"main:\nTASK\nEND\n", legacy::ERR_SYNTAX, 3},
        ErrorCase{"TASK t\nPRINT 1\n", legacy::ERR_SYNTAX, 3},
        ErrorCase{"main:\nPRINT (1 + 2, 3)\n", legacy::ERR_PARENS, 2},
        ErrorCase{"main:\nPRINT .\n", legacy::ERR_NO_EXPRESSION, 2},
        ErrorCase{"VAR A LONG\nmain:\nA + 1\n", legacy::ERR_EQUALS, 3},
        // The line end after the name is the offending token.
        ErrorCase{"VAR I LONG\nmain:\nFOR I = 1 TO 2\nNEXT I\n", legacy::ERR_EQUALS, 5},
        ErrorCase{"main:\nFOR I = 1 TO 2\n", legacy::ERR_UNDEFINED_VARIABLE, 2},
        ErrorCase{"VAR 5 LONG\n", legacy::ERR_NOT_VARIABLE, 1},
        ErrorCase{"VAR END LONG\n", legacy::ERR_NOT_VARIABLE, 1},
        ErrorCase{"main:\nFOR 1 = 1 TO 2\n", legacy::ERR_NOT_VARIABLE, 2},
        ErrorCase{"VAR A LONG\nmain:\nFOR A 1 TO 2\n", legacy::ERR_EQUALS, 3},
        ErrorCase{"main:\nx:\nmain:\n", legacy::ERR_DUPLICATE_LABEL, 3},
        ErrorCase{"main:\nGOTO nowhere\nEND\n", legacy::ERR_UNDEFINED_LABEL, 3},
        ErrorCase{"PRINT 1\n", legacy::ERR_UNDEFINED_LABEL, 2},
        ErrorCase{"VAR A LONG\nmain:\nIF A = 1\nPRINT 1\n", legacy::ERR_END, 5},
        ErrorCase{"VAR A LONG\nmain:\nFOR A = 1 TO 2\nIF A = 1\nNEXT\n", legacy::ERR_END, 5},
        ErrorCase{"VAR A LONG\nmain:\nIF A = 1\nELSE\nPRINT 2\n", legacy::ERR_END, 6},
        ErrorCase{"VAR A LONG\nmain:\nFOR A = 1 STEP 2\n", legacy::ERR_TO, 3},
        ErrorCase{"main:\nNEXT\n", legacy::ERR_NEXT_WITHOUT_FOR, 2},
        ErrorCase{"VAR A LONG\nmain:\nFOR A = 1 TO 2\nIF A = 1\nELSE\nNEXT\n", legacy::ERR_NEXT_WITHOUT_FOR, 6},
        ErrorCase{"TASK t\nNEXT\n", legacy::ERR_NEXT_WITHOUT_FOR, 2},
        // The name is looked up after its value, when the line end has been read.
        ErrorCase{"main:\nX = 1\n", legacy::ERR_UNDEFINED_VARIABLE, 3},
        ErrorCase{"main:\nPRINT X\n", legacy::ERR_UNDEFINED_VARIABLE, 2},
        ErrorCase{"VAR A LONG\n\nVAR a DOUBLE\n", legacy::ERR_ALREADY_DEFINED, 3},
        ErrorCase{"main:\nPRINT WAIT\n", legacy::ERR_FUNCTION_EXPECTED, 2},
        ErrorCase{"main:\nVAR C LONG\n", legacy::ERR_DECLARATION, 2},
        ErrorCase{"TASK t\nEND\nTASK T\nEND\n", legacy::ERR_DUPLICATE_TASK, 3},
        ErrorCase{"main:\nSTART t\nTASK t\nEND\n", legacy::ERR_TASK_NOT_FOUND, 2},
        ErrorCase{"TASK t\nEND\nmain:\nKILL u\n", legacy::ERR_TASK_NOT_FOUND, 4},
        ErrorCase{"main:\nELSE\n", legacy::ERR_ELSE_WITHOUT_IF, 2},
        ErrorCase{"VAR A LONG\nmain:\nIF A = 1\nELSE\nELSE\nEND\n", legacy::ERR_ELSE_WITHOUT_IF, 5},
        ErrorCase{"VAR A LONG\nmain:\nFOR A = 1 TO 2\nPRINT A\nEND\n", legacy::ERR_NEXT_EXPECTED, 5},
        ErrorCase{"VAR A LONG\nmain:\nFOR A = 1 TO 2\nELSE\n", legacy::ERR_NEXT_EXPECTED, 4},
        ErrorCase{"VAR A LONG\nmain:\nFOR A = 1 TO X\nNEXT\n", legacy::ERR_UNDEFINED_VARIABLE, 3},
        ErrorCase{"VAR abcdefghijklmnopqrst LONG\n", legacy::ERR_NAME_TOO_LONG, 1},
        ErrorCase{"main:\nlabel_with_twenty_ch:\n", legacy::ERR_NAME_TOO_LONG, 2},
        ErrorCase{"main:\nGOTO label_with_twenty_ch\n", legacy::ERR_NAME_TOO_LONG, 2},
        ErrorCase{"TASK task_with_twenty_chr\nEND\n", legacy::ERR_NAME_TOO_LONG, 1},
        ErrorCase{"main:\nPRINT 4294967296\n", legacy::ERR_NUMBER_RANGE, 2}),
    [](const ::testing::TestParamInfo<ErrorCase>& info) { return case_name(info.param.source, info.index); });

TEST(ErrorTable, HoldsTheClassicMessages) {
    // The position in this array is the error number, so a message inserted in the middle would
    // shift the numbers after it. The comparison is character by character, spelling included.
    const char* expected[] = {
        "syntax", "unbalanced paratheses", "no expression present", "equals sign expected",
        "not a variable", "label table full", "duplicate label", "undefined label", "END expected",
        "TO expected", "too many nested FOR loops", "NEXT without FOR", "too many nested GOSUBS",
        "RETURN without GOSUB", "undefined variable", "variable already defined", "function expected",
        "declaration not allowed", "duplicate task", "taskname not found", "ELSE without IF",
        "NEXT expected"};
    for (int i = 0; i < 22; ++i) EXPECT_STREQ(legacy::error_message(i), expected[i]) << i;
}

TEST(ErrorOutput, ImageHoldsTheBytesEmittedBeforeTheError) {
    legacy::CompileResult r = compile("VAR A LONG\nmain:\nPRINT A\nGOTO main\nPRINT X\n");
    // The first 23 bytes are the header: a three-byte jump to main, then 20 bytes for the task
    // slots, zero here because there is no task. Both jump addresses are still zero although main
    // is already known when GOTO is compiled, because jumps are filled in after the whole text has
    // been read.
    ASSERT_FALSE(r.ok);
    // Header with the jump still unresolved, PRINT A, GOTO with its
    // placeholder and the opcode of the failed PRINT.
    EXPECT_EQ(r.image, cat({{0x82, 0x00, 0x00}, Bytes(20, 0), {0x95}, load_long(0), {0x3D, 0x82, 0x00, 0x00, 0x95}}));
}

// Checks the longest name for a variable and for a label, and uses the label in a GOTO so that the
// lookup must match all 19 characters too.
TEST(Names, NineteenCharactersAreAccepted) {
    legacy::CompileResult r = compile("VAR abcdefghijklmnopqrs LONG\nnineteen_characters:\nmain:\n"
                                      "GOTO nineteen_characters\n");
    EXPECT_TRUE(r.ok) << r.console;
}

// Tables of fixed size refuse the entry after the last one.
TEST(Limits, VariableTableHolds150) {
    std::string vars;
    for (int i = 0; i < 150; ++i) vars += "VAR v" + std::to_string(i) + " DOUBLE\n";
    legacy::CompileResult r = compile(vars + "main:\nv149 = 1\n");
    ASSERT_TRUE(r.ok) << r.console;
    // Variables get addresses in the order of declaration, 8 bytes for each DOUBLE, so v149 lies
    // at 149 * 8 = 1192.
    EXPECT_EQ(code_of(r), cat({long_const(1), {0x3D}, store_double(149 * 8)}));

    r = compile(vars + "VAR extra LONG\nmain:\n");
    EXPECT_EQ(r.error, legacy::ERR_VAR_TABLE_FULL);
    EXPECT_EQ(r.error_line, 151);
}

TEST(Limits, LabelTableHolds50) {
    std::string labels = "main:\n";
    for (int i = 1; i < 50; ++i) labels += "l" + std::to_string(i) + ":\n";
    EXPECT_TRUE(compile(labels).ok);

    legacy::CompileResult r = compile(labels + "one_more:\n");
    EXPECT_EQ(r.error, legacy::ERR_LABEL_TABLE_FULL);
    EXPECT_EQ(r.error_line, 51);
    EXPECT_TRUE(contains(r.console, "label table full error at line 51 \n"));
}

// The jump to main takes one of the 50 pending jumps.
TEST(Limits, PendingJumpTableHolds50) {
    std::string jumps = "main:\n";
    // 49 GOTOs and the header's jump make 50. Jumps back to a known label count as well, since
    // they stay pending until the end.
    for (int i = 1; i < 50; ++i) jumps += "GOTO main\n";
    EXPECT_TRUE(compile(jumps).ok);

    legacy::CompileResult r = compile(jumps + "GOTO main\n");
    EXPECT_EQ(r.error, legacy::ERR_JUMP_TABLE_FULL);
    EXPECT_EQ(r.error_line, 51);
}

TEST(Limits, TenTasksHaveHeaderSlots) {
    std::string tasks;
    // Slot i lies at bytes 3 + 2 * i, high byte first. Task 9 therefore uses bytes 21 and 22,
    // which hold 0x00 and 32, and the code begins right after them at 23.
    for (int i = 0; i < 10; ++i) tasks += "TASK t" + std::to_string(i) + "\nEND\n";
    legacy::CompileResult r = compile(tasks + "main:\nSTART t9\n");
    ASSERT_TRUE(r.ok) << r.console;
    // Each task is just its 0x90; task 9 starts at 23 + 9 and fills the last slot.
    EXPECT_EQ(r.image[21], 0x00);
    EXPECT_EQ(r.image[22], kHeader + 9);
    EXPECT_EQ(r.image[kHeader], 0x90);

    r = compile(tasks + "TASK t10\nEND\nmain:\n");
    EXPECT_EQ(r.error, legacy::ERR_TOO_MANY_TASKS);
    EXPECT_EQ(r.error_line, 21);
    EXPECT_EQ(r.image[kHeader], 0x90) << "the first code byte is not overwritten";
}

TEST(Limits, ImageHolds2000Bytes) {
    // 23 header bytes, then 7 bytes per PRINT: 282 of them reach 1997.
    std::string body = "main:\n";
    // PRINT 1 takes an opcode, a five-byte constant and 0x3D, 7 bytes together: 23 + 282 * 7 =
    // 1997.
    for (int i = 0; i < 282; ++i) body += "PRINT 1\n";
    // A is not declared here, so getting that error instead of the size error shows that the
    // program had not yet run out of room.
    legacy::CompileResult r = compile(body + "WAITMS A\n");
    EXPECT_EQ(r.error, legacy::ERR_UNDEFINED_VARIABLE) << "1997 bytes fit";

    r = compile("VAR A LONG\n" + body + "WAITMS A\n");  // 2002 bytes
    EXPECT_EQ(r.error, legacy::ERR_PROGRAM_TOO_LARGE);
    EXPECT_EQ(r.error_line, 285);
    // A program that is too large still leaves its first 2000 bytes in the image, and none beyond
    // them.
    EXPECT_EQ(r.image.size(), 2000u);

    r = compile("VAR A LONG\n" + body + "WAITMS 1\n");  // 2001 bytes
    EXPECT_EQ(r.error, legacy::ERR_PROGRAM_TOO_LARGE);
    // GOTO takes three bytes, 1997 + 3 = 2000, which is still allowed. This changes body itself,
    // so the checks that count on 1997 bytes have to come before it.
    body += "GOTO main\n";  // 2000 bytes exactly
    r = compile(body);
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(r.image.size(), 2000u);
}

// Every nested block takes table entries, so deep block nesting ends at a
// full table; blocks and sub-expressions together count against one limit.
TEST(Limits, DeepNestingIsAnError) {
    std::string nested = "VAR A LONG\nmain:\n";
    // Each IF holds a pending jump while it is open, so the table of 50 fills long before 2000
    // blocks are open and that error comes first.
    for (int i = 0; i < 2000; ++i) nested += "IF A = 1\n";
    legacy::CompileResult r = compile(nested);
    EXPECT_EQ(r.error, legacy::ERR_JUMP_TABLE_FULL);

    std::string mixed = "VAR A LONG\nmain:\n";
    for (int i = 0; i < 45; ++i) mixed += "IF A = 1\n";
    mixed += "PRINT " + std::string(60, '(') + "1" + std::string(60, ')') + "\n";
    r = compile(mixed);
    EXPECT_EQ(r.error, legacy::ERR_NESTING);
    EXPECT_EQ(r.error_line, 48);
    EXPECT_TRUE(contains(r.console, "nesting too deep error at line 48 \n"));

    std::string ok = "VAR A LONG\nmain:\n";
    // The accepted counterpart: 40 blocks, each closed by its own END, stay within both limits.
    for (int i = 0; i < 40; ++i) ok += "IF A = 1\n";
    for (int i = 0; i < 40; ++i) ok += "END\n";
    EXPECT_TRUE(compile(ok).ok);
}

}  // namespace

namespace {

// Mixes a task with its own label, a comment, two statements on one line, nested blocks with ELSE,
// STEP, function calls and unary minus, so that the cuts below fall inside many kinds of
// construct.
const char kProgram[] =
    "VAR n LONG\nVAR x DOUBLE\nTASK t\nw:\nOUTPUT 1, n : WAITMS 10 // pause\nGOTO w\nEND\n"
    "main:\nSTART t\nFOR n = 1 TO 10 STEP 2\nIF n >= 5\nx = sin(x) ^ 2 * -(n + 1.5)\nELSE\n"
    "MOTOR n, analog(2)\nEND\nNEXT\nKILL t\nEND\n";

// Cutting a program anywhere ends in a result or an error, never a hang.
TEST(Robustness, EveryPrefixOfAProgramEnds) {
    const std::string full = crlf(kProgram);
    // The whole program has to compile first, so that an error in a prefix comes from the cut
    // alone.
    ASSERT_TRUE(legacy::compile_program(full).ok);
    // Starts with the empty text and stops one character short of the whole. A hang would show as
    // a test that does not finish, not as a failed expectation.
    for (size_t n = 0; n < full.size(); ++n) {
        legacy::CompileResult r = legacy::compile_program(full.substr(0, n), 1, 0);
        // Some prefixes are complete programs, such as the one without the last END, so success is
        // allowed too.
        if (!r.ok) {
            EXPECT_TRUE(r.error >= 0 && r.error < legacy::kErrorCount) << n;
        }
        // The header is there even when the compiler fails at once or gets no text.
        EXPECT_GE(r.image.size(), 23u) << n;
    }
}

// Every byte value at the start of a statement is compiled or refused.
TEST(Robustness, EveryByteAtTheStartOfAStatement) {
    for (int b = 0; b < 256; ++b) {
        // The string is built with a length, so byte 0 stays in the source instead of ending it.
        const std::string source = "main:\r\n" + std::string(1, static_cast<char>(b)) + "\r\n";
        legacy::CompileResult r = legacy::compile_program(source);
        const bool letter = (b >= 'a' && b <= 'z') || (b >= 'A' && b <= 'Z');
        // A lone digit is accepted as a statement. A line feed is missing from this list on
        // purpose: without a carriage return before it, it is no line end and falls into the
        // syntax error branch.
        const bool blank_or_digit = b == ' ' || b == '\t' || b == '\r' || b == ':' || (b >= '0' && b <= '9');
        if (blank_or_digit) {
            EXPECT_TRUE(r.ok) << b << r.console;
        } else if (letter) {
            // No keyword has a single letter, so each letter is read as a name.
            EXPECT_EQ(r.error, legacy::ERR_EQUALS) << b;  // a name without = or :
        } else {
            EXPECT_EQ(r.error, legacy::ERR_SYNTAX) << b;
        }
    }
}

}  // namespace
