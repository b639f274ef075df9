// Decoding of the header, the array descriptors and each operand shape.
#include <gtest/gtest.h>

#include <sstream>

#include "bdis.h"
#include "image_builder.h"

namespace {

using bdis::Item;
using bdis_test::ImageBuilder;

// The listing's lines with runs of blanks collapsed, for compact expectations.
std::vector<std::string> listing_rows(const std::vector<uint8_t>& image, const bdis::InfoFile* info = nullptr) {
    bdis::ListingInput input;
    input.info = info;
    std::istringstream text(bdis::list_image(image, input));
    std::vector<std::string> rows;
    for (std::string line; std::getline(text, line);) {
        std::string row;
        for (char c : line)
            if (c != ' ' || (!row.empty() && row.back() != ' ')) row += c;
        rows.push_back(row);
    }
    return rows;
}

// Compares whole rows, so an expected row must include the address, the bytes and any remark.
bool has_row(const std::vector<std::string>& rows, const std::string& row) {
    for (const auto& r : rows)
        if (r == row) return true;
    return false;
}

// One instruction or short sequence, with the row it must produce. The label also becomes the
// test's name, so it has to stay unique after its punctuation and blanks are replaced.
struct ShapeCase {
    const char* what;
    std::vector<uint8_t> code;  // placed at 0x0032, after an empty header
    const char* row;            // expected listing row of the last instruction
};

class OperandShape : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(OperandShape, DecodesAndListsTheOperand) {
    const ShapeCase& c = GetParam();
    ImageBuilder b;
    b.main_here();
    // The bytes go in one at a time, so the case controls the exact encoding, including unknown
    // opcodes.
    for (uint8_t byte : c.code) b.u8(byte);
    auto rows = listing_rows(b.finish());
    EXPECT_TRUE(has_row(rows, c.row)) << c.what << "\n" << bdis::list_image(b.finish(), {});
}

// Addresses and line numbers are stored high byte first (01 2C is 300), PUSH_LONG values low byte
// first (2C 01 00 00 is also 300). A row shows at most eight bytes, so the ninth byte of a
// PUSH_DOUBLE is not printed although it counts towards the value.
INSTANTIATE_TEST_SUITE_P(
    AllShapes, OperandShape,
    ::testing::Values(
        ShapeCase{"none", {0x2B}, "0032 2B ADD"},
        ShapeCase{"frame claims", {0x99, 0x06}, "0032 99 06 FRAME +6 ; claim local area"},
        ShapeCase{"frame releases", {0x99, 0xFA}, "0032 99 FA FRAME -6 ; release local area"},
        ShapeCase{"task number", {0x94, 0x03}, "0032 94 03 KILL 3"},
        ShapeCase{"line record", {0x6F, 0x01, 0x2C}, "0032 6F 01 2C LINE 300"},
        ShapeCase{"code address", {0x82, 0x00, 0x32}, "0032 82 00 32 JUMP 0032 ; main"},
        ShapeCase{"code address at the end", {0x87, 0x00, 0x35}, "0032 87 00 35 JUMP_FALSE 0035 ; end of code"},
        ShapeCase{"data address", {0xD3, 0x01, 0x02}, "0032 D3 01 02 LOAD_DOUBLE [0102]"},
        ShapeCase{"local data address", {0xDD, 0xC0, 0x04}, "0032 DD C0 04 ASTORE_DOUBLE [C004]"},
        ShapeCase{"int32", {0xCA, 0x2C, 0x01, 0x00, 0x00}, "0032 CA 2C 01 00 00 PUSH_LONG 300"},
        ShapeCase{"int32 negative", {0xCA, 0xFF, 0xFF, 0xFF, 0xFF}, "0032 CA FF FF FF FF PUSH_LONG -1"},
        ShapeCase{"int32 extremes", {0xCA, 0x00, 0x00, 0x00, 0x80}, "0032 CA 00 00 00 80 PUSH_LONG -2147483648"},
        ShapeCase{"double", {0xCC, 0, 0, 0, 0, 0, 0, 0x04, 0x40}, "0032 CC 00 00 00 00 00 00 04 PUSH_DOUBLE 2.5"},
        ShapeCase{"double integral", {0xCC, 0, 0, 0, 0, 0, 0, 0xF0, 0x3F},
                  "0032 CC 00 00 00 00 00 00 F0 PUSH_DOUBLE 1.0"},
        ShapeCase{"double shortest", {0xCC, 0x9A, 0x99, 0x99, 0x99, 0x99, 0x99, 0xB9, 0x3F},
                  "0032 CC 9A 99 99 99 99 99 B9 PUSH_DOUBLE 0.1"},
        ShapeCase{"string", {0xCD, 'd', 'o', 'n', 'e', 0x00}, "0032 CD 64 6F 6E 65 00 PUSH_STR \"done\""},
        ShapeCase{"empty string", {0xCD, 0x00}, "0032 CD 00 PUSH_STR \"\""},
        ShapeCase{"string escapes", {0xCD, '"', '\\', 0x01, 0xE4, 0x00},
                  "0032 CD 22 5C 01 E4 00 PUSH_STR \"\\\"\\\\\\x01\\xE4\""},
        ShapeCase{"string store after a value", {0xCD, 'A', 0x00, 0x3D, 0x00, 0x10, 0xC7},
                  "0036 00 10 C7 STORE_STR [0010] ; address before the opcode"},
        ShapeCase{"string store after INPUT", {0xED, 0x00, 0x20, 0xC7}, "0033 00 20 C7 STORE_STR [0020] ; address before the opcode"},
        ShapeCase{"load of a global at 0x00C7 after a value is no string store", {0x3D, 0xCF, 0x00, 0xC7},
                  "0033 CF 00 C7 LOAD_BYTE [00C7]"},
        ShapeCase{"unknown opcode", {0x00}, "0032 00 ?? ; unknown opcode"}),
    [](const ::testing::TestParamInfo<ShapeCase>& info) {
        std::string name;
        // GoogleTest accepts only letters, digits and underscores in these names. The cast is
        // needed because isalnum is undefined for negative values.
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(DecodeItems, OperandFieldsAndSizes) {
    ImageBuilder b;
    // The sizes are 5, 9, 4, 3, 1 and 3 bytes. The last item is the address 0x0040 together with
    // the 0xC7 after it, decoded as one string store.
    b.main_here().push_long(-5).push_double(-0.25).push_str("hi").op16(0x93, 0x0032).op(0x3D).be16(0x0040).op(0xC7);
    auto d = bdis::decode_image(b.finish(), nullptr);
    // Stops the test on a wrong count, before the indexing below could run past the end.
    ASSERT_EQ(d.items.size(), 6u);
    EXPECT_EQ(d.items[0].value, -5);
    EXPECT_EQ(d.items[0].size, 5);
    EXPECT_EQ(d.items[1].real, -0.25);
    EXPECT_EQ(d.items[1].size, 9);
    EXPECT_EQ(d.items[2].text, "hi");
    // One opcode byte, two characters and the closing zero.
    EXPECT_EQ(d.items[2].size, 4);
    EXPECT_EQ(d.items[3].shape, bc::Operand::CodeAddr);
    EXPECT_EQ(d.items[3].value, 0x32);
    EXPECT_EQ(d.items[5].kind, Item::Kind::StringStore);
    EXPECT_EQ(d.items[5].value, 0x40);
    // The second item starts right after the five-byte PUSH_LONG. One byte further is inside it,
    // so the lookup by start fails while the lookup by coverage still finds item 1.
    EXPECT_EQ(d.item_starting_at(0x32 + 5), 1);
    EXPECT_EQ(d.item_starting_at(0x32 + 6), -1);
    EXPECT_EQ(d.item_covering(0x32 + 6), 1);
}

// With the info file naming a string at 0x8001, the pair is taken as its
// address although its high byte would not be accepted by the guess alone.
TEST(DecodeItems, StringStoreRecognisedThroughInfo) {
    ImageBuilder b;
    b.main_here().push_str("x").op(0x3D).be16(0x8001).op(0xC7);
    const auto image = b.finish();
    // 32769 is 0x8001, the address stored in front of the last opcode.
    bdis::InfoFile info = bdis::parse_info("AG: s 32769 S 5 0 50\n");
    // The same image is decoded twice, so only the info file can account for the different result.
    EXPECT_EQ(bdis::decode_image(image, &info).items.back().kind, Item::Kind::StringStore);
    EXPECT_NE(bdis::decode_image(image, nullptr).items.back().kind, Item::Kind::StringStore);
}

TEST(DecodeItems, DataBlockLiteralsAreMarked) {
    ImageBuilder b;
    b.main_here();
    // Remembers where the JUMP sits, so that its operand, one byte further on, can be filled in
    // later.
    const int jump = b.here();
    b.op16(0x82, 0).push_long(1).push_double(2.5);
    // The target is known only once both literals are in place. The JUMP then passes over them,
    // and they must be marked as data rather than as code that runs.
    b.patch16(jump + 1, b.here());
    b.op(0xE6).op16(0xD6, 0x0000);  // READ into a long
    auto d = bdis::decode_image(b.finish(), nullptr);
    ASSERT_EQ(d.items.size(), 5u);
    EXPECT_FALSE(d.items[0].data_item);
    EXPECT_TRUE(d.items[1].data_item);
    EXPECT_TRUE(d.items[2].data_item);
    EXPECT_FALSE(d.items[3].data_item);
    // The JUMP takes three bytes from 0x0032, which puts the first literal at 0x0035.
    EXPECT_TRUE(has_row(listing_rows(b.finish()), "0035 CA 01 00 00 00 PUSH_LONG 1 ; DATA"));
}

TEST(DecodeHeader, EntryTasksAndDescriptors) {
    ImageBuilder b;
    // Each descriptor takes six bytes from 50 on, so the second is at 56 and the code starts at
    // 62. The first array has a second size of 0 and is listed with one dimension; the other is
    // listed as 3 x 4.
    b.array(0x0000, 10, 0).array(0x000E, 3, 4);
    // Both tasks are three bytes long, which puts them at 62 and 65 and main at 68. START takes
    // two bytes, so the code ends at 70.
    b.task_here(0).op(0x99).u8(0).op(0x90);
    b.task_here(1).op(0x99).u8(2).op(0x90);
    b.main_here().op(0x91).u8(1);
    const auto image = b.finish();
    auto h = bdis::decode_image(image, nullptr).header;
    EXPECT_TRUE(h.complete);
    EXPECT_EQ(h.array_count, 2);
    ASSERT_EQ(h.descriptors.size(), 2u);
    EXPECT_EQ(h.descriptors[1].at, 56);
    EXPECT_EQ(h.descriptors[1].address, 0x000E);
    EXPECT_EQ(h.descriptors[1].size1, 3);
    EXPECT_EQ(h.descriptors[1].size2, 4);
    EXPECT_EQ(h.code_start, 62);
    EXPECT_EQ(h.task_slot[0], 62);
    EXPECT_EQ(h.task_slot[1], 65);
    // A slot without a task reads as 0, and the listing names those slots in one line.
    EXPECT_EQ(h.task_slot[2], 0);
    EXPECT_EQ(h.entry, 68);
    EXPECT_EQ(h.code_end, 70);
    EXPECT_TRUE(h.trailer_ok);

    auto rows = listing_rows(image);
    // The listing gives the same positions in hexadecimal: 0x3E is 62, 0x41 is 65 and 0x44 is 68.
    // The code range names its last byte, 0x45, whereas code_end is the address after it.
    for (const char* row : {"0000 FC 00 01 08 signature", "0004 82 00 44 JUMP 0044 ; entry: main",
                            "0007 00 3E task 0 003E", "0009 00 41 task 1 0041",
                            "; task slots not in use: 2 3 4 5 6 7 8 9", "001B 00 00 01 00 02 00 03 00 pairs 0-10",
                            "0031 02 arrays 2", "0032 00 00 00 0A 00 00 array 0 [0000] 10",
                            "0038 00 0E 00 03 00 04 array 1 [000E] 3 x 4", "task 0:", "task 1:", "main:",
                            "0044 91 01 START 1", "; code 003E-0045 (8 bytes)", "0046 00 00 00 00 trailer",
                            "; no faults found"})
        EXPECT_TRUE(has_row(rows, row)) << row;
}

// Images cut anywhere, including inside the header, decode and list without
// reading past their end.
TEST(DecodeHeader, EveryPrefixOfAnImageIsSafe) {
    ImageBuilder b;
    // Includes an array, a string, a string store and a double, so that cuts also fall inside a
    // descriptor and inside operands of several bytes.
    b.array(0x0000, 10, 0).main_here().push_str("abc").op(0x3D).be16(0x0000).op(0xC7).push_double(1.5);
    const auto image = b.finish();
    // Runs from the empty image up to and including the whole one, which serves as the valid case.
    for (size_t n = 0; n <= image.size(); ++n) {
        std::vector<uint8_t> prefix(image.begin(), image.begin() + static_cast<long>(n));
        auto d = bdis::decode_image(prefix, nullptr);
        // The end of the code must never lie beyond the bytes present, however the header was cut.
        EXPECT_LE(d.header.code_end, static_cast<int>(n));
        EXPECT_FALSE(bdis::list_image(prefix, {}).empty());
        // Each shortened image must give at least one fault, and the complete image none.
        EXPECT_EQ(bdis::verify_image(prefix, nullptr).empty(), n == image.size());
    }
}

}  // namespace
