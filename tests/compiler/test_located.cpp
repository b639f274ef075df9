// Located errors: after the classic error line, the word at fault where the
// user wrote it (file, line, column through includes), in words, with a note
// at the body that is still open when its closing word is missing.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// Each parameter is one row of the table below: a program, the classic error line it must give and
// the located lines expected after it. The fixture holds no state, so a new case is just a new
// row, and rows cannot affect one another.
class Located : public ::testing::TestWithParam<FailingCase> {};

TEST_P(Located, NamesTheWordWhereItWasWritten) { expect_failure(GetParam()); }

const FailingCase kCases[] = {
    {"MisspeltVariableOnItsOwnLine", "var speed int\nmain:\nsped = 10\n", "undefined variable error at line 4 ",
     {"p.kvb:3:1: error: undefined variable 'sped'; did you mean 'speed'?"}},
    {"MissingParenthesisAtTheLineEnd", "var x int\nmain:\nx = (1\n", "unbalanced paratheses error at line 4 ",
     {"p.kvb:3:7: error: ')' expected before the end of the line to close the '(' at column 5"}},
    {"UnknownStatement", "main:\nwend\n", "equals sign expected error at line 3 ",
     {"p.kvb:2:1: error: unknown statement 'wend'; did you mean 'end'?"}},
    {"DuplicateLabel", "main:\nloop:\nloop:\n", "duplicate label error at line 3 ",
     {"p.kvb:3:1: error: duplicate label 'loop', first defined at p.kvb:2"}},
    {"KeywordAsLabel", "main:\nstart:\n", "taskname not found error at line 2 ",
     {"p.kvb:2:1: error: 'start' is a keyword and cannot name a label"}},
    {"ArgumentCount", "function add(a int, b int) int\nreturn a\nmain:\nprint add(1)\n", "syntax error at line 4 ",
     {"p.kvb:4:12: error: add expects 2 arguments, got 1"}},
    {"LogicalBetweenComparisons", "var a int\nvar b int\nmain:\nif a < 1 & b < 2\nend\n", "syntax error at line 4 ",
     {"p.kvb:4:10: error: '&' needs parentheses around each comparison: (a < b) & (c < d)"}},
    {"IfWithoutEndInAFunction", "function f(x int)\nif x = 1\n  x = 2\nreturn\nmain:\n",
     "RETURN without FUNCTION error at line 4 ",
     {"p.kvb:4:1: error: RETURN where the IF opened at p.kvb:2 is still open", "p.kvb:2:1: note: IF opened here is not closed"}},
    {"ForWithoutNextAtTheEnd", "var i int\nmain:\nfor i = 1 to 3\n  print i\n", "NEXT expected error at line 5 ",
     {"p.kvb:4:10: error: NEXT expected to close the FOR, got the end of the program",
      "p.kvb:3:1: note: FOR opened here is not closed"}},
    {"TaskWithoutEnd", "task t\nwaitms 1\n", "syntax error at line 3 ",
     {"p.kvb:2:9: error: END expected to close the TASK, got the end of the program",
      "p.kvb:1:1: note: TASK opened here is not closed"}},
    {"AlreadyDefined", "var x int\nvar x byte\nmain:\n", "variable already defined error at line 2 ",
     {"p.kvb:2:5: error: 'x' is already defined at p.kvb:1"}},
    {"StringOperator", "dim s(4) string\nmain:\ns = \"a\" - \"b\"\n", "Type mismatch error at line 4 ",
     {"p.kvb:3:9: error: '-' cannot take a string (only '+' joins strings)"}},
    {"UndefinedLabel", "main:\nwaitms 1\ngoto nowhere\n", "undefined label error at line 3 ",
     {"p.kvb:3:6: error: undefined label 'nowhere'"}},
    {"NoMain", "var x int\n", "undefined label error at line 0 ",
     {"error: no label 'main': the program starts at the label main"}},
    {"CharacterOutsideTheLanguage", "var x int\nmain:\nx = @\n", "no expression present error at line 3 ",
     {"p.kvb:3:5: error: character '@' is not part of the language"}},
    {"StringDeclaredWithVar", "var s string\nmain:\n", "Type mismatch error at line 1 ",
     {"p.kvb:1:7: error: 'string' is no type for VAR (strings are declared with DIM): byte, int, long, float or double"}},
    {"ForLineGoesOnAfterColon", "var i int\nmain:\nfor i = 1 to 3 : print i\nnext\n", "syntax error at line 3 ",
     {"p.kvb:3:18: error: only STEP may follow the end value on a FOR line, got 'print'; start the body on the next line"}},
};
// GoogleTest needs a distinct name for each row, so do not reuse one within the table. These cases
// run under Errors/Located, apart from the plain Located tests below.
INSTANTIATE_TEST_SUITE_P(Errors, Located, ::testing::ValuesIn(kCases), case_name);

TEST(Located, AnErrorInAnIncludedFileNamesThatFileAndTheInclude) {
    Compiled r = compile_source("var x int\n#include lib/bad\nmain:\n", {"p"},
                                {{"lib/bad.kvb", crlf("function f(v int)\nv = 1\nw = 2\nreturn\n")}});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.located(), (std::vector<std::string>{"lib/bad.kvb:3:1: error: undefined variable 'w'",
                                                     "p.kvb:2:1: note: included from here"}));
}

TEST(Located, PrintedAfterTheConsoleWithTheSourceLineAndACaret) {
    Compiled r = compile_source("var speed int\nmain:\n\tsped = 10\n");
    const std::string printed = r.printed();
    // The tab counts as one column, which puts 'sped' at column 2. The caret line repeats that tab
    // instead of using spaces, so the caret stays under the word at whatever tab width the
    // terminal has.
    const std::string tail = "undefined variable error at line 4 \np.kvb:3:2: error: undefined variable 'sped'; did you mean 'speed'?\n \tsped = 10\n \t^\n";
    // This has to stop the test: with a shorter text the unsigned subtraction below would wrap
    // around and substr would throw.
    ASSERT_GE(printed.size(), tail.size());
    EXPECT_EQ(printed.substr(printed.size() - tail.size()), tail);
    EXPECT_EQ(printed.substr(0, r.console().size()), r.console()) << "the console text comes first, unchanged";
}

}  // namespace
