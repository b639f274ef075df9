// Statements that start with a name: stores into every kind of variable,
// array elements compiled value first, labels, and the errors of each form.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// a byte 0, i int 1, l long 3, f float 7, d double 11, s string(10) 19,
// v(3) int 32, m(3,4) byte 42.
const std::string kDecls =
    "var a byte\nvar i int\nvar l long\nvar f float\nvar d double\n"
    "dim s(10) string\ndim v(3) int\ndim m(3,4) byte\n";
// Must match the number of lines in kDecls, because at_line computes the expected error lines from
// it.
constexpr int kDeclLines = 8;

// The three arrays in kDecls add 18 descriptor bytes, so the body's code starts at 68 (0x44). Jump
// targets and info lines expected below depend on that.
Compiled run(const std::string& body, std::vector<std::string> args = {"p"}) {
    return compile_source(kDecls + "main:\n" + body, std::move(args));
}

std::string at_line(const std::string& message, int body_line) {
    return message + " error at line " + std::to_string(kDeclLines + 1 + body_line) + " ";
}

}  // namespace

// The literal is compiled as the same long whatever the target is; only the store opcode, D4 to
// D8, and the address change with the type.
TEST(Assignment, StoreIntoEachScalarType) {
    struct Case {
        const char* target;
        Bytes store;
    };
    const Case cases[] = {
        {"a", b({0xD4, 0x00, 0x00})}, {"i", b({0xD5, 0x00, 0x01})}, {"l", b({0xD6, 0x00, 0x03})},
        {"f", b({0xD7, 0x00, 0x07})}, {"d", b({0xD8, 0x00, 0x0B})},
    };
    for (const Case& c : cases) {
        Compiled r = run(std::string(c.target) + " = 5\n");
        ASSERT_EQ(r.status(), 0) << c.target << r.console();
        EXPECT_EQ(hex(r.code()), hex(cat({lng(5), b({0x3D}), c.store}))) << c.target;
    }
    // Values are stored without conversion: a double into a byte, a byte into a double.
    Compiled mixed = run("a = 1.5\nd = a\n");
    ASSERT_EQ(mixed.status(), 0);
    // 1.5 is the double 3FF8000000000000 in hex, written least significant byte first: six zeros,
    // then F8 3F.
    EXPECT_EQ(hex(mixed.code()), hex(cat({b({0xCC, 0, 0, 0, 0, 0, 0, 0xF8, 0x3F, 0x3D, 0xD4, 0, 0}),
                                          b({0xCF, 0, 0, 0x3D, 0xD8, 0, 0x0B})})));
}

// The pad takes 12 + 4 = 16 bytes, which puts n at 0x0010.
TEST(Assignment, IntAtAddress0x0010) {
    Compiled r = compile_source("dim pad(12) byte\nvar n int\nmain:\nn = 5\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(b({0xCA, 0x05, 0x00, 0x00, 0x00, 0x3D, 0xD5, 0x00, 0x10})));
}

// The pad's 28 + 4 bytes put t at 0x0020. Unlike the numeric stores, C7 follows its address, while
// the string load C6 stands in front of it.
TEST(Assignment, StringStorePutsTheAddressBeforeTheOpcode) {
    Compiled r = compile_source("dim pad(28) byte\ndim t(8) string\nmain:\nt = \"A\"\nt = t + \"B\"\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(b({0xCD, 0x41, 0x00, 0x3D, 0x00, 0x20, 0xC7,                      //
                                    0xC6, 0x00, 0x20, 0xCD, 0x42, 0x00, 0x2B, 0x3D, 0x00, 0x20, 0xC7})));
}

// The right side is compiled before the indices although it is written after them, so the compiler
// has to look ahead to the equals sign.
TEST(Assignment, ArrayElementsValueFirst) {
    struct Case {
        const char* statement;
        Bytes code;
    };
    // v lies at 32 (0x20) and m at 42 (0x2A). In v(v(1)) = v(2) the value v(2) is loaded first,
    // then the inner v(1) as the index, then DA stores. Extra parentheses around an index add no
    // bytes.
    const Case cases[] = {
        {"v(2) = 9", cat({lng(9), b({0x3D}), lng(2), b({0x3D, 0xDA, 0x00, 0x20})})},
        {"m(1, 2) = 7", cat({lng(7), b({0x3D}), lng(1), b({0x3D}), lng(2), b({0x3D, 0xD9, 0x00, 0x2A})})},
        {"m(l + 1, a) = i * 2",
         cat({b({0xD0, 0x00, 0x01}), lng(2), b({0x2A, 0x3D, 0xD1, 0x00, 0x03}), lng(1),
              b({0x2B, 0x3D, 0xCF, 0x00, 0x00, 0x3D, 0xD9, 0x00, 0x2A})})},
        {"v(v(1)) = v(2)",
         cat({lng(2), b({0x3D, 0xDF, 0x00, 0x20, 0x3D}), lng(1), b({0x3D, 0xDF, 0x00, 0x20, 0x3D, 0xDA, 0x00, 0x20})})},
        {"v((1)) = 3", cat({lng(3), b({0x3D}), lng(1), b({0x3D, 0xDA, 0x00, 0x20})})},
    };
    for (const Case& c : cases) {
        Compiled r = run(std::string(c.statement) + "\n");
        ASSERT_EQ(r.status(), 0) << c.statement << "\n" << r.console();
        EXPECT_EQ(hex(r.code()), hex(c.code)) << c.statement;
    }
}

// The array is the only global, so its address is 0 and the opcode alone tells the types apart.
TEST(Assignment, ArrayElementStoreOfEachType) {
    const std::vector<std::pair<std::string, int>> types = {
        {"byte", 0xD9}, {"int", 0xDA}, {"long", 0xDB}, {"float", 0xDC}, {"double", 0xDD}};
    for (const auto& [type, opcode] : types) {
        Compiled r = compile_source("dim e(2) " + type + "\nmain:\ne(1) = 0\n");
        ASSERT_EQ(r.status(), 0) << type << r.console();
        EXPECT_EQ(hex(r.code()), hex(cat({lng(0), b({0x3D}), lng(1), b({0x3D, opcode, 0x00, 0x00})}))) << type;
    }
}

// Compiling the value first means reading past the indices and back; this checks that reading
// resumes behind the value, at the ':', with nothing skipped or compiled twice.
TEST(Assignment, StatementsAfterAnArrayElementOnTheSameLine) {
    Compiled r = run("m(1,2) = 7 : a = 1\nprint 2\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({lng(7), b({0x3D}), lng(1), b({0x3D}), lng(2), b({0x3D, 0xD9, 0x00, 0x2A}),
                                      lng(1), b({0x3D, 0xD4, 0x00, 0x00}), lng(2), b({0x3D, 0x95})})));
    EXPECT_TRUE(contains(r.info(), "L:9:68\nL:10:68\nL:10:89\nL:11:98\n")) << r.info();
}

TEST(Assignment, LabelAndStatementOnOneLine) {
    Compiled off = run("here: a = 1\ngoto here\n");
    ASSERT_EQ(off.status(), 0);
    // The jump goes to 0x44, which is 68, the first byte of code.
    EXPECT_EQ(hex(off.code()), hex(cat({lng(1), b({0x3D, 0xD4, 0x00, 0x00, 0x82, 0x00, 0x44})})));

    // With records on the label stands after its own line's record, on the
    // record that the statement after the ':' receives.
    Compiled on = run("here: a = 1\ngoto here\n", {"p", "1"});
    ASSERT_EQ(on.status(), 0);
    EXPECT_EQ(hex(on.code()), hex(cat({b({0x6F, 0x00, 0x09, 0x6F, 0x00, 0x0A, 0x6F, 0x00, 0x0A}), lng(1),
                                       b({0x3D, 0xD4, 0x00, 0x00, 0x6F, 0x00, 0x0B, 0x82, 0x00, 0x4A})})));
}

TEST(Assignment, Errors) {
    struct Case {
        std::string body;
        std::string printed;
        std::string error;
    };
    // Many errors carry the line after the statement because the value is read up to the line end
    // before the target is checked. This also holds for faulty indices, such as m(1) = 2, since
    // they are compiled after the value. A missing equals sign behind an element is reported on
    // the statement's own line.
    const Case cases[] = {
        {"a\n", "", at_line("equals sign expected", 2)},
        {"a", "", at_line("equals sign expected", 1)},
        {"a + 1\n", "", at_line("equals sign expected", 1)},
        {"a 1\n", "", at_line("syntax", 1)},
        {"a print\n", "", at_line("syntax", 1)},
        {"q = 1\n", "", at_line("undefined variable", 2)},
        {"a = \"x\"\n", "\nat assignment/global:\n", at_line("Type mismatch", 2)},
        {"s = 1\n", "\nat assignment/string-var:\n", at_line("Type mismatch", 2)},
        {"s = a\n", "\nat assignment/string-var:\n", at_line("Type mismatch", 2)},
        {"v(1) = \"x\"\n", "\nat assignment/array:\n", at_line("Type mismatch", 2)},
        {"v(1)\n", "", at_line("equals sign expected", 1)},
        {"v(1)\na = 1\n", "", at_line("equals sign expected", 1)},  // the scan stops at the line end
        {"q(1) = 2\n", "", at_line("undefined variable", 2)},
        {"s(1) = 2\n", "", at_line("undefined variable", 2)},
        {"m(1) = 2\n", "", at_line("syntax", 2)},
        {"m(1, 2 = 3\n", "", at_line("syntax", 2)},
        {"v(1 = 2\n", "", at_line("syntax", 2)},
        {"m = 1\n", "", at_line("array index expected", 2)},
        {"v = a\n", "", at_line("array index expected", 2)},
    };
    for (const Case& c : cases) {
        Compiled r = run(c.body);
        EXPECT_EQ(r.status(), 1) << c.body;
        // error_of removes the end-of-text notes that would otherwise stand in front of the error
        // when the body runs out.
        EXPECT_EQ(error_of(r), c.error) << c.body << "\n" << r.console();
        if (!c.printed.empty()) {
            EXPECT_TRUE(contains(r.console(), c.printed + c.error)) << c.body << "\n" << r.console();
        }
    }
}

TEST(Assignment, StringIntoALocalVariable) {
    Compiled r = compile_source("task t\nvar n byte\nn = \"a\"\nend\nmain:\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.console(), "\nat assignment/local:\nType mismatch error at line 4 \n")) << r.console();
}

// Only the first 29 characters identify a variable. With 30 the extra one is dropped silently,
// with 31 a warning is printed, and both spellings still store into the declared variable at
// address 0.
TEST(Assignment, NameSizes) {
    const std::string n29 = "abcdefghijklmnopqrstuvwxyz123";
    const std::string decl = "var " + n29 + " int\nmain:\n";
    const Bytes code = cat({lng(1), b({0x3D, 0xD5, 0x00, 0x00})});

    Compiled thirty = compile_source(decl + n29 + "x = 1\n");
    ASSERT_EQ(thirty.status(), 0) << thirty.console();
    EXPECT_FALSE(contains(thirty.console(), "Warning!"));
    EXPECT_EQ(hex(thirty.code()), hex(code));

    Compiled thirty_one = compile_source(decl + n29 + "xy = 1\n");
    ASSERT_EQ(thirty_one.status(), 0) << thirty_one.console();
    EXPECT_TRUE(contains(thirty_one.console(), "\nWarning! Name-Size exceeded in line 3 (" + n29 + "xy)\n"));
    EXPECT_EQ(hex(thirty_one.code()), hex(code));
}

// One source line must be traced both as a label and as an assignment, and the array element has
// its own form.
TEST(Assignment, TraceOfTheForms) {
    Compiled r = run("x: a = 1\nv(1) = 2\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0);
    EXPECT_TRUE(contains(r.console(), "LABEL x\n"));
    EXPECT_TRUE(contains(r.console(), "ASSIGNMENT a / = /\n"));
    EXPECT_TRUE(contains(r.console(), "ARRAY v\n"));
    EXPECT_TRUE(contains(r.console(), " end(array) *)* "));
}
