// The driver sequence over in-memory files: command line, source loading,
// output files, console messages and the link step.
#include <gtest/gtest.h>

#include <algorithm>

#include "hexrecord.h"
#include "legacy_helper.h"

using namespace lctest;

namespace {

// Calls legacy::run in process and checks its status, console text, output files and the list of
// file names it asked for. DriverRun loads a map of named files, runs the driver once in its
// constructor and keeps the result, so a test only builds one and inspects it. The expected flow
// is argument checks, source loading, compiling to output.kvb, then reading the interpreter and
// writing the HEX file; the failure tests stop that flow at successive points and check what was
// already produced. Sizes are exact: the default program compiles to 37 bytes.
const char kProgram[] = "VAR A LONG\r\nmain:\r\nA = 5\r\nPRINT A\r\nEND\r\n";

// The files must be in the map before run is called, because the reader looks names up at the
// moment of the request. The reader also keeps a pointer to fs, which is why fs is a member and
// not a local of the constructor.
struct DriverRun {
    Files fs;
    legacy::RunResult result;
    explicit DriverRun(std::vector<std::string> args, bool with_interpreter = true,
                 const std::string& source = kProgram) {
        fs.files["prog.bas"] = source;
        // Without this entry the reader returns nullopt for the interpreter, which is how a
        // missing file is simulated.
        if (with_interpreter) fs.files["interpreter.ram"] = interpreter_image();
        result = legacy::run(args, fs.reader());
    }
    // Null when the run produced no file of that name; otherwise the pointer refers into result
    // and lasts only as long as this object.
    const legacy::OutputFile* file(const std::string& name) const { return find_file(result, name); }
};

TEST(Driver, CompilesAndLinks) {
    DriverRun r({"prog"});
    ASSERT_EQ(r.result.status, 0) << r.result.console;
    const legacy::CompileResult compiled = legacy::compile_program(kProgram);
    ASSERT_TRUE(compiled.ok);
    const std::string image(compiled.image.begin(), compiled.image.end());

    // Stops the test here if the count is wrong, since the lines below index the vector. The order
    // matters too: the image comes first, the HEX file second.
    ASSERT_EQ(r.result.files.size(), 2u);
    EXPECT_EQ(r.result.files[0].name, "output.kvb");
    EXPECT_EQ(r.result.files[0].bytes, image);
    EXPECT_EQ(r.result.files[1].name, "prog.hex");

    const std::string interp = interpreter_image();
    // The end-of-file record is 11 characters plus CR LF, so cutting 13 leaves the interpreter's
    // data records, to which the program is appended at 0x8000.
    const std::string expected = interp.substr(0, interp.size() - 13) +
                                 hexrec::data_records(compiled.image.data(), compiled.image.size(), 0x8000, "\r\n");
    EXPECT_EQ(r.result.files[1].bytes, expected);
    // 23 + 9 + 5 bytes: three records of 16, 16 and 5 bytes.
    EXPECT_TRUE(contains(expected, "\r\n:1080000082001700"));
    // Two full records cover 0x8000 to 0x801F, so the last 5 of the 37 bytes start at 0x8020.
    EXPECT_TRUE(contains(expected, "\r\n:05802000"));
    EXPECT_EQ(expected.substr(expected.size() - 2), "\r\n");

    const std::string& console = r.result.console;
    // The reported count is one less than the image size: 37 bytes give 36.
    EXPECT_TRUE(contains(console, "36 Bytes Code\nLinking....\nready.")) << console;
    EXPECT_EQ(console.substr(console.size() - 6), "ready.");
    EXPECT_FALSE(contains(console, "line numbers on"));
}

TEST(Driver, MissingNameGivesOnlyTheMessage) {
    DriverRun r({});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.console, "Name des Sorce-Codes fehlt\n");
    EXPECT_TRUE(r.result.files.empty());
    EXPECT_TRUE(r.fs.asked.empty());
}

// The core says nothing; the program adds the file's name and the reason.
TEST(Driver, MissingSourceFailsWithoutCompilerText) {
    DriverRun r({"other"});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.console, "");
    EXPECT_TRUE(r.result.files.empty());
    EXPECT_EQ(r.fs.asked, std::vector<std::string>{"other.bas"});
}

TEST(Driver, OverlongNameIsRefusedBeforeAnyFileIsRead) {
    // No such source exists, so this run fails as well, but the recorded request shows that 151
    // characters passed the length check. With ".bas" the name has 155 characters.
    DriverRun ok({std::string(151, 'n')});
    EXPECT_EQ(ok.fs.asked, std::vector<std::string>{std::string(151, 'n') + ".bas"});

    DriverRun r({std::string(152, 'n')});
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.console, "Name der Source Datei zu lang!\n");
    EXPECT_TRUE(r.fs.asked.empty());
}

TEST(Driver, SourceOfMoreThan10000BytesIsRefused) {
    std::string source = "main:\r\n";
    // Pads with spaces to exactly 10000 bytes, the largest accepted size; the extra CR LF below
    // makes 10002.
    source += std::string(10000 - source.size(), ' ');
    DriverRun fits({"prog"}, true, source);
    EXPECT_EQ(fits.result.status, 0) << fits.result.console;

    // The in-memory reader cuts a file to the size asked for, so the driver has to request more
    // than 10000 bytes to tell this source from the one that fits.
    DriverRun r({"prog"}, true, source + "\r\n");
    EXPECT_EQ(r.result.status, 1);
    EXPECT_EQ(r.result.console, "source file too long (more than 10000 bytes)\n");
    EXPECT_TRUE(r.result.files.empty());
}

TEST(Driver, CompileErrorWritesTheImageSoFarAndNoHexFile) {
    DriverRun r({"prog"}, true, "main:\r\nPRINT X\r\n");
    EXPECT_EQ(r.result.status, 1);
    ASSERT_EQ(r.result.files.size(), 1u);
    EXPECT_EQ(r.result.files[0].name, "output.kvb");
    // The 23-byte header plus one byte written before the unknown variable stopped the compiler.
    EXPECT_EQ(r.result.files[0].bytes.size(), 24u);
    // Column 7 is where X stands in "PRINT X". The name is reported in lower case.
    EXPECT_TRUE(contains(r.result.console, "undefined variable error at line 2 \nprog.bas:2:7: error: undefined variable 'x'\n"));
    EXPECT_FALSE(contains(r.result.console, "Linking"));
    EXPECT_EQ(std::count(r.fs.asked.begin(), r.fs.asked.end(), "interpreter.ram"), 0);
}

TEST(Driver, MissingInterpreterWritesNoHexFile) {
    DriverRun r({"prog"}, false);
    EXPECT_EQ(r.result.status, 1);
    // The literal is split after \xD6 because the following f characters are hex digits and would
    // otherwise be taken into the escape.
    EXPECT_TRUE(contains(r.result.console, "Linking....\nFehler beim \xD6""ffnen der Interpreter-Datei\n"));
    EXPECT_EQ(r.file("prog.hex"), nullptr) << "an older HEX file stays as it was";
    // Ends the test before the next line could dereference a null pointer.
    ASSERT_NE(r.file("output.kvb"), nullptr);
    EXPECT_EQ(r.file("output.kvb")->bytes.size(), 37u);
}

TEST(Driver, InterpreterWithoutEndRecordIsRefused) {
    const std::string good = interpreter_image();
    const std::string bad[] = {
        good.substr(0, good.size() - 2) + "\n",           // LF line end
        good.substr(0, good.size() - 2),                  // no line end
        good + "\x1A",                                    // something after the record
        good.substr(0, good.size() - 13),                 // no end record
        good.substr(0, good.size() - 13) + ":00000001FE\r\n",  // wrong checksum
        "", "\r\n"};
    for (const std::string& interp : bad) {
        Files fs;
        fs.files["prog.bas"] = kProgram;
        fs.files["interpreter.ram"] = interp;
        legacy::RunResult r = legacy::run({"prog"}, fs.reader());
        EXPECT_EQ(r.status, 1) << interp;
        EXPECT_TRUE(contains(r.console, "interpreter image does not end with the end-of-file record and CR LF\n"));
        EXPECT_FALSE(contains(r.console, "ready."));
        EXPECT_EQ(find_file(r, "prog.hex"), nullptr);
    }
    // Lower-case hex digits are accepted, and so is a non-zero address field if the checksum fits:
    // 0xAB + 0x01 = 0xAC, whose two's complement is 0x54.
    EXPECT_TRUE(legacy::ends_with_eof_record(":00000001ff\r\n"));
    EXPECT_TRUE(legacy::ends_with_eof_record(":0000AB0154\r\n"));
}

TEST(Driver, LineModeAndTraceArguments) {
    // Mode 2 announces line numbers but leaves the code at 36 bytes, whereas mode 1 below makes
    // the image grow.
    DriverRun lines({"prog", "2"});
    EXPECT_TRUE(contains(lines.result.console, "line numbers on\n36 Bytes Code\n"));

    DriverRun one({"prog", "1", "0"});
    EXPECT_TRUE(contains(one.result.console, "line numbers on\n"));
    // Mode 1 adds 3 bytes for each of the five source lines, so 37 becomes 52.
    EXPECT_EQ(one.file("output.kvb")->bytes.size(), 37u + 5 * 3);

    DriverRun low_byte({"prog", "257"});  // only the low byte counts: 1
    EXPECT_EQ(low_byte.file("output.kvb")->bytes.size(), 37u + 5 * 3);

    // Arguments that are not numbers act like 0: no line numbers and no table dump.
    DriverRun words({"prog", "abc", "xyz"});
    EXPECT_FALSE(contains(words.result.console, "line numbers on"));
    EXPECT_FALSE(contains(words.result.console, "vartable"));
}

TEST(Driver, TraceLevelTwoDumpsTheTables) {
    DriverRun r({"prog", "0", "2"}, true, "VAR A LONG\r\nTASK t\r\nEND\r\nmain:\r\nA = 5\r\nGOTO main\r\nEND\r\n");
    ASSERT_EQ(r.result.status, 0) << r.result.console;
    const std::string& c = r.result.console;
    EXPECT_TRUE(contains(c, "vartable: 1\na 1 0\n")) << c;
    // The task's END takes the single byte at 23, right after the header, which moves main to 24.
    EXPECT_TRUE(contains(c, "labeltable: 1\nmain 24 \n"));
    // Targets are the offsets where main's address is filled in: 1 in the header, and 34 for GOTO,
    // since the 9 bytes of A = 5 occupy 24 to 32 and the opcode stands at 33.
    EXPECT_TRUE(contains(c, "labeltargets: 2\nmain 1 \nmain 34 \n"));
    EXPECT_TRUE(contains(c, "tasks: 1\nt 23\n"));
    // Start of the image in decimal: 130 is 0x82, then main's address 24 and the task's address
    // 23, each high byte first.
    EXPECT_TRUE(contains(c, "130   0  24   0  23 "));
}

}  // namespace
