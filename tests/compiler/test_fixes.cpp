// The fixes that messages name, as edits: each is applied to the source as
// an editor would, and the result compiles (or stops at a different, later
// message); the source keeps its line ends.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// One row of the tables below. Sources are written with LF; expect_fix converts both `source` and
// `fixed` when the CR LF variant runs.
struct FixCase {
    const char* name;
    const char* source;
    const char* title;  // the fix taken, among those offered
    const char* fixed;  // the source after it
    bool compiles;      // else a different first message follows
    // Left null, the message is not compared and only the fix and its result count.
    const char* message = nullptr;  // the error's detail, when the case is about it
};

// Skips warnings, which may stand before the error. The reference points into `r`, so `r` must
// outlive it; without an error it refers to a shared empty diagnostic, which has no fixes.
const bc::Diagnostic& first_error(const Compiled& r) {
    static const bc::Diagnostic none;
    for (const bc::Diagnostic& d : r.result.diagnostics)
        if (d.severity == bc::Severity::Error) return d;
    return none;
}

// Gives "[first][second]" in the order offered and "" without fixes, so one string comparison
// checks titles, order and number at once.
std::string titles(const bc::Diagnostic& d) {
    std::string out;
    for (const bc::Fix& f : d.fixes) out += "[" + f.title + "]";
    return out;
}

// Applies the fix named `title` of the first error and compiles the result.
void expect_fix(const FixCase& c, const std::string& line_end) {
    std::string source = c.source, fixed = c.fixed;
    // Both texts are converted together; the comparison after the edit is exact, so an inserted
    // line with the wrong line end fails.
    if (line_end == "\r\n") source = crlf(source), fixed = crlf(fixed);
    // The source must fail before the fix; a case that compiles from the start would prove
    // nothing.
    const Compiled before{bc::compile({"p"}, reader_over({{"p.kvb", source}}))};
    ASSERT_EQ(before.status(), 1) << c.source;
    const bc::Diagnostic& error = first_error(before);
    // Points into `before`, which stays alive to the end of the function.
    const bc::Fix* fix = nullptr;
    for (const bc::Fix& f : error.fixes)
        if (f.title == c.title) fix = &f;
    if (c.message) {
        EXPECT_EQ(error.message, c.message);
    }
    // Stops here when the title is not offered, since the pointer is dereferenced next. The text
    // lists what was offered, which helps when a title has been reworded.
    ASSERT_NE(fix, nullptr) << "offered: " << titles(error) << "\nmessage: " << error.message;
    const std::string after = bc::apply_fix(source, *fix);
    EXPECT_EQ(after, fixed);
    // The edited text is compiled afresh, so the fix is judged by the compiler and not only by the
    // expected text.
    const Compiled again{bc::compile({"p"}, reader_over({{"p.kvb", after}}))};
    if (c.compiles) {
        EXPECT_EQ(again.status(), 0) << again.printed();
    } else {
        // The program may still be broken, but the error that was fixed must no longer be the
        // first one.
        ASSERT_EQ(again.status(), 1);
        EXPECT_NE(first_error(again).message, error.message);
    }
}

// Each table row runs through both TEST_P bodies. Their suites carry the prefixes Messages/ and
// Habits/, so the filter Fixes.* selects only the plain TESTs further down.
class Fixes : public ::testing::TestWithParam<FixCase> {};

TEST_P(Fixes, AppliedWithCrLfTheResultCompilesOn) { expect_fix(GetParam(), "\r\n"); }
// The LF source goes to the compiler unconverted, and the lines a fix inserts must end in LF too.
TEST_P(Fixes, AppliedWithLfTheLineEndsStayLf) { expect_fix(GetParam(), "\n"); }

// Inserted lines follow the indentation of the block they belong to. With IF indented by 2, the
// statement after THEN moves to 6 and the new END to 2; in the tab-indented task, NEXT gets the
// one tab of its FOR. Joined comparisons are grouped from the left: the first two share a
// parenthesis, then the third is added. The last row has no final line end, so the fix must add
// one before its END.
const FixCase kCases[] = {
    {"ThenAtTheLineEnd", "var a int\nmain:\nif a = 1 then\n  a = 2\nend\n", "Remove 'then'",
     "var a int\nmain:\nif a = 1\n  a = 2\nend\n", true},
    {"ThenWithAStatement", "var a int\nmain:\n  if a = 1 then a = 2\n", "Remove 'then' and put the statements on their own lines",
     "var a int\nmain:\n  if a = 1\n      a = 2\n  end\n", true},
    {"NextWithItsVariable", "var i int\nmain:\nfor i = 1 to 3\nnext i\n", "Remove 'i'",
     "var i int\nmain:\nfor i = 1 to 3\nnext\n", true},
    {"EndIfAfterElse", "var a int\nmain:\nif a = 1\na = 2\nelse\na = 3\nend if\n", "Remove 'if' after END",
     "var a int\nmain:\nif a = 1\na = 2\nelse\na = 3\nend\n", true},
    {"MisspeltStatement", "main:\nprnt 1\n", "Change to 'print'", "main:\nprint 1\n", true},
    {"MisspeltVariable", "var speed int\nmain:\nsped = 10\n", "Change to 'speed'", "var speed int\nmain:\nspeed = 10\n", true},
    {"StringWhereANumberIsNeeded", "dim s(4) string\nvar n int\nmain:\nn = 1 + s\n", "Write val(s)",
     "dim s(4) string\nvar n int\nmain:\nn = 1 + val(s)\n", true},
    {"NumberWhereAStringIsNeeded", "dim s(8) string\nvar n int\nmain:\ns = \"a\" + n\n", "Write str(n)",
     "dim s(8) string\nvar n int\nmain:\ns = \"a\" + str(n)\n", true},
    {"StringLiteralInASum", "var n int\nmain:\nn = 1 + \"2\"\n", "Write val(\"2\")", "var n int\nmain:\nn = 1 + val(\"2\")\n", true},
    {"ForWithoutNextAtTheEnd", "var i int\nmain:\n  for i = 1 to 3\n    print i\n", "Insert 'next' to close the FOR of line 3",
     "var i int\nmain:\n  for i = 1 to 3\n    print i\n  next\n", true},
    {"ForWithoutNextBeforeAnEnd", "var i int\ntask t\n\tfor i = 1 to 3\n\t\tprint i\nend\nmain:\n",
     "Insert 'next' to close the FOR of line 3", "var i int\ntask t\n\tfor i = 1 to 3\n\t\tprint i\n\tnext\nend\nmain:\n", true},
    {"IfWithoutEndBeforeANext", "var i int\nmain:\nfor i = 1 to 3\n  if i = 2\n    print i\nnext\n",
     "Insert 'end' to close the IF of line 4", "var i int\nmain:\nfor i = 1 to 3\n  if i = 2\n    print i\n  end\nnext\n", true},
    {"ComparisonsJoinedWithoutParentheses", "var a int\nvar b int\nmain:\nif a < 1 & b < 2 | (a = 3)\nend\n",
     "Write ((a < 1) & (b < 2)) | (a = 3)", "var a int\nvar b int\nmain:\nif ((a < 1) & (b < 2)) | (a = 3)\nend\n", true},
    {"ThreeComparisonsWithAnd", "var a int\nmain:\nif a > 1 and a < 5 and a <> 3\nend\n", "Write ((a > 1) & (a < 5)) & (a <> 3)",
     "var a int\nmain:\nif ((a > 1) & (a < 5)) & (a <> 3)\nend\n", true},
    {"ForBodyOnTheForLine", "var i int\nmain:\n  for i = 1 to 3 : print i\n  next\n", "Start 'print' on a line of its own",
     "var i int\nmain:\n  for i = 1 to 3\n    print i\n  next\n", true},
    {"TaskWithoutEndNoFinalLineEnd", "task t\nwaitms 1", "Insert 'end' to close the TASK of line 1",
     "task t\nwaitms 1\nend", false},
};
// case_name turns each row into the test's name, so gtest needs the rows' names to be distinct
// within a table.
INSTANTIATE_TEST_SUITE_P(Messages, Fixes, ::testing::ValuesIn(kCases), case_name);

// Habits from other dialects: the message names the dialect's way, the fix writes it.
const FixCase kHabits[] = {
    {"And", "var a int\nvar b int\nmain:\nif a = 1 and b = 2\nend\n", "Write (a = 1) & (b = 2)",
     "var a int\nvar b int\nmain:\nif (a = 1) & (b = 2)\nend\n", true, "there is no AND: write (a = 1) & (b = 2)"},
    {"OrInAWhile", "var a int\nmain:\nwhile a < 1 OR a > 5\na = a + 1\nend\n", "Write (a < 1) | (a > 5)",
     "var a int\nmain:\nwhile (a < 1) | (a > 5)\na = a + 1\nend\n", true, "there is no OR: write (a < 1) | (a > 5)"},
    {"Not", "var a int\nmain:\nif not a = 1\nend\n", "Write a <> 1", "var a int\nmain:\nif a <> 1\nend\n", true,
     "there is no NOT: write the opposite comparison (a <> 1)"},
    {"NotBeforeAValue", "var a int\nmain:\nif not a\nend\n", "Write a = 0", "var a int\nmain:\nif a = 0\nend\n", true,
     "there is no NOT: write the opposite comparison (a = 0)"},
    {"EndTask", "task t\nwaitms 1\nend task\nmain:\n", "Remove 'task'", "task t\nwaitms 1\nend\nmain:\n", true,
     "END alone closes a task: write END without 'task'"},
    {"EndFunctionAfterReturn", "function f(x int) int\nreturn x\nend function\nmain:\n", "Remove 'end function'",
     "function f(x int) int\nreturn x\n\nmain:\n", true, "a function ends with its RETURN, which closes it: remove this END FUNCTION"},
    {"EndFunctionForReturn", "function f(x int)\nx = 1\nend function\nmain:\n", "Write return",
     "function f(x int)\nx = 1\nreturn\nmain:\n", true,
     "a function ends with its RETURN (and the value it returns), not with END FUNCTION"},
    {"Gosub", "function blink()\nout 1, 1\nreturn\nmain:\ngosub blink\n", "Write blink()",
     "function blink()\nout 1, 1\nreturn\nmain:\nblink()\n", true,
     "there is no GOSUB: define a FUNCTION and call it by its name: blink()"},
    {"TwoNamesOnAVarLine", "var a int, b int\nmain:\nb = 1\n", "Put 'var b int' on a line of its own",
     "var a int\nvar b int\nmain:\nb = 1\n", true, "one name per VAR line: write 'var b int' on a line of its own"},
    {"TwoNamesOnALocalVarLine", "task t\n  var a int,b int\n  b = 1\nend\nmain:\n", "Put 'var b int' on a line of its own",
     "task t\n  var a int\n  var b int\n  b = 1\nend\nmain:\n", true, nullptr},
    {"StringWithoutItsSize", "dim s string\nmain:\ns = \"a\"\n", "Write dim s(20) string",
     "dim s(20) string\nmain:\ns = \"a\"\n", true, "a string needs its size in characters: dim s(20) string"},
    {"StringComparedInAnIf", "dim answer(4) string\nmain:\n  if answer = \"yes\"\n    print 1\n  end\n",
     "Write select answer / case \"yes\"", "dim answer(4) string\nmain:\n  select answer\n  case \"yes\"\n    print 1\n  end\n",
     true, "strings cannot be compared with IF: SELECT compares a string: select answer, then case \"yes\" (the IF's END closes the SELECT)"},
};
// These rows also pin the message text, except the local VAR row, which passes nullptr. Two rows
// show how the same END FUNCTION is treated: after a RETURN it is removed and leaves an empty
// line, without one it is replaced by return.
INSTANTIATE_TEST_SUITE_P(Habits, Fixes, ::testing::ValuesIn(kHabits), case_name);

// What decides is whether an END follows the RETURN. With one, the IF is closed and the RETURN is
// an early exit, which has no mechanical rewrite. Without one, the IF is taken to be unclosed and
// the missing END is offered.
TEST(Fixes, AnEarlyReturnInsideAnIfIsNamedWithoutAFix) {
    const Compiled r = compile_source("function f(x int) int\nif x = 1\nreturn 2\nend\nreturn x\nmain:\n");
    const bc::Diagnostic& error = first_error(r);
    EXPECT_EQ(error.message, "a function has one RETURN at its end; keep the result in a variable and let IF/ELSE skip the rest");
    EXPECT_TRUE(error.fixes.empty()) << titles(error);
    // Without an END further down the RETURN is where the IF's END is missing.
    const Compiled missing = compile_source("function f(x int) int\nif x = 1\nx = 2\nreturn x\nmain:\n");
    EXPECT_EQ(titles(first_error(missing)), "[Insert 'end' to close the IF of line 2]");
}

// pun is one letter away from both names, so neither is preferred. The fixes come as pin, then
// pan, the order in which the variables are declared.
TEST(Fixes, OneFixPerCandidateOfADidYouMean) {
    const Compiled r = compile_source("var pin int\nvar pan int\nmain:\npun = 1\n");
    const bc::Diagnostic& error = first_error(r);
    EXPECT_EQ(titles(error), "[Change to 'pin'][Change to 'pan']");
}

// The only label, main, is not close to nowhere, so there is no name to suggest.
TEST(Fixes, AMessageWithoutAConcreteFixOffersNone) {
    const Compiled r = compile_source("main:\nwaitms 1\ngoto nowhere\n");
    EXPECT_TRUE(first_error(r).fixes.empty());
}

// Include paths count from the working directory, not from the file that holds the #include. The
// file use.kvb lies in sub, so its lib/x has to be written sub/lib/x.
TEST(Fixes, AnIncludeBesideAnIncludedFileIsNamedAsTheWorkingDirectorySeesIt) {
    std::map<std::string, std::string> files{{"p.kvb", crlf("#include sub/use\nmain:\n")},
                                             {"sub/use.kvb", crlf("#include lib/x\n")},
                                             {"sub/lib/x.kvb", crlf("var x int\n")}};
    const Compiled r{bc::compile({"p"}, reader_over(files))};
    const bc::Diagnostic& error = first_error(r);
    // Asserted because the first fix is indexed next.
    ASSERT_EQ(error.fixes.size(), 1u);
    EXPECT_EQ(error.fixes[0].title, "Write #include sub/lib/x");
    // The edit belongs to the included file, where the wrong line stands, and not to p.kvb.
    files["sub/use.kvb"] = bc::apply_fix(files["sub/use.kvb"], error.fixes[0]);
    EXPECT_EQ(files["sub/use.kvb"], crlf("#include sub/lib/x\n"));
    // A new reader is made because the map has changed since the first run.
    EXPECT_EQ(bc::compile({"p"}, reader_over(files)).status, 0);
}

}  // namespace

namespace {

// A warning that names the number meant carries it as a fix; applied, the
// program compiles without the warning.
TEST(Fixes, ANumberWarningWritesTheNumberMeant) {
    // The values behind the titles: 1E3 is 1 * 1000, 25e-1 is 25 / 10, and 0x1F is 1 * 16 + 15.
    // The second keeps its fraction although the variable is a long; the fix rewrites the number,
    // not its type.
    const struct {
        const char* source;
        const char* title;
        const char* fixed;
    } cases[] = {
        {"main:\nwaitms 1E3\n", "Write 1000", "main:\nwaitms 1000\n"},
        {"var a long\nmain:\na = 25e-1\n", "Write 2.5", "var a long\nmain:\na = 2.5\n"},
        {"main:\nwaitms 0x1F\n", "Write 31", "main:\nwaitms 31\n"},
    };
    for (const auto& c : cases) {
        const Compiled r = compile_source(c.source);
        // A warning leaves the status at 0, so first_error would not find it; the diagnostics are
        // read directly.
        ASSERT_EQ(r.status(), 0) << r.printed();
        ASSERT_FALSE(r.result.diagnostics.empty()) << c.source;
        const bc::Diagnostic& warning = r.result.diagnostics.front();
        // A diagnostic without fixes gives "" and stops the test here, before fixes.front() is
        // used.
        ASSERT_EQ(titles(warning), std::string("[") + c.title + "]") << warning.message;
        // The edit is made on the CR LF form, and the expected text is converted the same way.
        const std::string after = bc::apply_fix(crlf(c.source), warning.fixes.front());
        EXPECT_EQ(after, crlf(c.fixed));
        const Compiled again{bc::compile({"p"}, reader_over({{"p.kvb", after}}))};
        EXPECT_EQ(again.status(), 0);
        // Empty means the rewritten number brings neither the old warning nor a new one.
        EXPECT_TRUE(again.result.diagnostics.empty()) << again.printed();
    }
}

}  // namespace
