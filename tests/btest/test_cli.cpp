// btest as a user runs it: a program and its test file in a scratch folder,
// the lines it prints, its exit statuses and its reports.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "program_folder.h"

namespace fs = std::filesystem;

namespace {

using clitest::read_text;
using clitest::Result;

using clitest::has;
using clitest::write_text;

// Starts btest as a separate process in a scratch folder and checks its output, exit statuses and
// report files. The Btest fixture writes one program and its test file; single tests add files of
// their own or change the program, then run btest again. Some tests compare btest with something
// else: the log that bsim prints, or the text shown in the documentation. The statuses form a
// pattern: 0 when all tests pass, 1 when a test fails or its program cannot be used, 2 for wrong
// usage or a faulty test file.
const char* const kProgram =
    "var count int\n"                  // 1
    "task blink\n"                     // 2
    "repeat\n"                         // 3
    "  out 1, 1\n"                     // 4
    "  waitms 250\n"                   // 5
    "  out 1, 0\n"                     // 6
    "  waitms 250\n"                   // 7
    "until 0\n"                        // 8
    "end\n"                            // 9
    "main:\n"                          // 10
    "start blink\n"                    // 11
    "for count = 1 to 5\n"             // 12
    "  motor 1, count * 10\n"          // 13
    "  waitms 500\n"                   // 14
    "next\n"                           // 15
    "while in(2) = 0\n"                // 16
    "  waitms 10\n"                    // 17
    "end\n"                            // 18
    "print \"done\"\n";                // 19

// The program raises motor1 by 10 every 500 ms, so it is 20 at 600 ms, 30 at 1.2 s and 50 from 2
// s. It then waits for input 2, which only the second test sets, at 3 s; that is why done is due
// by 3.1 s. The last test has one expectation that fails and one that passes, so its report must
// show just the first. Adding a line above it changes the line numbers the tests look for.
const char* const kTests =
    "# the robot's steps\n"
    "run 4 s\n"
    "test steps up\n"
    "  expect motor1 = 20 at 600 ms\n"
    "  expect always motor1 <= 50\n"
    "test needs the button\n"
    "  input 3 s in 2 1\n"
    "  expect serial \"done\" by 3.1 s\n"
    "  expect end main by 3.1 s\n"
    "test too fast\n"
    "  expect motor1 = 40 at 1.2 s\n"   // line 11: 30 is there
    "  expect count = 3 at 1.2 s\n";

// robot.kvt names no program, so btest has to find robot.kvb by the shared base name.
class Btest : public clitest::ProgramFolder {
protected:
    Btest() : ProgramFolder("btest_cli_") {}
    void SetUp() override {
        ProgramFolder::SetUp();
        write_text(dir / "robot.kvb", kProgram);
        write_text(dir / "robot.kvt", kTests);
    }
    Result btest(const std::string& args) { return run(BTEST_PATH, args); }
};

TEST_F(Btest, OneLinePerTestAndTheFailuresDetails) {
    const Result r = btest("robot.kvt");
    EXPECT_EQ(r.status, 1) << r.err;
    EXPECT_EQ(r.err, "");
    EXPECT_TRUE(has(r.out, "ok    robot.kvt: steps up\nok    robot.kvt: needs the button\nFAIL  robot.kvt: too fast\n"))
        << r.out;
    // which expectation, what was expected and there, when, the statement running, the log around it
    EXPECT_TRUE(has(r.out, "robot.kvt:11:10: error: expected motor1 = 40 at 1200.000 ms; was motor1 = 30\n"
                           "  first failed at 1200.000 ms, in task blink at robot.kvb:5\n"))
        << r.out;
    EXPECT_TRUE(has(r.out, "  log:\n")) << r.out;
    EXPECT_TRUE(has(r.out, "main       motor1   30\n")) << r.out;
    EXPECT_TRUE(has(r.out, "  > here, at 1200.000 ms\n")) << r.out;
    EXPECT_TRUE(has(r.out, "3 tests: 2 passed, 1 failed\n")) << r.out;
    EXPECT_FALSE(has(r.out, "count = 3 at")) << r.out;  // that one passed

    // A filter without wildcards matches part of a name, as "steps" does in "steps up".
    const Result only = btest("--filter steps robot.kvt");
    EXPECT_EQ(only.status, 0) << only.out;
    EXPECT_TRUE(has(only.out, "1 test: 1 passed, 0 failed\n")) << only.out;
    const Result list = btest("--list --filter '*t*'");
    EXPECT_EQ(list.status, 2);  // no test file
    const Result listed = btest("--list --filter '*the*' robot.kvt");
    EXPECT_EQ(listed.out, "robot.kvt:6: needs the button\n");
}

TEST_F(Btest, WrongUsageAndFaultyFilesExitTwo) {
    write_text(dir / "bad.kvt", "test a\n  expect motr11 = 1 at 1 s\n  expect motor11 = 1 at 1 s\n");
    struct Case {
        const char* args;
        const char* err;
    };
    const Case cases[] = {
        {"", "btest: no test file given\n"},
        {"--frob robot.kvt", "btest: unknown option --frob\n"},
        {"--tap --json robot.kvt", "btest: --tap and --json both write standard output"},
        {"missing.kvt", "btest: cannot read missing.kvt: "},
        {"bad.kvt", "bad.kvt:3:10: error: no signal 'motor11': the board has motor1 to motor10\n"},
        {"--debug nosuch robot.kvt", "btest: no test named 'nosuch'\n"},
    };
    for (const Case& c : cases) {
        const Result r = btest(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // Only the start of the message is compared, since the reason after "cannot read
        // missing.kvt: " comes from outside the test.
        EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << c.args << "\n" << r.err;
    }
    const Result help = btest("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.out.rfind("usage: btest [options] FILE.kvt...\n", 0), 0u);
}

// Unlike a faulty test file, a program that cannot be compiled or lacks a name gives an ERROR
// result for its test and status 1. Both files go into one run, so the first error must not stop
// the second file from being handled.
TEST_F(Btest, AProgramThatDoesNotCompileOrLacksANameIsItsResult) {
    write_text(dir / "broken.kvb", "main:\nmotor 1,\n");
    write_text(dir / "broken.kvt", "test a\n  expect motor1 = 1 at 1 s\n");
    write_text(dir / "names.kvt", "program robot.kvb\ntest a\n  expect motr1 = 1 at 1 s\n");
    const Result r = btest("broken.kvt names.kvt");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, "ERROR broken.kvt: a\nbroken.kvt:1:1: error: does not compile: broken.kvb:2:")) << r.out;
    EXPECT_TRUE(has(r.out, "ERROR names.kvt: a\nnames.kvt:3:10: error: unknown signal 'motr1'; did you mean 'motor1'?\n"))
        << r.out;
}

TEST_F(Btest, ReportsAreTheSameBytesEachRun) {
    const Result tap = btest("--tap robot.kvt");
    EXPECT_EQ(tap.status, 1);
    // In TAP, 1..3 announces the number of tests, and the indented --- opens the block of details
    // for the failed one.
    EXPECT_EQ(tap.out.rfind("TAP version 13\n1..3\nok 1 - robot.kvt: steps up\nok 2 - robot.kvt: needs the button\n"
                            "not ok 3 - robot.kvt: too fast\n  ---\n",
                            0),
              0u)
        << tap.out;
    // The JSON goes to standard output and JUnit to a file, so the two can be asked for together,
    // unlike --tap with --json.
    const Result json = btest("--json --junit j1.xml robot.kvt");
    const Result again = btest("--json --junit j2.xml robot.kvt");
    EXPECT_EQ(json.out, again.out);
    EXPECT_EQ(read_text(dir / "j1.xml"), read_text(dir / "j2.xml"));
    const std::string junit = read_text(dir / "j1.xml");
    // The time attribute is 0.000, so the clock cannot make two reports differ.
    EXPECT_TRUE(has(junit, "<testsuite name=\"robot.kvt\" tests=\"3\" failures=\"1\" errors=\"0\" time=\"0.000\">")) << junit;
    EXPECT_TRUE(has(junit, "<testcase classname=\"robot.kvt\" name=\"too fast\" time=\"0.000\">\n      <failure message="))
        << junit;

    const nlohmann::json j = nlohmann::json::parse(json.out);
    ASSERT_EQ(j["tests"].size(), 3u);
    const nlohmann::json& f = j["tests"][2]["failures"][0];
    EXPECT_EQ(f["line"], 11);
    EXPECT_EQ(f["time_ms"], 1200.0);
    EXPECT_EQ(f["log_before"].size(), 5u);
    // the debugger stops at the instruction count where it first failed
    const nlohmann::json& launch = f["launch"];
    EXPECT_EQ(launch["type"], "bsim");
    EXPECT_EQ(launch["program"], "robot.kvb");
    EXPECT_EQ(fs::path(launch["cwd"].get<std::string>()), fs::absolute(dir).lexically_normal());
    EXPECT_GT(launch["stopAtInstruction"].get<int64_t>(), 0);
    // The stop point has to be the same instruction count as the failure's own, or the debugger
    // would halt somewhere else in the run.
    EXPECT_EQ(launch["stopAtInstruction"], f["instruction"]);

    const Result debug = btest("--debug 'too fast' robot.kvt");
    EXPECT_EQ(debug.status, 1);
    // With --debug the whole output is the launch object that the JSON report holds for the same
    // failure.
    EXPECT_EQ(nlohmann::json::parse(debug.out), launch);
    // inline inputs become a stimuli file the debugger can read
    write_text(dir / "b.kvt", "program robot.kvb\ntest b\n  input 300 in 2 1\n  expect serial \"done\" by 2 s\n");
    const nlohmann::json b = nlohmann::json::parse(btest("--debug b b.kvt").out);
    // The word input is replaced by blanks: "  input " is eight characters, and eight blanks stand
    // before 300, so columns match the test file as well as lines.
    EXPECT_EQ(read_text(b["stimuli"].get<std::string>()), "\n\n        300 in 2 1\n");  // each line at its line in the test file
}

// The order of the runs matters: without robot.log the test fails and suggests --update, --update
// writes the file, and the next run passes against it.
TEST_F(Btest, GoldenLogIsBsimsLog) {
    write_text(dir / "log.kvt", "program robot.kvb\nrun 2 s\ntest log\n  expect log robot.log\n");
    const Result missing = btest("log.kvt");
    EXPECT_EQ(missing.status, 1);
    EXPECT_TRUE(has(missing.out, "btest --update writes it")) << missing.out;
    const Result update = btest("--update log.kvt");
    EXPECT_EQ(update.status, 0) << update.out;
    EXPECT_EQ(btest("log.kvt").status, 0);
    // the same lines bsim prints for the same run
    ASSERT_EQ(run(BCOMPILE_PATH, "robot").status, 0);
    // The arguments name no program, so this depends on the bcompile run just before it. The limit
    // of 2 s must equal the run line of log.kvt, or the logs would end at different places.
    const Result bsim = run(BSIM_PATH, "--until 2s");
    EXPECT_EQ(read_text(dir / "robot.log"), bsim.out);
    // a change shows the first line that differs
    std::string changed = kProgram;
    changed.replace(changed.find("count * 10"), 10, "count * 11");
    write_text(dir / "robot.kvb", changed);
    const Result r = btest("log.kvt");
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(has(r.out, ", line 2:")) << r.out;
    EXPECT_TRUE(has(r.out, "motor1   11")) << r.out;
}

TEST_F(Btest, IncludesComeFromTheProgramsFolder) {
    write_text(dir / "sub/lib/half.kvb", "function half(x long) long\nreturn x / 2\n");
    write_text(dir / "sub/p.kvb", "#include lib/half\nmain:\nmotor 2, half(80)\nwaitms 100\n");
    // The program path starts from the folder of the test file, and the include from the folder of
    // the program, so lib/half is found under sub and not under tests. half(80) gives 40, which is
    // checked at 50 ms, before the program ends at about 100 ms.
    write_text(dir / "tests/p.kvt", "program ../sub/p.kvb\nrun 1 s\ntest half\n  expect motor2 = 40 at 50 ms\n  expect end main\n");
    const Result r = btest("tests/p.kvt");
    EXPECT_EQ(r.status, 0) << r.out << r.err;
}

}  // namespace

namespace {

// The fenced block after `marker` in the document.
std::string block_after(const std::string& doc, const std::string& marker) {
    // Finds the marker, then the next fence, and returns the text up to the fence that closes it.
    // The marker must be followed by a complete block; a marker that is not in the document gives
    // an empty string.
    const size_t at = doc.find(marker);
    if (at == std::string::npos) return "";
    const size_t open = doc.find("```", at);
    // Starting after the line break skips the rest of the fence line, such as a language name.
    const size_t begin = doc.find('\n', open) + 1;
    // The line break before the closing fence stays in the result, so it can equal a whole file or
    // a program's whole output.
    return doc.substr(begin, doc.find("```", begin) - begin);
}

// Uses its own fixture because it needs the documented example and not the robot files.
class Walkthrough : public clitest::ProgramFolder {
protected:
    Walkthrough() : ProgramFolder("btest_doc_") {}
};

// docs/testing.md's walk-through: its test file is the example's, and btest
// prints what it shows, before and after the change it asks for.
TEST_F(Walkthrough, RunsAsTheDocumentShows) {
    const std::string doc = read_text(DOCS_DIR "/testing.md");
    const std::string tests = read_text(EXAMPLES_DIR "/blink.kvt");
    // Stops here if the texts differ, since the later comparisons only make sense for the test
    // file the document shows.
    ASSERT_EQ(block_after(doc, "<!-- walk-through: examples/blink.kvt -->"), tests);
    fs::copy_file(EXAMPLES_DIR "/blink.kvb", dir / "blink.kvb");
    write_text(dir / "blink.kvt", tests);
    const Result passing = run(BTEST_PATH, "blink.kvt");
    EXPECT_EQ(passing.status, 0);
    // The marker is the command as printed in the document, with its indentation, so the block
    // found is the output shown after it.
    EXPECT_EQ(block_after(doc, "cd examples\n    ../build/btest blink.kvt\n"), passing.out);
    std::string changed = tests;
    // Exactly 20 characters are replaced. The unchanged test passed with 30 at 1.2 s, so asking
    // for 40 must fail, and the output has to match the second block in the document.
    changed.replace(changed.find("motor1 = 30 at 1.2 s"), 20, "motor1 = 40 at 1.2 s");
    write_text(dir / "blink.kvt", changed);
    const Result failing = run(BTEST_PATH, "blink.kvt");
    EXPECT_EQ(failing.status, 1);
    EXPECT_EQ(block_after(doc, "<!-- walk-through output -->"), failing.out);
}

}  // namespace
