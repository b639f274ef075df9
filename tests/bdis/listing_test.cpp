// The listing of a small program with its info file and source, as a whole.
#include <gtest/gtest.h>

#include "bdis.h"
#include "image_builder.h"

namespace {

// var count int / task t1 / var n byte / stop t1 / end / main: / start t1,
// compiled with line records off.
std::vector<uint8_t> small_image() {
    // The builder starts with a 50-byte header, so the code begins at 50 (0x32), which is the
    // address the info file gives for the task.
    bdis_test::ImageBuilder b;
    // task_here and main_here store the current end of the bytes, so each must be called just
    // before the first instruction it names.
    b.task_here(0).op(0x99).u8(1).op(0x92).u8(0).op(0x90);
    b.main_here().op(0x91).u8(0);
    return b.finish();
}

const char* const kInfo = bdis_test::kSmallInfo;

const char* kSource = "var count int\r\ntask t1\r\nvar n byte\r\nstop t1\r\nend\r\nmain:\r\nstart t1\r\n";

// The text is compared as a whole, so spacing and order count too. Line records 6 and 7 share
// address 55, and both appear above the one instruction there. The size is 50 header bytes, 7 code
// bytes and 4 trailer bytes, 61 in all.
const char* kGolden = R"(; output.kvo: 61 bytes
; header
0000  FC 00 01 08              signature
0004  82 00 37                 JUMP          0037           ; entry: main
0007  00 32                    task 0        0032           ; t1
; task slots not in use: 1 2 3 4 5 6 7 8 9
001B  00 00 01 00 02 00 03 00  pairs         0-10
0023  04 00 05 00 06 00 07 00
002B  08 00 09 00 0A 00
0031  00                       arrays        0
; code 0032-0038 (7 bytes)
task t1:
; line 2: task t1
0032  99 01                    FRAME         +1             ; claim local area
; line 4: stop t1
0034  92 00                    STOP          0              ; t1
; line 5: end
0036  90                       TASK_END
main:
; line 6: main:
; line 7: start t1
0037  91 00                    START         0              ; t1
; trailer
0039  00 00 00 00              trailer
; no faults found
)";

TEST(Listing, SmallProgramWithInfoAndSource) {
    bdis::InfoFile info = bdis::parse_info(kInfo);
    std::vector<std::string> source = bdis::split_source(kSource);
    bdis::ListingInput input;
    // The input holds only pointers, so info and source have to stay alive until list_image
    // returns.
    input.info = &info;
    input.source = &source;
    EXPECT_EQ(bdis::list_image(small_image(), input), kGolden);
}

// The code rows as data, for clients that show instructions one by one: the
// text after the bytes column, and all of an item's bytes however many rows
// the listing gives them.
TEST(Listing, CodeLinesAreTheCodeRowsAsData) {
    bdis::InfoFile info = bdis::parse_info(kInfo);
    std::vector<std::string> source = bdis::split_source(kSource);
    bdis::ListingInput input;
    input.info = &info;
    input.source = &source;
    std::string got;
    for (const bdis::CodeLine& line : bdis::code_lines(small_image(), input))
        got += std::to_string(line.address) + "|" + line.bytes + "|" + line.text + "\n";
    EXPECT_EQ(got,
              "50|99 01|FRAME         +1             ; claim local area\n"
              "52|92 00|STOP          0              ; t1\n"
              "54|90|TASK_END\n"
              "55|91 00|START         0              ; t1\n");

    bdis_test::ImageBuilder b;
    b.main_here().push_str("a long string").op(0x90);
    const std::vector<uint8_t> image = b.finish();
    const std::vector<bdis::CodeLine> lines = bdis::code_lines(image, bdis::ListingInput{});
    ASSERT_FALSE(lines.empty());
    const std::string listing = bdis::list_image(image, bdis::ListingInput{});
    EXPECT_EQ(lines[0].bytes.size(), 3 * (1 + 13 + 1) - 1u) << "opcode, text and its 0x00 on one line";
    EXPECT_NE(listing.find(lines[0].bytes.substr(0, 23) + "  " + lines[0].text + "\n"), std::string::npos) << listing;
}

}  // namespace

namespace {

bool contains_row(const std::string& listing, const std::string& row) {
    // The newlines on both sides force a match of whole lines. A row may contain a newline itself
    // and then checks two lines in sequence; the very first line of a listing can't be found this
    // way.
    return listing.find("\n" + row + "\n") != std::string::npos;
}

// Names in operands: globals, array elements, strings, locals, functions
// (known by their definition line in the source) and tasks.
TEST(Listing, NamesFromInfoAndSource) {
    bdis_test::ImageBuilder b;
    // Descriptors take six bytes each, so these two move the start of the code from 0x32 to 0x3E.
    // The string is at 11 because the byte array at 2 takes 5 + 4 bytes.
    b.array(0x0002, 5, 0).array(0x000B, 10, 0);  // nums(5) byte, s(10) string
    const int function = b.here();
    // The FRAME operand is a signed byte, so 0xFF reads as -1 and gives back what the first FRAME
    // claimed.
    b.op16(0xD4, 0xC000).op(0x99).u8(1).op(0x99).u8(0xFF).op(0x8A);
    b.main_here().push_long(1).op(0x3D).op16(0x93, static_cast<uint16_t>(function));
    // A string store has its address in front of the opcode, unlike the loads before it, so the
    // listing must show the three bytes 00 0B C7 as one row.
    b.op16(0xD0, 0x0000).op(0x3D).op16(0xDE, 0x0002).op(0x3D).be16(0x000B).op(0xC7);
    bdis::InfoFile info = bdis::parse_info(
        "VG: x 0 I 50\n"
        "AG: nums 2 B 5 0 50\n"
        "AG: s 11 S 10 0 56\n"
        "L:3:62\n"
        "VL: p 49152 B 62\n"
        "L:4:67\n"
        " 67\n"
        "L:6:70\n"
        "L:7:70\n"
        "main 70\n");
    // Nothing in the info file names the function; the name f comes from the third entry here,
    // which the record "L:3:62" points to.
    std::vector<std::string> source = {"var x int", "dim nums(5) byte", "function f(p byte)", "return", "",
                                       "main:", "f(1)"};
    bdis::ListingInput input;
    input.info = &info;
    input.source = &source;
    const std::string listing = bdis::list_image(b.finish(), input);
    for (const char* row : {
             "0032  00 02 00 05 00 00        array 0       [0002] 5       ; nums byte",
             "0038  00 0B 00 0A 00 00        array 1       [000B] 10      ; s string",
             "function f:\n; line 3: function f(p byte)",
             "003E  D4 C0 00                 STORE_BYTE    [C000]         ; p (local)",
             "0043  99 FF                    FRAME         -1             ; release local area",
             "004C  93 00 3E                 CALL          003E           ; function f",
             "004F  D0 00 00                 LOAD_INT      [0000]         ; x",
             "0053  DE 00 02                 ALOAD_BYTE    [0002]         ; nums (array)",
             "0057  00 0B C7                 STORE_STR     [000B]         ; s (string)",
         })
        EXPECT_TRUE(contains_row(listing, row)) << row << "\n" << listing;
}

// A source line of a megabyte named by thousands of line records: each record
// is listed once, with the line cut to a bounded length, and the function the
// line defines still names its entry.
TEST(Listing, HugeSourceLineAndManyLineRecordsStayBounded) {
    // With 20000 records over 3000 one-byte instructions, each address gets six or seven records
    // for the same source line.
    constexpr int kInstructions = 3000;
    constexpr int kRecords = 20000;
    bdis_test::ImageBuilder b;
    const int code = b.here();
    // main and the function start at the same address, which is why the label checked below
    // carries both names.
    b.main_here();
    for (int i = 0; i < kInstructions; ++i) b.op(0x95);
    const std::vector<uint8_t> image = b.finish();
    std::string info;
    for (int i = 0; i < kRecords; ++i)
        info += "L:1:" + std::to_string(code + i % kInstructions) + "\n";
    const bdis::InfoFile parsed = bdis::parse_info(info);
    const std::vector<std::string> source = {"function huge() " + std::string(1 << 20, 'x'), "end"};

    bdis::ListingInput input;
    input.info = &parsed;
    input.source = &source;
    const std::string listing = bdis::list_image(image, input);

    // The expected row has the first 200 characters of the line and a mark that it was cut.
    const std::string row = "; line 1: " + source[0].substr(0, 200) + " ...\n";
    size_t rows = 0;
    for (size_t at = listing.find(row); at != std::string::npos; at = listing.find(row, at + 1)) ++rows;
    EXPECT_EQ(rows, size_t{kRecords});
    EXPECT_NE(listing.find("main, function huge:\n"), std::string::npos);
    // The bound allows 215 characters for each record row and 100 for each instruction, about 4.6
    // million in all; uncut lines would need some 20 thousand million.
    EXPECT_LT(listing.size(), size_t{kRecords} * row.size() + size_t{kInstructions} * 100);
    const std::string map = bdis::data_map(parsed, &source);
    const std::string empty_area = "local area of function huge: 0 bytes\n";
    const size_t first = map.find(empty_area);
    EXPECT_NE(first, std::string::npos);
    // A second search behind the first hit shows that repeated records for one line don't produce
    // repeated functions in the map.
    EXPECT_EQ(map.find(empty_area, first + 1), std::string::npos) << "listed once";
}

}  // namespace
