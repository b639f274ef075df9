// Tasks, virtual time and the ways a run ends.
#include "sim_helper.h"

namespace {

using bsim::EventKind;
using simtest::run_source;

// Keeps the order in which the events were recorded, so a test can compare the whole list of times
// at once.
std::vector<bsim::Micros> times_of(const simtest::Run& r, EventKind kind) {
    std::vector<bsim::Micros> t;
    for (const bsim::Event& e : r.of(kind)) t.push_back(e.time);
    return t;
}

TEST(Time, InstructionsAndWaitsTakeTheirDocumentedTime) {
    // At 10 microseconds an instruction the first OUT falls at 50. Three more make 80, the wait
    // leads to 250080, and the last five give 250130.
    const char* source = "main:\nout 1, 1\nwaitms 250\nout 1, 0\n";
    // Five instructions up to the first OUT, three for the WAITMS, five more.
    EXPECT_EQ(times_of(run_source(source), EventKind::Out), (std::vector<bsim::Micros>{50, 250130}));
    bsim::Options free_instructions;
    // With instructions costing nothing, only the wait moves the clock.
    free_instructions.instruction_time = 0;
    EXPECT_EQ(times_of(run_source(source, "", free_instructions), EventKind::Out),
              (std::vector<bsim::Micros>{0, 250000}));
}

TEST(Tasks, StopKeepsThePlaceKillStartsAfresh) {
    simtest::Run r = run_source(
        "var n int\n"
        "task counter\nrepeat\nn = n + 1\nwaitms 10\nuntil 0\nend\n"
        "main:\nstart counter\nwaitms 35\nstop counter\nprint n\nwaitms 100\nprint n\n"
        "start counter\nwaitms 25\nkill counter\nprint n\nstart counter\nwaitms 5\nprint n\n");
    // The counter adds one at once and then about every 10 ms, so 35 ms give 4, and the 100 ms
    // while stopped add nothing. Resuming for 25 ms adds three. n is a global and outlives the
    // kill, so the fresh start goes from 7 to 8.
    EXPECT_EQ(r.serial(), (std::vector<std::string>{"4", "4", "7", "8"})) << r.log;
    std::vector<std::string> changes;
    for (const bsim::Event& e : r.of(EventKind::Task)) changes.push_back(e.text);
    EXPECT_EQ(changes, (std::vector<std::string>{"started", "stopped", "resumed", "killed", "started"}));
}

TEST(Tasks, TheEndOfMainEndsTheRun) {
    simtest::Run r = run_source("task spin\nrepeat\nwaitms 1\nuntil 0\nend\nmain:\nstart spin\nwaitms 20\n");
    EXPECT_EQ(r.result.reason, bsim::EndReason::MainEnded);
    // The endless task must not prolong the run. The upper bound leaves 1 ms for the instructions
    // around the 20 ms wait.
    EXPECT_GE(r.result.time, 20000);
    EXPECT_LT(r.result.time, 21000);
}

TEST(Tasks, AnErrorHandlerHoldsForItsOwnTaskOnly) {
    simtest::Run r = run_source(
        "var z int\ntask bad\nprint 1 / z\nend\n"
        "main:\non error goto oops\nstart bad\nwaitms 10\nprint \"main alive\"\noops:\nprint \"handled\"\n");
    // The handler set by main does not catch the division in bad, so the whole run ends there.
    // Neither of main's texts may appear.
    EXPECT_EQ(r.result.reason, bsim::EndReason::Error) << r.log;
    EXPECT_EQ(r.result.task, "bad");
    EXPECT_EQ(r.result.line, 3);
    EXPECT_TRUE(r.serial().empty()) << r.log;
}

TEST(Tasks, BusyTasksShareTheProcessorSliceBySlice) {
    bsim::Options options;
    options.slice = 50;
    simtest::Run r = run_source(
        "var a long\nvar b long\n"
        "task ta\nrepeat\na = a + 1\nuntil 0\nend\n"
        "task tb\nrepeat\nb = b + 1\nuntil 0\nend\n"
        "main:\nstart ta\nstart tb\nwaitms 100\nprint a - b\n",
        "", options);
    std::vector<bsim::Event> running = r.of(EventKind::Running);
    int checked = 0;
    // The first entries cover the start-up and are skipped. Writing k + 1 < size() avoids the wrap
    // that size() - 1 would suffer on an empty list.
    for (size_t k = 3; k + 1 < running.size(); ++k) {
        if (running[k + 1].channel == 0) break;  // main wakes
        // A full slice is 50 instructions of 10 microseconds, and the two tasks must alternate.
        EXPECT_EQ(running[k + 1].time - running[k].time, 50 * 10);
        EXPECT_NE(running[k + 1].channel, running[k].channel);
        ++checked;
    }
    // Guards against a loop that broke off early and checked nothing; 100 ms hold about 200 slices
    // of 500 microseconds.
    EXPECT_GT(checked, 150);
    ASSERT_EQ(r.serial().size(), 1u);
    EXPECT_LE(std::abs(std::stoi(r.serial()[0])), 10);
}

TEST(Tasks, SameImageAndInputsGiveTheSameRun) {
    const char* source =
        "var t long\ntask a\nrepeat\nt = t + 1\nout 1, t & 1\nuntil 0\nend\n"
        "main:\nstart a\nrepeat\nmotor 1, in(1) * 50\nwaitms 3\nuntil analog(3) > 500\n";
    const char* stimuli = "0 analog 3 1000 over 100ms\n10 in 1 1\n40 in 1 0\n";
    simtest::Run first = run_source(source, stimuli), second = run_source(source, stimuli);
    // Comparing complete logs catches any difference in order or time, not just in the outcome.
    EXPECT_EQ(first.log, second.log);
    EXPECT_EQ(first.result.reason, bsim::EndReason::MainEnded);
}

struct Ending {
    const char* name;
    const char* source;
    // In microseconds; a negative value means no time limit, and the end time is then not checked.
    bsim::Micros until;
    // 0 leaves the default limit of Options in place.
    int64_t max_steps;
    bsim::EndReason reason;
};

class Endings : public testing::TestWithParam<Ending> {};

TEST_P(Endings, EachHasItsStatusAndLastLine) {
    const Ending& c = GetParam();
    bsim::Options options;
    options.until = c.until;
    if (c.max_steps) options.max_steps = c.max_steps;
    simtest::Run r = run_source(c.source, "", options);
    EXPECT_EQ(r.result.reason, c.reason);
    // The status is the number of the reason, so renumbering EndReason changes the status a run
    // reports.
    EXPECT_EQ(r.result.status, static_cast<int>(c.reason));
    ASSERT_FALSE(r.events.empty());
    EXPECT_EQ(r.events.back().kind, EventKind::End);
    if (c.until >= 0) {
        // The run stops exactly at the limit, even when the only task is in the middle of a much
        // longer wait.
        EXPECT_EQ(r.result.time, c.until);
    }
    if (c.max_steps) {
        EXPECT_EQ(r.result.steps, c.max_steps);
    }
}

// The reasons must stay distinct: the same endless loop ends as Until or MaxSteps depending on the
// limit set, while an INPUT that no stimulus can satisfy ends as Stalled without any limit.
const Ending kEndings[] = {
    {"Until", "main:\nloop:\ngoto loop\n", 5000, 0, bsim::EndReason::Until},
    {"UntilWhileWaiting", "main:\nwaitms 100000\n", 5000, 0, bsim::EndReason::Until},
    {"MaxSteps", "main:\nloop:\ngoto loop\n", -1, 1000, bsim::EndReason::MaxSteps},
    {"StalledOnInput", "var v int\nmain:\ninput v\n", -1, 0, bsim::EndReason::Stalled},
    {"MainEnded", "main:\nprint 1\n", -1, 0, bsim::EndReason::MainEnded},
};

INSTANTIATE_TEST_SUITE_P(Runs, Endings, testing::ValuesIn(kEndings),
                         [](const testing::TestParamInfo<Ending>& info) { return std::string(info.param.name); });

TEST(Errors, NameTheLineFromLineRecordsOrFromTheInfoFile) {
    const char* source = "var z int\nmain:\nprint 1\nprint 2 / z\n";
    for (bool lines : {false, true}) {
        simtest::Compiled c = simtest::compile(source, lines);
        simtest::Run r = simtest::run(c.loaded.program);
        EXPECT_EQ(r.result.line, 4) << "line records " << lines;
        EXPECT_NE(r.log.find("division by zero, at source.kvb:4: print 2 / z"), std::string::npos) << r.log;
    }
    // Without line records and without info.kvo only the image address is known.
    simtest::Compiled c = simtest::compile(source);
    bsim::Loaded bare = bsim::load_program(c.result.image, nullptr, nullptr);
    simtest::Run r = simtest::run(bare.program);
    EXPECT_EQ(r.result.line, 0);
    EXPECT_NE(r.log.find("division by zero, at address 0x00"), std::string::npos) << r.log;
}

}  // namespace
