// DIM declarations (storage, descriptors, info lines, refusals) and array
// elements and string variables read inside expressions.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// The image bytes from `from` up to (not including) `to`.
Bytes slice(const Bytes& image, size_t from, size_t to) {
    // A range outside the image gives empty bytes, so an image that came out too short fails the
    // test's hex comparison; without this check the iterators would run past the end.
    if (to > image.size() || from > to) return {};
    return Bytes(image.begin() + static_cast<long>(from), image.begin() + static_cast<long>(to));
}

// `what` appear in `text` in this order.
bool in_order(const std::string& text, std::initializer_list<const char*> what) {
    // The search position only moves forward, so a text that stands only before the previous match
    // counts as missing.
    size_t at = 0;
    for (const char* w : what) {
        at = text.find(w, at);
        if (at == std::string::npos) return false;
        // Stepping over the whole match keeps two entries from sharing characters: "ab" followed
        // by "b" is not in order in the text "ab".
        at += std::string(w).size();
    }
    return true;
}

}  // namespace

// ---- declarations ----

TEST(Dim, TwoArraysGiveDescriptorsInfoLinesAndCount) {
    // A numeric array takes its elements plus 4 bytes: buf needs 10 + 4 = 14, and grid needs 3 * 4
    // * 2 + 4 = 28, which puts the next global at 42. Two descriptors of 6 bytes move the start of
    // the code from 50 to 62.
    Compiled r = compile_source("dim buf(10) byte\ndim grid(3,4) int\nvar after int\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(r.image()[49], 2);
    // A descriptor is three 16-bit values, high byte first: data address, first size, second size.
    // 00 0E is grid's address 14, and the second size that buf lacks is stored as 0.
    EXPECT_EQ(hex(slice(r.image(), 50, 62)), "00 00 00 0A 00 00 00 0E 00 03 00 04");
    // The VAR after the arrays shows where the global data counter stands: 42.
    EXPECT_EQ(r.info(), "AG: buf 0 B 10 0 50\nAG: grid 14 I 3 4 56\nVG: after 42 I 62\nL:4:62\nmain 62\n");
    // Nothing follows main, so the 4 trailer bytes stand directly behind the descriptors.
    EXPECT_EQ(r.image().size(), 62u + 4u);
}

// One declaration with the layout it must produce. The array is the first global and starts at 0,
// so next_address is also the number of bytes it occupies.
struct Storage {
    const char* name;
    const char* dim;
    const char* info;        // the AG line
    int next_address;        // where the next global lands
};

class DimStorage : public ::testing::TestWithParam<Storage> {};

// The variable z is a probe: its address shows how much storage the array before it took. The 56
// in its info line is the code position, 50 plus one descriptor of 6 bytes.
TEST_P(DimStorage, ReservesTheSizeAndWritesItsDescriptor) {
    const Storage& s = GetParam();
    Compiled r = compile_source(std::string(s.dim) + "\nvar z byte\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // The DIM comes first in the source, so its line is the first one in the info text. With no
    // line end at all, npos + 1 wraps to 0 and the empty substring fails the comparison.
    EXPECT_EQ(r.info().substr(0, r.info().find('\n') + 1), std::string(s.info) + "\n");
    EXPECT_TRUE(contains(r.info(), "VG: z " + std::to_string(s.next_address) + " B 56\n")) << r.info();
}

// The last number is element count times element size plus 4: 5 * 2 + 4 = 14 for the ints, 3 * 4 *
// 8 + 4 = 100 for the doubles. A string takes its length plus 3 instead, so s(20) is followed by
// address 23.
INSTANTIATE_TEST_SUITE_P(
    Types, DimStorage,
    ::testing::Values(Storage{"String", "dim s(20) string", "AG: s 0 S 20 0 50", 23},
                      Storage{"Byte", "dim a(5) byte", "AG: a 0 B 5 0 50", 9},
                      Storage{"Int", "dim a(5) int", "AG: a 0 I 5 0 50", 14},
                      Storage{"Long", "dim a(5) long", "AG: a 0 L 5 0 50", 24},
                      Storage{"Float", "dim a(5) float", "AG: a 0 F 5 0 50", 24},
                      Storage{"Double2D", "dim m(3,4) double", "AG: m 0 D 3 4 50", 100}),
    case_name);

// The slice begins one byte early, at 49, to take in the array count in front of the descriptor.
// The length 20 appears as 00 14.
TEST(Dim, DescriptorOfAStringHasSecondSizeZero) {
    Compiled r = compile_source("dim s(20) string\nmain:\n");
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(hex(slice(r.image(), 49, 56)), "01 00 00 00 14 00 00");
}

// Scalars and arrays share one address counter: a fills 0 and 1, b takes 2 + 4 bytes from 2, and c
// lands at 8. The descriptor must therefore carry address 2, not 0.
TEST(Dim, StorageIsTakenBetweenTheVariablesAroundIt) {
    Compiled r = compile_source("var a int\ndim b(2) byte\nvar c int\nmain:\n");
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(r.info(), "VG: a 0 I 50\nAG: b 2 B 2 0 50\nVG: c 8 I 56\nL:4:56\nmain 56\n");
    EXPECT_EQ(hex(slice(r.image(), 50, 56)), "00 02 00 02 00 00");
}

// At 31 characters the warning quotes the name in full, while the info line holds only its first
// 29.
TEST(Dim, LongNameIsWarnedAndCut) {
    const std::string name(31, 'q');
    Compiled r = compile_source("dim " + name + "(2) byte\nmain:\n");
    ASSERT_EQ(r.status(), 0);
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 1 (" + name + ")\n"));
    EXPECT_TRUE(contains(r.info(), "AG: " + std::string(29, 'q') + " 0 B 2 0 50\n"));
}

// The third argument sets the trace level; the "0" before it keeps line records off. Level 2 shows
// the single steps of the declaration, so their order is checked as well as their presence.
TEST(Dim, TraceLinesOfOneDeclaration) {
    Compiled r = compile_source("dim grid(3,4) int\nmain:\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0);
    EXPECT_TRUE(in_order(r.console(), {"\n DIM ", "2D ", "ADDARRAY grid * ", "INT * ",
                                       "\nput in table: idx 0 adr 0 ", " dim1: 3 ", " dim2: 4\n",
                                       " Array: grid (3 x 4) "}))
        << r.console();
    // Level 1 keeps the summary line but drops the steps. An array with one size is shown with 0
    // as its second.
    Compiled level1 = compile_source("dim buf(10) byte\nmain:\n", {"p", "0", "1"});
    EXPECT_TRUE(contains(level1.console(), " Array: buf (10 x 0) "));
    EXPECT_FALSE(contains(level1.console(), "ADDARRAY"));
}

class DimRefused : public ::testing::TestWithParam<Refusal> {};

// These cases leave `before` empty, so only the status, the error line and the absence of a HEX
// copy are checked.
TEST_P(DimRefused, ReportsErrorAndLine) {
    Compiled r = compile_source(GetParam().source);
    expect_refused(r, r.error_line(), GetParam());
}

// The expected line is where reading stood when the error was noticed, which need not be the line
// that holds the mistake. Both sizes are limited to 32767, so 32768 is the smallest first size
// refused for its value alone.
INSTANTIATE_TEST_SUITE_P(
    Errors, DimRefused,
    ::testing::Values(
        Refusal{"StringWithTwoSizes", "dim s(20,2) string\nmain:\n", "declaration not allowed error at line 1 "},
        Refusal{"SizeZero", "var x int\ndim a(0) int\nmain:\n", "declaration not allowed error at line 2 "},
        Refusal{"SecondSizeZero", "dim a(3,0) int\nmain:\n", "declaration not allowed error at line 1 "},
        Refusal{"SizeIsAName", "dim a(n) byte\nmain:\n", "declaration not allowed error at line 1 "},
        Refusal{"SizeAbove32767", "dim a(32768) byte\nmain:\n", "declaration not allowed error at line 1 "},
        Refusal{"SecondSizeAbove32767", "dim a(2,40000) byte\nmain:\n", "declaration not allowed error at line 1 "},
        Refusal{"NegativeSize", "dim a(-1) byte\nmain:\n", "declaration not allowed error at line 1 "},
        // The line end has been read when the missing type is noticed.
        Refusal{"NoTypeWord", "dim a(5)\nmain:\n", "syntax error at line 2 "},
        Refusal{"NoParenthesis", "dim a 5 byte\nmain:\n", "syntax error at line 1 "},
        Refusal{"TypeWordNotAKeyword", "dim a(3) x\nmain:\n", "syntax error at line 1 "},
        Refusal{"TwoSizesNotClosed", "dim a(3,4 byte\nmain:\n", "syntax error at line 1 "},
        Refusal{"OneSizeNotClosed", "dim a(3 byte\nmain:\n", "syntax error at line 1 "},
        Refusal{"NameIsANumber", "dim 5(3) byte\nmain:\n", "not a variable error at line 1 "},
        Refusal{"NameIsAKeyword", "dim print(3) byte\nmain:\n", "not a variable error at line 1 "},
        Refusal{"TypeWordIsAStatement", "dim a(3) print\nmain:\n", "Type mismatch error at line 1 "},
        Refusal{"SameArrayTwice", "dim x(3) byte\ndim x(2) int\nmain:\n", "variable already defined error at line 2 "},
        Refusal{"ArrayNamedLikeGlobal", "var x int\ndim x(3) byte\nmain:\n", "variable already defined error at line 2 "},
        Refusal{"GlobalNamedLikeArray", "dim x(3) byte\nvar x int\nmain:\n", "variable already defined error at line 2 "}),
    case_name);

TEST(Dim, TenArraysFitAndTheEleventhIsRefused) {
    // Each of these arrays takes 1 + 4 = 5 bytes, far below the data limit, so only the number of
    // arrays can cause the refusal further down.
    Compiled ten = compile_source(numbered("dim a#(1) byte", 1, 10) + "main:\n");
    ASSERT_EQ(ten.status(), 0) << ten.error_line();
    EXPECT_EQ(ten.image()[49], 10);
    // The tenth descriptor begins at 50 + 9 * 6 = 104, and its address 45 is 00 2D.
    EXPECT_EQ(hex(slice(ten.image(), 104, 110)), "00 2D 00 01 00 00");  // the tenth at 9 * 5

    Compiled eleven = compile_source(numbered("dim a#(1) byte", 1, 11) + "main:\n");
    EXPECT_EQ(eleven.status(), 1);
    EXPECT_EQ(eleven.error_line(), "too many arrays (at most 10) error at line 11 ");
    // The refused array must not leave an entry in the info text either.
    EXPECT_FALSE(contains(eleven.info(), "AG: a11"));
}

TEST(Dim, GlobalDataEndsAt32768) {
    // 32760 + 4 bytes for the array, 4 for the long: exactly 32768.
    Compiled full = compile_source("dim a(32760) byte\nvar x long\nmain:\n");
    ASSERT_EQ(full.status(), 0) << full.error_line();
    EXPECT_TRUE(contains(full.info(), "VG: x 32764 L 56\n"));

    struct Over {
        const char* source;
        const char* error;
    };
    // Each program passes the limit with its last declaration, whose line is the one reported. In
    // the second, 4095 * 2 * 4 + 4 = 32764 still fits, and the 5 bytes of b bring the total to
    // 32769. In the third, the size 32767 is itself allowed, but the 4 extra bytes make it 32771.
    for (const Over& o : {Over{"dim a(32760) byte\nvar x long\nvar y byte\nmain:\n",
                               "global data exceeds 32768 bytes error at line 3 "},
                          Over{"dim a(4095,2) long\ndim b(1) byte\nmain:\n",
                               "global data exceeds 32768 bytes error at line 2 "},
                          Over{"dim a(32767) byte\nmain:\n", "global data exceeds 32768 bytes error at line 1 "},
                          Over{"var x byte\ndim a(20000) int\nmain:\n",
                               "global data exceeds 32768 bytes error at line 2 "}}) {
        Compiled r = compile_source(o.source);
        EXPECT_EQ(r.status(), 1) << o.source;
        EXPECT_EQ(r.error_line(), o.error) << o.source;
    }
}

// ---- elements in expressions ----

// i long at 0, s string at 0x10, b int array at 0x20.
const char* const kFixture = "var i long\ndim pad(8) byte\ndim s(13) string\ndim b(10) int\nmain:\n";
// m two-index byte array at 0x30.
const char* const kFixture2D = "dim pad(44) byte\ndim m(3,4) byte\nmain:\n";

struct Element {
    const char* name;
    const char* fixture;
    const char* print;  // the PRINT argument
    Bytes code;         // its value, before the 3D 95 of PRINT
};

class ElementRead : public ::testing::TestWithParam<Element> {};

// The fixture ends with its main label, so the PRINT appended here is the first statement and the
// code holds nothing but the argument and PRINT's own two bytes.
TEST_P(ElementRead, CompilesIndicesThenLoad) {
    const Element& e = GetParam();
    Compiled r = compile_source(std::string(e.fixture) + "print " + e.print + "\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({e.code, b({0x3D, 0x95})})));
}

// Indices are compiled left to right, each closed by a 3D, and the load comes last with the
// array's address. The load opcode depends on the element type: DE for byte, DF for int, then E0,
// E1 and E2 for long, float and double. A whole string is loaded with C6 and no index.
INSTANTIATE_TEST_SUITE_P(
    Reads, ElementRead,
    ::testing::Values(
        Element{"OneIndex", kFixture, "b(3)", cat({lng(3), b({0x3D}), ins(0xDF, 0x20)})},
        Element{"TwoIndices", kFixture2D, "m(1, 2)", cat({lng(1), b({0x3D}), lng(2), b({0x3D}), ins(0xDE, 0x30)})},
        Element{"IndexExpression", kFixture, "b(i+1)",
                cat({ins(0xD1, 0), lng(1), b({0x2B, 0x3D}), ins(0xDF, 0x20)})},
        Element{"ElementInSum", kFixture, "b(1) + b(2)",
                cat({lng(1), b({0x3D}), ins(0xDF, 0x20), lng(2), b({0x3D}), ins(0xDF, 0x20), b({0x2B})})},
        Element{"StringVariable", kFixture, "s", ins(0xC6, 0x10)},
        Element{"StringPlusLiteral", kFixture, "s + \"x\"", cat({ins(0xC6, 0x10), b({0xCD, 'x', 0x00, 0x2B})})},
        Element{"LongArray", "dim l(2) long\nmain:\n", "l(0)", cat({lng(0), b({0x3D}), ins(0xE0, 0)})},
        Element{"FloatArray", "dim f(2) float\nmain:\n", "f(0)", cat({lng(0), b({0x3D}), ins(0xE1, 0)})},
        Element{"DoubleArray", "dim d(2) double\nmain:\n", "d(0)", cat({lng(0), b({0x3D}), ins(0xE2, 0)})}),
    case_name);

struct BadElement {
    const char* name;
    const char* fixture;
    const char* print;
    const char* before;  // printed on the line before the error, or ""
    const char* error;
};

class ElementRefused : public ::testing::TestWithParam<BadElement> {};

TEST_P(ElementRefused, ReportsErrorAndLine) {
    const BadElement& e = GetParam();
    Compiled r = compile_source(std::string(e.fixture) + "print " + e.print + "\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), e.error) << r.console();
    // `before` carries no line end of its own; the one added here requires the error to start on
    // the very next line.
    if (*e.before) {
        EXPECT_TRUE(contains(r.console(), std::string(e.before) + "\n" + e.error)) << r.console();
    }
}

INSTANTIATE_TEST_SUITE_P(
    Errors, ElementRefused,
    ::testing::Values(
        BadElement{"StringAfterNumber", kFixture, "1 + s", "\nat check array/funktion:", "Type mismatch error at line 6 "},
        BadElement{"StringAfterElement", kFixture, "b(3) + s", "\nat check array/funktion:",
                   "Type mismatch error at line 6 "},
        BadElement{"ElementAfterString", kFixture, "s + b(1)", "\nat check array/funktion(2):",
                   "Type mismatch error at line 6 "},
        BadElement{"SecondIndexMissing", kFixture2D, "m(1)", "", "syntax error at line 4 "},
        // The parentheses around the indices are required.
        BadElement{"NoOpeningParenthesis", kFixture, "b 3", "", "unbalanced paratheses error at line 6 "},
        BadElement{"NoClosingParenthesis", kFixture, "b(3", "", "unbalanced paratheses error at line 7 "}),
    case_name);
