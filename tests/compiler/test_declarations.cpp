// The declaration section and global variables: addresses, "VG:" lines,
// where the section ends, and the errors and limits of VAR.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

// A "VG:" line holds the name, the data address, the type letter and the current code address. The
// data address grows by the size of each variable, the code address stays at 50.
TEST(Declarations, InfoLinesAndAddresses) {
    Compiled r = compile_source("var speed int\nvar ratio double\nvar z byte\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(r.info(), "VG: speed 0 I 50\nVG: ratio 2 D 50\nVG: z 10 B 50\nL:4:50\nmain 50\n");
    // 50 bytes of header and 4 of trailer.
    EXPECT_EQ(r.image().size(), 54u) << "VAR emits no bytes";

    // Starting with a byte makes the later addresses odd (1, 9, 11, 15), so any alignment padding
    // would show here.
    Compiled mixed = compile_source("var a byte\nvar b double\nvar c int\nvar d float\nvar e long\nmain:\n");
    ASSERT_EQ(mixed.status(), 0);
    EXPECT_EQ(mixed.info(),
              "VG: a 0 B 50\nVG: b 1 D 50\nVG: c 9 I 50\nVG: d 11 F 50\nVG: e 15 L 50\nL:6:50\nmain 50\n");
}

TEST(Declarations, ArraysShareTheAddressCounterAndMoveThePc) {
    Compiled r = compile_source("var a int\ndim b(2) byte\nvar c int\nmain:\nc = 1\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // An array takes its elements plus 4 bytes: b(2) of bytes needs 2 + 4 = 6, so c moves from 2
    // to 8. Its descriptor takes 6 bytes of the image, so the code address goes from 50 to 56.
    EXPECT_EQ(r.info(), "VG: a 0 I 50\nAG: b 2 B 2 0 50\nVG: c 8 I 56\nL:4:56\nL:5:56\nmain 56\n");
    // Byte 49, the last one of the header, counts the arrays.
    EXPECT_EQ(r.image()[49], 1);
    EXPECT_EQ(hex(Bytes(r.image().begin() + 50, r.image().begin() + 56)), "00 02 00 02 00 00");
    EXPECT_EQ(hex(r.code()), hex(cat({lng(1), b({0x3D, 0xD5, 0x00, 0x08})})));
}

TEST(Declarations, ArrayCountPatchDoesNotDisturbAppending) {
    // The array count lies in the header, before descriptors that are already written. Changing it
    // means going back in the image, and appending must then go on at the end; otherwise the next
    // bytes would overwrite what follows the header.
    Compiled none = compile_source("main:\nprint 1\n");
    ASSERT_EQ(none.status(), 0);
    EXPECT_EQ(none.image()[49], 0);
    EXPECT_EQ(none.image()[50], 0xCA);

    Compiled three = compile_source("dim a(1) byte\ndim b(1) byte\ndim c(1) byte\nmain:\nprint 1\n");
    ASSERT_EQ(three.status(), 0);
    EXPECT_EQ(three.image()[49], 3);
    // Three descriptors of 6 bytes push the first opcode from 50 to 68.
    EXPECT_EQ(three.image()[68], 0xCA);
}

TEST(Declarations, SeparatorsBetweenDeclarations) {
    // Line ends, colons, blank lines and lines of spaces may be mixed and repeated. Every variant
    // must give the same two variables and the same code for b = a.
    const std::string sources[] = {
        "var a int : var b byte\nmain:\nb = a\n",
        "\n\nvar a int\n\n:\n: var b byte :\n\nmain:\nb = a\n",
        "var a int\n   \nvar b byte\nmain:\nb = a\n",
    };
    for (const std::string& source : sources) {
        Compiled r = compile_source(source);
        ASSERT_EQ(r.status(), 0) << source << r.console();
        EXPECT_EQ(hex(r.code()), hex(b({0xD0, 0x00, 0x00, 0x3D, 0xD4, 0x00, 0x02}))) << source;
    }
}

TEST(Declarations, SectionEndsAtTheFirstOtherToken) {
    // A stray number after a complete declaration starts the main block.
    Compiled number = compile_source("var a int 5\nmain:\na = 1\n");
    ASSERT_EQ(number.status(), 0) << number.console();
    EXPECT_TRUE(contains(number.info(), "VG: a 0 I 50\n"));

    // After the first statement VAR is refused.
    Compiled late = compile_source("var a int\nmain:\nvar b int\n");
    EXPECT_EQ(error_of(late), "declaration not allowed error at line 3 ");

    // A keyword that is no declaration ends the section and is dispatched.
    Compiled keyword = compile_source("var a int\nprint 1\nmain:\n");
    ASSERT_EQ(keyword.status(), 0) << keyword.console();
    // Statements ahead of main: are compiled like any others, starting at the first code byte.
    EXPECT_EQ(hex(keyword.code()), hex(cat({lng(1), b({0x3D, 0x95})})));
}

TEST(Declarations, Errors) {
    struct Case {
        std::string source;
        std::string error;
    };
    const Case cases[] = {
        {"var a int, b int\nmain:\n", "syntax error at line 1 "},
        {"var a int\n,\nmain:\n", "syntax error at line 2 "},
        {"var s string\nmain:\n", "Type mismatch error at line 1 "},
        {"var x print\nmain:\n", "Type mismatch error at line 1 "},
        {"var x\nmain:\n", "syntax error at line 2 "},
        {"var x y\nmain:\n", "syntax error at line 1 "},
        {"var x 5\nmain:\n", "syntax error at line 1 "},
        {"var 5 int\nmain:\n", "not a variable error at line 1 "},
        {"var int int\nmain:\n", "not a variable error at line 1 "},
        {"var\nmain:\n", "not a variable error at line 2 "},
        {"var #up int\nmain:\n", "not a variable error at line 1 "},
        {"var a int\nvar a byte\nmain:\n", "variable already defined error at line 2 "},
        {"dim a(3) int\nvar a byte\nmain:\n", "variable already defined error at line 2 "},
        {"var a int\ndim a(3) int\nmain:\n", "variable already defined error at line 2 "},
    };
    for (const Case& c : cases) {
        Compiled r = compile_source(c.source);
        EXPECT_EQ(r.status(), 1) << c.source;
        EXPECT_EQ(error_of(r), c.error) << c.source << "\n" << r.console();
    }
}

TEST(Declarations, InfoLineBegunBeforeAnErrorStays) {
    Compiled dup = compile_source("var a int\nvar a byte\nmain:\n");
    // The "VG:" line is written piece by piece. Name and address (2, the next free one after the
    // int) are out before the duplicate or the wrong type is noticed, so the line breaks off there
    // without type letter or line end.
    EXPECT_EQ(dup.info(), "VG: a 0 I 50\nVG: a 2");
    Compiled type = compile_source("var a int\nvar s string\nmain:\n");
    EXPECT_EQ(type.info(), "VG: a 0 I 50\nVG: s 2");
}

TEST(Declarations, LongNamesThatAgreeIn29CharactersAreOneName) {
    // Exactly 29 characters: 26 letters and 3 digits. The suffixes _one and _two lie beyond the
    // part that is kept, so the second VAR repeats the first.
    const std::string base = "abcdefghijklmnopqrstuvwxyz123";
    Compiled r = compile_source("var " + base + "_one int\nvar " + base + "_two int\nmain:\n");
    EXPECT_EQ(error_of(r), "variable already defined error at line 2 ");
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 1 (" + base + "_one)\n"));
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 2 (" + base + "_two)\n"));
    // The information file shows the shortened name, while the warnings show the full one.
    EXPECT_EQ(r.info(), "VG: " + base + " 0 I 50\nVG: " + base + " 2");

    Compiled exact = compile_source("var " + base + " int\nmain:\n");
    // 29 characters are the longest name that VAR accepts without a warning.
    EXPECT_FALSE(contains(exact.console(), "Warning!"));
}

TEST(Declarations, HundredVariablesFitAndTheNextIsRefused) {
    std::string source;
    for (int i = 0; i < 100; ++i) source += "var v" + std::to_string(i) + " byte\n";
    Compiled full = compile_source(source + "main:\nv99 = v0\n");
    ASSERT_EQ(full.status(), 0) << full.error_line();
    EXPECT_EQ(hex(full.code()), hex(b({0xCF, 0x00, 0x00, 0x3D, 0xD4, 0x00, 0x63})));

    Compiled over = compile_source(source + "var v100 byte\nmain:\n");
    EXPECT_EQ(over.status(), 1);
    EXPECT_EQ(error_of(over), "too many variables (at most 100) error at line 101 ");
}

TEST(Declarations, GlobalDataMustStayBelowTheTaskArea) {
    // 4095 doubles take 32764 bytes; a long then ends exactly at 32768.
    Compiled fits = compile_source("dim big(4095) double\nvar a long\nmain:\na = 1\n");
    // The array takes 4095 * 8 + 4 = 32764 bytes and the long the last 4 below 32768. One more
    // byte would get address 0x8000, where the addresses of task locals begin.
    ASSERT_EQ(fits.status(), 0) << fits.console();
    EXPECT_TRUE(contains(fits.info(), "VG: a 32764 L 56\n"));

    Compiled over = compile_source("dim big(4095) double\nvar a long\nvar b byte\nmain:\n");
    EXPECT_EQ(over.status(), 1);
    EXPECT_EQ(error_of(over), "global data exceeds 32768 bytes error at line 3 ");
}

TEST(Declarations, EndOfTextInsideTheSectionEndsIt) {
    const std::string sources[] = {"", "var a int", "var a int\n", "\n\n:\n", "var a int : ", "   "};
    for (const std::string& source : sources) {
        Compiled r = compile_source(source);
        EXPECT_EQ(r.status(), 1) << "[" << source << "]";
        EXPECT_EQ(error_of(r), "undefined label error at line 0 ") << "[" << source << "]\n" << r.console();
        // Only the header is written; the 4 trailer bytes are missing after an error.
        EXPECT_EQ(r.image().size(), 50u) << "[" << source << "]";
    }
    Compiled empty = compile_source("");
    EXPECT_EQ(empty.info(), "");
}

TEST(Declarations, TraceOfTheSection) {
    // The arguments are the source name, the line number switch (off) and the trace level.
    Compiled r = compile_source("var a long\nmain:\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0);
    for (const char* text : {"*token=var*", "VAR ", "var_command: a", "ADDVAR a * ", "LONG * ", "check: 3 ",
                             "(decl)command var * ", " declaration ", "END OF DECLARATION  0 main  \n"})
        EXPECT_TRUE(contains(r.console(), text)) << text;
}
