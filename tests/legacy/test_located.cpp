// After the error line, a located diagnostic names the file, line and column
// the user wrote the fault at, the source line with a caret, and notes such
// as where an unclosed block opened.
#include <gtest/gtest.h>

#include "legacy_helper.h"

using namespace lctest;

namespace {

// Checks the diagnostic that points at the fault in the user's own text. Each case compiles a
// faulty source, hands the fault from the result to located_diagnostic and compares the complete
// text: file, line and column, the source line, a caret and any note. The last test goes through
// legacy::run with a file held in memory, to check that this text follows the plain error line.
struct LocatedCase {
    const char* what;
    const char* source;    // "\n" ends are written as CR LF
    const char* expected;  // the located text for "p.bas"
};

class Located : public ::testing::TestWithParam<LocatedCase> {};

TEST_P(Located, PointsAtTheFault) {
    const LocatedCase& c = GetParam();
    // The same converted text goes to the compiler and to the diagnostic, since the fault refers
    // to a place in it and the source line is quoted from it.
    const std::string source = crlf(c.source);
    const legacy::CompileResult r = legacy::compile_program(source);
    ASSERT_FALSE(r.ok);
    // Source lines are printed after one blank, so the caret for column n has n characters before
    // it: speed in MOTOR 1, speed starts at column 10 and its caret follows ten blanks.
    EXPECT_EQ(legacy::located_diagnostic("p.bas", source, r.fault), c.expected) << r.console;
}

// The place can differ from the line in the plain error: an undefined label is shown at its GOTO,
// and the end value of a FOR at the loop's head although it is compiled after the body. For
// something missing, the column is one past the last character, 10 after the nine of "  PRINT A".
// Empty lines at the end are passed over. The caret line repeats a tab of the source, so the two
// line up at any tab width. Names appear in lower case, as the lexer returns them.
INSTANTIATE_TEST_SUITE_P(
    Faults, Located,
    ::testing::Values(
        LocatedCase{"undefined_variable_at_its_name", "main:\nMOTOR 1, speed\n",
                    "p.bas:2:10: error: undefined variable 'speed'\n MOTOR 1, speed\n          ^\n"},
        LocatedCase{"assignment_target_not_the_value", "VAR A LONG\nmain:\nB = A\n",
                    "p.bas:3:1: error: undefined variable 'b'\n B = A\n ^\n"},
        LocatedCase{"duplicate_with_its_first_definition", "main:\nloop:\nPRINT 1\nloop:\n",
                    "p.bas:4:1: error: duplicate label 'loop', first defined at p.bas:2\n loop:\n ^\n"},
        LocatedCase{"if_never_closed_at_the_end_of_the_text",
                    "VAR A LONG\nmain:\nIF A < 1\n  PRINT A\n",
                    "p.bas:4:10: error: 'end' expected to close the 'if', got the end of the file\n"
                    "   PRINT A\n          ^\n"
                    "p.bas:3:1: note: the 'if' opened here\n IF A < 1\n ^\n"},
        LocatedCase{"for_closed_by_the_wrong_keyword", "VAR I LONG\nmain:\nFOR I = 1 TO 3\nEND\n",
                    "p.bas:4:1: error: 'next' expected to close the 'for', got 'end'\n END\n ^\n"
                    "p.bas:3:1: note: the 'for' opened here\n FOR I = 1 TO 3\n ^\n"},
        LocatedCase{"end_value_compiled_after_the_body", "VAR I LONG\nmain:\nFOR I = 1 TO N\nPRINT I\nNEXT\n",
                    "p.bas:3:14: error: undefined variable 'n'\n FOR I = 1 TO N\n              ^\n"},
        LocatedCase{"goto_names_the_missing_label", "main:\nGOTO nowhere\n",
                    "p.bas:2:6: error: undefined label 'nowhere'\n GOTO nowhere\n      ^\n"},
        LocatedCase{"no_main_at_the_end", "PRINT 1\n\n",
                    "p.bas:1:8: error: no label 'main': the program starts at the line 'main:'\n PRINT 1\n        ^\n"},
        LocatedCase{"parenthesis_with_where_it_opened", "main:\n\tPRINT (1 + 2\n",
                    "p.bas:2:14: error: ')' expected, got the end of the line\n \tPRINT (1 + 2\n \t            ^\n"
                    "p.bas:2:8: note: the '(' opened here\n \tPRINT (1 + 2\n \t      ^\n"},
        LocatedCase{"keyword_as_a_name", "VAR print LONG\n",
                    "p.bas:1:5: error: 'print' is a keyword and cannot name a variable\n VAR print LONG\n     ^\n"},
        LocatedCase{"statement_run_on", "main:\nPRINT 1 WAITMS 2\n",
                    "p.bas:2:9: error: unexpected 'waitms' after the statement; a statement ends at the line end "
                    "or ':'\n PRINT 1 WAITMS 2\n         ^\n"},
        LocatedCase{"character_that_starts_nothing", "main:\nPRINT 1\n#\n",
                    "p.bas:3:1: error: unexpected '#'\n #\n ^\n"},
        LocatedCase{"task_unknown_to_start", "main:\nSTART blink\n",
                    "p.bas:2:7: error: no task 'blink' is defined before this line\n START blink\n       ^\n"},
        LocatedCase{"number_out_of_range", "VAR A LONG\nmain:\nA = 99999999999\n",
                    "p.bas:3:5: error: number '99999999999' is larger than 2147483647, the largest integer\n"
                    " A = 99999999999\n     ^\n"}),
    [](const ::testing::TestParamInfo<LocatedCase>& info) { return std::string(info.param.what); });

// The driver prints the located text right after the error line, naming the
// file as it was opened; a lone LF, which does not end a word, is shown by value.
TEST(LocatedRun, FollowsTheErrorLine) {
    Files fs;
    fs.files["dir/p.bas"] = "main:\r\nPRINT 1\nPRINT x\r\n";
    const legacy::RunResult r = legacy::run({"dir/p"}, fs.reader());
    EXPECT_EQ(r.status, 1);
    // The quoted source line stops before the line feed, while the token shows it as \x0A.
    const std::string tail = "syntax error at line 2 \ndir/p.bas:2:7: error: malformed number '1\\x0APRINT'\n"
                             " PRINT 1\n       ^\n";
    // Taking the smaller size keeps the subtraction from wrapping when the console is shorter than
    // the expected tail; the case then fails with the console printed instead of throwing from
    // substr.
    EXPECT_EQ(r.console.substr(r.console.size() - std::min(r.console.size(), tail.size())), tail) << r.console;
}

}  // namespace
