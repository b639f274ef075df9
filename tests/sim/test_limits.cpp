// The bounds a run keeps when the machine is used as a library: the end of
// virtual time, a stop asked for from outside, the waveform's size limit, the
// plot's points per trace and the length of a serial line.
#include <algorithm>

#include "sim_helper.h"

namespace {

using bsim::EndReason;
using bsim::EventKind;

struct ClockCase {
    const char* name;
    const char* source;
    bsim::Options options;
};

// Without the end of time each of these overflows the 64-bit clock (the
// sanitizer build reports it); with it they stop there.
class EndOfTime : public testing::TestWithParam<ClockCase> {};

TEST_P(EndOfTime, EndsTheRunThereWithItsOwnStatus) {
    simtest::Run r = simtest::run_source(GetParam().source, "", GetParam().options);
    EXPECT_EQ(r.result.reason, EndReason::EndOfTime) << r.log;
    EXPECT_EQ(r.result.status, 6);
    EXPECT_EQ(r.result.time, bsim::kEndOfTime);
    EXPECT_LT(r.result.steps, 100000) << "the cases reach the end quickly";
    EXPECT_EQ(r.events.back().text.rfind("stopped at the end of virtual time, 1000000000000.000 ms (", 0), 0u) << r.log;
    for (const bsim::Event& e : r.events) EXPECT_LE(e.time, bsim::kEndOfTime) << bsim::EventLog::line(e, {});
}

bsim::Options instruction_time(bsim::Micros t) {
    bsim::Options o;
    o.instruction_time = t;
    o.max_steps = INT64_MAX;
    return o;
}

const ClockCase kClockCases[] = {
    {"LongestWaitsInALoop", "main:\nrepeat\nwaitms 2147483647\nuntil 0\n", {}},
    {"DoubleWaits", "var d double\nmain:\nd = 10.0 ^ 300\nrepeat\nwaitms d\nuntil 0\n", {}},
    // A wait close to the end, then instructions of a second each; the
    // option's larger value is taken as the largest allowed.
    {"HugeInstructionTime", "var d double\nmain:\nd = 999999990.0 * 1000\nwaitms d\nrepeat\nuntil 0\n",
     instruction_time(INT64_MAX / 2)},
};

INSTANTIATE_TEST_SUITE_P(Clock, EndOfTime, testing::ValuesIn(kClockCases),
                         [](const testing::TestParamInfo<ClockCase>& info) { return std::string(info.param.name); });

// A sink that asks for the end of the run at its `after`-th output change.
class StopAfter : public bsim::EventSink {
public:
    StopAfter(bsim::StopSwitch& stop, int after) : stop_(stop), after_(after) {}
    void event(const bsim::Event& e) override {
        if (e.kind == EventKind::Out && --after_ == 0) stop_.request(EndReason::Interrupted, 15);
    }

private:
    bsim::StopSwitch& stop_;
    int after_;
};

TEST(StopSwitch, EndsEvenAnEndlessSliceSoon) {
    simtest::Compiled c = simtest::compile("main:\nrepeat\nout 1, 1\nout 1, 0\nuntil 0\n");
    bsim::StopSwitch stop;
    bsim::Options options;
    options.slice = INT64_MAX;
    options.max_steps = INT64_MAX;
    options.stop = &stop;
    StopAfter stopper(stop, 10);
    bsim::EventRecorder recorder;
    bsim::FanOut sinks;
    sinks.add(&stopper);
    sinks.add(&recorder);
    const std::vector<bsim::Stimulus> none;
    bsim::Machine machine(c.loaded.program, none, options, sinks);
    const bsim::RunResult result = machine.run();
    EXPECT_EQ(result.reason, EndReason::Interrupted);
    EXPECT_EQ(result.status, 128 + 15);
    EXPECT_LE(result.steps, bsim::kStopCheckInterval);
    EXPECT_EQ(recorder.events.back().text, "stopped by SIGTERM (" + std::to_string(result.steps) + " instructions)");
}

// Runs `source` with the VCD and SVG writers attached; the VCD goes to a string.
struct WriterRun {
    bsim::RunResult result;
    std::string vcd, svg;
};

WriterRun run_writers(const std::string& source, bsim::Options options, uint64_t max_vcd = bsim::kMaxWaveformBytes) {
    simtest::Compiled c = simtest::compile(source);
    bsim::StopSwitch stop;
    options.stop = &stop;
    bsim::StringSink waveform;
    bsim::VcdWriter vcd(c.loaded.program, waveform, &stop, max_vcd);
    bsim::SvgWriter svg("p.kvo", bsim::context_names(c.loaded.program));
    bsim::FanOut sinks;
    sinks.add(&vcd);
    sinks.add(&svg);
    const std::vector<bsim::Stimulus> none;
    bsim::Machine machine(c.loaded.program, none, options, sinks);
    WriterRun r;
    r.result = machine.run();
    vcd.finish();
    r.vcd = waveform.text;
    r.svg = svg.render();
    return r;
}

const char* const kToggle = "main:\nrepeat\nout 1, 1\nwaitms 1\nout 1, 0\nwaitms 1\nuntil 0\n";

TEST(Waveform, AtItsSizeLimitEndsTheRunAndKeepsWhatWasWritten) {
    bsim::Options options;
    options.max_steps = 10000000;
    const WriterRun r = run_writers(kToggle, options, 100000);
    EXPECT_EQ(r.result.reason, EndReason::WaveformFull);
    EXPECT_EQ(r.result.status, 7);
    EXPECT_LE(r.vcd.size(), 100000u);
    EXPECT_GT(r.vcd.size(), 99000u);
    EXPECT_EQ(r.vcd.back(), '\n');
}

TEST(Plot, KeepsABoundedNumberOfPointsPerTrace) {
    bsim::Options options;
    options.max_steps = 2000000;  // some 300000 changes of out 1
    const WriterRun r = run_writers(kToggle, options);
    ASSERT_EQ(r.result.reason, EndReason::MaxSteps);
    const size_t lane = r.svg.find(">out 1</text>");
    ASSERT_NE(lane, std::string::npos);
    const size_t path = r.svg.find(" d=\"", lane);
    const std::string d = r.svg.substr(path, r.svg.find('"', path + 4) - path);
    const size_t points = static_cast<size_t>(std::count(d.begin(), d.end(), 'H')) - 1;  // and one to the end
    EXPECT_GT(points, bsim::kMaxTracePoints / 2);
    EXPECT_LE(points, bsim::kMaxTracePoints);
    // Merged points still show that the output went high and low.
    EXPECT_GT(static_cast<size_t>(std::count(d.begin(), d.end(), 'V')), 2 * points) << d.substr(0, 400);
    EXPECT_LT(r.svg.size(), 200000u);
}

TEST(Serial, AnOpenLineIsCutAtItsLimitAndSaidOnce) {
    bsim::Options options;
    options.max_steps = 100000;
    simtest::Run r = simtest::run_source("main:\nrepeat\nprint \"0123456789\";\nuntil 0\n", "", options);
    const std::vector<std::string> lines = r.serial();
    ASSERT_GT(lines.size(), 3u);
    for (size_t k = 0; k + 1 < lines.size(); ++k) EXPECT_EQ(lines[k].size(), bsim::kMaxSerialLine);
    EXPECT_EQ(lines[1].substr(0, 4), "6789");  // nothing is lost between the pieces
    ASSERT_EQ(r.of(EventKind::Note).size(), 1u);
    EXPECT_EQ(r.of(EventKind::Note)[0].text, "serial lines longer than 4096 bytes are logged in pieces of 4096");
}

}  // namespace
