// The compile sequence as a whole: command line, image layout, HEX copy,
// diagnostics, line records and what the outputs hold after an error.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>

#include "hexrecord.h"

#include "compile_helper.h"

using namespace bctest;

namespace {

// The first line is an address record of type 02. The image follows from offset 0x0100 in records
// of 16, 16, 16 and 6 bytes, 54 in all. The last checksum, for example, is 0x100 - (0x06 + 0x01 +
// 0x30) = 0xC9. The jump 82 00 32 in the first data record leads to main at 50.
const std::string kSmallestHex =
    ":020000025000AC\n"
    ":10010000FC00010882003200000000000000000036\n"
    ":1001100000000000000000000000000000010002DC\n"
    ":100120000003000400050006000700080009000A9B\n"
    ":06013000000000000000C9\n";

}  // namespace

TEST(Driver, SmallestProgramImageAndHex) {
    Compiled r = compile_source("main:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // The image is the header with main at 50 and a trailer of four zero bytes, since the label
    // itself emits nothing.
    EXPECT_EQ(hex(r.image()), hex(cat({header(50), b({0, 0, 0, 0})})));
    // The printed count is one less than the size of the image, which is 54 here.
    EXPECT_TRUE(contains(r.console(), "\n53 Bytes Code\n") || contains(r.console(), "53 Bytes Code\n"));
    EXPECT_FALSE(contains(r.console(), "line numbers on"));
    ASSERT_TRUE(r.result.hex);
    EXPECT_EQ(*r.result.hex, kSmallestHex);
    EXPECT_EQ(r.result.hex_name, "p.hex");
    EXPECT_EQ(r.info(), "L:1:50\nmain 50\n");
}

TEST(Driver, ConsoleOrderOfASuccessfulRun) {
    Compiled r = compile_source("main:\n");
    const std::string& c = r.console();
    size_t loading = c.find("loading p.kvb\n");
    // The 8 bytes are "main:", carriage return, line feed and a closing zero byte.
    size_t read = c.find("8 bytes read\n");
    size_t count = c.find("53 Bytes Code\n");
    // The positions are compared below, so a missing text has to stop the test here.
    ASSERT_NE(loading, std::string::npos);
    ASSERT_NE(read, std::string::npos);
    ASSERT_NE(count, std::string::npos);
    EXPECT_LT(loading, read);
    EXPECT_LT(read, count);
    EXPECT_EQ(c.compare(read, 14, "8 bytes read\n\n"), 0) << "an empty line follows the load";
}

TEST(Driver, HexOfAnImageThatIsAMultipleOf16EndsWithAFullRecord) {
    Compiled r = compile_source("main:\nprint 1\ngoto main\n");  // 50 + 7 + 3 + 4 = 64 bytes
    ASSERT_EQ(r.status(), 0) << r.console();
    ASSERT_EQ(r.image().size(), 64u);
    ASSERT_TRUE(r.result.hex);
    std::istringstream lines(*r.result.hex);
    std::vector<std::string> records;
    for (std::string line; std::getline(lines, line);) records.push_back(line);
    // One address record and 64 / 16 = 4 data records; no empty record may follow the last full
    // one.
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[4].substr(0, 9), ":10013000");
    // The offset is 0x0100 + 48. The data begin with the last two header bytes, then come PRINT 1
    // from address 50, the jump to 50 (82 00 32) and the trailer.
    EXPECT_EQ(records[4], ":100130000000CA010000003D95820032000000006E");
    EXPECT_EQ(r.result.hex->back(), '\n');
    EXPECT_FALSE(contains(*r.result.hex, "\r"));
}

TEST(Driver, HexDigitsAreUpperCaseWithLeadingZeros) {
    // 0x0A in the eleven fixed pairs and in the descriptor of an array of 10.
    Compiled r = compile_source("dim a(10) byte\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    ASSERT_TRUE(r.result.hex);
    EXPECT_TRUE(contains(*r.result.hex, "000A"));
    // A single lower-case digit anywhere in the text fails the test.
    for (char c : *r.result.hex) EXPECT_FALSE(c >= 'a' && c <= 'f') << *r.result.hex;
}

// Every byte value, in full records and in a short last one, with line ends
// of every length, spelt as the record format says: count, offset, type 00,
// data, and the checksum that makes the record's bytes sum to zero. The text
// is longer than the block the records are gathered in.
TEST(Driver, HexDataRecordsSpellEveryByteValue) {
    // 1029 bytes make 64 full records and a last one of 5.
    std::vector<uint8_t> bytes(4 * 256 + 5);
    // 167 is odd, so multiplying by it modulo 256 hits each value once before the sequence
    // repeats.
    for (size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<uint8_t>(i * 167 + 13);  // each value once in 256
    // The endings are 1, 2, 0 and 3 characters long, so the length of a record cannot be taken as
    // fixed.
    for (const char* eol : {"\n", "\r\n", "", "\r\r\n"}) {
        std::string expected;
        for (size_t pos = 0; pos < bytes.size(); pos += 16) {
            const size_t n = std::min<size_t>(16, bytes.size() - pos);
            // The first record is at 0xFFF0 and the second at 0x10000, which must be printed as
            // 0000; hence the mask when it is formatted.
            const unsigned offset = 0xFFF0 + pos;  // the offset wraps past 0xFFFF
            // The checksum covers the count, both offset bytes and the data. The type is 00 and
            // adds nothing.
            unsigned sum = n + (offset >> 8 & 0xFF) + (offset & 0xFF);
            char field[16];
            std::snprintf(field, sizeof field, ":%02X%04X00", static_cast<unsigned>(n), offset & 0xFFFF);
            expected += field;
            for (size_t i = pos; i < pos + n; ++i) {
                std::snprintf(field, sizeof field, "%02X", bytes[i]);
                expected += field;
                sum += bytes[i];
            }
            // The outer remainder handles a sum that is already a multiple of 256: 0x100 - 0 would
            // otherwise print as three digits, where 00 is wanted.
            std::snprintf(field, sizeof field, "%02X", (0x100 - sum % 0x100) % 0x100);
            expected += std::string(field) + eol;
        }
        EXPECT_EQ(hexrec::data_records(bytes.data(), bytes.size(), 0xFFF0, eol), expected) << eol;
    }
}

TEST(Driver, WithoutMainErrorSevenAtLineZero) {
    Compiled r = compile_source("x:\nprint 1\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "undefined label error at line 0 ");
    EXPECT_TRUE(contains(r.console(), "\n main \n"));
    EXPECT_FALSE(r.result.hex);
    // Header with the unresolved entry jump, then the code, no trailer.
    EXPECT_EQ(hex(r.image()), hex(cat({header(0), lng(1), b({0x3D, 0x95})})));
    // The information file lacks its closing "main" line, as the label has no address.
    EXPECT_EQ(r.info(), "L:1:50\nL:2:50\n");
}

TEST(Driver, CommandLineWithoutName) {
    Compiled r = compile_source("main:\n", {});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.console(), "Name des Sorce-Codes fehlt");
    // The run stops before any file is touched: no outputs are created and no source is read.
    EXPECT_FALSE(r.result.outputs_created);
    EXPECT_FALSE(r.result.source);
}

TEST(Driver, NameOf140CharactersAcceptedAnd141Refused) {
    const std::string name140(140, 'n');
    // The limit counts the name as given, without the extension: 140 characters pass although the
    // file name with ".kvb" is 144 long.
    Compiled ok = compile_source("", {name140}, {{name140 + ".kvb", "main:\r\n"}});
    EXPECT_EQ(ok.status(), 0) << ok.console();
    EXPECT_EQ(ok.result.hex_name, name140 + ".hex");

    const std::string name141(141, 'n');
    Compiled bad = compile_source("", {name141}, {{name141 + ".kvb", "main:\r\n"}});
    EXPECT_EQ(bad.status(), 1);
    EXPECT_EQ(bad.console(), "Name der Source Datei zu lang!");
    EXPECT_FALSE(bad.result.outputs_created);
    EXPECT_FALSE(bad.result.source);
}

TEST(Driver, ExtensionIsAlwaysAppended) {
    Compiled r = compile_source("main:\n", {"p.kvb"});
    EXPECT_EQ(r.status(), 1);
    // The name must be given without extension; "p.kvb" leads to a file that does not exist.
    EXPECT_TRUE(contains(r.console(), "loading p.kvb.kvb\n"));
    EXPECT_TRUE(contains(r.console(), "File open Error"));
}

TEST(Driver, MissingSourceCreatesNothing) {
    Compiled r = compile_source("main:\n", {"absent"});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.console(), "loading absent.kvb\nFile open Error");
    // The source is opened before the outputs, so a wrong name leaves no empty output files
    // behind.
    EXPECT_FALSE(r.result.outputs_created);
    EXPECT_FALSE(r.result.source);
    EXPECT_FALSE(r.result.hex);
}

TEST(Driver, LineNumberSwitch) {
    struct Case {
        std::vector<std::string> args;
        bool message;
        bool records;
    };
    // The message and the records depend on different tests of the same number. The expectations
    // match a value cut to a signed byte: 200 becomes -56 and, like -1, prints the message but
    // gives no records, while 256 becomes 0 and does neither. Leading spaces and a plus sign are
    // accepted, a word counts as 0, and a further argument changes nothing.
    const Case cases[] = {
        {{"p", "1"}, true, true},     {{"p", "0"}, false, false},   {{"p"}, false, false},
        {{"p", "on"}, false, false},  {{"p", "200"}, true, false},  {{"p", "-1"}, true, false},
        {{"p", "  2"}, true, true},   {{"p", "+3"}, true, true},    {{"p", "256"}, false, false},
        {{"p", "1", "0", "x"}, true, true},
    };
    for (const Case& c : cases) {
        std::string label = c.args.size() > 1 ? c.args[1] : "(absent)";
        Compiled r = compile_source("main:\nprint 1\n", c.args);
        ASSERT_EQ(r.status(), 0) << label << r.console();
        EXPECT_EQ(contains(r.console(), "line numbers on"), c.message) << label;
        Bytes expected = c.records ? cat({b({0x6F, 0, 1, 0x6F, 0, 2}), lng(1), b({0x3D, 0x95})})
                                   : cat({lng(1), b({0x3D, 0x95})});
        EXPECT_EQ(hex(r.code()), hex(expected)) << label;
        EXPECT_EQ(contains(r.console(), "ln: 1"), c.records) << label;
    }
}

TEST(Driver, LineNumbersOnIsPrintedBeforeTheByteCount) {
    Compiled r = compile_source("main:\n", {"p", "1"});
    ASSERT_EQ(r.status(), 0);
    // The message has no line end, so the count follows directly. It is 56 instead of 53 because
    // the main: line now has a 3-byte record.
    EXPECT_TRUE(contains(r.console(), "line numbers on56 Bytes Code\n")) << r.console();
}

TEST(Driver, TraceLevelArgument) {
    // Only a positive level traces. 255 behaves like -1, which matches a level held in a signed
    // byte.
    const std::vector<std::pair<std::string, bool>> cases = {
        {"1", true}, {"0", false}, {"x", false}, {"-1", false}, {"255", false}, {"2", true}};
    for (const auto& [level, traced] : cases) {
        Compiled r = compile_source("main:\n", {"p", "0", level});
        ASSERT_EQ(r.status(), 0) << level;
        // Address 49 is the last byte of the header, so this trace shows the header being written.
        EXPECT_EQ(contains(r.console(), "adr=49\n"), traced) << level;
    }
    Compiled two = compile_source("main:\n", {"p", "0", "2"});
    // The label is listed with 5, the place of its operand in the image: the entry jump stands at
    // byte 4 and its address in bytes 5 and 6.
    EXPECT_TRUE(contains(two.console(), " Label: main Index: 0 Adress: 5\n"));
    EXPECT_TRUE(contains(two.console(), "Bytes: 54\n"));
}

TEST(Driver, OutputsAfterACompileError) {
    Compiled r = compile_source("main:\ngoto main\nx = (1\ngoto main\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "unbalanced paratheses error at line 4 ");
    EXPECT_FALSE(r.result.hex);
    ASSERT_TRUE(r.result.outputs_created);
    // Emitted bytes stay, jump placeholders are still zero, no trailer.
    EXPECT_EQ(hex(r.image()), hex(cat({header(0), b({0x82, 0, 0}), lng(1)})));
    // The info file ends with the error-time dump: the label main, already defined.
    EXPECT_EQ(r.info(), "L:1:50\nL:2:50\nL:3:53\nmain 50\n");
    ASSERT_TRUE(r.result.source);
    // The length is given explicitly because the text ends with a zero byte that belongs to it: 7
    // + 11 + 8 + 11 + 1 = 38.
    EXPECT_EQ(*r.result.source, std::string("main:\r\ngoto main\r\nx = (1\r\ngoto main\r\n\0", 38));
}

TEST(Driver, ErrorTimeDumpAtTraceLevelTwo) {
    Compiled r = compile_source("main:\nprint q\n", {"p", "0", "2"});
    EXPECT_EQ(r.status(), 1);
    const std::string& c = r.console();
    size_t error = c.find("undefined variable error at line 2 \n");
    // The searches below start at this position, so they prove that the dump comes after the
    // message.
    ASSERT_NE(error, std::string::npos);
    EXPECT_NE(c.find("labeltargets: 1\n", error), std::string::npos);
    // Only the 50 header bytes exist, as the error comes before PRINT has emitted anything.
    EXPECT_NE(c.find("Bytes: 50\n", error), std::string::npos);
    EXPECT_EQ(r.info(), "L:1:50\nL:2:50\nmain 50\n");
}

// ---- diagnostics ----

TEST(Diagnostics, ErrorFoundAfterTheLineEndReportsTheNextLine) {
    Compiled r = compile_source("x = (1\nmain:\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "unbalanced paratheses error at line 2 ");
    EXPECT_FALSE(r.result.hex);
}

TEST(Diagnostics, UndefinedGotoTargetReportedAtItsLine) {
    std::string source = "main:\n";
    for (int line = 2; line < 12; ++line) source += "print 1\n";
    source += "goto nowhere\nprint 2\n";
    Compiled r = compile_source(source);
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "undefined label error at line 12 ");
    EXPECT_TRUE(contains(r.console(), "\n nowhere \nundefined label error at line 12 \n"));
}

TEST(Diagnostics, ErrorMessageFormat) {
    Compiled r = compile_source("main:\nprint q\n");
    EXPECT_TRUE(contains(r.console(), "undefined variable error at line 2 \n"));
    // Compilation stops at the first error.
    EXPECT_EQ(count_of(r.console(), " error at line "), 1u) << "only the first error is reported";
}

TEST(Diagnostics, ThirtyCharacterNameInDeclarationAndAssignment) {
    const std::string name30 = "abcdefghijklmnopqrstuvwxyz1234";
    Compiled r = compile_source("var " + name30 + " long\nmain:\n" + name30 + " = 3\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    // At 30 characters the declaration warns and the assignment does not; the use of a name is
    // allowed one character more than its declaration.
    EXPECT_EQ(count_of(r.console(), "Warning! Name-Size exceeded"), 1u);
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 1 (" + name30 + ")\n"));
    // The name is stored with 29 characters, and the assignment must still find it.
    EXPECT_TRUE(contains(r.info(), "VG: " + name30.substr(0, 29) + " 0 L 50\n"));
    EXPECT_EQ(hex(r.code()), hex(cat({lng(3), b({0x3D, 0xD6, 0, 0})})));
}

// ---- line records and the image limit ----

TEST(LineRecords, StatementInLine300) {
    std::string source = "var x byte\nmain:\n";
    for (int line = 3; line < 300; ++line) source += "\n";
    source += "x = 1\n";
    Compiled on = compile_source(source, {"p", "1"});
    ASSERT_EQ(on.status(), 0) << on.console();
    Bytes code = on.code();
    EXPECT_EQ(hex(code), hex(cat({b({0x6F, 0, 2, 0x6F, 0x01, 0x2C}), lng(1), b({0x3D, 0xD4, 0, 0})})));
    EXPECT_TRUE(contains(on.console(), "ln: 2ln: 300"));
    // Two records precede the assignment, so it starts at 50 + 3 + 3 = 56. The empty lines leave
    // neither a record nor an entry.
    EXPECT_TRUE(contains(on.info(), "L:300:56\n")) << on.info();

    Compiled off = compile_source(source);
    ASSERT_EQ(off.status(), 0);
    EXPECT_EQ(hex(off.code()), hex(cat({lng(1), b({0x3D, 0xD4, 0, 0})})));
    EXPECT_TRUE(contains(off.info(), "L:2:50\nL:300:50\n")) << off.info();
    EXPECT_FALSE(contains(off.console(), "ln: "));
}

namespace {
// A program whose image fills the 16384 bytes exactly: 1255 statements of 13
// bytes, one of 9 and two jumps of 3, then the trailer.
std::string full_image_source() {
    std::string source = "var x byte\nmain:\n";
    // The sum is 50 + 1255 * 13 + 9 + 2 * 3 + 4 = 16384. Any change to the size of an assignment
    // or of the trailer means new counts here.
    for (int i = 0; i < 1255; ++i) source += "x=1.5\n";
    source += "x=1\ngoto main\ngoto main\n";
    return source;
}
}  // namespace

TEST(LineRecords, ImageOfExactly16384BytesIsAccepted) {
    Compiled r = compile_source(full_image_source());
    ASSERT_EQ(r.status(), 0) << r.error_line();
    EXPECT_EQ(r.image().size(), 16384u);
    // The printed count is again one below the size of the image.
    EXPECT_TRUE(contains(r.console(), "16383 Bytes Code\n"));
}

TEST(LineRecords, ByteBeyondTheImageIsErrorTwentyFive) {
    Compiled r = compile_source(full_image_source() + "x=1.5\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "Target Memory Overflow error at line 1261 ");
    EXPECT_EQ(r.image().size(), 16384u);
    // Without the trailer the code ends at 16380. The added assignment still places its CC and
    // three more bytes there, and its fifth byte no longer fits.
    EXPECT_EQ(r.image()[16380], 0xCC);
    EXPECT_FALSE(r.result.hex);
}
