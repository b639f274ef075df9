// bsim as a user runs it with the debug map: places in the user's files,
// --watch, --break, and an image left by a failed compilation.
#include <filesystem>
#include <fstream>
#include <sstream>

#include "debug_helper.h"
#include "program_folder.h"

namespace fs = std::filesystem;

namespace {

using clitest::read_text;
using clitest::Result;

// A scratch folder with lib/calc.kvb included by p.kvb, compiled by bcompile.
class BsimDebug : public clitest::ProgramFolder {
protected:
    BsimDebug() : ProgramFolder("bsim_debug_") {}

    // The base class's SetUp comes first, before dir is used. The lib folder has to exist before
    // write() is called, because opening an ofstream does not create missing folders.
    void SetUp() override {
        ProgramFolder::SetUp();
        fs::create_directories(dir / "lib");
    }
    // Lines are given with \n and written with CRLF. Binary mode keeps the stream from translating
    // the line ends a second time.
    void write(const std::string& name, const std::string& text) {
        std::ofstream(dir / name, std::ios::binary) << bctest::crlf(text);
    }
    void compile_calc() {
        write("lib/calc.kvb", "function calc(a long) long\n  var r long\n    r = 100 / a\nreturn r\n");
        write("p.kvb", "var x long\nvar n long\n#include lib/calc\nmain:\nfor n = 5 to 0 step -1\n  x = calc(n)\nnext\n");
        ASSERT_EQ(run(BCOMPILE_PATH, "p").status, 0);
        ASSERT_TRUE(fs::exists(dir / "debug.kvo"));
    }
};

TEST_F(BsimDebug, ErrorsAndTracesNameTheUsersFile) {
    compile_calc();
    const Result r = run(BSIM_PATH, "--trace");
    EXPECT_EQ(r.status, 1);
    // rfind with position 0 finds the text at the very start or not at all, so this requires the
    // error to be the first thing on stderr.
    EXPECT_EQ(r.err.rfind("lib/calc.kvb:3:5: error: division by zero (task main, ", 0), 0u) << r.err;
    EXPECT_NE(r.out.find("line     lib/calc.kvb:3:5: r = 100 / a\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("error    division by zero, at lib/calc.kvb:3:5: r = 100 / a"), std::string::npos) << r.out;
    // without the map, today's text
    fs::remove(dir / "debug.kvo");
    // With debug.kvo gone the same image still runs, but the error is placed in source.kvb instead
    // of the user's files.
    const Result plain = run(BSIM_PATH, "");
    EXPECT_EQ(plain.err.rfind("source.kvb:", 0), 0u) << plain.err;
}

// A map is tied to the image it was written with. A mismatch is no error in itself: the run goes
// ahead with a note and falls back to places in source.kvb.
TEST_F(BsimDebug, AStaleMapIsNotUsedAndSaidOnce) {
    compile_calc();
    const std::string map = read_text(dir / "debug.kvo");
    write("p.kvb", "var x long\nvar n long\nmain:\nx = 1 / n\n");
    ASSERT_EQ(run(BCOMPILE_PATH, "p").status, 0);
    // The order matters: the earlier map is put back after the second compile, so that it lies
    // beside an image it does not describe.
    std::ofstream(dir / "debug.kvo", std::ios::binary) << map;
    const Result r = run(BSIM_PATH, "");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bsim: note: debug.kvo belongs to another image (an earlier compile); its places are not used\n"),
              std::string::npos) << r.err;
    EXPECT_NE(r.err.find("source.kvb:4: error: division by zero"), std::string::npos) << r.err;
}

// Watches a global and a function's local by its owner's name. The run still ends in the division
// by zero, so the status is 1 although the watches worked.
TEST_F(BsimDebug, WatchLogsEachChange) {
    compile_calc();
    const Result r = run(BSIM_PATH, "--watch x,calc.r --vcd w.vcd");
    EXPECT_EQ(r.status, 1);
    // First pass: n = 5, so r = 100 / 5 = 20 is logged and then x takes it. In the second pass,
    // with n = 4, x becomes 25.
    EXPECT_NE(r.out.find("main       watch    calc.r = 20\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("main       watch    x = 20\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("main       watch    x = 25\n"), std::string::npos) << r.out;
    const std::string vcd = read_text(dir / "w.vcd");
    EXPECT_NE(vcd.find("$var string 1 "), std::string::npos);
    // In the waveform the dot of calc.r becomes an underscore.
    EXPECT_NE(vcd.find(" watch_calc_r $end"), std::string::npos) << vcd.substr(0, 2000);
    // A well-formed list with an unknown name gives status 1; a list that can't be read, here with
    // an empty last item, gives 2.
    EXPECT_EQ(run(BSIM_PATH, "--watch nosuch").status, 1);
    EXPECT_EQ(run(BSIM_PATH, "--watch x,").status, 2);
}

// Names split at top-level commas only and each watched once; a whole array
// logs the elements that changed; the last change before the end is logged;
// the waveform has each number from time 0.
TEST_F(BsimDebug, WatchSplitsAtTopLevelCommasAndLogsElementsAndTheLastChange) {
    write("p.kvb", "dim tab(2, 3) int\nvar x int\nmain:\nx = 5\ntab(1, 2) = 7\ntab(0, 1) = 3\nx = 6\n");
    ASSERT_EQ(run(BCOMPILE_PATH, "p").status, 0);
    // The single quotes keep the blank and the parentheses from the shell. The list holds tab, x,
    // x and tab(1, 2): the comma inside the parentheses does not split, and the second x adds no
    // further lines.
    const Result r = run(BSIM_PATH, "--watch 'tab,x,x,tab(1, 2)' --vcd w.vcd");
    ASSERT_EQ(r.status, 0) << r.err;
    std::string watched;
    std::istringstream lines(r.out);
    // Keeps the part after the word watch: 5 letters and 4 blanks make the offset 9, so "watch
    // x = 5" becomes "x = 5".
    for (std::string line; std::getline(lines, line);)
        if (line.find(" watch ") != std::string::npos) watched += line.substr(line.find("watch") + 9) + "\n";
    // tab(1, 2) = 7 appears twice because both the array's watch and the element's own watch
    // report it, while tab(0, 1) = 3 comes from the array's watch alone. The last line is the
    // change made by the program's final statement.
    EXPECT_EQ(watched, "x = 5\ntab(1, 2) = 7\ntab(1, 2) = 7\ntab(0, 1) = 3\nx = 6\n");
    const std::string vcd = read_text(dir / "w.vcd");
    // Cuts out the block of initial values, from $dumpvars up to the next $end, so that x = 0 is
    // looked for there and not among later changes.
    const std::string start = vcd.substr(vcd.find("$dumpvars"), vcd.find("$end", vcd.find("$dumpvars")) - vcd.find("$dumpvars"));
    EXPECT_NE(start.find("\ns0 c\n"), std::string::npos) << start;  // x
    // A string value in the waveform ends at a blank, so blanks inside it are written as \x20.
    // Decoded, the value is "tab(0, 1) = 3", for the signal with identifier b.
    EXPECT_NE(vcd.find("stab(0,\\x201)\\x20=\\x203 b\n"), std::string::npos) << vcd.substr(vcd.size() - 300);
    EXPECT_NE(vcd.find("\ns6 c\n"), std::string::npos);
    for (const char* bad : {"--vcd ''", "--svg ''", "--watch 'tab(1,'"}) EXPECT_EQ(run(BSIM_PATH, bad).status, 2) << bad;
}

// The board's names are watched as variables are; a variable of that name hides the item.
TEST_F(BsimDebug, WatchTakesTheBoardsNames) {
    // The variable out3 and output 3 both change, with different values, so the log shows which
    // one the watch follows. The 2 ms wait leaves time for the stimulus at time 1 to change
    // analog3.
    write("p.kvb", "var out3 int\nmain:\nmotor #m1r, 30\nout 3, 1\nout3 = 4\nwaitms 2\nmotor #m1r, -5\n");
    write("s.stim", "1 analog 3 700\n");
    ASSERT_EQ(run(BCOMPILE_PATH, "p").status, 0);
    const Result r = run(BSIM_PATH, "--stimuli s.stim --watch motor7,analog3,out3");
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* line : {"watch    motor7 = 30\n", "watch    out3 = 4\n", "watch    analog3 = 700\n", "watch    motor7 = -5\n"})
        EXPECT_NE(r.out.find(line), std::string::npos) << line << r.out;
    // Being a board name is not enough: serial_out is refused as a watch.
    EXPECT_EQ(run(BSIM_PATH, "--watch serial_out").status, 1);
}

// A second SIGINT while bsim still finishes (here: blocked on a log nobody
// reads) ends it at once, and its temporary files go with it.
TEST_F(BsimDebug, ASecondInterruptLeavesNoTemporaryFiles) {
    // The loop has no end and toggles output 1 on each pass, so the log keeps growing until the
    // pipe is full.
    write("p.kvb", "var n long\nmain:\nwhile 1 = 1\n  n = n + 1\n  out 1, n & 1\nend\n");
    ASSERT_EQ(run(BCOMPILE_PATH, "p").status, 0);
    // The reader is a sleep that takes nothing from the pipe, so bsim blocks on its log. The
    // subshell stores bsim's process number in the file pid for the two interrupts, 0.1 s apart.
    // The dollar signs are escaped so that they reach the inner sh, which has to expand them.
    const std::string script = "( '" BSIM_PATH "' --vcd w.vcd --max-steps 1000000000000 & echo \\$! > pid; wait ) | sleep 1 & "
                               "sleep 0.3; kill -INT \\$(cat pid); sleep 0.1; kill -INT \\$(cat pid); wait";
    run("/bin/sh", "-c \"" + script + "\"");
    // Passes when no name in the folder starts with ".w.", the prefix of the temporary files for
    // w.vcd.
    for (const auto& entry : fs::directory_iterator(dir))
        EXPECT_NE(entry.path().filename().string().rfind(".w.", 0), 0u) << entry.path();
}

TEST_F(BsimDebug, BreakStopsAndPrintsTheTasksVariables) {
    compile_calc();
    // Status 8 tells a stop at --break from a normal end (0), a failure (1) and a wrong command
    // line (2).
    const Result r = run(BSIM_PATH, "--break lib/calc.kvb:3");
    EXPECT_EQ(r.status, 8) << r.err;
    EXPECT_NE(r.out.find("stopped at --break lib/calc.kvb:3:5 (task main, "), std::string::npos) << r.out;
    // The stop comes before the statement runs, so r is still 0 although a already has its
    // argument 5.
    EXPECT_NE(r.out.find("  calc at lib/calc.kvb:3:5:\n    a = 5  (long (parameter))\n    r = 0  (long)\n"),
              std::string::npos) << r.out;
    EXPECT_NE(r.out.find("  globals:\n    x = 0  (long)\n    n = 5  (long)\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find(" end "), std::string::npos) << "the run did not end";
    // on the function's line: its first statement, the parameter bound
    const Result header = run(BSIM_PATH, "--break lib/calc.kvb:1");
    EXPECT_EQ(header.status, 8) << header.err;
    EXPECT_NE(header.out.find("  calc at lib/calc.kvb:3:5:\n    a = 5  (long (parameter))\n"), std::string::npos)
        << header.out;
    const Result nowhere = run(BSIM_PATH, "--break p.kvb:40");
    EXPECT_EQ(nowhere.status, 1);
    EXPECT_NE(nowhere.err.find("no statement on or after line 40"), std::string::npos) << nowhere.err;
    EXPECT_EQ(run(BSIM_PATH, "--break p.kvb").status, 2);
}

// A failed compile still leaves an output.kvo but no debug.kvo, so bsim has to learn of the
// failure from the image itself.
TEST_F(BsimDebug, AnImageFromAFailedCompilationIsSaidInOneLineFirst) {
    write("p.kvb", "main:\nprint 1 /\n");
    ASSERT_EQ(run(BCOMPILE_PATH, "p").status, 1);
    EXPECT_FALSE(fs::exists(dir / "debug.kvo"));
    const Result r = run(BSIM_PATH, "");
    EXPECT_EQ(r.status, 1);
    // Matching at position 0 fixes the order: first the advice, then the loader's own message
    // about the image.
    EXPECT_EQ(r.err.rfind("bsim: output.kvo is from a failed compilation; fix the errors first\nbsim: output.kvo: ", 0), 0u)
        << r.err;
}

}  // namespace
