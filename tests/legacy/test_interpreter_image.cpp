// The interpreter image is read as Intel HEX before the program is linked to
// it: a faulty image is refused with the line, column and reason, a sound one
// is copied byte for byte.
#include <gtest/gtest.h>

#include "hexrecord.h"
#include "legacy_helper.h"

using namespace lctest;

namespace {

// Feeds small hand-made Intel HEX texts to link_image together with a three-byte program. A
// refused image must give an empty result and an exact message with line and column; an accepted
// one must come back unchanged, less its end record, with the program's record behind it. Sound
// records are built by rec, which computes the checksum, while records with a fault in their own
// fields are written out as text.
const std::string kEof = ":00000001FF\r\n";

// One record with its checksum and CR LF.
std::string rec(uint8_t type, uint16_t offset, std::initializer_list<uint8_t> data) {
    // The list is copied to a vector because hexrec::record takes a pointer and a length.
    const std::vector<uint8_t> bytes(data);
    return hexrec::record(type, offset, bytes.data(), bytes.size(), "\r\n");
}

// Changes just the hex digits A to F. The checksum covers byte values, not characters, so the
// records remain valid.
std::string lower(std::string text) {
    for (char& c : text)
        if (c >= 'A' && c <= 'F') c = static_cast<char>(c - 'A' + 'a');
    return text;
}

struct BadImage {
    // Becomes the test's name, so it must be unique in the table and hold letters, digits and
    // underscores only.
    const char* what;
    std::string image;
    std::string message;  // the whole console text of the refusal
};

class RefusedImage : public ::testing::TestWithParam<BadImage> {};

// Columns count from 1 at the colon: the byte count is at 2, the address at 4, the type at 8 and
// the data at 10. With four data bytes the checksum follows at 10 + 8 = 18.
TEST_P(RefusedImage, NamesTheRecordAndTheReason) {
    const BadImage& c = GetParam();
    const legacy::LinkResult r = legacy::link_image({0x82, 0, 3}, c.image);
    EXPECT_FALSE(r.ok);
    // Compares the whole console, so a second message or a stray "ready." would fail the case.
    EXPECT_EQ(r.console, c.message);
    EXPECT_EQ(r.hex, "");
}

// Written out this is :0400000001020304F2. The bytes add up to 0x0E and the checksum brings the
// sum to 0 modulo 256.
const std::string kData = rec(0, 0x0000, {1, 2, 3, 4});

// A segment value counts in units of 16 and a linear one in units of 65536, so 0x1000 and 0x0001
// both move the base to 0x10000, and the program would land at 0x18000. Three bytes at 0x7FFE
// reach 0x8000, the first address of the program. A byte count of 5 needs 1 + 2 + 4 + 2 + 10 + 2 =
// 21 characters.
INSTANTIATE_TEST_SUITE_P(
    Faults, RefusedImage,
    ::testing::Values(
        BadImage{"binary_ending_in_an_end_record", std::string("\x7F" "ELF\x01\x02", 6) + "\r\n" + kEof,
                 "interpreter.ram:1:1: error: a record starts with ':', not with byte 0x7F\n"},
        BadImage{"linear_address_left_in_force", rec(4, 0, {0x00, 0x01}) + kData + kEof,
                 "interpreter.ram:1:10: error: extended address 0x10000 is still in force at the end: the program "
                 "would load at 0x18000 instead of 0x8000\n"},
        BadImage{"segment_address_left_in_force", kData + rec(2, 0, {0x10, 0x00}) + kEof,
                 "interpreter.ram:2:10: error: extended address 0x10000 is still in force at the end: the program "
                 "would load at 0x18000 instead of 0x8000\n"},
        BadImage{"data_where_the_program_goes", kData + rec(0, 0x7FFE, {1, 2, 3}) + kEof,
                 "interpreter.ram:2:4: error: data at 0x8000, where the program is loaded (0x8000 to 0xFFFF)\n"},
        BadImage{"data_moved_there_by_a_segment", rec(2, 0, {0x08, 0x00}) + kData + rec(2, 0, {0, 0}) + kEof,
                 "interpreter.ram:2:4: error: data at 0x8000, where the program is loaded (0x8000 to 0xFFFF)\n"},
        BadImage{"two_end_records", kData + kEof + rec(0, 0x10, {5}) + kEof,
                 "interpreter.ram:2:1: error: end-of-file record before the end of the image: HEX readers stop "
                 "here and would never load the program\n"},
        BadImage{"wrong_checksum", ":0400000001020304F3\r\n" + kEof,
                 "interpreter.ram:1:18: error: checksum 0xF3 is wrong, the record's bytes need 0xF2\n"},
        BadImage{"count_and_length_disagree", ":0500000001020304F1\r\n" + kEof,
                 "interpreter.ram:1:2: error: the byte count 0x05 needs 21 characters, the record has 19\n"},
        BadImage{"no_hex_digit", kData + ":04000000010G0304F2\r\n" + kEof,
                 "interpreter.ram:2:13: error: 'G' is not a hexadecimal digit\n"},
        BadImage{"unknown_type", ":00000006FA\r\n" + kEof, "interpreter.ram:1:8: error: unknown record type 0x06\n"},
        BadImage{"segment_record_of_three_bytes", ":03000002000000FB\r\n" + kEof,
                 "interpreter.ram:1:2: error: record type 0x02 (extended segment address) holds 2 data bytes, "
                 "not 3\n"},
        BadImage{"empty_line", kData + "\r\n" + kEof,
                 "interpreter.ram:2:1: error: empty line where a record should be\n"},
        BadImage{"text_after_the_end_record", kData + kEof + "\x1A",
                 "interpreter.ram:3:1: error: interpreter image does not end with the end-of-file record and CR "
                 "LF\n"},
        BadImage{"empty_image", "",
                 "interpreter.ram:1:1: error: interpreter image does not end with the end-of-file record and CR "
                 "LF\n"}),
    [](const ::testing::TestParamInfo<BadImage>& info) { return std::string(info.param.what); });

// Either letter case, LF line ends inside, start address records and an
// extended address set back to zero are all sound; the image is copied as it
// stands, without its end record, and the program follows from 0x8000.
TEST(InterpreterImage, SoundImagesAreCopiedByteForByte) {
    // The second image ends at 0x7FFF, the last free address. The last two place data at 0x18000
    // and 0x1FFFF, above the program's range, so a check of the 16-bit offset alone would refuse
    // them wrongly. Both set the base back to zero before the end.
    const std::string sound[] = {
        kData + kEof,
        lower(kData + rec(0, 0x7FFC, {9, 9, 9, 9})) + lower(kEof),
        ":0400000001020304F2\n:0400000001020304F2\r\n" + kEof,
        rec(4, 0, {0x00, 0x01}) + rec(0, 0x8000, {1, 2}) + rec(4, 0, {0, 0}) + rec(5, 0, {0, 0, 1, 0}) + kEof,
        rec(2, 0, {0x10, 0x00}) + rec(0, 0xFFFF, {7}) + rec(2, 0, {0, 0}) + rec(3, 0, {0, 0, 1, 0}) + kEof,
    };
    const std::vector<uint8_t> image = {0x82, 0x00, 0x03};
    for (const std::string& interpreter : sound) {
        const legacy::LinkResult r = legacy::link_image(image, interpreter);
        ASSERT_TRUE(r.ok) << interpreter << r.console;
        EXPECT_EQ(r.console, "ready.");
        // Cutting off kEof leaves the rest unchanged, line ends included. The program's record
        // sums to 0x108, and 0xF8 brings the low byte to zero.
        EXPECT_EQ(r.hex, interpreter.substr(0, interpreter.size() - kEof.size()) + ":03800000820003F8\r\n");
    }
}

}  // namespace
