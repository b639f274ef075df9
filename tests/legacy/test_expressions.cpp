// Expressions compile to postfix code; checked through an assignment A = e,
// which appends 0x3D and the store of A (a long at address 0).
#include <gtest/gtest.h>

#include <cstring>

#include "legacy_helper.h"

using namespace lctest;

namespace {

// Compiles single expressions as the right side of an assignment to A and compares the emitted
// bytes with the expected postfix code. One table holds expressions that compile, a second those
// that are refused with their error, and both go through compile_body, which supplies the
// declarations before the statement. The remaining tests cover the echo of a bad operand, a text
// that stops after the equals sign, and limits on nesting.
Bytes double_const(double v) {
    uint64_t bits = 0;
    // Copies the bit pattern of the value; a cast of the pointer would break the aliasing rules.
    std::memcpy(&bits, &v, sizeof bits);
    Bytes out{0xC9};
    // Shifting gives the least significant byte first whatever the byte order of the host. For 1.5
    // the bits are 0x3FF8000000000000, so six zero bytes are followed by 0xF8 and 0x3F, as the
    // case for 1.5 spells out.
    for (int i = 0; i < 8; ++i) out.push_back(uint8_t(bits >> (8 * i)));
    return out;
}

struct ExpressionCase {
    const char* expression;
    // Holds the code of the expression alone; the test appends the 0x3D and the store.
    Bytes code;
};

void PrintTo(const ExpressionCase& c, std::ostream* os) { *os << c.expression; }

class Expression : public ::testing::TestWithParam<ExpressionCase> {};

// Operands come before their operator, so the order of the bytes shows the grouping. In -2^2 the
// 0x40 of the minus follows the first 2, before the power, which means (-2)^2. A*B&D emits 0x26
// before 0x2A, so & binds tighter than *. 2^3^2 ends in two 0x5E and groups from the right, while
// A-B-1 groups from the left.
TEST_P(Expression, CompilesToPostfix) {
    const ExpressionCase& c = GetParam();
    legacy::CompileResult r = compile_body(std::string("A = ") + c.expression);
    ASSERT_TRUE(r.ok) << r.console;
    EXPECT_EQ(code_of(r), cat({c.code, {0x3D}, store_long(0)})) << c.expression;
}

// A long at 0, B long at 4, D double at 8, E double at 16.
INSTANTIATE_TEST_SUITE_P(
    Legacy, Expression,
    ::testing::Values(
        ExpressionCase{"5", long_const(5)},
        ExpressionCase{"-2^2", cat({long_const(2), {0x40}, long_const(2), {0x5E}})},
        ExpressionCase{"A*B&D", cat({load_long(0), load_long(4), load_double(8), {0x26, 0x2A}})},
        ExpressionCase{"1.5", {0xC9, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xF8, 0x3F}},
        ExpressionCase{"0.1", double_const(0.1)},
        ExpressionCase{"3.", double_const(3.0)},
        ExpressionCase{"1.5e3", double_const(1500.0)},
        ExpressionCase{"2147483647", {0xC8, 0xFF, 0xFF, 0xFF, 0x7F}},
        ExpressionCase{"A+B*2", cat({load_long(0), load_long(4), long_const(2), {0x2A, 0x2B}})},
        ExpressionCase{"A-B-1", cat({load_long(0), load_long(4), {0x2D}, long_const(1), {0x2D}})},
        ExpressionCase{"(A+B)*2", cat({load_long(0), load_long(4), {0x2B}, long_const(2), {0x2A}})},
        ExpressionCase{"2^3^2", cat({long_const(2), long_const(3), long_const(2), {0x5E, 0x5E}})},
        ExpressionCase{"A/B%2", cat({load_long(0), load_long(4), {0x2F}, long_const(2), {0x25}})},
        ExpressionCase{"A!B|D", cat({load_long(0), load_long(4), {0x21}, load_double(8), {0x7C}})},
        ExpressionCase{"-A+B", cat({load_long(0), {0x40}, load_long(4), {0x2B}})},
        ExpressionCase{"A*-B", cat({load_long(0), load_long(4), {0x40, 0x2A}})},
        ExpressionCase{"e", load_double(16)},
        ExpressionCase{"SIN(D)", cat({load_double(8), {0xFF}})},
        ExpressionCase{"Cos(d)*2", cat({load_double(8), {0xFE}, long_const(2), {0x2A}})},
        ExpressionCase{"tan(1)+cot(2)", cat({long_const(1), {0xFD}, long_const(2), {0xFC, 0x2B}})},
        ExpressionCase{"asin(1)+acos(2)", cat({long_const(1), {0xFB}, long_const(2), {0xFA, 0x2B}})},
        ExpressionCase{"atan(1)+acot(2)", cat({long_const(1), {0xF9}, long_const(2), {0xF8, 0x2B}})},
        ExpressionCase{"analog(1)+input(A+1)",
                       cat({long_const(1), {0xF5}, load_long(0), long_const(1), {0x2B, 0xF6, 0x2B}})},
        ExpressionCase{"sin(cos(1))", cat({long_const(1), {0xFE, 0xFF}})}),
    [](const ::testing::TestParamInfo<ExpressionCase>& info) { return case_name(info.param.expression, info.index); });

struct BadExpression {
    const char* expression;
    int error;
};

void PrintTo(const BadExpression& c, std::ostream* os) { *os << c.expression; }

class ExpressionError : public ::testing::TestWithParam<BadExpression> {};

TEST_P(ExpressionError, IsReportedOnItsLine) {
    const BadExpression& c = GetParam();
    legacy::CompileResult r = compile_body(std::string("A = ") + c.expression);
    ASSERT_FALSE(r.ok) << c.expression;
    EXPECT_EQ(r.error, c.error) << c.expression << "\n" << r.console;
    EXPECT_EQ(r.error_line, 6) << c.expression;
}

// The same fault can give different errors by position: a dot that starts the value means no
// expression, but after 1 + it is a syntax error. An exponent needs a decimal point, so 1e5 is
// refused although 1.5e3 compiles. 2147483648 is one above the largest long, and 1.0e999 is beyond
// the range of a double.
INSTANTIATE_TEST_SUITE_P(
    Legacy, ExpressionError,
    ::testing::Values(BadExpression{"(1 + 2, 3)", legacy::ERR_PARENS},
                      BadExpression{".5", legacy::ERR_NO_EXPRESSION},
                      BadExpression{"1 + .", legacy::ERR_SYNTAX},
                      BadExpression{")", legacy::ERR_SYNTAX},
                      BadExpression{"PRINT", legacy::ERR_FUNCTION_EXPECTED},
                      BadExpression{"1 + TO", legacy::ERR_FUNCTION_EXPECTED},
                      BadExpression{"SIN 1", legacy::ERR_SYNTAX},
                      BadExpression{"SIN(1 2)", legacy::ERR_SYNTAX},
                      BadExpression{"X + 1", legacy::ERR_UNDEFINED_VARIABLE},
                      BadExpression{"12ab", legacy::ERR_SYNTAX},
                      BadExpression{"1e5", legacy::ERR_SYNTAX},
                      BadExpression{"1.5.3", legacy::ERR_SYNTAX},
                      BadExpression{"2147483648", legacy::ERR_NUMBER_RANGE},
                      BadExpression{"99999999999999999999999", legacy::ERR_NUMBER_RANGE},
                      BadExpression{"1.0e999", legacy::ERR_NUMBER_RANGE}),
    [](const ::testing::TestParamInfo<BadExpression>& info) { return case_name(info.param.expression, info.index); });

TEST(ExpressionErrors, OperandErrorEchoesItsFirstCharacter) {
    legacy::CompileResult r = compile("VAR A LONG\nmain:\nA = )\n");
    ASSERT_FALSE(r.ok);
    // The parenthesis directly before the message is the echoed operand, printed without a line
    // end.
    EXPECT_TRUE(contains(r.console, ")syntax error at line 3 \n")) << r.console;
}

TEST(ExpressionErrors, MissingValueAtTheEndOfTheText) {
    legacy::CompileResult r = legacy::compile_program("VAR A LONG\r\nmain:\r\nA =");
    EXPECT_EQ(r.error, legacy::ERR_NO_EXPRESSION);
    EXPECT_TRUE(contains(r.console, "no expression present error at line 3 \n")) << r.console;
}

TEST(ExpressionErrors, DeepParenthesesAreLimited) {
    // 90 and 5000 lie on either side of the limit without fixing its exact value.
    const std::string ok = std::string(90, '(') + "1" + std::string(90, ')');
    EXPECT_TRUE(compile_body("A = " + ok).ok);

    const std::string deep = std::string(5000, '(') + "1" + std::string(5000, ')');
    legacy::CompileResult r = compile_body("A = " + deep);
    EXPECT_EQ(r.error, legacy::ERR_NESTING);
    EXPECT_TRUE(contains(r.console, "nesting too deep error at line 6 \n"));
}

TEST(ExpressionErrors, LongPowerChainsAndFunctionNestingAreLimited) {
    std::string powers = "2";
    // Powers group from the right, so the right side of each ^ contains the whole rest of the
    // chain and 3000 of them nest as deep as parentheses would.
    for (int i = 0; i < 3000; ++i) powers += "^2";
    EXPECT_EQ(compile_body("A = " + powers).error, legacy::ERR_NESTING);

    std::string calls;
    // Function arguments count as nesting too, even though each call has a single pair of
    // parentheses.
    for (int i = 0; i < 2000; ++i) calls += "sin(";
    calls += "1" + std::string(2000, ')');
    EXPECT_EQ(compile_body("A = " + calls).error, legacy::ERR_NESTING);
}

}  // namespace
