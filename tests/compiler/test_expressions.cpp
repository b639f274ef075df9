// The expression ladder and its operands: precedence, operator bytes,
// literals, variables, the string rules and the errors of expressions.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// X, Y, Z: long at 0x0000, 0x0004, 0x0008; B: byte at 0x000C; S: string at 0x000D.
const std::string kDecls = "var x long\nvar y long\nvar z long\nvar b byte\ndim s(10) string\n";

Compiled print_expr(const std::string& expr) { return compile_source(kDecls + "main:\nprint " + expr + "\n"); }

const Bytes X = b({0xD1, 0x00, 0x00}), Y = b({0xD1, 0x00, 0x04}), Z = b({0xD1, 0x00, 0x08}),
            S = b({0xC6, 0x00, 0x0D});

// Callers give all eight bytes of the double, low byte first: 1.5 is 3FF8000000000000 and so ends
// in F8, 3F.
Bytes dbl(std::initializer_list<int> le) { return cat({b({0xCC}), b(le)}); }

Bytes str(const std::string& text) {
    Bytes out(1, 0xCD);
    for (char c : text) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
    return out;
}

struct ExprCase {
    const char* expr;
    Bytes code;
};

// Cases list only the expression's code; the 3D 95 that print adds is appended here. Comparing hex
// text makes a mismatch readable. ASSERT_EQ returns from this helper alone, so a case that does
// not compile skips the rest of its table.
void expect_cases(const std::vector<ExprCase>& cases) {
    for (const ExprCase& c : cases) {
        Compiled r = print_expr(c.expr);
        ASSERT_EQ(r.status(), 0) << c.expr << "\n" << r.console();
        EXPECT_EQ(hex(r.code()), hex(cat({c.code, b({0x3D, 0x95})}))) << c.expr;
    }
}

}  // namespace

// Operands come before their operator, so the byte order shows the grouping. Comparisons bind
// tighter than + and *: 1+2=3 gives 1, 2, 3, 3A, 2B, which is 1+(2=3). Logical operators share the
// comparisons' level, hence x&y=1 is (x&y)=1. The sign binds tighter than ^, so -2^2 squares -2,
// and ^ groups to the right: 2^3^2 is 2^(3^2).
TEST(Expressions, PrecedenceAndAssociativity) {
    expect_cases({
        {"x+y*z", cat({X, Y, Z, b({0x2A, 0x2B})})},
        {"x*y+z", cat({X, Y, b({0x2A}), Z, b({0x2B})})},
        {"x-y-z", cat({X, Y, b({0x2D}), Z, b({0x2D})})},
        {"x/y*z", cat({X, Y, b({0x2F}), Z, b({0x2A})})},
        {"x%y", cat({X, Y, b({0x25})})},
        {"1+2=3", cat({lng(1), lng(2), lng(3), b({0x3A, 0x2B})})},
        {"x+y=z", cat({X, Y, Z, b({0x3A, 0x2B})})},
        {"x*y>3", cat({X, Y, lng(3), b({0x3E, 0x2A})})},
        {"-2^2", cat({lng(2), b({0x40}), lng(2), b({0x5E})})},
        {"2^3^2", cat({lng(2), lng(3), lng(2), b({0x5E, 0x5E})})},
        {"-x", cat({X, b({0x40})})},
        {"x^-2", cat({X, lng(2), b({0x40, 0x5E})})},
        {"(x+y)*z", cat({X, Y, b({0x2B}), Z, b({0x2A})})},
        {"((1))", lng(1)},
        {"x&y", cat({X, Y, b({0x26})})},
        {"x|y", cat({X, Y, b({0x7C})})},
        {"x!y", cat({X, Y, b({0x21})})},
        {"x&y=1", cat({X, Y, b({0x26}), lng(1), b({0x3A})})},
        {"x^2&y", cat({X, lng(2), b({0x5E}), Y, b({0x26})})},
    });
}

TEST(Expressions, ComparisonBytes) {
    expect_cases({
        {"x=1", cat({X, lng(1), b({0x3A})})},
        {"x<1", cat({X, lng(1), b({0x3C})})},
        {"x>1", cat({X, lng(1), b({0x3E})})},
        {"x>=1", cat({X, lng(1), b({0x25})})},
        {"x<=1", cat({X, lng(1), b({0x2C})})},
        {"x<>1", cat({X, lng(1), b({0x2E})})},
        {"x > = 1", cat({X, lng(1), b({0x25})})},
        {"x < = 1", cat({X, lng(1), b({0x2C})})},
        {"x < > 1", cat({X, lng(1), b({0x2E})})},
    });
}

// A level takes one operator of each kind, so x&y=1 compiles while x&y&z does not.
TEST(Expressions, OneLogicalOperatorAndOneComparisonPerLevel) {
    // The second operator ends the expression; the statement then meets it.
    for (const char* expr : {"x&y&z", "x=y=z", "x<y>z", "x|y!z"}) {
        Compiled r = print_expr(expr);
        EXPECT_EQ(r.status(), 1) << expr;
        EXPECT_EQ(r.error_line(), "syntax error at line 7 ") << expr;
    }
    Compiled r = print_expr("x&y&z");
    // print has already closed x&y with 3D 95 when the second & is met, so the failed run still
    // leaves this code.
    EXPECT_EQ(hex(r.code()), hex(cat({X, Y, b({0x26, 0x3D, 0x95})})));
}

// A point decides the type. Without one the leading digits form a long, so 1E5 is 1 and 0x1F is 0,
// and larger values stop at 2147483647. With one the value is a double, and an unsigned exponent
// counts, as in 1.5E3 = 1500. A sign ends the token, so 1.5e+3 adds 1.5 and 3. The # names used
// here compile to plain long constants.
TEST(Expressions, NumericLiterals) {
    expect_cases({
        {"10", b({0xCA, 0x0A, 0x00, 0x00, 0x00})},
        {"0", lng(0)},
        {"2147483647", lng(2147483647)},
        {"3000000000", b({0xCA, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"99999999999999999999", b({0xCA, 0xFF, 0xFF, 0xFF, 0x7F})},
        {"1E5", lng(1)},
        {"12ab", lng(12)},
        {"0x1F", lng(0)},
        {"1.5", dbl({0, 0, 0, 0, 0, 0, 0xF8, 0x3F})},
        {"0.5", dbl({0, 0, 0, 0, 0, 0, 0xE0, 0x3F})},
        {"0.1", dbl({0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F})},
        {"123456789.012345", dbl({0x2B, 0xA4, 0x0C, 0x54, 0x34, 0x6F, 0x9D, 0x41})},  // 15 digits
        // 16 digits: the nearest double, one unit below the digits divided by 10^9 in doubles
        {"9244735.401107043", dbl({0x70, 0xDE, 0xD5, 0xEC, 0x07, 0xA2, 0x61, 0x41})},
        {"1.5E3", dbl({0, 0, 0, 0, 0, 0x70, 0x97, 0x40})},
        {"1.5e+3", cat({dbl({0, 0, 0, 0, 0, 0, 0xF8, 0x3F}), lng(3), b({0x2B})})},  // "1.5e", "+", "3"
        {"3.5e-2", cat({dbl({0, 0, 0, 0, 0, 0, 0x0C, 0x40}), lng(2), b({0x2D})})},
        {"2.", dbl({0, 0, 0, 0, 0, 0, 0x00, 0x40})},
        {"0x1.8", dbl({0, 0, 0, 0, 0, 0, 0, 0})},  // decimal only, no hexadecimal fractions
        {"1.2.3", dbl({0x33, 0x33, 0x33, 0x33, 0x33, 0x33, 0xF3, 0x3F})},
        {"-1", cat({lng(1), b({0x40})})},
        {"#down", b({0xCA, 0xFF, 0xFF, 0xFF, 0xFF})},
        {"#m1r", b({0xCA, 0x07, 0x00, 0x00, 0x00})},
        {"#ax", lng(0)},
        {"#avs3", lng(13)},
        {"#m1r + 1", cat({lng(7), lng(1), b({0x2B})})},
        {"1 + #up * #down", cat({lng(1), lng(1), lng(-1), b({0x2A, 0x2B})})},
    });
}

TEST(Expressions, VariableOperands) {
    // An int at 0x0102 behind a 258-byte array; a byte and a double.
    Compiled r = compile_source("dim pad(254) byte\nvar i int\nvar c byte\nvar d double\nvar f float\nmain:\n"
                                "print i + c + d + f\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // i takes two bytes at 0102 and c one at 0104, which puts d at 0105 and, eight bytes on, f at
    // 010D. Addresses above 00FF make the byte order visible, high byte first.
    EXPECT_EQ(hex(r.code()), hex(b({0xD0, 0x01, 0x02, 0xCF, 0x01, 0x04, 0x2B, 0xD3, 0x01, 0x05, 0x2B, 0xD2, 0x01,
                                    0x0D, 0x2B, 0x3D, 0x95})));

    Compiled local = compile_source("var n long\ntask t\nvar n byte\nprint n\nend\nmain:\n");
    ASSERT_EQ(local.status(), 0) << local.console();
    const Bytes code = local.code();
    // The local n hides the global long: CF loads a byte, and the address 8000 is offset 0 with
    // the top bit set. The sequence is searched for, so the test does not depend on what else the
    // task emits.
    const Bytes load = b({0xCF, 0x80, 0x00, 0x3D, 0x95});
    EXPECT_NE(std::search(code.begin(), code.end(), load.begin(), load.end()), code.end()) << hex(code);
}

TEST(Expressions, StringRules) {
    expect_cases({
        {"\"ab\"+\"x\"", cat({str("ab"), str("x"), b({0x2B})})},
        {"\"\"", b({0xCD, 0x00})},
        {"s", S},
        {"s+\"q\"", cat({S, str("q"), b({0x2B})})},
        {"\"q\"+s", cat({str("q"), S, b({0x2B})})},
        {"\"Mixed Case\"", str("Mixed Case")},
    });
}

TEST(Expressions, TypeErrorsWithTheirLocation) {
    struct Case {
        const char* expr;
        const char* location;
        int line;  // checks after the right operand have read the line end already
    };
    const Case cases[] = {
        {"\"ab\"-\"x\"", "\nat Level2:\n", 8},
        {"\"a\"*\"b\"", "\nat Level3:\n", 8},
        {"\"a\"/s", "\nat Level3:\n", 8},
        {"\"a\"&\"b\"", "\nat Level3a:\n", 8},
        {"\"a\"=\"b\"", "\nat Level3a:\n", 8},
        {"\"a\"<>s", "\nat Level3a:\n", 8},
        {"\"a\"^\"b\"", "\nat Level4:\n", 8},
        {"-\"a\"", "\nat Level5:\n", 8},
        {"(\"a\")", "\nat Level7:\n", 7},
        {"1+\"a\"", "\nat String-Constant:\n", 7},
        {"\"a\"+1", "\n at NUMBER:\n", 7},
        {"\"a\"+#up", "\nat CONST:\n", 8}  /* the look-ahead read the line end */,
        {"\"a\"+x", "\nat global var:\n", 7},
        {"1+s", "\nat check array/funktion:\n", 7},
    };
    for (const Case& c : cases) {
        Compiled r = print_expr(c.expr);
        EXPECT_EQ(r.status(), 1) << c.expr;
        EXPECT_TRUE(contains(r.console(),
                             std::string(c.location) + "Type mismatch error at line " + std::to_string(c.line) + " \n"))
            << c.expr << "\n" << r.console();
    }
    // Locals and array elements report their own location texts, so they need programs with other
    // declarations than kDecls.
    Compiled local = compile_source("dim s(4) string\ntask t\nvar n byte\nprint \"a\"+n\nend\nmain:\n");
    EXPECT_TRUE(contains(local.console(), "\nat check local var:\nType mismatch error at line 4 \n"))
        << local.console();
    Compiled element = compile_source("dim s(4) string\ndim m(3) int\nmain:\nprint \"a\"+m(1)\n");
    EXPECT_TRUE(contains(element.console(), "\nat check array/funktion(2):\nType mismatch error at line 4 \n"))
        << element.console();
}

TEST(Expressions, SyntaxAndStructureErrors) {
    struct Case {
        std::string body;  // after "main:\n"
        std::string error;
    };
    const Case cases[] = {
        {"print (1\nprint 2\n", "unbalanced paratheses error at line 3 "},
        {"print (1 2)\n", "unbalanced paratheses error at line 2 "},
        {"print\nprint 2\n", "syntax error at line 3 "},  // empty before the line end
        {"print", "no expression present error at line 2 "},
        {"print 1+", "syntax error at line 2 "},  // only an empty start is error 2
        {"print 1+\n", "syntax error at line 3 "},
        {"print +1\n", "syntax error at line 2 "},
        {"print --1\n", "syntax error at line 2 "},
        {"print )\n", "syntax error at line 2 "},
        {"print q\n", "undefined variable error at line 2 "},
        {"print #on\n", "syntax error at line 2 "},
        {"print @\n", "no expression present error at line 2 "},  // its token text is empty
        {"print 1+@\n", "syntax error at line 2 "},
        {"print   ", "no expression present error at line 2 "},
        {"print \"abc\nprint 1\n", "String not terminated error at line 3 "},
        {"print \"abc", "String not terminated error at line 2 "},
    };
    for (const Case& c : cases) {
        Compiled r = compile_source(kDecls + "main:\n" + c.body);
        EXPECT_EQ(r.status(), 1) << c.body;
        std::string expected = c.error;
        // The declarations take five lines before main.
        size_t at = expected.rfind(' ', expected.size() - 2);
        int line = std::stoi(expected.substr(at + 1)) + 5;
        expected = expected.substr(0, at + 1) + std::to_string(line) + " ";
        const std::string line_text = r.error_line();
        // Only the tail is compared, so text in front of the message does no harm. The min keeps
        // substr in range when the actual line is shorter than the expected one.
        EXPECT_EQ(line_text.substr(line_text.size() - std::min(line_text.size(), expected.size())), expected)
            << c.body << "\n" << r.console();
    }
}

TEST(Expressions, ConstantAtTheVeryEndOfTheText) {
    // The constant's look-ahead meets the end of the text; the expression is not empty.
    Compiled r = compile_source("main:\nprint #up");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({lng(1), b({0x3D, 0x95})})));
}

// The echo gives the token's text and then its type number. The text of @ is empty, so its echo
// begins with the line break.
TEST(Expressions, TokenThatStartsNoOperandIsEchoed) {
    Compiled hash = print_expr("#on");
    EXPECT_TRUE(contains(hash.console(), "#\ntype: 6\nsyntax error at line 7 \n")) << hash.console();
    Compiled none = print_expr("1+@");
    EXPECT_TRUE(contains(none.console(), "\ntype: 0\nsyntax error at line 7 \n")) << none.console();
}

TEST(Expressions, LongVariableNamesWarnOnTheirWayThroughTheLookups) {
    const std::string n35 = "abcdefghijklmnopqrstuvwxyz123456789";
    Compiled r = compile_source("var " + n35 + " long\nmain:\nprint " + n35 + "\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    const std::string warning = "\nWarning! Name-Size exceeded in line 3 (" + n35 + ")\n";
    size_t first = r.console().find(warning);
    ASSERT_NE(first, std::string::npos) << r.console();
    EXPECT_NE(r.console().find(warning, first + 1), std::string::npos) << "twice in the expression";
    EXPECT_EQ(hex(r.code()), hex(b({0xD1, 0, 0, 0x3D, 0x95})));

    for (size_t length : {28u, 29u}) {
        const std::string name = n35.substr(0, length);
        Compiled one = compile_source("var " + name + " long\nmain:\nprint " + name + "\n");
        ASSERT_EQ(one.status(), 0);
        size_t at = one.console().find("Warning! Name-Size exceeded in line 3 (" + name + ")");
        EXPECT_NE(at, std::string::npos) << length;
        EXPECT_EQ(one.console().find("Warning!", at + 1), std::string::npos) << length;
    }
    Compiled none = compile_source("var " + n35.substr(0, 27) + " long\nmain:\nprint " + n35.substr(0, 27) + "\n");
    EXPECT_FALSE(contains(none.console(), "Warning!"));
}

// 3000 levels lie far past the limit, which the trace comparison below places near 100. The error
// has to come before the call stack runs out, as a crash would take the other tests down too.
TEST(Expressions, DeepNestingIsRefusedWithoutCrashing) {
    Compiled r = print_expr(std::string(3000, '(') + "1" + std::string(3000, ')'));
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "nesting too deep error at line 7 ");
}

// Untraced runs hand a lone number or name straight to the operand; traced
// runs climb every level. Both must give the same bytes, status and errors,
// whatever follows the operand and however deep it stands.
TEST(Expressions, OperandsCompileAlikeWithAndWithoutTraces) {
    // Expressions that compile stand beside ones that fail, such as "q * 2" with an undeclared
    // name and "x * 2 + " with no last operand, since the direct way has to fail exactly as the
    // full climb does.
    std::vector<std::string> exprs = {
        "x * y + 2", "x ^ 2 * y", "x < y * 2", "x&y + 1", "x = 1.5 * y", "x #up * 2", "x #up ^ 2",
        "s * 2",     "s",         "x (1)",     "x * s(1)", "2 * x ! y",  "1.5e3 * x", "x y",
        "x * -y",    "x * (y)",   "x * #down", "x * abs(y)", "x\t\t+ y", "q * 2",  "x * 2 + ",
        "a(1) ^ 2",  "a(x) < y",  "2 * a (1) = 1", "a * 2",
    };
    // Nested to either side of the depth limit, at both parities of the depth.
    for (int n = 96; n <= 102; ++n) {
        exprs.push_back(std::string(n, '(') + "x * y" + std::string(n, ')'));
        // Here the parentheses are entered from the right operand of ^, so the limit is also
        // approached from inside another operator.
        exprs.push_back("1^" + std::string(n, '(') + "x * y" + std::string(n, ')'));
    }
    for (const std::string& e : exprs) {
        const std::string source = kDecls + "dim a(5) long\nmain:\nprint " + e + "\n";
        Compiled plain = compile_source(source, {"p"});
        // The runs differ by the third argument, which turns the traces on; "0" only fills the
        // place before it.
        Compiled traced = compile_source(source, {"p", "0", "2"});
        EXPECT_EQ(plain.status(), traced.status()) << e;
        EXPECT_EQ(hex(plain.image()), hex(traced.image())) << e;
        // The traced error line starts with trace text.
        const std::string error = plain.error_line(), traced_error = traced.error_line();
        // An empty plain error would match any traced one here. For failed runs the next check
        // rules that out, as it demands an error text whenever the status is not 0.
        EXPECT_EQ(traced_error.substr(traced_error.size() - std::min(traced_error.size(), error.size())), error) << e;
        EXPECT_EQ(error.empty(), plain.status() == 0) << e;
        EXPECT_EQ(plain.located(), traced.located()) << e;
    }
}
