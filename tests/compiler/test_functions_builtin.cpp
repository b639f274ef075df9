// Built-in functions inside expressions: the bytes of every form, the result
// type each one leaves, and the errors of their argument lists.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// R: long at 0x0000; padding up to S: string at 0x0010.
const std::string kDecls = "var r long\ndim pad(8) byte\ndim s(10) string\n";
// A string load is opcode 0xC6 followed by the variable's address, high byte first. The address
// follows from kDecls: r takes bytes 0 to 3, and pad starts at 4 and takes 12 bytes (8 elements
// and 4 more), so s starts at 16. A change to kDecls moves this address and the one in kStoreS.
const Bytes S = b({0xC6, 0x00, 0x10});
// 0x3D ends the expression and comes before the store. The long store has its opcode first and
// then the address.
const Bytes kStoreR = b({0x3D, 0xD6, 0x00, 0x00});
// The string store is laid out the other way round: the address 0x0010 comes first and the opcode
// 0xC7 last.
const Bytes kStoreS = b({0x3D, 0x00, 0x10, 0xC7});

Compiled assign(const std::string& target, const std::string& expr) {
    return compile_source(kDecls + "main:\n" + target + " = " + expr + "\n");
}

}  // namespace

TEST(BuiltinFunctions, GeneralFormWithOneArgument) {
    struct Case {
        const char* name;
        int code;
        // Selects both the target that must accept the value and the one that must refuse it.
        bool string_result;
    };
    const Case cases[] = {
        {"read", 0xE6, false}, {"sysvar", 0xE9, false}, {"asc", 0xEA, false}, {"val", 0xEB, false},
        {"valf", 0xEC, false}, {"chr", 0xEE, true},     {"str", 0xEF, true},  {"strf", 0xF0, true},
        {"analog", 0xF5, false}, {"in", 0xF6, false},   {"acot", 0xF8, false}, {"atan", 0xF9, false},
        {"acos", 0xFA, false}, {"asin", 0xFB, false},   {"cot", 0xFC, false}, {"tan", 0xFD, false},
        {"cos", 0xFE, false},  {"sin", 0xFF, false},
    };
    // Each name is compiled twice, once into the target that fits its result and once into the
    // other. The ASSERT on the first compile ends the whole test, because a byte comparison after
    // a failed compile would say nothing.
    for (const Case& c : cases) {
        const std::string call = std::string(c.name) + "(1)";
        Compiled good = assign(c.string_result ? "s" : "r", call);
        ASSERT_EQ(good.status(), 0) << call << "\n" << good.console();
        // The argument is pushed first and the function's opcode follows it. For r = sin(1) this
        // gives CA 01 00 00 00, then FF, then 3D D6 00 00.
        EXPECT_EQ(hex(good.code()), hex(cat({lng(1), b({c.code}), c.string_result ? kStoreS : kStoreR}))) << call;
        // The result type decides which targets accept the value.
        Compiled wrong = assign(c.string_result ? "r" : "s", call);
        // The refusal comes from the assignment and not from the function: the console names the
        // kind of target, global for r and string-var for s.
        EXPECT_EQ(wrong.status(), 1) << call;
        EXPECT_TRUE(contains(wrong.console(), c.string_result ? "\nat assignment/global:\n"
                                                              : "\nat assignment/string-var:\n"))
            << call;
    }
}

TEST(BuiltinFunctions, ArgumentTypesOfGeneralFormsAreNotChecked) {
    // A number, a string literal and a string variable all pass as arguments here. The sum is
    // built from left to right: in(2) and sin("a") are joined by the first 0x2B, then asc(s) is
    // pushed and the second 0x2B adds it.
    Compiled r = assign("r", "in(2) + sin(\"a\") + asc(s)");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({lng(2), b({0xF6, 0xCD, 0x61, 0x00, 0xFF, 0x2B}), S, b({0xEA, 0x2B}),
                                      kStoreR})));
}

TEST(BuiltinFunctions, NumericResultIsLongEvenForValf) {
    // The third argument is the trace level. At level 1 the compiler prints the type number that a
    // function leaves: 3 for a numeric result, 6 for a string. An argument with a fraction does
    // not change the 3 of valf.
    Compiled r = compile_source(kDecls + "main:\nr = valf(\"1.5\")\n", {"p", "0", "1"});
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.console(), " * get-func lt=3 * "));
    Compiled chr = compile_source(kDecls + "main:\ns = chr(65)\n", {"p", "0", "1"});
    EXPECT_TRUE(contains(chr.console(), " * get-func lt=6 * "));
}

TEST(BuiltinFunctions, SpecialForms) {
    struct Case {
        const char* target;
        const char* expr;
        Bytes code;
    };
    // These functions have argument lists of their own, so each row checks that arguments are
    // pushed in source order before the opcode. The parentheses of get may stand apart, and those
    // of ir may be missing. The rows with "+ 1" check that the expression goes on correctly after
    // both spellings of ir.
    const Case cases[] = {
        {"s", "mid(s, 2, 3)", cat({S, lng(2), lng(3), b({0xF3})})},
        {"s", "left(s, 4)", cat({S, lng(4), b({0xF2})})},
        {"s", "right(\"abc\", r)", cat({b({0xCD, 0x61, 0x62, 0x63, 0x00, 0xD1, 0x00, 0x00, 0xF1})})},
        {"s", "left(s + \"x\", 1 + 1)", cat({S, b({0xCD, 0x78, 0x00, 0x2B}), lng(1), lng(1), b({0x2B, 0xF2})})},
        {"r", "len(s)", cat({S, b({0xE8})})},
        {"r", "len(\"ab\" + s)", cat({b({0xCD, 0x61, 0x62, 0x00}), S, b({0x2B, 0xE8})})},
        {"r", "get()", b({0xE7})},
        {"r", "get ( )", b({0xE7})},
        {"s", "input()", b({0xED})},
        {"r", "ir", b({0xF4})},
        {"r", "ir()", b({0xF4})},
        {"r", "ir + 1", cat({b({0xF4}), lng(1), b({0x2B})})},
        {"r", "ir() + 1", cat({b({0xF4}), lng(1), b({0x2B})})},
        {"s", "1 + str(2)", cat({lng(1), lng(2), b({0xEF, 0x2B})})},
        {"r", "len(mid(s, 1, 2)) * 2", cat({S, lng(1), lng(2), b({0xF3, 0xE8}), lng(2), b({0x2A})})},
        {"s", "chr(asc(s) + 1)", cat({S, b({0xEA}), lng(1), b({0x2B, 0xEE})})},
    };
    for (const Case& c : cases) {
        Compiled r = assign(c.target, c.expr);
        ASSERT_EQ(r.status(), 0) << c.expr << "\n" << r.console();
        // The target is turned into a std::string because comparing two const char* with == would
        // compare addresses and not text.
        EXPECT_EQ(hex(r.code()), hex(cat({c.code, std::string(c.target) == "s" ? kStoreS : kStoreR}))) << c.expr;
    }
}

TEST(BuiltinFunctions, Errors) {
    struct Case {
        const char* expr;
        const char* printed;  // location text printed before the error, or ""
        std::string error;
    };
    const Case cases[] = {
        {"motor", "", "function expected error at line 5 "},
        {"1 + print", "", "function expected error at line 5 "},
        {"int", "", "function expected error at line 5 "},
        {"sin 1", "", "syntax error at line 5 "},
        {"sin(1", "", "syntax error at line 6 "},
        {"sin(1 ]", "", "syntax error at line 5 "},
        {"get", "", "unbalanced paratheses error at line 6 "},
        {"get(1)", "", "unbalanced paratheses error at line 5 "},
        {"input(", "", "unbalanced paratheses error at line 6 "},
        {"len s", "", "unbalanced paratheses error at line 5 "},
        {"len(5)", "\nat get_function mid/left/right:(A)\n", "Type mismatch error at line 5 "},
        {"len(s", "\nat get_function/len\n", "unbalanced paratheses error at line 6 "},
        {"left s", "", "unbalanced paratheses error at line 5 "},
        {"left(1, 2)", "\nat get_function mid/left/right:(A)\n", "Type mismatch error at line 5 "},
        {"left(s, s)", "\nat get_function mid/left/right:(B)\n", "Type mismatch error at line 5 "},
        {"mid(s, 1, s)", "\nat get_function mid/left/right:(C)\n", "Type mismatch error at line 5 "},
        {"mid(s; 1, 2)", "", "syntax error at line 5 "},
        {"mid(s, 1; 2)", "", "syntax error at line 5 "},
        {"right(s, 1", "\nat get_function/case mid-right-left\n", "unbalanced paratheses error at line 6 "},
        {"mid(s, 1, 2, 3)", "\nat get_function/case mid-right-left\n", "unbalanced paratheses error at line 5 "},
        {"ir(1)", "", "syntax error at line 5 "},
    };
    for (const Case& c : cases) {
        Compiled r = assign("r", c.expr);
        EXPECT_EQ(r.status(), 1) << c.expr;
        EXPECT_EQ(error_of(r), c.error) << c.expr << "\n" << r.console();
        // Rows with an empty location check the error text alone. They do not claim that no
        // location was printed.
        if (*c.printed) {
            // Joining both strings before the search proves that the location stands directly in
            // front of the error, not just somewhere in the console.
            EXPECT_TRUE(contains(r.console(), std::string(c.printed) + c.error)) << c.expr << "\n" << r.console();
        }
    }
}

TEST(BuiltinFunctions, KeywordWithoutAStatementIsNoFunctionAtTheStartOfAnExpression) {
    // A statement keyword after '=' is error 16 before anything is read after it.
    Compiled r = assign("r", "goto");
    EXPECT_EQ(error_of(r), "function expected error at line 5 ");
    // The empty code shows that the error comes before any byte is written, the store into r
    // included.
    EXPECT_EQ(hex(r.code()), "");
}
