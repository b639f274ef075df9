// bsim as a user runs it: files in a working folder, options, exit statuses,
// messages; the VCD checked by vcd2fst, the SVG by an XML parser and by
// rendering it to PNG.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "external_tool.h"
#include "board.h"
#include "program_folder.h"
#include "sim_helper.h"

namespace fs = std::filesystem;

namespace {

using clitest::read_text;
using clitest::Result;

using clitest::write_text;

// A scratch folder holding a compiled program, removed at the end.
class Cli : public clitest::ProgramFolder {
protected:
    Cli() : ProgramFolder("bsim_cli_") {}

    // Leaves three files in the folder: the image, info.kvo and the source that messages quote.
    // Tests call it before bsim when they name no image, since bsim then runs output.kvo from the
    // working folder.
    void compile(const std::string& source) {
        simtest::Compiled c = simtest::compile(source);
        write_text(dir / "output.kvo", std::string(c.result.image.begin(), c.result.image.end()));
        write_text(dir / "info.kvo", c.result.info);
        write_text(dir / "source.kvb", *c.result.source);
    }

    // The command changes into the folder first, so file names in args are relative to it. They
    // pass through the shell unquoted, so blanks separate them.
    Result bsim(const std::string& args) { return run(BSIM_PATH, args); }
};

// blink switches output 1 every 50 ms and never ends by itself. main drives motor 1 at 40 for 120
// ms, then at -30 while it polls input 2 every 10 ms. A run therefore reaches "done" only if the
// stimuli set input 2, which the tests do at 300 ms.
const char* const kProgram =
    "var n int\n"
    "task blink\nrepeat\nout 1, 1\nwaitms 50\nout 1, 0\nwaitms 50\nuntil 0\nend\n"
    "main:\nstart blink\nmotor 1, 40\nwaitms 120\nmotor 1, -30\nwhile in(2) = 0\nwaitms 10\nend\n"
    "motor 1, 0\nprint \"done\"\n";

TEST_F(Cli, HelpAndWrongUsage) {
    Result help = bsim("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: bsim [options] [IMAGE]", 0), 0u) << help.out;
    // In turn: an unknown option, two images, a time that is no number, a step limit of zero, and
    // an option without its value.
    for (const char* args : {"--frobnicate", "a.kvo b.kvo", "--until soon", "--max-steps 0", "--stimuli"}) {
        Result r = bsim(args);
        EXPECT_EQ(r.status, 2) << args;
        EXPECT_EQ(r.err.rfind("bsim: ", 0), 0u) << r.err;
        EXPECT_TRUE(r.out.empty());
    }
}

TEST_F(Cli, RunsOutputKvoWithItsNamesAndEnds) {
    compile(kProgram);
    write_text(dir / "s.stim", "300 in 2 1\n");
    Result r = bsim("--stimuli s.stim");
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("  blink      out1     1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("main       serial   \"done\"\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("main       end      end of the main program"), std::string::npos) << r.out;
    Result quiet = bsim("-q --stimuli s.stim");
    EXPECT_EQ(std::count(quiet.out.begin(), quiet.out.end(), '\n'), 1) << quiet.out;
}

TEST_F(Cli, BadStimuliStopEverythingBeforeTheRun) {
    compile(kProgram);
    write_text(dir / "s.stim", "300 in 2 1\n400 button 1\n");
    Result r = bsim("--stimuli s.stim --vcd w.vcd");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err, "s.stim:2: error: unknown device 'button' (in, analog, ir, serial, line)\n");
    EXPECT_TRUE(r.out.empty());
    // The first stimulus is valid and --vcd was given, yet no file appears: the whole stimuli file
    // is checked before any output is made.
    EXPECT_FALSE(fs::exists(dir / "w.vcd"));
}

TEST_F(Cli, RefusesAnImageWithTheVerifiersFaults) {
    compile(kProgram);
    std::string image = read_text(dir / "output.kvo");
    image[5] = 0x7F;  // the entry jump now leaves the code
    write_text(dir / "output.kvo", image);
    Result r = bsim("");
    // The expected text comes from bdis on the same damaged file, so the test asks for agreement
    // between the two programs, not for a certain wording.
    Result verify = run(BDIS_PATH, "--verify output.kvo");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(verify.status, 1);
    EXPECT_FALSE(r.err.empty());
    std::string expected = verify.err;
    // Both prefixes have six characters. The search resumes at the replaced spot, which no longer
    // matches, so the loop moves on and ends at npos.
    for (size_t at = 0; (at = expected.find("bdis: ", at)) != std::string::npos;) expected.replace(at, 6, "bsim: ");
    EXPECT_EQ(r.err, expected);
    EXPECT_TRUE(r.out.empty());
}

TEST_F(Cli, RunTimeErrorNamesTaskTimeAndLine) {
    compile("var z int\nmain:\nwaitms 2\nprint 1 / z\n");
    Result r = bsim("");
    EXPECT_EQ(r.status, 1);
    // z is never assigned and holds 0. The time is the 2 ms wait plus 0.060 ms of instructions at
    // the default 10 µs each.
    EXPECT_EQ(r.err, "source.kvb:4: error: division by zero (task main, 2.060 ms)\n");
    EXPECT_NE(r.out.find("main       error    division by zero, at source.kvb:4: print 1 / z"), std::string::npos)
        << r.out;
}

TEST_F(Cli, LimitsHaveTheirOwnStatus) {
    compile("main:\nloop:\ngoto loop\n");
    // The program loops forever, so only a limit can end it. 2 ms at 10 µs an instruction make the
    // 200 instructions reported.
    Result until = bsim("--until 2ms");
    EXPECT_EQ(until.status, 3);
    EXPECT_NE(until.out.find("stopped at --until 2.000 ms (200 instructions)"), std::string::npos) << until.out;
    // At 1 ms an instruction, 77 steps end at 77.000 ms. The status tells this limit (4) from the
    // time limit (3).
    Result steps = bsim("--max-steps 77 --instruction-time 1ms");
    EXPECT_EQ(steps.status, 4);
    EXPECT_NE(steps.out.find("     77.000  -          end      stopped: --max-steps reached (77 instructions)"),
              std::string::npos)
        << steps.out;
}

// The second OUT, with the value 2, leaves the port as the first one set it, hence a single out1
// event for two OUT statements.
TEST_F(Cli, TraceShowsEachStatementWithItsSource) {
    compile("var i int\nmain:\nfor i = 1 to 2\nout 1, i\nnext\n");
    Result r = bsim("--trace");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("      0.000  main       line     source.kvb:3: for i = 1 to 2\n"), std::string::npos) << r.out;
    // FOR once, OUT and NEXT twice each, one change of out1, the last line.
    EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 1 + 2 + 2 + 1 + 1) << r.out;
}

TEST_F(Cli, VcdLoadsInGtkwavesConverter) {
    compile(kProgram);
    write_text(dir / "s.stim", "0 analog 3 100\n100 analog 3 900 over 50ms\n300 in 2 1\n");
    Result r = bsim("--stimuli s.stim --vcd w.vcd");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string vcd = read_text(dir / "w.vcd");
    // Splits the file: the declarations stand before this point, and the initial values run from
    // here to the next $end.
    const size_t zero = vcd.find("#0\n$dumpvars\n");
    ASSERT_NE(zero, std::string::npos) << vcd;
    const size_t dump_end = vcd.find("$end\n", zero);
    std::istringstream lines(vcd.substr(0, zero));
    std::string line;
    int declared = 0;
    while (std::getline(lines, line)) {
        std::istringstream words(line);
        std::string var, type, width, code;
        if (!(words >> var >> type >> width >> code) || var != "$var") continue;
        ++declared;
        const std::string dump = vcd.substr(zero, dump_end - zero);
        // A one-bit signal is dumped as its digit directly followed by the code, a vector or
        // string as value, blank, code. The newline in each pattern keeps a short code from
        // matching the start of a longer one.
        EXPECT_TRUE(dump.find(" " + code + "\n") != std::string::npos || dump.find("1" + code + "\n") != std::string::npos ||
                    dump.find("0" + code + "\n") != std::string::npos)
            << "no value at time 0 for " << line;
    }
    // Every signal the board models: the motors, task, run_main, run_blink, the
    // output ports, digital and analog inputs, ir, the LCD rows, serial out and in.
    EXPECT_EQ(declared, bsim::kMotors + 3 + bsim::kOutputs + bsim::kDigitalInputs + bsim::kAnalogInputs + 1 +
                            bsim::kLcdRows + 2);
    if (externaltool::vcd2fst(VCD2FST_PATH)) {
        Result fst = run(VCD2FST_PATH, "w.vcd w.fst");
        EXPECT_EQ(fst.status, 0) << fst.out << fst.err;
    }
}

// The whole board: motors, outputs, inputs (digital and analog), the
// contexts, the LCD rows as text blocks, the serial lines as marks; the
// scales in the margin, clear of the traces; titled with the program.
TEST_F(Cli, SvgShowsTheWholeBoardAndRenders) {
    std::string source = kProgram;
    // Replaces the six characters of the label line by the same line plus an LCD statement, whose
    // angle brackets would break the XML if they were written unescaped.
    source.replace(source.find("main:\n"), 6, "main:\nlcdprint \"a <b>\"\n");
    compile(source);
    write_text(dir / "s.stim", "0 analog 3 100\n100 analog 3 900 over 50ms\n250 line \"hi\"\n300 in 2 1\n");
    Result r = bsim("--stimuli s.stim --svg plot.svg");
    ASSERT_EQ(r.status, 0) << r.err;
    if (externaltool::xmllint(XMLLINT_PATH)) {
        EXPECT_EQ(run(XMLLINT_PATH, "--noout plot.svg").status, 0);
    }
    if (externaltool::rsvg_convert(RSVG_CONVERT_PATH)) {
        Result png = run(RSVG_CONVERT_PATH, "-o plot.png plot.svg");
        EXPECT_EQ(png.status, 0) << png.err;
        EXPECT_EQ(read_text(dir / "plot.png").substr(1, 3), "PNG");
    }
    const std::string svg = read_text(dir / "plot.svg");
    for (const char* lane : {"motor 1", "out 1", "in 2", "analog 3", "run main", "run blink", "lcd row 1", "lcd row 2",
                             "serial out", "serial in"})
        EXPECT_NE(svg.find(std::string(">") + lane + "</text>"), std::string::npos) << lane;
    EXPECT_NE(svg.find(">a &lt;b&gt;</text>"), std::string::npos) << "the LCD's text in its block";
    EXPECT_NE(svg.find("<title>done</title>"), std::string::npos) << "a serial line's mark";
    EXPECT_NE(svg.find(">output.kvo - "), std::string::npos);
    // For each scale label, goes back to the nearest x attribute before its class and reads the
    // number; stod stops at the closing quote.
    for (size_t at = svg.find("class=\"scale\""); at != std::string::npos; at = svg.find("class=\"scale\"", at + 1)) {
        const size_t x = svg.rfind("x=\"", at);
        EXPECT_LT(std::stod(svg.substr(x + 3)), 100.0) << "a scale label over the plot: " << svg.substr(x, 60);
    }
}

TEST_F(Cli, FromAndToChooseWhatTheVcdAndThePlotShow) {
    compile(kProgram);
    write_text(dir / "s.stim", "300 in 2 1\n");
    Result r = bsim("--stimuli s.stim --vcd w.vcd --svg p.svg --from 100ms --to 200ms");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string vcd = read_text(dir / "w.vcd");
    EXPECT_NE(vcd.find("$enddefinitions $end\n#100000\n$dumpvars\n"), std::string::npos);
    std::vector<long long> stamps;
    // A time stamp stands at the start of a line, so at + 2 skips the newline and the #.
    for (size_t at = vcd.find("\n#"); at != std::string::npos; at = vcd.find("\n#", at + 1))
        stamps.push_back(std::stoll(vcd.substr(at + 2)));
    ASSERT_GT(stamps.size(), 2u);
    // Stamps are in microseconds: 100 ms is 100000.
    EXPECT_EQ(stamps.front(), 100000);
    EXPECT_EQ(stamps.back(), 200000);
    if (externaltool::vcd2fst(VCD2FST_PATH)) {
        EXPECT_EQ(run(VCD2FST_PATH, "w.vcd w.fst").status, 0);
    }
    const std::string svg = read_text(dir / "p.svg");
    EXPECT_NE(svg.find(" - 100.000 to 200.000 ms of "), std::string::npos);
    EXPECT_NE(svg.find(">100 ms</text>"), std::string::npos);
    // The > before the 0 keeps the label "100 ms" from matching.
    EXPECT_EQ(svg.find(">0 ms</text>"), std::string::npos);
    // Wrong usage: a window with no output file to apply it to, one that ends before it starts,
    // and one that ends at 0.
    for (const char* args : {"--from 1s", "--vcd w.vcd --from 2s --to 1s", "--svg p.svg --to 0"}) {
        Result bad = bsim(args);
        EXPECT_EQ(bad.status, 2) << args;
    }
}

// The LCD rows and the serial text as string signals; a blank is written \x20.
TEST_F(Cli, VcdHoldsTheLcdRowsAndTheSerialTextAsStrings) {
    compile("main:\nlcdprint \"hi there\"\nwaitms 1\nprint \"a b\"\n");
    Result r = bsim("--vcd w.vcd");
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string vcd = read_text(dir / "w.vcd");
    for (const char* name : {"lcd_row1", "lcd_row2", "serial_out", "serial_in"})
        EXPECT_NE(vcd.find(std::string(" ") + name + " $end"), std::string::npos) << name;
    // The text has 8 characters and the row 16, hence the eight blanks at the end. They are
    // escaped because a plain blank ends the value in a VCD string change, and the signal's code
    // follows it.
    EXPECT_NE(vcd.find("\nshi\\x20there\\x20\\x20\\x20\\x20\\x20\\x20\\x20\\x20 "), std::string::npos) << vcd;
    EXPECT_NE(vcd.find("\nsa\\x20b "), std::string::npos);
    if (externaltool::vcd2fst(VCD2FST_PATH)) {
        EXPECT_EQ(run(VCD2FST_PATH, "w.vcd w.fst").status, 0);
    }
}

}  // namespace
