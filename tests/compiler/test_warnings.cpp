// Warnings: each trap fires at the word at fault, and the idiomatic way of
// writing the same thing stays quiet. Warnings never change what is compiled.
#include <set>

#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// The warnings of a run as "LINE:COL message".
std::vector<std::string> warnings_of(const Compiled& r) {
    // Only entries of severity Warning pass, so errors never count here. The order of the
    // diagnostics is kept, and the tests below rely on it when they compare by index.
    std::vector<std::string> out;
    for (const bc::Diagnostic& d : r.result.diagnostics)
        if (d.severity == bc::Severity::Warning)
            out.push_back(std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col) + " " + d.message);
    return out;
}

// The warnings of a source compiled as the command line does: uses of names
// only counted, not kept.
std::vector<std::string> warnings_with_uses_counted(const std::string& source) {
    // With keep_uses off the compiler has only counts to judge "never used" by. AtTheWordAtFault
    // compiles every case this way too and wants the same list, so both ways of tracking uses must
    // agree.
    bc::CompileOptions options;
    options.keep_uses = false;
    return warnings_of(Compiled{bc::compile({"p"}, reader_over({{"p.kvb", crlf(source)}}), options)});
}

// Failure text only: one indented warning per line, so that a failed check shows the whole list
// and not just the entry that differed.
std::string listed(const std::vector<std::string>& lines) {
    std::string s;
    for (const std::string& l : lines) s += "  " + l + "\n";
    return s;
}

// A program and the warnings it must draw, each "LINE:COL fragment" (the
// fragment a part of the message); none for the idiomatic forms.
struct WarnCase {
    const char* name;
    const char* source;
    // One entry for each expected warning, in the order the compiler reports them. The first blank
    // ends the position, so an entry needs one; what follows it may be cut short, as only
    // containment is checked. An empty list demands silence.
    std::vector<std::string> want;
};

// GoogleTest finds this function through the argument's namespace. Without it a failing case would
// be shown as the raw bytes of the struct.
void PrintTo(const WarnCase& c, std::ostream* os) { *os << c.name; }

// One fixture serves all the tables below; a new table needs only its own INSTANTIATE_TEST_SUITE_P
// with a prefix not yet taken.
class Warns : public ::testing::TestWithParam<WarnCase> {};

// Every source must compile with status 0, because a warning may not turn into a failure. The
// number of warnings is checked as strictly as their text, so a case also fails on a warning it
// did not ask for.
TEST_P(Warns, AtTheWordAtFault) {
    const WarnCase& c = GetParam();
    Compiled r = compile_source(c.source);
    ASSERT_EQ(r.status(), 0) << r.console();
    const std::vector<std::string> got = warnings_of(r);
    // Has to be an ASSERT: the loop below indexes c.want by the positions of got, and would read
    // past its end if more warnings came than wanted.
    ASSERT_EQ(got.size(), c.want.size()) << listed(got);
    for (size_t i = 0; i < got.size(); ++i) {
        const std::string& want = c.want[i];
        const size_t blank = want.find(' ');
        // The position must match exactly, the message only in part. For "5:11 comparison '>'" the
        // blank is at 4, so "5:11" is compared as a whole and the text from 5 on is looked for in
        // the message.
        EXPECT_EQ(got[i].substr(0, got[i].find(' ')), want.substr(0, blank)) << listed(got);
        EXPECT_TRUE(contains(got[i], want.substr(blank + 1))) << got[i] << "\nwanted: " << want;
    }
    // Equal in full, messages included, and not just in the fragments compared above.
    EXPECT_EQ(warnings_with_uses_counted(c.source), got);
}

// Three long variables used in every expression case.
#define XYZ "var x long\nvar y long\nvar z long\nmain:\n"

const WarnCase kExpressions[] = {
    {"ComparisonRightOfPlus", XYZ "x = x + y = z\n", {"5:11 comparison '=' binds tighter than '+': a + b = c means a + (b = c)"}},
    {"ComparisonRightOfTimes", XYZ "x = y * z > 3\n", {"5:11 comparison '>' binds tighter than '*'"}},
    {"ComparisonLeftOfMinus", XYZ "if x = y - 1\nz = 0\nend\n", {"5:6 a = b - c means (a = b) - c"}},
    {"TwoCharacterComparison", XYZ "x = y / z >= 2\n", {"5:11 comparison '>=' binds tighter than '/'"}},
    {"ParenthesesStayQuiet", XYZ "x = (x + y) = z\nx = x + (y = z)\nif (y * z) > 3\nx = (y - 1) < z\nend\n", {}},
    {"LogicalOfComparisonsStaysQuiet", XYZ "x = (x > 1) & (y < 2)\nx = -y = z\n", {}},
    {"Percent", XYZ "x = y % z\n", {"5:7 '%' is compiled as the comparison '>=', not as a remainder"}},
    {"RemainderSpelledOutStaysQuiet", XYZ "x = y - (y / z) * z\n", {}},
    {"HexadecimalNumber", XYZ "x = 0x1F + y + z\n", {"5:5 number '0x1F' is read as 0: there are no hexadecimal numbers; write 31"}},
    {"ExponentWithoutPoint", XYZ "x = 1E5 + y + z\n", {"5:5 '1E5' is read as 1: there is no exponent notation; write 100000"}},
    {"ExponentWithSign", XYZ "x = 3.5e-2 + y + z\n", {"5:5 '3.5e-2' is read as 3.5 - 2: there is no exponent notation; write 0.035"}},
    {"LettersAfterDigits", XYZ "x = 12ab + y + z\n", {"5:5 number '12ab' is read as 12: a number ends at 'a'"}},
    {"SecondPoint", XYZ "x = 1.2.3 + y + z\n", {"5:5 number '1.2.3' is read as 1.2"}},
    {"BeyondTheLargestInteger", XYZ "x = 3000000000 + y + z\n", {"5:5 number '3000000000' is read as 2147483647"}},
    {"InDataToo", XYZ "x = y + z\ndata 1, 0x10\n", {"6:9 number '0x10' is read as 0"}},
    {"PlainNumbersStayQuiet", XYZ "x = 31 + 100000 + 0.035 + 3. + 2147483647 + y + z\ndata 1.5e3, 7\n", {}},
    {"ConstantAfterAValue", XYZ "x = y + z #up\n", {"5:11 '#up' after a complete value is not compiled"}},
    {"ConstantsAsOperandsStayQuiet", XYZ "x = #up + y + z\nx = y + #m1r\nmotor #m1r, #up\nfor x = #up to #d1 step #up\nnext\n", {}},
};
// ValuesIn runs AtTheWordAtFault once for each row. The prefix Expressions keeps these tests apart
// from those of the other tables, which use the same fixture.
INSTANTIATE_TEST_SUITE_P(Expressions, Warns, ::testing::ValuesIn(kExpressions), case_name);

#define X "var x int\nmain:\n"

const WarnCase kPassedOver[] = {
    {"KeywordAfterMotor", X "motor 1, 50 waitms 100\nx = 0\n",
     {"3:13 'waitms' after a complete statement is not compiled; separate statements with ':'"}},
    {"KeywordAfterPrintSemicolon", X "print x; waitms 1\n", {"3:10 'waitms' after a complete statement"}},
    {"NameAfterPrint", X "print x x\n", {"3:9 'x' after a complete statement"}},
    {"NumberAfterWaitms", X "waitms 100 200\nx = 0\n", {"3:12 '200' after a complete statement"}},
    {"WordAfterEnd", X "if x\nprint 1\nend print\n", {"5:5 'print' after a complete statement"}},
    {"NumberAfterAssignment", X "x = 1 2\n", {"3:7 '2' is not compiled: a number at the start of a statement is passed over"}},
    {"NumberAfterColon", X "x = 1 : 20\n", {"3:9 '20' is not compiled"}},
    {"ConstantAsStatement", X "x = 1\n#up\n", {"4:1 '#up' is not a statement and is not compiled"}},
    {"IncludeMisspelt", X "x = 1\n#Include\n", {"4:1 '#Include' is not compiled: an include is written '#include NAME', in lower case"}},
    {"KeywordWithoutStatement", X "x = 1\nir\n", {"4:1 'ir' is a function, not a statement, and is not compiled"}},
    {"TypeAmongStatements", X "x = 1\nint\n", {"4:1 'int' is not compiled here: declarations stand before the first statement"}},
    {"DataWithoutComma", X "x = 0\ndata 1, 2 3\n", {"4:11 '3' is not compiled: DATA items are separated by ','"}},
    {"DataWithSemicolon", X "x = 0\ndata 1; 2\n", {"4:7 ';' is not compiled: DATA items are separated by ','"}},
    {"StatementBeforeFirstCase", X "select x\nx = 5\ncase 1\nprint 1\nend\n",
     {"4:1 'x' between SELECT and its first CASE is not compiled"}},
    {"WordAfterSelector", X "select x 1\ncase 1\nprint 1\ncase 2\nprint 2\nend\n", {"3:10 '1' after the selector is not compiled"}},
    {"StatementAfterForEnd", X "for x = 1 to 3 : x = 2\nnext\n", {"3:16 ':' after the end value of FOR is not compiled"}},
    {"WordAfterForStep", X "for x = 1 to 3 step 1 x\nnext\n", {"3:23 'x' after the STEP value of FOR is not compiled"}},
    {"WordAfterParameterList", "function f() integer\nreturn\nmain:\nf()\n",
     {"1:14 'integer' after the parameter list is not compiled: a return type is byte, int, long or double"}},
    {"WordAfterReturnType", "function f() int x\nreturn 1\nmain:\nprint f()\n", {"1:18 'x' after the return type is not compiled"}},
    {"WordAfterTaskName", "task t x\nend\nmain:\nstart t\n", {"1:8 'x' after the task name is not compiled"}},
    {"SeparatedStatementsStayQuiet",
     X "motor 1, 50 : waitms 100\nprint x; : print \"a\";\n10 print 1\nx = 1 print x\nlcdinit lcdprint x\n"
       "data 1, 2 : print 3\ndata 4\nif x : print 1 : end if\nif x\nprint 2\nend\nwaitms 1 // comment\n"
       "for x = 1 to 3 step 1\nnext\nfor x = 1 to 3\nnext\nselect x\n\n// first the keys\ncase 1\nprint 1\nend\n",
     {}},
    {"HeadingsStayQuiet", "function f() int\nreturn 1\nfunction g()\nreturn\ntask t\nend\nmain:\nprint f()\ng()\nstart t\n", {}},
};
INSTANTIATE_TEST_SUITE_P(PassedOver, Warns, ::testing::ValuesIn(kPassedOver), case_name);

#define KEY "var key int\nmain:\n"

const WarnCase kSelectors[] = {
    {"IrInSelector", KEY "select ir()\ncase 1\nprint key\ncase 2\nprint 2\nend\n",
     {"3:8 'ir' in the selector is read again for every CASE; read it into a variable before SELECT"}},
    {"GetInsideSelector", KEY "select get() + key\ncase 1\nprint 1\nend\n", {"3:8 'get' in the selector"}},
    {"InputInSelector", "main:\nselect input()\ncase \"y\"\nprint 1\nend\n", {"2:8 'input' in the selector"}},
    {"SelectorVariableStaysQuiet", KEY "key = ir()\nselect key\ncase 1\nprint 1\ncase 2\nprint 2\nend\nselect in(1)\ncase 1\nprint 3\nend\n", {}},
};
INSTANTIATE_TEST_SUITE_P(Selectors, Warns, ::testing::ValuesIn(kSelectors), case_name);

#define TARGETS "var b byte\nvar i int\nvar l long\nvar f float\ndim a(10) byte\ndim m(3, 4) int\ndim s(5) string\n" \
                "function g(p byte, q int) byte\nreturn p + q\nmain:\n"

const WarnCase kConstants[] = {
    {"ByteTooLarge", TARGETS "b = 1000\nl = a(1) + m(1, 1) + g(1, 1) + len(s) + f + i\n",
     {"11:5 1000 does not fit into byte variable 'b' (a byte holds -128 to 255)"}},
    {"ByteTooSmall", TARGETS "b = -129\nl = a(1) + m(1, 1) + g(1, 1) + len(s) + f + i\n", {"11:5 -129 does not fit into byte variable 'b'"}},
    {"IntTooLarge", TARGETS "i = 70000\nl = a(1) + m(1, 1) + g(1, 1) + len(s) + f + b\n",
     {"11:5 70000 does not fit into int variable 'i' (an int holds -32768 to 65535)"}},
    {"FloatTooLarge", TARGETS "f = 1.0e39\nl = a(1) + m(1, 1) + g(1, 1) + len(s) + i + b\n", {"11:5 1e+39 does not fit into float variable 'f'"}},
    {"ForStart", TARGETS "for b = 256 to 300\nnext\nl = a(1) + m(1, 1) + g(1, 1) + len(s) + f + i\n", {"11:9 256 does not fit into byte variable 'b'"}},
    {"ElementValue", TARGETS "a(1) = 300\nl = m(1, 1) + g(1, 1) + len(s) + f + i + b\n",
     {"11:8 300 does not fit into an element of byte array 'a'"}},
    {"Argument", TARGETS "l = g(256, 70000) + a(1) + m(1, 1) + len(s) + f + i + b\n",
     {"11:7 256 does not fit into byte parameter 'p' of 'g'", "11:12 70000 does not fit into int parameter 'q' of 'g'"}},
    {"ReturnValue", "function h() byte\nreturn 300\nmain:\nprint h()\n", {"2:8 300 does not fit into the byte that 'h' returns"}},
    {"IndexAboveTheSize", TARGETS "a(11) = 1\nl = m(1, 1) + g(1, 1) + len(s) + f + i + b\n",
     {"11:3 index 11 is outside 'a', which has 10 elements (0 to 9)"}},
    {"IndexEqualToTheSize", TARGETS "a(10) = 1\nl = m(1, 1) + g(1, 1) + len(s) + f + i + b\n",
     {"11:3 index 10 is outside 'a', which has 10 elements (0 to 9)"}},
    {"NegativeIndex", TARGETS "l = a(-1) + m(1, 1) + g(1, 1) + len(s) + f + i + b\n",
     {"11:7 index -1 is outside 'a': no element has a negative index"}},
    {"SecondIndex", TARGETS "m(1, 5) = 0\nl = a(1) + m(4, 3) + g(1, 1) + len(s) + f + i + b\n",
     {"11:6 index 5 is outside the second dimension of 'm', which has 4 elements (0 to 3)",
      "12:14 index 4 is outside the first dimension of 'm', which has 3 elements (0 to 2)"}},
    {"SecondIndexEqualToItsSize", TARGETS "m(1, 4) = 0\nl = a(1) + m(3, 3) + g(1, 1) + len(s) + f + i + b\n",
     {"11:6 index 4 is outside the second dimension of 'm', which has 4 elements (0 to 3)",
      "12:14 index 3 is outside the first dimension of 'm', which has 3 elements (0 to 2)"}},
    {"TextTooLong", TARGETS "s = \"abcdef\"\nl = a(1) + m(1, 1) + g(1, 1) + f + i + b\n",
     {"11:5 a text of 6 characters does not fit into string 's', which holds 5"}},
    {"ValuesThatFitStayQuiet",
     TARGETS "b = 255\nb = -128\nb = #down\ni = 65535\ni = -32768\nl = 2147483647\nf = 3.4e38\na(9) = 255\na(0) = 0\n"
             "m(2, 3) = 65535\ns = \"abcde\"\ns = \"ab\" + \"cdef\"\nb = 1000 / 4\nl = g(255, -32768) + a(i) + m(i, 3)\n"
             "for b = 0 to 255\nnext\nprint len(s) + f\n",
     {}},
};
// The quiet case marks the edges of the checks. Indexes count from 0, so a(9) is the last element
// of a(10). "1000 / 4" passes, as the result 250 fits although 1000 alone would not. "ab" + "cdef"
// makes six characters for a string of five and still draws nothing, unlike the single text
// "abcdef".
INSTANTIATE_TEST_SUITE_P(Constants, Warns, ::testing::ValuesIn(kConstants), case_name);

// The warning stands at the name of the definition, so column 10 after "function " and 6 after
// "task ". Only the first definition that the main program runs into is reported. It stays quiet
// when a goto comes before the definition, and behind loops with a constant condition that never
// end, such as "repeat ... until 0" and "while 1".
const WarnCase kFlow[] = {
    {"FunctionAfterMain", "main:\nprint 1\nfunction f()\nreturn\nf()\n",
     {"3:10 the main program runs into function 'f': no jump leads around a definition; move it before 'main:'"}},
    {"TaskAfterMain", "main:\nprint 1\ntask t\nend\nstart t\n", {"3:6 the main program runs into task 't'"}},
    {"OnlyTheFirstDefinition", "main:\nfunction f()\nreturn\nfunction g()\nreturn\nf()\ng()\n", {"2:10 the main program runs into function 'f'"}},
    {"DefinitionsBeforeMainStayQuiet", "function f()\nreturn\ntask t\nend\nmain:\nf()\nstart t\n", {}},
    {"AfterAJumpStaysQuiet", "main:\ngoto skip\nfunction f()\nreturn\nskip:\nf()\n", {}},
    {"AfterAnEndlessLoopStaysQuiet",
     "var n int\nmain:\nrepeat\nn = n + 1\nuntil 0\nfunction f()\nreturn\nwhile 1\nf()\nend\ntask t\nend\nstart t\n", {}},
    {"AfterALoopLeftByAJumpStaysQuiet",
     "main:\nrepeat\nif in(1) : goto done : end\nuntil in(2)\ndone:\nfunction f()\nreturn\nf()\n", {}},
};
INSTANTIATE_TEST_SUITE_P(Flow, Warns, ::testing::ValuesIn(kFlow), case_name);

// Assigning to a name counts as using it, and so does being the target of a goto, "on error goto"
// or restore. Stop and kill do not count as starting a task, and an unused parameter is not
// reported. Names compare without regard to case and only by their first characters: 29 for a
// variable, 26 for a function. "speed_of_the_left_motor_wheel1" has 30 characters, so its final
// digit is lost and the name ending in 2 is the same variable.
const WarnCase kNames[] = {
    {"VariableNeverUsed", "var x int\nvar y int\nmain:\nx = 1\n", {"2:5 variable 'y' is never used"}},
    {"LocalNeverUsed", "function f()\nvar t int\nreturn\nmain:\nf()\n", {"2:5 variable 't' is never used"}},
    {"ArrayAndStringNeverUsed", "dim a(3) int\ndim s(8) string\nmain:\nprint 1\n",
     {"1:5 array 'a' is never used", "2:5 string 's' is never used"}},
    {"LabelNeverUsed", "main:\nLoop:\nprint 1\n", {"2:1 label 'Loop' is never used"}},
    {"FunctionNeverCalled", "function f()\nreturn\nmain:\nprint 1\n", {"1:10 function 'f' is never called"}},
    {"TaskNeverStarted", "task t\nend\ntask u\nend\nmain:\nstop t\nkill t\n",
     {"1:6 task 't' is never started", "3:6 task 'u' is never started"}},
    {"UsesStayQuiet",
     "var a int\nvar b int\nvar c int\nvar d int\ndim e(2) int\ndim s(4) string\n"
     "function f(unused int)\nvar t int\nt = 1\nreturn\n"
     "task k\nend\n"
     "Main:\non error goto oops\nrestore table\nread a\ninput s\nfor b = 1 to 2\nnext\nc = e(1) + d\nf(1)\nstart k\n"
     "goto fin\ntable:\ndata 1\noops:\nfin:\n",
     {}},
    {"SameKeptCharacters",
     "var speed_of_the_left_motor_wheel1 int\nmain:\nspeed_of_the_left_motor_wheel2 = 5\n",
     {"3:1 'speed_of_the_left_motor_wheel2' is the same name as 'speed_of_the_left_motor_wheel1': only the first 29 characters"}},
    {"SameKeptCharactersOfAFunction",
     "function read_the_left_line_sensor_a() int\nreturn 1\nmain:\nprint read_the_left_line_sensor_b()\n",
     {"4:7 'read_the_left_line_sensor_b' is the same name as 'read_the_left_line_sensor_a': only the first 26 characters"}},
    {"KeptCharactersOnlyOfALongerFunction",
     "function read_the_left_line_sensor_a() int\nreturn 1\nmain:\nprint read_the_left_line_sensor_()\n",
     {"4:7 'read_the_left_line_sensor_' is the same name as 'read_the_left_line_sensor_a'"}},
    {"SameLongNameAndOtherCaseStayQuiet",
     "var speed_of_the_left_motor_wheel1 int\nvar Count int\nmain:\nspeed_of_the_left_motor_wheel1 = count\nCOUNT = 1\n", {}},
};
// In the same-name cases the single expected entry also shows that the use under the other
// spelling counts for the defined name: otherwise a "never used" warning would come as a second
// entry.
INSTANTIATE_TEST_SUITE_P(Names, Warns, ::testing::ValuesIn(kNames), case_name);

// A library offers more than each program uses: its names draw no warning.
TEST(Warnings, NoneForNamesOfAnIncludedFile) {
    // Neither spare nor helper is used by the program. Written in the main source they would draw
    // two warnings, as in the Names table.
    Compiled r = compile_source("#include lib\nmain:\nprint 1\n", {"p"},
                                {{"lib.kvb", crlf("var spare int\nfunction helper()\nreturn\n")}});
    // Checked first, since a compile that failed, for instance over the include, could leave the
    // list of warnings empty and let the next line pass for the wrong reason.
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(warnings_of(r).empty()) << listed(warnings_of(r));
}

// The note under a name that became another points at the definition.
TEST(Warnings, SameNameNotesTheDefinition) {
    Compiled r = compile_source("var speed_of_the_left_motor_wheel1 int\nmain:\nspeed_of_the_left_motor_wheel2 = 5\n");
    // Both sizes are asserted before the first elements are read. Exactly one diagnostic also
    // means that the note hangs under its warning and is not an entry of its own.
    ASSERT_EQ(r.result.diagnostics.size(), 1u);
    ASSERT_EQ(r.result.diagnostics[0].notes.size(), 1u);
    const bc::Diagnostic& note = r.result.diagnostics[0].notes[0];
    EXPECT_EQ(note.severity, bc::Severity::Note);
    EXPECT_EQ(note.pos.line, 1);
    EXPECT_EQ(note.pos.col, 5);
}

}  // namespace

namespace {

// A program that falls into every trap warned about.
const char* const kEveryTrap =
    "var x long\n"
    "var y long\n"
    "var b byte\n"
    "dim c(10) int\n"
    "dim s(4) string\n"
    "var speed_of_the_left_motor_wheel1 int\n"
    "main:\n"
    "speed_of_the_left_motor_wheel2 = 5\n"
    "x = x + y = 1\n"
    "x = y % 2 + 0x1F + 1E5 #up\n"
    "motor 1, 50 waitms 100\n"
    "data 1, 2 3\n"
    "select x\n"
    "x = 5\n"
    "case 1\n"
    "print 1\n"
    "end\n"
    "select ir\n"
    "case 1\n"
    "end\n"
    "b = 1000\n"
    "c(11) = 1\n"
    "s = \"too long\"\n"
    "spare:\n"
    "function f()\n"
    "return\n"
    "task t\n"
    "end\n";

// Sets all warnings on or off first and then applies the switches in the order given, so a later
// switch overrides an earlier one. A switch that is not accepted fails the test here. EXPECT is
// needed for that, because ASSERT cannot be used in a function that returns a value.
bc::CompileResult compile_with(bool warnings, const std::vector<std::string>& switches = {}) {
    bc::CompileOptions options;
    options.warnings.silence(!warnings);
    for (const std::string& option : switches) EXPECT_TRUE(options.warnings.apply(option)) << option;
    return bc::compile({"p", "1"}, reader_over({{"p.kvb", crlf(kEveryTrap)}}), options);
}

// The warnings of a run as "LINE:COL name".
std::multiset<std::string> names_of(const bc::CompileResult& r) {
    // A multiset makes the comparison independent of the order of the warnings but still counts
    // two equal entries as two.
    std::multiset<std::string> out;
    for (const bc::Diagnostic& d : r.diagnostics)
        out.insert(std::to_string(d.pos.line) + ":" + std::to_string(d.pos.col) + " " + std::string(d.warning));
    return out;
}

}  // namespace

TEST(Warnings, ChangeNothingThatIsWritten) {
    // The same source is compiled twice and differs only in the warnings setting, so any
    // difference in the outputs below comes from the warnings.
    const bc::CompileResult on = compile_with(true);
    const bc::CompileResult off = compile_with(false);
    ASSERT_EQ(on.status, 0) << on.console;
    // Guards the comparison: if the traps drew nothing, equal outputs would prove nothing.
    EXPECT_FALSE(on.diagnostics.empty());
    EXPECT_TRUE(off.diagnostics.empty());
    EXPECT_EQ(on.status, off.status);
    // The console text must match as well, so a warning may show up in the diagnostics but never
    // in this text.
    EXPECT_EQ(on.console, off.console);
    EXPECT_EQ(on.image, off.image);
    EXPECT_EQ(on.info, off.info);
    EXPECT_EQ(on.hex, off.hex);
    EXPECT_EQ(on.source, off.source);
}

// Words that are passed over keep the code as it always was: the program
// compiles to the bytes of the same program without them.
TEST(Warnings, PassedOverWordsAddNoCode) {
    // Each pair differs only in the words passed over. In the SELECT pair an empty line takes the
    // place of the dropped statement, so both programs have the same number of lines.
    const struct {
        const char* with;
        const char* without;
    } pairs[] = {
        {"motor 1, 50 waitms 100\n", "motor 1, 50\n"},
        {"print x; waitms 1\n", "print x;\n"},
        {"x = 1 2\n", "x = 1\n"},
        {"data 1, 2 3\n", "data 1, 2\n"},
        {"select x\nx = 5\ncase 1\nprint 1\nend\n", "select x\n\ncase 1\nprint 1\nend\n"},
        {"for x = 1 to 3 : x = 2\nnext\n", "for x = 1 to 3\nnext\n"},
        {"if x\nend print\n", "if x\nend\n"},
    };
    for (const auto& p : pairs) {
        Compiled with = compile_source(std::string("var x int\nmain:\n") + p.with);
        Compiled without = compile_source(std::string("var x int\nmain:\n") + p.without);
        ASSERT_EQ(with.status(), 0) << with.console();
        // Shows that the extra words really were passed over with a warning; a pair that draws
        // none would not belong in this table.
        EXPECT_FALSE(warnings_of(with).empty()) << p.with;
        // Compared as hex text, so that a mismatch prints readable bytes.
        EXPECT_EQ(hex(with.code()), hex(without.code())) << p.with;
    }
}

// Every warning has a name that the traps program draws; -Wno-NAME removes
// exactly the warnings of that name, and -WNAME after it brings them back.
TEST(Warnings, EachNameTurnsItsWarningsOff) {
    // The full set is the yardstick: each expected result below is worked out from it instead of
    // being written down by hand.
    const bc::CompileResult all = compile_with(true);
    const std::multiset<std::string> every = names_of(all);
    for (const bc::Diagnostic& d : all.diagnostics) {
        EXPECT_EQ(d.severity, bc::Severity::Warning);
        // A negative index means the name is not in the table of warnings, so no diagnostic may
        // carry a name that a switch could not address.
        EXPECT_GE(bc::find_warning(d.warning), 0) << d.message;
    }
    for (const bc::WarningRow& row : bc::warning_rows) {
        const std::string name = row.name;
        std::multiset<std::string> others;
        // Builds the expected remainder by cutting each entry after its first blank: "10:7
        // percent" belongs to percent and is left out when that row is tested.
        for (const std::string& w : every)
            if (w.substr(w.find(' ') + 1) != name) others.insert(w);
        // Fails for a row whose warning the traps never draw. Whoever adds a warning to the table
        // must also add a trap for it to kEveryTrap.
        EXPECT_LT(others.size(), every.size()) << "the traps program draws no warning -W" << name;
        EXPECT_EQ(names_of(compile_with(true, {"-Wno-" + name})), others) << name;
        EXPECT_EQ(names_of(compile_with(true, {"-Wno-" + name, "-W" + name})), every) << name;
    }
    // The group switches follow the same rule of the last one winning: -w after -Wall silences
    // everything, and -Wall after -Wno-all restores the full set.
    EXPECT_TRUE(compile_with(true, {"-Wno-all"}).diagnostics.empty());
    EXPECT_TRUE(compile_with(true, {"-Wall", "-w"}).diagnostics.empty());
    EXPECT_EQ(names_of(compile_with(true, {"-Wno-all", "-Wall"})), every);
}

TEST(Warnings, UnknownSwitchesLeaveTheSetAsItWas) {
    // Names must match exactly: an empty name, an added digit, a capital letter, a doubled "no-",
    // a missing "-W" and a trailing blank are all refused.
    for (const char* option : {"-W", "-Wno-", "-Wpercent2", "-Wno-Percent", "-Wnono-percent", "-x", "percent", "-Wall "}) {
        bc::WarningSet set;
        // One warning is switched off beforehand, so the checks below watch one that is on and one
        // that is off. A refused switch that still set or cleared everything would be caught by
        // one of them.
        set.set(bc::W_UNUSED, false);
        EXPECT_FALSE(set.apply(option)) << option;
        EXPECT_TRUE(set.enabled(bc::W_PERCENT)) << option;
        EXPECT_FALSE(set.enabled(bc::W_UNUSED)) << option;
    }
}

// The printed warning ends with its name; its notes, the errors and the
// console's own Name-Size warning carry none.
TEST(Warnings, PrintedWithTheirNames) {
    // The first name has 30 characters, one more than is kept, so this one program draws the
    // Name-Size line, the name-length warning and its note. The '%' adds a warning without a note;
    // it stands at column 36, behind the 30 characters of the name and " = 5 ".
    Compiled r = compile_source("var speed_of_the_left_motor_wheel1 int\nvar x int\nmain:\n"
                                "speed_of_the_left_motor_wheel2 = 5 % x\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    const std::string printed = r.printed();
    // The line break right after the closing bracket is part of the wanted text, so a warning name
    // added to this line would fail the check. The note below is held to the same rule.
    EXPECT_TRUE(contains(printed, "\nWarning! Name-Size exceeded in line 1 (speed_of_the_left_motor_wheel1)\n")) << printed;
    EXPECT_TRUE(contains(printed, "p.kvb:4:36: warning: '%' is compiled as the comparison '>=', not as a remainder; "
                                  "write a - (a / b) * b [-Wpercent]\n"))
        << printed;
    EXPECT_TRUE(contains(printed, "only the first 29 characters of a name count [-Wname-length]\n")) << printed;
    EXPECT_TRUE(contains(printed, "p.kvb:1:5: note: 'speed_of_the_left_motor_wheel1' is defined here\n")) << printed;
    // Here x is used without a declaration, and nothing printed for it may carry a name in
    // brackets.
    Compiled failed = compile_source("main:\nx = 1\n");
    EXPECT_FALSE(contains(failed.printed(), "[-W")) << failed.printed();
}
