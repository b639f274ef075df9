// The board's devices: inputs driven by stimuli, the serial line both ways,
// the LCD, and output events that are logged only when a value changes.
#include "sim_helper.h"

namespace {

using bsim::EventKind;
using simtest::run_source;

// Runs small programs in the simulator against scripted stimuli and compares what comes back:
// serial lines for the inputs, recorded events for motors, outputs and the LCD, and the log text
// for its layout. Programs make input timing visible by printing sysvar(0), the clock in
// milliseconds, right after a wait. A motor or output event is recorded only when the value
// differs from the one before, so the expected lists are shorter than the list of statements that
// ran. The last test compares trace events instead.
TEST(Inputs, SerialIrEdgeAndAnalogFollowTheStimuli) {
    simtest::Run r = run_source(
        "var v int\ndim s(10) string\nmain:\n"
        "print get()\ninput s\nprint s\ninput v\nprint v * 2\nprint get()\nprint ir()\nprint ir()\n"
        "edge 2, 2, #up\nprint sysvar(0)\nprint analog(3)\nwaitms 500\nprint analog(3)\n",
        "0 analog 3 1000 over 1s\n5 line \"hello\"\n6 serial \"21\\r\\nZ\"\n6 ir 5\n"
        "20 in 2 1\n25 in 2 0\n30 in 2 1\n");
    EXPECT_EQ(r.serial(), (std::vector<std::string>{"-1", "hello", "42", "90", "5", "0", "30", "30", "530"})) << r.log;
}

TEST(Inputs, PulseReturnsToTheLevelBefore) {
    // The input rises at 12 ms and falls 30 ms later, so the second loop ends at 42.
    simtest::Run r = run_source("main:\nwhile in(1) = 0\nend\nprint sysvar(0)\nwhile in(1) = 1\nend\nprint sysvar(0)\n",
                                "12 in 1 1 for 30ms\n");
    EXPECT_EQ(r.serial(), (std::vector<std::string>{"12", "42"})) << r.log;
}

TEST(Outputs, OnlyChangesAreEvents) {
    simtest::Run r = run_source("var i int\nmain:\nfor i = 1 to 5\nmotor 2, 40\nout 3, i & 1\nnext\nmotor 2, -40\n");
    std::vector<std::pair<int, int64_t>> motors, outs;
    for (const bsim::Event& e : r.of(EventKind::Motor)) motors.emplace_back(e.channel, e.value);
    for (const bsim::Event& e : r.of(EventKind::Out)) outs.emplace_back(e.channel, e.value);
    EXPECT_EQ(motors, (std::vector<std::pair<int, int64_t>>{{2, 40}, {2, -40}}));
    EXPECT_EQ(outs, (std::vector<std::pair<int, int64_t>>{{3, 1}, {3, 0}, {3, 1}, {3, 0}, {3, 1}}));
}

TEST(Outputs, LcdRowsCutAtSixteenColumnsAndAlternate) {
    // LCDPRINT takes the rows in turn and overwrites without clearing. The semicolon keeps row and
    // column, so y lands beside x in row 1, and 42 then goes to row 2.
    simtest::Run r = run_source(
        "main:\nlcdinit\nlcdprint \"hello\"\nlcdprint \"a very long line of text\"\nlcdprint \"x\";\n"
        "lcdprint \"y\"\nlcdprint 42\n");
    std::vector<std::string> shown;
    for (const bsim::Event& e : r.of(EventKind::Lcd)) shown.push_back(e.text);
    EXPECT_EQ(shown, (std::vector<std::string>{
                         "hello           \n                ",
                         "hello           \na very long line",
                         "xello           \na very long line",
                         "xyllo           \na very long line",
                         "xyllo           \n42very long line",
                     }));
}

TEST(Outputs, LogShowsTimeTaskDeviceValue) {
    // The wait holds up main alone: t sets its motor and ends at 0.100 and 0.110 ms, while main's
    // next event comes at 1.070 ms.
    simtest::Run r = run_source("task t\nmotor 3, 7\nend\nmain:\nstart t\nwaitms 1\nprint \"a b\"\nbaud 9600\n");
    EXPECT_EQ(r.log,
              "      0.010  main       task     t started\n"
              "      0.100  t          motor3   7\n"
              "      0.110  t          task     t ended\n"
              "      1.070  main       serial   \"a b\"\n"
              "      1.100  main       baud     9600\n"
              "      1.110  main       end      end of the main program (18 instructions)\n")
        << r.log;
}

}  // namespace

namespace {

// The named constants give motor ports up to 10; each is its own device.
TEST(Outputs, MotorPortsOneToTenAsTheNamedConstantsNumberThem) {
    simtest::Run r = simtest::run_source("main:\nmotor 1, 5\nmotor #m1r, 80\nmotor #m2l, -3\nmotor #m3r, 5\n");
    EXPECT_NE(r.log.find("main       motor1   5\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("main       motor7   80\n"), std::string::npos) << r.log;
    EXPECT_NE(r.log.find("main       motor10  -3\n"), std::string::npos) << r.log;
    EXPECT_EQ(r.of(bsim::EventKind::Motor).size(), 3u) << "#m3r is motor 1, already at 5";
}

// One trace line per statement that runs: the jumps out of a finished CASE
// (onto the next CASE or the DEFAULT line) and out of a THEN part are no
// statements, and an INPUT that waits is one.
TEST(Trace, OneLinePerStatementThatRuns) {
    const char* const source =
        "var i int\ndim s(10) string\nmain:\ni = 2\nselect i\ncase 1\nprint \"one\"\ncase 2\nprint \"two\"\n"
        "case 3\nprint \"three\"\ndefault\nprint \"other\"\nend\nif i = 2\nprint \"yes\"\nelse\nprint \"no\"\nend\ninput s\ngoto done\n"
        "print \"skipped\"\ndone:\nprint s\n";
    const std::vector<std::string> expected = {
        "i = 2", "select i", "print \"two\"", "if i = 2", "print \"yes\"", "input s", "goto done", "print s",
    };
    // Statement starts come from line records in one pass and from info.kvo in the other; both
    // must give the same trace.
    for (bool lines : {false, true}) {
        simtest::Compiled c = simtest::compile(source, lines);
        bsim::Options options;
        options.trace = true;
        simtest::Run r = simtest::run(c.loaded.program, "5 line \"x\"\n", options);
        std::vector<std::string> traced;
        // Cuts off the file and line number. The first colon followed by a blank is the one after
        // the number, as in "source.kvb:3: for i = 1 to 2".
        for (const bsim::Event& e : r.of(bsim::EventKind::Trace)) traced.push_back(e.text.substr(e.text.find(": ") + 2));
        EXPECT_EQ(traced, expected) << (lines ? "with line records\n" : "with info.kvo\n") << r.log;
    }
}

}  // namespace
