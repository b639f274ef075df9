// User functions: entry code, return sequence, calls in expressions and as
// statements, the function table and every refusal of a definition or call.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

const char* const kAdd = "function add(a int, b int) int\nvar s int\ns = a + b\nreturn s\n";

// The 26 bytes of `add`, from address 50.
Bytes add_code() {
    // The parameters are stored in reverse, b at 0xC002 before a at 0xC000. The 06 after 99 is the
    // frame of three ints, and the return gives it back with FA, which is -6 as a signed byte,
    // before 9A leaves with the value.
    return cat({ins(0xD5, 0xC002), ins(0xD5, 0xC000), b({0x99, 0x06}),   // parameters, frame
                ins(0xD0, 0xC000), ins(0xD0, 0xC002), b({0x2B, 0x3D}),  // a + b
                ins(0xD5, 0xC004),                                      // s =
                ins(0xD0, 0xC004), b({0x3D, 0x99, 0xFA, 0x9A})});       // return s
}

}  // namespace

TEST(Function, AddStoresParametersClaimsFrameAndReturnsValue) {
    Compiled r = compile_source(std::string(kAdd) + "main:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(add_code()));
    // The blank line marks the return sequence: the load of s at 69.
    EXPECT_EQ(r.info(),
              "L:1:50\nVL: a 49152 I 50\nVL: b 49154 I 50\nVL: s 49156 I 56\nL:3:58\nL:4:69\n 69\nL:5:76\nmain 76\n");
}

// Arguments are evaluated from left to right and each ends with 3D. The call 93 carries the entry
// address 50, and the returned value is treated like any other expression: 3D, then the store into
// x at address 0.
TEST(Function, CallInExpressionPushesArgumentsThenCalls) {
    Compiled r = compile_source("var x int\n" + std::string(kAdd) + "main:\nx = add(x, 1)\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({add_code(), ins(0xD0, 0x0000), b({0x3D}), lng(1), b({0x3D}),
                                      ins(0x93, 50), b({0x3D}), ins(0xD5, 0x0000)})));
}

// Entry and return keep their 99 with a count of zero, and 8A ends a function without a value
// where 9A ends one with it. The entry takes two bytes and the return three, which puts main at
// 55.
TEST(Function, NoParametersNoReturnValue) {
    Compiled r = compile_source("function f()\nreturn\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), "99 00 99 00 8A");
    EXPECT_EQ(r.info(), "L:1:50\nL:2:52\n 52\nL:3:55\nmain 55\n");
}

// Addresses rise in the order of declaration while the stores run backwards, because the argument
// pushed last is the first to come off. Three bytes are claimed with 03 and released with FD,
// which is -3.
TEST(Function, ParametersAreStoredLastFirst) {
    Compiled r = compile_source("function f(p1 byte, p2 byte, p3 byte)\nreturn\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({ins(0xD4, 0xC002), ins(0xD4, 0xC001), ins(0xD4, 0xC000),
                                      b({0x99, 0x03, 0x99, 0xFD, 0x8A})})));
}

// The store instruction follows the parameter type, from D4 for byte to D8 for double. The sizes
// 1, 2, 4, 4, 8 and 2 add up to 21, or 0x15, and EB is -21 as a signed byte.
TEST(Function, SixParametersOfEveryStoreKind) {
    Compiled r = compile_source(
        "function f(a byte, b int, c long, d float, e double, g int)\nreturn\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // Addresses 0xC000, C001, C003, C007, C00B, C013; frame 21 bytes.
    EXPECT_EQ(hex(r.code()), hex(cat({ins(0xD5, 0xC013), ins(0xD8, 0xC00B), ins(0xD7, 0xC007), ins(0xD6, 0xC003),
                                      ins(0xD5, 0xC001), ins(0xD4, 0xC000), b({0x99, 0x15, 0x99, 0xEB, 0x8A})})));
    // A trailing "," before ")" closes the list as well.
    Compiled trailing = compile_source("function f(a int,)\nreturn\nmain:\n");
    ASSERT_EQ(trailing.status(), 0) << trailing.console();
    EXPECT_EQ(hex(trailing.code()), "D5 C0 00 99 02 99 FE 8A");
}

// A return type as written in the source, with the number that the function table of the trace
// shows for it. float has no case because it is refused as a return type.
struct ReturnType {
    const char* word;
    int code;
};

class FunctionReturnType : public ::testing::TestWithParam<ReturnType> {};

// The code comes out the same for each type listed, so the trace, switched on by the third
// argument, is what tells the types apart.
TEST_P(FunctionReturnType, ReturnsValueWith9A) {
    const ReturnType& t = GetParam();
    Compiled r = compile_source("function f() " + std::string(t.word) + "\nreturn 1\nmain:\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x00}), lng(1), b({0x3D, 0x99, 0x00, 0x9A})})));
    EXPECT_TRUE(contains(r.console(), "\n ret=" + std::string(t.word) + " "));
    EXPECT_TRUE(contains(r.console(), "functions: 1\nf   " + std::to_string(t.code) + "   0   0   0   0 \n"))
        << r.console();
}

INSTANTIATE_TEST_SUITE_P(Types, FunctionReturnType,
                         ::testing::Values(ReturnType{"byte", 1}, ReturnType{"int", 2}, ReturnType{"long", 3},
                                           ReturnType{"double", 5}),
                         [](const auto& info) { return std::string(info.param.word); });

TEST(Function, CallWithTwoArgumentsInExpression) {
    Compiled r = compile_source("function f(a int, b int) long\nreturn a\nmain:\nprint f(1, 2)\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    const Bytes def = cat({ins(0xD5, 0xC002), ins(0xD5, 0xC000), b({0x99, 0x04}), ins(0xD0, 0xC000),
                           b({0x3D, 0x99, 0xFC, 0x9A})});
    EXPECT_EQ(hex(r.code()), hex(cat({def, lng(1), b({0x3D}), lng(2), b({0x3D}), ins(0x93, 50), b({0x3D, 0x95})})));
    // The call's value is numeric: a string after it is refused.
    Compiled mixed = compile_source("dim s(5) string\nfunction f(a int, b int) long\nreturn a\nmain:\nprint f(1, 2) + s\n");
    EXPECT_EQ(mixed.status(), 1);
    EXPECT_TRUE(contains(mixed.console(), "\nat check array/funktion:\nType mismatch error at line 5 \n"));
}

TEST(Function, CallAsStatementAndInsideItself) {
    Compiled stmt = compile_source("function f(a int)\nreturn\nmain:\nf(1)\nprint 2\n");
    ASSERT_EQ(stmt.status(), 0) << stmt.console();
    // As a statement the call ends with 93 and its address. The 3D that follows a call in an
    // expression is absent, since there is no value to pass on.
    EXPECT_EQ(hex(stmt.code()), hex(cat({b({0xD5, 0xC0, 0x00, 0x99, 0x02, 0x99, 0xFE, 0x8A}), lng(1), b({0x3D}),
                                         ins(0x93, 50), lng(2), b({0x3D, 0x95})})));

    Compiled self = compile_source("function f(n int) int\nn = f(n)\nreturn n\nmain:\n");
    ASSERT_EQ(self.status(), 0) << self.console();
    EXPECT_EQ(hex(self.code()), hex(cat({ins(0xD5, 0xC000), b({0x99, 0x02}), ins(0xD0, 0xC000), b({0x3D}),
                                         ins(0x93, 50), b({0x3D}), ins(0xD5, 0xC000), ins(0xD0, 0xC000),
                                         b({0x3D, 0x99, 0xFE, 0x9A})})));
}

// Two functions are needed to test the lookup: with a single one, as in the tests above, a call
// that picked the wrong table entry could still end up at 50.
TEST(Function, CallsReachTheEntryOfTheRightFunction) {
    Compiled r = compile_source("function f()\nreturn\nfunction g() int\nreturn 7\nmain:\nf()\nprint g()\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // f at 50 (5 bytes), g at 55 (11 bytes), main at 66.
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x00, 0x99, 0x00, 0x8A, 0x99, 0x00}), lng(7),
                                      b({0x3D, 0x99, 0x00, 0x9A}), ins(0x93, 50), ins(0x93, 55), b({0x3D, 0x95})})));
}

TEST(Function, CallBeforeTheDefinitionIsNotAFunction) {
    Compiled r = compile_source("var x int\nmain:\nprint g(1)\nfunction g(a int) int\nreturn a\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "undefined variable error at line 3 ");
}

// Definition and call cut the name alike, so the call still reaches 50. The warnings quote all 30
// characters.
TEST(Function, LongNameIsKnownByItsFirst26Characters) {
    const std::string name(30, 'f');
    Compiled r = compile_source("function " + name + "() int\nreturn 1\nmain:\nprint " + name + "()\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 1 (" + name + ")\n"));
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 4 (" + name + ")\n"));
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x00}), lng(1), b({0x3D, 0x99, 0x00, 0x9A}), ins(0x93, 50),
                                      b({0x3D, 0x95})})));
    // A call spelled with other characters after the 26th finds it too.
    Compiled other = compile_source("function " + name + "() int\nreturn 1\nmain:\nprint " + std::string(26, 'f') +
                                    "xyz()\n");
    EXPECT_EQ(other.status(), 0) << other.console();
}

TEST(Function, OperandNamesOf28OrMoreCharactersAreWarnedByTheFunctionLookup) {
    // A 28-character variable is kept whole, but looking it up among the
    // functions (26 characters) warns.
    const std::string v28(28, 'v');
    Compiled var28 = compile_source("var " + v28 + " int\nmain:\nprint " + v28 + "\n");
    ASSERT_EQ(var28.status(), 0) << var28.console();
    EXPECT_FALSE(contains(var28.console(), "in line 1 ("));
    EXPECT_TRUE(contains(var28.console(), "\nWarning! Name-Size exceeded in line 3 (" + v28 + ")\n"));

    const std::string v27(27, 'v');
    // This is the boundary: 27 is already above the 26 characters kept for a function, yet the
    // lookup does not warn until 28.
    Compiled var27 = compile_source("var " + v27 + " int\nmain:\nprint " + v27 + "\n");
    ASSERT_EQ(var27.status(), 0);
    EXPECT_FALSE(contains(var27.console(), "Warning!"));
    // A function name of 27 characters is cut at its definition only.
    Compiled fn27 = compile_source("function " + v27 + "() int\nreturn 1\nmain:\nprint " + v27 + "()\n");
    ASSERT_EQ(fn27.status(), 0) << fn27.console();
    EXPECT_TRUE(contains(fn27.console(), "in line 1 (" + v27 + ")"));
    EXPECT_FALSE(contains(fn27.console(), "in line 4 ("));
}

// A loop of the main program may hold a definition, whereas a function or a task may not. The
// search is for the five bytes of g, its entry and its return.
TEST(Function, DefinitionInsideAForInTheMainProgram) {
    Compiled r = compile_source("var i int\nmain:\nfor i = 1 to 2\nfunction g()\nreturn\nnext\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(hex(r.code()), "99 00 99 00 8A"));
}

TEST(Function, FiftyFunctionsFitAndTheFiftyFirstIsRefused) {
    Compiled fifty = compile_source(numbered("function f#()\nreturn", 1, 50) + "main:\nf50()\n");
    ASSERT_EQ(fifty.status(), 0) << fifty.error_line();
    Compiled more = compile_source(numbered("function f#()\nreturn", 1, 51) + "main:\n");
    EXPECT_EQ(more.status(), 1);
    EXPECT_EQ(more.error_line(), "too many functions (at most 50) error at line 101 ");
}

TEST(Function, TraceOfADefinitionAndACall) {
    Compiled r = compile_source("function f(a int) int\nreturn a\nmain:\nprint f(1)\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0);
    // Each text is looked for on its own, so their order in the trace is not checked, and EXPECT
    // lets one run name every missing text.
    for (const char* text : {" *function*f*  ", " function command 1 ", " *idx=1* -2-  ", "\n ret=int ",
                             "\nfunction:Block", "function end\n", "ins func 0 ", " func found ",
                             " putback: check_function "})
        EXPECT_TRUE(contains(r.console(), text)) << text;
}

class FunctionRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(FunctionRefused, ReportsErrorAndLine) {
    Compiled r = compile_source(GetParam().source);
    expect_refused(r, error_of(r), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, FunctionRefused,
    ::testing::Values(
        Refusal{"NameIsANumber", "function 5()\nreturn\nmain:\n", "5 reserved name error at line 1 "},
        Refusal{"NameIsAKeyword", "function print()\nreturn\nmain:\n", "print reserved name error at line 1 "},
        Refusal{"NameIsAGlobal", "var f int\nfunction f()\nreturn\nmain:\n", "variable already defined error at line 2 "},
        Refusal{"DefinedTwice", "function f()\nreturn\nfunction f()\nreturn\nmain:\n",
                "duplicate label error at line 3 "},
        Refusal{"NoParenthesis", "function f x\nreturn\nmain:\n", "unbalanced paratheses error at line 1 "},
        Refusal{"NoParenthesisAtLineEnd", "function f\nreturn\nmain:\n", "unbalanced paratheses error at line 2 "},
        Refusal{"ParameterIsANumber", "function f(5)\nreturn\nmain:\n", "syntax error at line 1 "},
        Refusal{"CommaMissing", "function f(a int b int)\nreturn\nmain:\n", "syntax error at line 1 "},
        Refusal{"ParameterWithoutType", "function f(a)\nreturn\nmain:\n", "syntax error at line 1 "},
        Refusal{"ParameterTypeNotAType", "function f(a print)\nreturn\nmain:\n", "Type mismatch error at line 1 "},
        Refusal{"SeventhParameter",
                "function f(a byte, b byte, c byte, d byte, e byte, g byte, h byte)\nreturn\nmain:\n",
                "syntax error at line 1 "},
        Refusal{"FloatReturnType", "function f(x int) float\nreturn 1\nmain:\n",
                " Check Function Return Parametersyntax error at line 1 ", "\n"},
        Refusal{"StatementAsReturnType", "function f() print\nreturn 1\nmain:\n",
                " Check Function Return Parametersyntax error at line 1 ", "\n"},
        Refusal{"BodyEndsWithEnd", "function f()\nend\nmain:\n", "RETURN expected error at line 2 "},
        Refusal{"BodyEndsWithText", "function f()\nprint 1\n", "RETURN expected error at line 3 "},
        Refusal{"BodyEndsWithCase", "function f()\ncase 1\nreturn\nmain:\n", "RETURN expected error at line 2 "},
        Refusal{"ReturnInsideIf", "function f()\nif 1\nreturn\nend\nreturn\nmain:\n",
                "RETURN without FUNCTION error at line 3 "},
        Refusal{"ReturnInMain", "main:\nreturn\n", "RETURN without FUNCTION error at line 2 "},
        Refusal{"NestedInFunction", "function f()\nfunction g()\nreturn\nreturn\nmain:\n",
                "declaration not allowed error at line 2 "},
        Refusal{"NestedInIfInFunction", "function f()\nif 1\nfunction g()\nreturn\nend\nreturn\nmain:\n",
                "declaration not allowed error at line 3 "},
        Refusal{"NestedInTask", "task t\nfunction g()\nreturn\nend\nmain:\n",
                "declaration not allowed error at line 2 "},
        // The value is refused before its arguments are looked at.
        Refusal{"NoReturnValueAsOperand", "function f(a int)\nreturn\nmain:\nprint f(undefined)\n",
                "No return parameter error at line 4 "},
        Refusal{"NoReturnValueInSum", "var x int\nfunction f()\nreturn\nmain:\nx = 1 + f()\n",
                "No return parameter error at line 5 "},
        Refusal{"TooManyArguments", "function f(a int) int\nreturn a\nmain:\nprint f(1, 2)\n", "syntax error at line 4 "},
        Refusal{"ArgumentWithoutParameter", "function f() int\nreturn 1\nmain:\nprint f(1)\n",
                "syntax error at line 4 "},
        Refusal{"TooFewArguments", "function f(a int, b int) int\nreturn a\nmain:\nprint f(1)\n",
                "syntax error at line 4 "},
        Refusal{"SeventhArgument",
                "function f(a byte, b byte, c byte, d byte, e byte, g byte) int\nreturn 1\nmain:\n"
                "print f(1, 2, 3, 4, 5, 6, 7)\n",
                "syntax error at line 4 "},
        Refusal{"ArgumentsNotClosed", "function f(a int) int\nreturn a\nmain:\nprint f(1 2)\n", "syntax error at line 4 "},
        Refusal{"CallWithoutParenthesis", "function f() int\nreturn 1\nmain:\nprint f\n",
                "unbalanced paratheses error at line 5 "}),
    case_name);

TEST(Function, InfoFileAfterAFailedParameter) {
    // The begun line of the refused parameter stays open; the label line follows it.
    Compiled r = compile_source("main:\nfunction f(a int, a byte)\nreturn\n");
    EXPECT_EQ(r.status(), 1);
    // The second a already has its address, 0xC000 plus the two bytes of the first, when the name
    // is refused. That is why 49154 is written without type letter or line break, and main 50
    // joins it directly.
    EXPECT_EQ(r.info(), "L:1:50\nL:2:50\nVL: a 49152 I 50\nVL: a 49154main 50\n");
}
