// Messages that say the fix: for each mistake a beginner makes, the classic
// error line stays as it is and the located line after it names the word,
// what was expected there and how to write it.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// A value of the other kind: the word, what it is, what is needed, the conversion.
class TypeMismatch : public ::testing::TestWithParam<FailingCase> {};
// Covers both directions, a number where a string is needed and the reverse, in three places: an
// operand, a stored value and an argument of a built-in function. The place decides which word is
// named and how the advice is worded.
TEST_P(TypeMismatch, NamesTheWordAndTheConversion) { expect_failure(GetParam()); }
// A wrong operand is reported at the operand: in 'print "n=" + v' the v is at column 14. A wrong
// store is reported at the target in column 1, and the advice leaves the value as '...'. The
// conversion follows the type: str for an int, strf for a double, val for a string. Indexes are
// shortened to a(...), while literals are repeated as written, quotes included. A wrong argument
// gets its number and the function's form instead of a conversion.
const FailingCase kMismatches[] = {
    {"NumberVariableInAString", "var v int\nmain:\nprint \"n=\" + v\n", "Type mismatch error at line 3 ",
     {"p.kvb:3:14: error: 'v' is a number where a string is needed: write str(v)"}},
    {"DecimalVariableInAString", "var d double\nmain:\nprint \"d=\" + d\n", "Type mismatch error at line 3 ",
     {"p.kvb:3:14: error: 'd' is a number where a string is needed: write strf(d)"}},
    {"LocalInAString", "function f(q int)\nprint \"q=\" + q\nreturn\nmain:\n", "Type mismatch error at line 2 ",
     {"p.kvb:2:14: error: 'q' is a number where a string is needed: write str(q)"}},
    {"NumberLiteralInAString", "main:\nprint \"a\" + 5\n", "Type mismatch error at line 2 ",
     {"p.kvb:2:13: error: '5' is a number where a string is needed: write str(5)"}},
    {"ConstantInAString", "main:\nprint \"a\" + #m1r\n", "Type mismatch error at line 3 ",
     {"p.kvb:2:13: error: '#m1r' is a number where a string is needed: write str(#m1r)"}},
    {"ElementInAString", "dim a(3) int\nmain:\nprint \"a\" + a(1)\n", "Type mismatch error at line 3 ",
     {"p.kvb:3:13: error: 'a' is a number where a string is needed: write str(a(...))"}},
    {"StringVariableInANumber", "var v int\ndim msg(10) string\nmain:\nv = 1 + msg\n", "Type mismatch error at line 4 ",
     {"p.kvb:4:9: error: 'msg' is a string where a number is needed: write val(msg)"}},
    {"StringLiteralInANumber", "var v int\nmain:\nv = 1 + \"12\"\n", "Type mismatch error at line 3 ",
     {"p.kvb:3:9: error: '\"12\"' is a string where a number is needed: write val(\"12\")"}},
    {"StringStoredInANumber", "var v int\nmain:\nv = \"12\"\n", "Type mismatch error at line 4 ",
     {"p.kvb:3:1: error: 'v' is a number and cannot take a string: write v = val(...)"}},
    {"NumberStoredInAString", "dim s(8) string\nmain:\ns = 12\n", "Type mismatch error at line 4 ",
     {"p.kvb:3:1: error: 's' is a string and cannot take a number: write s = str(...)"}},
    {"StringStoredInAnElement", "dim a(3) int\nmain:\na(1) = \"x\"\n", "Type mismatch error at line 4 ",
     {"p.kvb:3:1: error: 'a' holds numbers and cannot take a string: write a(...) = val(...)"}},
    {"NumberAsTheStringOfLen", "main:\nprint len(5)\n", "Type mismatch error at line 2 ",
     {"p.kvb:2:11: error: argument 1 of len is a string: len(string)"}},
    {"StringAsTheCountOfMid", "main:\nprint mid(\"abc\", \"a\", 2)\n", "Type mismatch error at line 2 ",
     {"p.kvb:2:18: error: argument 2 of mid is a number: mid(string, start, length)"}},
};
// The prefix Messages is shared by the three suites of this file; the suite name keeps their cases
// apart, so a case name has to be unique only within its own table.
INSTANTIATE_TEST_SUITE_P(Messages, TypeMismatch, ::testing::ValuesIn(kMismatches), case_name);

// Habits from other BASICs and near misses: the habit named with its fix.
class Habit : public ::testing::TestWithParam<FailingCase> {};
// The classic line may name a different mistake from the located one. MisspeltAfterAString expects
// 'Type mismatch' in the first and an undefined variable with a suggestion in the second, so
// neither text can be derived from the other.
TEST_P(Habit, NamesTheHabitAndTheFix) { expect_failure(GetParam()); }
const FailingCase kHabits[] = {
    {"Then", "var x int\nmain:\nif x = 1 then\n  x = 2\nend\n", "equals sign expected error at line 4 ",
     {"p.kvb:3:10: error: there is no THEN: the condition ends the IF line, and the statements follow on the next lines"}},
    {"ThenWithAStatement", "var x int\nmain:\nif x = 1 then x = 2\nend\n", "syntax error at line 3 ",
     {"p.kvb:3:10: error: there is no THEN: the condition ends the IF line, and the statements follow on the next lines"}},
    {"NextWithItsVariable", "var i int\nmain:\nfor i = 1 to 3\n  print i\nnext i\n", "equals sign expected error at line 6 ",
     {"p.kvb:5:6: error: NEXT stands alone: it closes the innermost FOR, so write NEXT without 'i'"}},
    {"EndIfAfterElse", "var x int\nmain:\nif x = 1\n  x = 2\nelse\n  x = 3\nend if\n", "syntax error at line 8 ",
     {"p.kvb:7:5: error: END IF after ELSE: there END alone closes the IF, and this IF starts a new statement; write END"}},
    {"MisspeltStatement", "var x int\nmain:\npirnt x\n", "syntax error at line 3 ",
     {"p.kvb:3:1: error: unexpected 'x' after 'pirnt'; did you mean 'print'?"}},
    {"MisspeltStatementAlone", "main:\nlcdinti\n", "equals sign expected error at line 3 ",
     {"p.kvb:2:1: error: unknown statement 'lcdinti'; did you mean 'lcdinit'?"}},
    {"MisspeltStatementBeforeAString", "main:\npritn \"a\"\n", "equals sign expected error at line 2 ",
     {"p.kvb:2:1: error: '=' expected after 'pritn', got '\"'; did you mean 'print'?"}},
    {"MisspeltVariableInAValue", "var speed int\nvar x int\nmain:\nx = sped + 1\n", "undefined variable error at line 4 ",
     {"p.kvb:4:5: error: undefined variable 'sped'; did you mean 'speed'?"}},
    {"MisspeltAfterAString", "var count int\nmain:\nprint \"n=\" + conut\n", "Type mismatch error at line 3 ",
     {"p.kvb:3:14: error: undefined variable 'conut'; did you mean 'count'?"}},
    {"MisspeltForVariable", "var index int\nmain:\nfor idnex = 1 to 3\nnext\n", "undefined variable error at line 3 ",
     {"p.kvb:3:5: error: undefined variable 'idnex'; did you mean 'index'?"}},
    {"MisspeltLocal", "function f(count int)\nprint cuont\nreturn\nmain:\n", "undefined variable error at line 2 ",
     {"p.kvb:2:7: error: undefined variable 'cuont'; did you mean 'count'?"}},
    {"CallBeforeDefinition", "main:\nprint twice(2)\nfunction twice(a int) int\nreturn a * 2\n", "undefined variable error at line 2 ",
     {"p.kvb:2:7: error: 'twice' is defined at p.kvb:3, after this call; define functions before they are called"}},
    {"CallStatementBeforeDefinition", "main:\nshow(2)\nfunction show(a int)\nprint a\nreturn\n", "equals sign expected error at line 2 ",
     {"p.kvb:2:1: error: 'show' is defined at p.kvb:3, after this call; define functions before they are called"}},
    {"FunctionAsAVariable", "var left int\nmain:\n", "not a variable error at line 1 ",
     {"p.kvb:1:5: error: 'left' is a built-in function and cannot be a name"}},
    {"StatementAsAnArray", "dim print(3) int\nmain:\n", "not a variable error at line 1 ",
     {"p.kvb:1:5: error: 'print' is a statement and cannot be a name"}},
    {"FunctionAsAParameter", "function f(left int)\nreturn\nmain:\n", "syntax error at line 1 ",
     {"p.kvb:1:12: error: 'left' is a built-in function and cannot be a name"}},
    {"TypeAsAParameter", "function f(int)\nreturn\nmain:\n", "syntax error at line 1 ",
     {"p.kvb:1:12: error: 'int' is a type and cannot be a name"}},
    {"FunctionAsALocal", "function f(a int)\nvar mid int\nreturn\nmain:\n", "not a variable error at line 2 ",
     {"p.kvb:2:5: error: 'mid' is a built-in function and cannot be a name"}},
    {"FloatReturned", "function half(a int) float\nreturn a / 2\nmain:\n", " Check Function Return Parametersyntax error at line 1 ",
     {"p.kvb:1:22: error: 'float' cannot be returned: a function returns byte, int, long or double"}},
    {"StringReturned", "function name(a int) string\nreturn a\nmain:\n", " Check Function Return Parametersyntax error at line 1 ",
     {"p.kvb:1:22: error: 'string' cannot be returned: a function returns byte, int, long or double"}},
};
// ValuesIn takes its rows from the array, so a row added above becomes a test without any other
// change.
INSTANTIATE_TEST_SUITE_P(Messages, Habit, ::testing::ValuesIn(kHabits), case_name);

// Built-in functions, statements and user functions with too few or too many values.
class ValueCount : public ::testing::TestWithParam<FailingCase> {};
// Functions are said to take arguments and statements to take values, and the noun follows the
// expected number: '1 argument', '2 arguments', 'no argument'. Built-in functions and statements
// also show their written form, while user functions give only the count.
TEST_P(ValueCount, SaysWhatIsExpectedAndWhatWasWritten) { expect_failure(GetParam()); }
// The column depends on the kind of mistake. Too few values point at the closing parenthesis, or
// just past the line's end for a statement: 'motor 1' gives column 8. Too many point at the comma
// before the first extra value in built-in functions and statements: column 12 in 'motor 1, 50,
// 2'. User functions point at the extra value itself: column 17 in 'print add(1, 2, 3)'. Where
// nothing is expected, the first value is named. The count covers everything written, so edge with
// four values says 'got 4', and it belongs to the innermost call or to the statement after the
// colon.
const FailingCase kCounts[] = {
    {"MidWithTwo", "main:\nprint mid(\"abc\", 2)\n", "syntax error at line 2 ",
     {"p.kvb:2:19: error: mid expects 3 arguments: mid(string, start, length), got 2"}},
    {"LeftWithOne", "main:\nprint left(\"abc\")\n", "syntax error at line 2 ",
     {"p.kvb:2:17: error: left expects 2 arguments: left(string, count), got 1"}},
    {"RightWithThree", "main:\nprint right(\"abc\", 1, 2)\n", "unbalanced paratheses error at line 2 ",
     {"p.kvb:2:21: error: right expects 2 arguments: right(string, count), got 3"}},
    {"LenWithTwo", "main:\nprint len(\"a\", 2)\n", "unbalanced paratheses error at line 2 ",
     {"p.kvb:2:14: error: len expects 1 argument: len(string), got 2"}},
    {"SinWithNone", "main:\nprint sin()\n", "syntax error at line 2 ",
     {"p.kvb:2:11: error: sin expects 1 argument: sin(number), got 0"}},
    {"ChrWithTwo", "main:\nprint chr(65, 66)\n", "syntax error at line 2 ",
     {"p.kvb:2:13: error: chr expects 1 argument: chr(code), got 2"}},
    {"GetWithOne", "main:\nprint get(1)\n", "unbalanced paratheses error at line 2 ",
     {"p.kvb:2:11: error: get expects no argument: get(), got 1"}},
    {"IrWithOne", "main:\nprint ir(1)\n", "syntax error at line 2 ",
     {"p.kvb:2:10: error: ir expects no argument: ir or ir(), got 1"}},
    {"MidWithAnEmptyArgument", "main:\nprint mid(\"abc\", , 2)\n", "syntax error at line 2 ",
     {"p.kvb:2:18: error: mid expects 3 arguments: mid(string, start, length); argument 2 is missing"}},
    {"ParenthesisMissing", "main:\nprint len \"a\"\n", "unbalanced paratheses error at line 2 ",
     {"p.kvb:2:11: error: '(' expected after len: len(string)"}},
    {"InnerCallCounted", "main:\nprint len(mid(\"abc\", 1))\n", "syntax error at line 2 ",
     {"p.kvb:2:23: error: mid expects 3 arguments: mid(string, start, length), got 2"}},
    {"MotorWithOne", "main:\nmotor 1\n", "syntax error at line 3 ",
     {"p.kvb:2:8: error: motor expects 2 values: motor port, speed, got 1"}},
    {"MotorWithThree", "main:\nmotor 1, 50, 2\n", "syntax error at line 2 ",
     {"p.kvb:2:12: error: motor expects 2 values: motor port, speed, got 3"}},
    {"OutWithNone", "main:\nout\n", "syntax error at line 3 ",
     {"p.kvb:2:4: error: out expects 2 values: out output, value, got 0"}},
    {"EdgeWithOne", "main:\nedge #d1\n", "syntax error at line 3 ",
     {"p.kvb:2:9: error: edge expects 2 or 3 values: edge input, value [, direction], got 1"}},
    {"EdgeWithFour", "main:\nedge #d1, 1, #up, 2\n", "syntax error at line 2 ",
     {"p.kvb:2:17: error: edge expects 2 or 3 values: edge input, value [, direction], got 4"}},
    {"WaitmsWithTwo", "main:\nwaitms 100, 2\n", "syntax error at line 2 ",
     {"p.kvb:2:11: error: waitms expects 1 value: waitms milliseconds, got 2"}},
    {"PrintWithTwo", "var v int\nmain:\nprint \"v=\", v\n", "syntax error at line 3 ",
     {"p.kvb:3:11: error: print expects 1 value: print value [;] (join texts with + and str), got 2"}},
    {"AfterAColon", "main:\nwaitms 1 : motor 1\n", "syntax error at line 3 ",
     {"p.kvb:2:19: error: motor expects 2 values: motor port, speed, got 1"}},
    {"UserFunctionWithThree", "function add(a int, b int) int\nreturn a + b\nmain:\nprint add(1, 2, 3)\n", "syntax error at line 4 ",
     {"p.kvb:4:17: error: add expects 2 arguments, got 3"}},
    {"UserFunctionWithNone", "function add(a int, b int) int\nreturn a + b\nmain:\nprint add()\n", "syntax error at line 4 ",
     {"p.kvb:4:11: error: add expects 2 arguments, got 0"}},
    {"UserFunctionAsAStatement", "function show(a int)\nprint a\nreturn\nmain:\nshow(1, 2)\n", "syntax error at line 5 ",
     {"p.kvb:5:9: error: show expects 1 argument, got 2"}},
    {"UserFunctionWithoutParameters", "function one() int\nreturn 1\nmain:\nprint one(1)\n", "syntax error at line 4 ",
     {"p.kvb:4:11: error: one expects no argument, got 1"}},
};
// The classic line is not uniform for one kind of mistake: an extra value gives 'unbalanced
// paratheses' for len but 'syntax error' for chr. Each row therefore spells out its own.
INSTANTIATE_TEST_SUITE_P(Messages, ValueCount, ::testing::ValuesIn(kCounts), case_name);

// An include that cannot be read: where include names are read from, as the
// driver describes it (bcompile: the working directory; the language server:
// the folder the program compiles from).
TEST(IncludeNotFound, SaysWhereIncludeNamesAreRead) {
    // The reader holds the program but no lib/none.kvb, so the include must fail without touching
    // the disk.
    const bc::FileReader reader = reader_over({{"p.kvb", crlf("#include lib/none\nmain:\n")}});
    bc::CompileOptions options;
    Compiled bcompile{bc::compile({"p"}, reader, options)};
    // With includes_from left at its default, the message speaks of the working directory. It
    // names the file with its extension, although the program wrote only lib/none, and points at
    // the start of the #include line.
    EXPECT_EQ(bcompile.located(), (std::vector<std::string>{"p.kvb:1:1: error: cannot read include file 'lib/none.kvb'; "
                                                             "include names are read from the working directory"}));
    // This is a phrase for the message, not a path to open: it appears word for word after 'read
    // from'. The reader stays the same, so the second compile differs from the first only in this
    // option.
    options.includes_from = "/w, the folder this program compiles from";
    Compiled server{bc::compile({"p"}, reader, options)};
    EXPECT_EQ(server.located(), (std::vector<std::string>{"p.kvb:1:1: error: cannot read include file 'lib/none.kvb'; "
                                                           "include names are read from /w, the folder this program compiles from"}));
    // The description may change the located line only; the classic console output has to be
    // identical for both drivers.
    EXPECT_EQ(server.console(), bcompile.console());
}

}  // namespace
