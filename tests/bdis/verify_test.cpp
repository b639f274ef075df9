// verify_image: a sound image passes; each kind of corruption is reported
// with its own message.
#include <gtest/gtest.h>

#include <random>

#include "bdis.h"
#include "image_builder.h"

namespace {

using bdis_test::ImageBuilder;
using Faults = std::vector<std::string>;

// A small program: one array, one task, one function, a string store, a DATA
// block with a RESTORE, a loop and a jump to the end of the code.
//   0032 descriptor       0038 task 0: FRAME 0, TASK_END
//   003B function: FRAME 0, FRAME 0, RETURN
//   0040 main: ...
struct Program {
    // The integers are offsets into the image, noted while it is built, so that a test can change
    // a chosen operand without counting bytes.
    ImageBuilder b;
    int loop = 0, jump_to_end = 0, data_jump = 0, literal = 0, call = 0;
    Program() {
        // The descriptor must come first: it takes 0032-0037 and moves the first instruction to
        // 0038.
        b.array(0x0000, 20, 0);  // a string s(20) at 0
        b.task_here(0).op(0x99).u8(0).op(0x90);
        const int function = b.here();
        b.op(0x99).u8(0).op(0x99).u8(0).op(0x8A);
        b.main_here();
        loop = b.here();
        b.push_str("A").op(0x3D).be16(0x0000).op(0xC7);
        call = b.here();
        // The operand of a call is the absolute address of the function's first FRAME, 003B.
        b.op16(0x93, static_cast<uint16_t>(function));
        b.op(0x91).u8(0);
        data_jump = b.here();
        // The jump over the literal is written with target 0, since the address behind the literal
        // isn't known yet. The patch goes to data_jump + 1 because the operand follows the
        // one-byte opcode; it ends up as 0054.
        b.op16(0x82, 0);
        literal = b.here();
        b.push_long(7);
        b.patch16(data_jump + 1, b.here());
        // RESTORE points at the jump in front of the data, 004C, and not at the literal itself.
        b.op16(0xA2, static_cast<uint16_t>(data_jump));
        b.op16(0xA1, static_cast<uint16_t>(loop));
        jump_to_end = b.here();
        b.op16(0x87, 0).op16(0x82, static_cast<uint16_t>(loop));
        // The target becomes 0060, one past the last instruction. A jump may go there, but a call
        // or a task slot may not, and the cases below test that difference.
        b.patch16(jump_to_end + 1, b.here());  // label at the very end of the program
    }
    // Each call returns a fresh copy with the trailer added, so changes to it leave the program
    // and its offsets as they were.
    std::vector<uint8_t> image() const { return b.finish(); }
};

// Addresses in the info file are decimal: 56 is the task at 0038, 59 the function at 003B and 64
// main at 0040. They must be kept in step with the layout above.
const char* kInfo =
    "AG: s 0 S 20 0 50\n"
    "L:1:56\n"
    "Task: t 56\n"
    " 58\n"
    "L:5:59\n"
    " 61\n"
    "main 64\n";

// Without an info file the image can only be checked against itself; with one, its header and
// string stores are compared with the declarations as well.
Faults faults_of(const std::vector<uint8_t>& image, const bdis::InfoFile* info = nullptr) {
    return bdis::verify_image(image, info);
}

TEST(Verify, SoundImagePasses) {
    Program p;
    EXPECT_EQ(faults_of(p.image()), Faults{});
    bdis::InfoFile info = bdis::parse_info(kInfo);
    // This guards the next check: a line the parser refused would be missing from info, and the
    // comparison would then be about something else.
    EXPECT_EQ(info.warnings, std::vector<std::string>{});
    EXPECT_EQ(faults_of(p.image(), &info), Faults{});
}

TEST(Verify, SmallestProgramPasses) {
    ImageBuilder b;  // a source whose only line is "main:": 54 bytes, main at 50
    // There is no code at all, so main is both the start and the end of the code area, and that
    // has to be accepted.
    b.main_here();
    EXPECT_EQ(b.finish().size(), 54u);
    EXPECT_EQ(faults_of(b.finish()), Faults{});
}

struct Corruption {
    const char* what;
    // A plain function pointer is enough because the lambdas capture nothing; they get the offsets
    // from the Program and change the image in place.
    void (*apply)(Program&, std::vector<uint8_t>&);
    // The list is compared whole and in order, so a corruption that causes a second fault has to
    // name both. Without the trailer, for example, the last four code bytes are taken for it, the
    // code then ends at 005C and the JUMP_FALSE at 005A is cut off too.
    Faults expected;
};

class CorruptImage : public ::testing::TestWithParam<Corruption> {};

TEST_P(CorruptImage, ReportsTheFault) {
    // The program is built anew for each case, so one corruption can't carry over into the next.
    Program p;
    auto image = p.image();
    GetParam().apply(p, image);
    EXPECT_EQ(faults_of(image), GetParam().expected) << GetParam().what;
}

// Program layout used below: descriptor 0032, task 0038, function 003B,
// main 0040: PUSH_STR 0040, EXPR_END 0043, string store 0044, CALL 0047,
// START 004A, DATA jump 004C, literal 004F, RESTORE 0054, ON_ERROR 0057,
// JUMP_FALSE 005A, JUMP 005D, trailer 0060.
INSTANTIATE_TEST_SUITE_P(
    Faults, CorruptImage,
    ::testing::Values(
        Corruption{"truncated literal: the image ends inside PUSH_LONG",
                   [](Program& p, std::vector<uint8_t>& im) {
                       // The opcode and two of its four operand bytes remain, so the code ends at
                       // 0052. The jump at 004C still aims at 0054 and now lands outside, which
                       // gives the first of the two faults.
                       im.resize(static_cast<size_t>(p.literal) + 3);
                       // A new trailer is put behind the cut, so that the trailer check stays
                       // quiet and the cut literal is what gets reported.
                       im.insert(im.end(), 4, 0);
                   },
                   {"at 0x004C: JUMP target 0x0054 is outside the code area 0x0038-0x0051",
                    "at 0x004F: PUSH_LONG cut off by the end of the code at 0x0052"}},
        Corruption{"jump into the middle of an instruction",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.jump_to_end + 2] = 0x41; },
                   {"at 0x005A: JUMP_FALSE target 0x0041 is not at the start of an instruction "
                    "(it falls inside the one at 0x0040)"}},
        Corruption{"jump beyond the code",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.jump_to_end + 2] = 0x61; },
                   {"at 0x005A: JUMP_FALSE target 0x0061 is outside the code area 0x0038-0x005F"}},
        Corruption{"unresolved jump left as 00 00",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.jump_to_end + 2] = 0x00; },
                   {"at 0x005A: JUMP_FALSE target 0x0000 is outside the code area 0x0038-0x005F"}},
        Corruption{"call to the end of the code",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.call + 2] = 0x60; },
                   {"at 0x0047: CALL target 0x0060 is outside the code area 0x0038-0x005F"}},
        Corruption{"RESTORE into a literal's operand",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.literal + 7] = 0x50; },
                   {"at 0x0054: RESTORE target 0x0050 is not at the start of an instruction "
                    "(it falls inside the one at 0x004F)"}},
        Corruption{"ON ERROR into the descriptors",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.literal + 10] = 0x33; },
                   {"at 0x0057: ON_ERROR target 0x0033 is outside the code area 0x0038-0x005F"}},
        Corruption{"bad trailer",
                   [](Program&, std::vector<uint8_t>& im) { im.back() = 0x01; },
                   {"trailer: the image does not end with four 0x00 bytes (last four: 00 00 00 01)"}},
        Corruption{"missing trailer",
                   [](Program&, std::vector<uint8_t>& im) { im.resize(im.size() - 4); },
                   {"at 0x005A: JUMP_FALSE cut off by the end of the code at 0x005C",
                    "trailer: the image does not end with four 0x00 bytes (last four: 60 82 00 40)"}},
        Corruption{"array count too small",
                   [](Program&, std::vector<uint8_t>& im) { im[49] = 0; },
                   {"array count 0 disagrees with the descriptors: the code decodes cleanly only after 1 descriptor"}},
        Corruption{"array count too large",
                   [](Program&, std::vector<uint8_t>& im) { im[49] = 2; },
                   {"array count 2 disagrees with the descriptors: the code decodes cleanly only after 1 descriptor"}},
        Corruption{"array count left as the placeholder",
                   [](Program&, std::vector<uint8_t>& im) { im[49] = 0x63; },
                   {"array count 99 disagrees with the descriptors: the code decodes cleanly only after 1 descriptor"}},
        Corruption{"array with first size 0",
                   [](Program&, std::vector<uint8_t>& im) { im[53] = 0; },
                   {"array 0 descriptor at 0x0032 has first size 0"}},
        Corruption{"unknown opcodes",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.call] = 0x00, im[p.call + 1] = 0x01; },
                   {"at 0x0047: unknown opcode 0x00 (and 1 more byte that is no opcode)"}},
        Corruption{"string store without its address",
                   [](Program&, std::vector<uint8_t>& im) { im[0x44] = 0x91; },  // START 0, then a lone 0xC7
                   {"at 0x0046: STORE_STR without a string address before it"}},
        Corruption{"entry jump outside the code",
                   [](Program&, std::vector<uint8_t>& im) { im[6] = 0x20; },
                   {"entry jump to main: target 0x0020 is outside the code area 0x0038-0x005F"}},
        Corruption{"task slot inside an instruction",
                   [](Program&, std::vector<uint8_t>& im) { im[8] = 0x39; },
                   {"task slot 0: entry 0x0039 is not at the start of an instruction (it falls inside the one at 0x0038)"}},
        Corruption{"task slot at the end of the code, where no task can start",
                   [](Program&, std::vector<uint8_t>& im) { im[8] = 0x60; },
                   {"task slot 0: entry 0x0060 is outside the code area 0x0038-0x005F"}},
        Corruption{"task slot after an empty one",
                   [](Program&, std::vector<uint8_t>& im) { im[7] = 0, im[8] = 0, im[9] = 0, im[10] = 0x38; },
                   {"at 0x004A: START of task 0, whose task slot is empty",
                    "task slot 1 is in use, but slot 0 before it is empty"}},
        Corruption{"START of a task that has no slot",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.call + 4] = 0x02; },
                   {"at 0x004A: START of task 2, whose task slot is empty"}},
        Corruption{"START of a task number beyond the slots",
                   [](Program& p, std::vector<uint8_t>& im) { im[p.call + 4] = 0x0C; },
                   {"at 0x004A: START of task 12, beyond the ten task slots"}},
        Corruption{"header signature and fixed pairs",
                   [](Program&, std::vector<uint8_t>& im) { im[0] = 0xFD, im[30] = 0x07; },
                   {"header byte at 0x0000 is 0xFD, expected 0xFC", "header byte at 0x001E is 0x07, expected 0x00"}},
        Corruption{"image shorter than header and trailer",
                   [](Program&, std::vector<uint8_t>& im) { im.resize(53); },
                   {"image is 53 bytes, too short for the 50-byte header and the 4-byte trailer"}}),
    [](const ::testing::TestParamInfo<Corruption>& info) {
        // Test names may hold only letters, digits and underscores, so other characters are
        // replaced. The descriptions must still differ after that, since names have to be unique
        // within the suite. The cast is needed because isalnum is undefined for negative char
        // values.
        std::string name;
        for (char c : std::string(info.param.what)) name += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        return name;
    });

TEST(VerifyLayout, ArrayCountAndImageSizeLimits) {
    ImageBuilder eleven;
    // Each descriptor is sound by itself, with its own address and a first size of 1, so the
    // number of arrays is the one thing left to report.
    for (int k = 0; k < 11; ++k) eleven.array(static_cast<uint16_t>(2 * k), 1, 0);
    eleven.main_here();
    EXPECT_EQ(faults_of(eleven.finish()), Faults{"array count 11 is more than the 10 arrays a program can declare"});

    ImageBuilder placeholder;  // count never patched, and no count makes the code decode
    // The byte 0x00 is no opcode, so the verifier finds no other count to suggest and reports the
    // limits instead. The end it names is 50 + 99 * 6 = 644, or 0x0284.
    placeholder.main_here().op(0x00);
    placeholder.bytes[49] = 0x63;
    EXPECT_EQ(faults_of(placeholder.finish()),
              (Faults{"array count 99 is more than the 10 arrays a program can declare",
                      "array count 99: its descriptors would end at 0x0284, beyond the end of the code at 0x0033"}));

    ImageBuilder big;
    big.main_here();
    while (big.here() < imagefmt::kImageCapacity - 3) big.op(0x2B);
    EXPECT_EQ(faults_of(big.finish()), Faults{"image is 16385 bytes, larger than the 16384-byte image memory"});
    // The filler is a one-byte instruction, so removing one byte leaves whole instructions and an
    // image of exactly 16384 bytes.
    big.bytes.pop_back();
    EXPECT_EQ(faults_of(big.finish()), Faults{});
}

TEST(VerifyWithInfo, HeaderMustAgreeWithTheInfoFile) {
    Program p;
    const auto image = p.image();
    bdis::InfoFile info = bdis::parse_info(kInfo);
    // The image stays sound and the info file is changed instead. The new addresses 005D and 003B
    // are real instruction starts, so the faults come from the comparison and not from a bad
    // target.
    info.main_address = 0x5D;
    info.tasks[0].entry = 0x3B;
    // The second task has no counterpart in the image, where slot 1 is still zero.
    info.tasks.push_back({"u", 0x3B});
    info.arrays[0].size1 = 21;
    // The faults come in the order of the header: the entry jump, the task slots, then the
    // descriptors.
    EXPECT_EQ(faults_of(image, &info),
              (Faults{"entry jump to main targets 0x0040, but the info file puts main at 0x005D",
                      "task slot 0 holds 0x0038, but the info file gives task t at 0x003B",
                      "task slot 1 is empty, but the info file gives task u at 0x003B",
                      "array 0 descriptor at 0x0032 (address 0x0000, sizes 20 x 0) disagrees with the info file "
                      "(s: address 0x0000, sizes 21 x 0)"}));
}

TEST(VerifyWithInfo, ArrayCountAgainstInfo) {
    Program p;
    auto image = p.image();
    bdis::InfoFile info = bdis::parse_info(kInfo);
    image[49] = 0;  // the info file still declares the string
    // The same change without an info file is reported through the decoding of the code; with one,
    // the declared number is named instead, and there is still just one fault.
    EXPECT_EQ(faults_of(image, &info),
              Faults{"array count 0 disagrees with the info file, which declares 1 array"});
}

TEST(VerifyWithInfo, StringStoreToANonString) {
    Program p;
    // The task line is kept so that slot 0 agrees and adds no fault. Address 0 is now an int, and
    // the image's string store goes to it.
    bdis::InfoFile info = bdis::parse_info("VG: x 0 I 50\nTask: t 56\n");
    auto faults = faults_of(p.image(), &info);
    ASSERT_EQ(faults.size(), 2u);
    EXPECT_EQ(faults[0], "array count 1 disagrees with the info file, which declares 0 arrays");
    EXPECT_EQ(faults[1], "at 0x0044: string store to 0x0000, which the info file does not declare as a string");
}

// verify_image must stand any input: random images around the header size
// and random mutations of a sound one (run under the sanitizers).
TEST(VerifyRobustness, RandomAndMutatedImagesAreHandled) {
    // The seed is fixed, so a failing round comes up again in the next run.
    std::mt19937 rng(12345);
    Program p;
    const auto sound = p.image();
    for (int round = 0; round < 3000; ++round) {
        std::vector<uint8_t> image;
        if (round % 2 == 0) {
            // Lengths run from 0 to 199 and so cover images below the 54-byte minimum as well as
            // above it.
            image.resize(rng() % 200);
            for (auto& b : image) b = static_cast<uint8_t>(rng());
        } else {
            image = sound;
            // The three positions may coincide and a byte may get its old value, so a round can
            // change fewer than three bytes.
            for (int k = 0; k < 3; ++k) image[rng() % image.size()] = static_cast<uint8_t>(rng());
        }
        // The results are ignored on purpose: the round passes if both calls return, whatever
        // faults they report. The listing is made even for images that fail the check, since it
        // has to cope with them too.
        bdis::verify_image(image, nullptr);
        bdis::list_image(image, {});
    }
}

}  // namespace
