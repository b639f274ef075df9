// Labels and pending jumps: placeholders patched at the end, duplicate and
// undefined labels, name sizes and the capacity of both tables.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

size_t warnings(const std::string& console) { return count_of(console, "Warning! Name-Size exceeded"); }

}  // namespace

TEST(Labels, ForwardAndBackwardGoto) {
    // Targets are absolute addresses, so the placeholders become 0x38, 0x35 and 0x32. The first
    // jump names a label that is not yet known, the other two go back.
    Compiled r = compile_source("main:\ngoto fwd\nback:\ngoto back\nfwd:\ngoto main\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // goto fwd at 50, back at 53, fwd at 56
    EXPECT_EQ(hex(r.code()), hex(b({0x82, 0x00, 0x38, 0x82, 0x00, 0x35, 0x82, 0x00, 0x32})));
    // The header's jump to main is patched like the others, in bytes 5 and 6: main is at 50, or
    // 0x0032.
    EXPECT_EQ(r.image()[5], 0x00);
    EXPECT_EQ(r.image()[6], 0x32);
}

TEST(Labels, SeveralReferencesToOneLabelAndLabelNamedLikeAVariable) {
    // Labels and variables are looked up separately: "goto x" finds the label at 53, while "x = 1"
    // stores to the variable at address 0.
    Compiled r = compile_source("var x int\nmain:\ngoto x\nx:\nx = 1\ngoto x\ngoto x\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    const Bytes store = cat({lng(1), b({0x3D, 0xD5, 0, 0})});
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x82, 0x00, 0x35}), store, b({0x82, 0x00, 0x35, 0x82, 0x00, 0x35})})));
}

TEST(Labels, PatchIsHighByteFirstInMemory) {
    // Filler puts a GOTO's placeholder at 200 and its label at 0x0123.
    std::string source = "var x byte\nmain:\n";
    // Twenty prints take the code from 50 to 190.
    for (int i = 0; i < 20; ++i) source += "print 1\n";  // 7 bytes each
    // The nine bytes are five for the constant, one for the end of the expression and three for
    // the store, which takes the code to 199.
    source += "x = 1\n";                                  // 9 bytes: the GOTO opcode lands at 199
    source += "goto far\n";
    for (int i = 0; i < 11; ++i) source += "print 1\n";
    // Three bytes each, a finer step than a print, to reach 291 exactly.
    for (int i = 0; i < 4; ++i) source += "goto main\n";  // 202 + 77 + 12 = 291 = 0x0123
    source += "far:\n";
    Compiled r = compile_source(source);
    ASSERT_EQ(r.status(), 0) << r.console();
    // Guards the direct reads of bytes 199 to 201 below.
    ASSERT_GT(r.image().size(), 202u);
    EXPECT_EQ(r.image()[199], 0x82);
    // 291 has different, non-zero halves, so swapped bytes would show. A target below 256 would
    // leave the high byte at zero, the value an unpatched placeholder has too.
    EXPECT_EQ(r.image()[200], 0x01);
    EXPECT_EQ(r.image()[201], 0x23);
    EXPECT_TRUE(contains(r.info(), "L:" + std::to_string(2 + 20 + 1 + 1 + 11 + 4 + 1) + ":291\n")) << r.info();
}

TEST(Labels, DuplicateLabelIsErrorSixAtTheSecondDefinition) {
    Compiled r = compile_source("main:\nloop:\nprint 1\nloop:\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "duplicate label error at line 4 ");
    // No hex output is produced after the error.
    EXPECT_FALSE(r.result.hex);

    // Labels are not local to a function: the l in g collides with the one in f.
    Compiled functions = compile_source("function f()\nl:\nreturn\nfunction g()\nl:\nreturn\nmain:\n");
    EXPECT_EQ(functions.error_line(), "duplicate label error at line 5 ");

    Compiled twice_main = compile_source("main:\nmain: print 1\n");
    EXPECT_EQ(twice_main.error_line(), "duplicate label error at line 2 ");
}

TEST(Labels, UndefinedLabelIsErrorSevenAtTheReference) {
    Compiled r = compile_source("main:\nprint 1\ngoto there\nprint 2\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.console(), "\n there \nundefined label error at line 3 \n")) << r.console();
    // The entry jump was patched before the failing reference; the failing one stays zero.
    EXPECT_EQ(r.image()[6], 0x32);
    EXPECT_EQ(hex(r.code()), hex(cat({lng(1), b({0x3D, 0x95, 0x82, 0, 0}), lng(2), b({0x3D, 0x95})})));
    EXPECT_EQ(r.info(), "L:1:50\nL:2:50\nL:3:57\nL:4:60\nmain 50\n");
}

TEST(Labels, FirstUndefinedReferenceInRecordingOrderIsReported) {
    // Neither label exists. The pending jumps are worked through in the order they were recorded,
    // not by name, so b comes first.
    Compiled r = compile_source("main:\ngoto b\ngoto a\n");
    EXPECT_TRUE(contains(r.console(), "\n b \nundefined label error at line 2 \n")) << r.console();
}

TEST(Labels, NameSizes) {
    // 26 letters and 3 digits make 29, the longest name that is kept whole.
    const std::string n29 = "abcdefghijklmnopqrstuvwxyz123";
    // A label of 30 characters is cut to 29 without a warning; 31 warns once.
    Compiled thirty = compile_source("main:\n" + n29 + "x:\ngoto " + n29 + "\n");
    ASSERT_EQ(thirty.status(), 0) << thirty.console();
    EXPECT_EQ(warnings(thirty.console()), 0u);
    // The label adds no code, so it shares address 50 with main, and the GOTO jumps to itself.
    EXPECT_EQ(hex(thirty.code()), hex(b({0x82, 0x00, 0x32})));

    Compiled thirty_one = compile_source("main:\n" + n29 + "xy:\ngoto " + n29 + "\n");
    ASSERT_EQ(thirty_one.status(), 0) << thirty_one.console();
    EXPECT_EQ(warnings(thirty_one.console()), 1u);
    // The warning quotes the full name of 31 characters, before it is cut.
    EXPECT_TRUE(contains(thirty_one.console(), "\nWarning! Name-Size exceeded in line 2 (" + n29 + "xy)\n"));

    // A GOTO target above 29 characters warns and is cut to the same name.
    Compiled target = compile_source("main:\n" + n29 + ":\ngoto " + n29 + "q\n");
    ASSERT_EQ(target.status(), 0) << target.console();
    EXPECT_EQ(warnings(target.console()), 1u);
    EXPECT_TRUE(contains(target.console(), "in line 3 (" + n29 + "q)"));
    EXPECT_EQ(hex(target.code()), hex(b({0x82, 0x00, 0x32})));

    // Labels that differ only after the 29th character are the same label.
    Compiled same = compile_source("main:\n" + n29 + "a:\n" + n29 + "b:\n");
    EXPECT_EQ(same.error_line(), "duplicate label error at line 3 ");
}

TEST(Labels, TraceOfLabelsAdded) {
    // The number after each name is its place in the label table, counted from 0 in order of
    // definition.
    Compiled r = compile_source("main:\nhere:\n", {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0);
    EXPECT_TRUE(contains(r.console(), " Add label: main* 0* "));
    EXPECT_TRUE(contains(r.console(), " Add label: here* 1* "));
    EXPECT_TRUE(contains(r.console(), "\nset_labels"));
}

// The classic 8-bit counters are widened: both tables hold their full size.
TEST(Labels, ThreeHundredLabelsFitAndTheNextIsRefused) {
    std::string source = "main:\n";
    // With main this makes exactly 300 labels.
    for (int i = 1; i < 300; ++i) source += "l" + std::to_string(i) + ":\n";
    Compiled full = compile_source(source + "goto l299\n");
    ASSERT_EQ(full.status(), 0) << full.error_line();
    // Labels take no code, so all 300 of them stand at 50. The jump to the last one proves that
    // the final entry can be found.
    EXPECT_EQ(hex(full.code()), hex(b({0x82, 0x00, 0x32})));

    Compiled over = compile_source(source + "l300:\n");
    EXPECT_EQ(over.status(), 1);
    EXPECT_EQ(over.error_line(), "label table full error at line 301 ");
}

TEST(Labels, FiveHundredPendingJumpsFitAndTheNextIsRefused) {
    std::string source = "main:\n";
    for (int i = 1; i < 500; ++i) source += "goto main\n";  // 499 plus the entry jump
    Compiled full = compile_source(source);
    ASSERT_EQ(full.status(), 0) << full.error_line();
    Bytes code = full.code();
    ASSERT_EQ(code.size(), 499u * 3);
    // The last three bytes belong to the final entry of the full table. A patched 0x0032 there
    // shows that the pass reached it.
    EXPECT_EQ(hex(Bytes(code.end() - 3, code.end())), hex(b({0x82, 0x00, 0x32})));

    Compiled over = compile_source(source + "goto main\n");
    EXPECT_EQ(over.status(), 1);
    // The limit is hit when the jump is recorded, so the error names the line of that GOTO and not
    // the end of the text.
    EXPECT_EQ(over.error_line(), "label table full error at line 501 ");
}

TEST(Labels, MoreThan127LabelsAndJumpsResolveCorrectly) {
    std::string source = "main:\n";
    // Label i jumps to label 199 - i, so the first half of the jumps goes forward and the second
    // half back. Each has its own target, and a mixed-up entry cannot go unnoticed.
    for (int i = 0; i < 200; ++i) source += "l" + std::to_string(i) + ": goto l" + std::to_string(199 - i) + "\n";
    Compiled r = compile_source(source);
    ASSERT_EQ(r.status(), 0) << r.error_line();
    Bytes code = r.code();
    ASSERT_EQ(code.size(), 600u);
    for (int i = 0; i < 200; ++i) {
        // Each line yields one 3-byte jump, so label k is at 50 + 3 * k. For i = 0 the target is
        // label 199 at 647, or 0x0287, and the bytes are 02 and 87.
        int target = 50 + 3 * (199 - i);
        EXPECT_EQ(code[3 * i + 1], target >> 8) << i;
        EXPECT_EQ(code[3 * i + 2], target & 0xFF) << i;
    }
}
