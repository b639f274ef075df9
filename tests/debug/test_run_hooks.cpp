// The ways into a run from outside: an input provider that owns inputs (in
// the plain machine and through run control), observers that see every
// event, and the stop at an instruction count.
#include <algorithm>
#include <sstream>

#include "debug_helper.h"
#include "loader.h"
#include "machine.h"
#include "run_state.h"

namespace {

using bsim::Action;
using bsim::Micros;
using bsim::StopReason;
using dbgtest::command;

// A stand-in for a world: it owns in1 (a bumper) and analog3 (a light
// sensor). in1 toggles at the scheduled times, and once more `after_motor`
// after motor 1 is first set to a non-zero value; analog3 reads the time in
// milliseconds. It logs each toggle as a World event at its own time.
class StubWorld : public bsim::InputProvider {
public:
    // `toggles` must be in ascending order, because pending() looks only at the entry at `next`
    // and does not search further. A negative `after_motor`, the default, switches the toggle that
    // follows the motor off.
    StubWorld(std::vector<Micros> toggles, Micros after_motor = -1) : toggles_(std::move(toggles)), after_motor_(after_motor) {}

    bool owns_input(int port) const override { return port == 1; }
    bool owns_analog(int channel) const override { return channel == 3; }
    // An empty string means the world does not own the input. For an owned one the text ends up
    // word for word in the refusals, as in "in1 is driven by the world's sensor 'bump'".
    std::string owner(bool analog, int number) const override {
        if (analog ? number != 3 : number != 1) return "";
        return analog ? "sensor 'light'" : "sensor 'bump'";
    }
    // Catches up on each toggle due up to and including `t`, earliest first, so one long jump
    // gives the same events as many short ones. With toggles {5000, 7000}, advance(7000) from 0
    // sends "bump pressed" at 5000 and "bump released" at 7000, and leaves the level at 0.
    void advance(Micros t, bsim::EventSink& sink) override {
        // Equal times pass; only a real move back fails. This also catches a machine that is set
        // back without the world being restored along with it.
        EXPECT_GE(t, s_.time) << "the machine moved the world back in time";
        for (Micros at = pending(); at >= 0 && at <= t; at = pending()) {
            s_.level ^= 1;
            // Uses up the toggle just taken, or the loop would take it again without end. When
            // both sources are due at the same time the motor's goes first and the scheduled one
            // follows in the next pass. The -2 also keeps motor_changed() from arming it a second
            // time.
            if (at == s_.motor_toggle) s_.motor_toggle = -2;
            else ++s_.next;
            bsim::Event e;
            // The event carries the toggle's own time, not `t`, which may be much later after an
            // idle jump.
            e.time = at;
            e.kind = bsim::EventKind::World;
            e.text = std::string("bump ") + (s_.level ? "pressed" : "released");
            sink.event(e);
        }
        // Set even when no toggle was due, since analog() is worked out from this time alone.
        s_.time = t;
    }
    // Arms the toggle once: a later change of the motor finds `motor_toggle` no longer at -1 and
    // does nothing. A change at 400 with `after_motor` 50 gives a toggle at 450.
    void motor_changed(int motor, int32_t value, Micros t) override {
        if (motor == 1 && value != 0 && after_motor_ >= 0 && s_.motor_toggle == -1) s_.motor_toggle = t + after_motor_;
    }
    int input(int port) const override { return port == 1 ? s_.level : 0; }
    // Whole milliseconds, rounded down: 7040 us reads as 7.
    int analog(int channel) const override { return channel == 3 ? static_cast<int>(s_.time / 1000) : 0; }
    // Looks at the nearest pending toggle only, so it counts on advance() having already reached
    // `after`; whatever is still pending then lies later. -1 tells the caller that no change will
    // come.
    Micros next_input_change(Micros after) const override {
        const Micros at = pending();
        return at > after ? at : -1;
    }
    // Writes the whole of State as four numbers with spaces between them, in the order restore()
    // reads them. A new field in State has to be added to both, or going back would leave it at
    // its later value.
    std::string save() const override {
        std::ostringstream out;
        out << s_.time << ' ' << s_.level << ' ' << s_.next << ' ' << s_.motor_toggle;
        return out.str();
    }
    void restore(const std::string& state) override {
        std::istringstream in(state);
        in >> s_.time >> s_.level >> s_.next >> s_.motor_toggle;
    }

private:
    // The next toggle, -1 when none is due.
    Micros pending() const {
        // The scheduled toggle is the candidate, -1 once the list is used up.
        Micros best = s_.next < toggles_.size() ? toggles_[s_.next] : -1;
        // The motor's toggle wins if it is earlier or if nothing is scheduled. The test for `best
        // < 0` is needed because -1 would otherwise count as the earlier time.
        if (s_.motor_toggle >= 0 && (best < 0 || s_.motor_toggle < best)) best = s_.motor_toggle;
        return best;
    }

    // All that changes during a run is kept here, apart from the schedule and the delay below,
    // which stay as constructed and so need no saving.
    struct State {
        Micros time = 0;
        int level = 0;
        size_t next = 0;          // the next of toggles_
        Micros motor_toggle = -1;  // -1 none yet, -2 done
    } s_;
    std::vector<Micros> toggles_;
    Micros after_motor_;
};

// Waits for two bumps, reads the light, then waits for a bump that never comes.
const char kBumps[] =
    "main:\n"
    "print \"start\"\n"
    "edge 1, 2\n"
    "print analog(3)\n"
    "edge 1, 1\n"
    "print \"never\"\n";

// A task turns the motor on in the middle of its slice; main waits for the
// bump that follows 50 us later.
const char kMotorBump[] =
    "var n long\n"
    "task spin\n"
    "repeat\n"
    "  n = n + 1\n"
    "  if n = 20 : motor 1, 100 : end\n"
    "until 0\n"
    "end\n"
    "main:\n"
    "start spin\n"
    "edge 1, 1\n"
    "print n\n";

// Runs the program on a bare Machine without stimuli and returns the log text, the reference that
// controlled_log() is compared with. The world is moved on by the run, so each run needs a new
// one.
std::string machine_log(const bsim::RunInputs& in, bsim::InputProvider* world) {
    bsim::Loaded loaded = bsim::load_program(in.image, &*in.info, &*in.source, "source.kvb", &*in.map);
    const std::vector<bsim::Stimulus> none;
    dbgtest::LogText log;
    log.names = bsim::context_names(loaded.program);
    bsim::Options options;
    options.max_steps = 1000000;
    options.provider = world;
    bsim::Machine machine(loaded.program, none, options, log);
    machine.run();
    return log.text;
}

// Takes the inputs by value, so the provider and limits set here do not reach the caller's copy.
std::string controlled_log(bsim::RunInputs in, std::shared_ptr<bsim::InputProvider> world) {
    in.provider = std::move(world);
    // With this off, a program left waiting for input ends as Ended. The step back test below
    // leaves it alone and gets Stalled for the same program.
    in.pause_at_limits = false;
    in.options.max_steps = 1000000;
    auto s = dbgtest::open(in);
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    return s->log.text;
}

// The time of the first log line that holds `text`, in ms as the log writes it.
double time_of(const std::string& log, const std::string& text) {
    // Gives -1 when the text is missing, which no logged time can equal, so the comparisons in the
    // tests then fail.
    const size_t at = log.find(text);
    if (at == std::string::npos) return -1;
    // Goes back to the start of the line that holds the match; the first line has no line end
    // before it and starts at 0.
    const size_t start = log.rfind('\n', at) == std::string::npos ? 0 : log.rfind('\n', at) + 1;
    // The time stands in the first 11 characters of a line; stod skips the blanks that pad it.
    return std::stod(log.substr(start, 11));
}

TEST(InputProvider, EdgeWaitsIdleJumpsAndTheStalledEndFollowTheProvider) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kBumps}});
    StubWorld world({5000, 7000});
    const std::string log = machine_log(c.inputs, &world);
    // The idle jumps end at the bumps: the light is read at 7 ms, the second
    // bump, and the wait after it ends the run as no input comes.
    EXPECT_EQ(time_of(log, "world    bump pressed"), 5.0) << log;
    EXPECT_EQ(time_of(log, "world    bump released"), 7.0) << log;
    EXPECT_NE(log.find("serial   \"7\""), std::string::npos) << log;
    EXPECT_GE(time_of(log, "serial   \"7\""), 7.0);
    // At 100 instructions per ms, 0.1 ms leaves room for about ten instructions between the bump
    // and the print.
    EXPECT_LT(time_of(log, "serial   \"7\""), 7.1);
    EXPECT_NE(log.find("every task waits for input that never comes"), std::string::npos) << log;
    // The closing quote matters: the message about the stalled end also holds the word "never",
    // but followed by a space.
    EXPECT_EQ(log.find("never\""), std::string::npos) << log;
    EXPECT_EQ(controlled_log(c.inputs, std::make_shared<StubWorld>(std::vector<Micros>{5000, 7000})), log)
        << "run control drives the provider as the machine does";
}

TEST(InputProvider, AMotorChangeEndsTheSliceWhereTheInputChanges) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kMotorBump}});
    // Nothing is scheduled, so the one toggle there can be is the motor's, 50 us after it is
    // turned on.
    StubWorld world({}, 50);
    const std::string log = machine_log(c.inputs, &world);
    const double motor = time_of(log, "motor1");
    const double bump = time_of(log, "world    bump pressed");
    ASSERT_GT(motor, 0) << log;
    // 50 us is 0.05 ms in the log's unit; the tolerance only covers the rounding of decimal
    // fractions.
    EXPECT_NEAR(bump, motor + 0.05, 1e-9) << log;
    // main runs right after the bump, not at the end of the task's slice
    // (100 instructions, 1 ms).
    const double printed = time_of(log, "serial ");
    EXPECT_GE(printed, bump) << log;
    EXPECT_LT(printed, bump + 0.1) << log;
    EXPECT_EQ(controlled_log(c.inputs, std::make_shared<StubWorld>(std::vector<Micros>{}, 50)), log);
}

TEST(InputProvider, WritesAndStimuliForOwnedInputsAreRefused) {
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kBumps}});
    c.inputs.provider = std::make_shared<StubWorld>(std::vector<Micros>{5000});
    c.inputs.stimuli = "10 in 1 1\n20 in 2 1\n30 analog 3 500\n";
    dbgtest::LogText log;
    bsim::OpenResult refused = bsim::open_run(c.inputs, log);
    EXPECT_FALSE(refused.run);
    EXPECT_EQ(refused.errors, (std::vector<std::string>{"stimuli:1: error: in1 is driven by the world's sensor 'bump'",
                                                        "stimuli:3: error: analog3 is driven by the world's sensor 'light'"}));
    c.inputs.stimuli.clear();
    auto s = dbgtest::open(c.inputs);
    EXPECT_EQ(s->run->set_input(1, 1), "in1 is driven by the world's sensor 'bump'");
    EXPECT_EQ(s->run->set_analog(3, 9), "analog3 is driven by the world's sensor 'light'");
    // An empty string means the write was accepted: in2 and analog2 have no owner.
    EXPECT_EQ(s->run->set_input(2, 1), "");
    EXPECT_EQ(s->run->set_analog(2, 9), "");
}

TEST(InputProvider, StateWhileStoppedAndAfterAStepBackIsTheProvidersAtThatPoint) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kBumps}});
    bsim::RunInputs in = c.inputs;
    in.provider = std::make_shared<StubWorld>(std::vector<Micros>{5000, 7000});
    in.options.max_steps = 1000000;
    auto s = dbgtest::open(in);
    s->run->set_breakpoints("p.kvb", {bsim::LineBreakpoint{"p.kvb", 5, 0, "", "", ""}});
    ASSERT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Breakpoint);
    EXPECT_EQ(s->run->board().inputs[1], 0) << "released at 7 ms";
    EXPECT_EQ(s->run->board().analog[3], 7);
    EXPECT_EQ(s->run->evaluate("analog(3)", 0, 0).value, "7");
    const std::string before = dbgtest::state_text(*s->run);
    const std::string log = s->log.text;
    s->run->resume(command(Action::StepBack));
    s->run->resume(command(Action::StepBack));
    // Two steps back lead to before the first bump, so the world has to undo both toggles and its
    // clock, then replay them on the way forward.
    EXPECT_LT(s->run->time(), 5000);
    EXPECT_EQ(s->run->board().inputs[1], 0);
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Breakpoint);
    EXPECT_EQ(dbgtest::state_text(*s->run), before);
    EXPECT_EQ(s->log.text, log) << "nothing logged twice or lost";
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Stalled);
}

// Keeps what it saw and reads the run at each serial line.
class Watcher : public bsim::RunObserver {
public:
    void observe(const bsim::Event& e, const bsim::RunView& run) override {
        events.push_back(e);
        EXPECT_EQ(run.time(), e.time) << "the view is the run at the event";
        EXPECT_EQ(run.board().time, e.time);
        // Not strictly greater, as several events may come at the same instruction count.
        EXPECT_GE(run.instructions(), last_count);
        last_count = run.instructions();
        if (e.kind != bsim::EventKind::SerialOut) return;
        seen += e.text + " total=" + run.evaluate("total").value + " at " + bsim::place_text(run.place()) + "\n";
    }
    std::vector<bsim::Event> events;
    std::string seen;
    int64_t last_count = 0;
};

const char kSums[] =
    "var total long\n"
    "var k long\n"
    "main:\n"
    "for k = 1 to 3\n"
    "  total = total + k\n"
    "  print total\n"
    "next\n";

// The form of std::equal with both ends also compares the lengths, so a list that merely begins
// like the other is not the same.
bool same_events(const std::vector<bsim::Event>& a, const std::vector<bsim::Event>& b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](const bsim::Event& x, const bsim::Event& y) {
        return x.time == y.time && x.kind == y.kind && x.task == y.task && x.channel == y.channel && x.value == y.value &&
               x.text == y.text;
    });
}

TEST(RunObserver, SeesEveryEventOnceInOrderWithTheRunReadable) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kSums}});
    auto s = dbgtest::open(c.inputs);
    Watcher watcher;
    s->run->add_observer(&watcher);
    s->run->set_breakpoints("p.kvb", {bsim::LineBreakpoint{"p.kvb", 6, 0, "", "", ""}});
    // Twice to the print of the second pass, back over it and on to the end:
    // the replays give the observer nothing again.
    s->run->resume(command(Action::Continue));
    s->run->resume(command(Action::Continue));
    s->run->resume(command(Action::StepOver));
    s->run->resume(command(Action::StepBack));
    s->run->resume(command(Action::ReverseContinue));
    // Without this the last Continue would stop at the print again instead of reaching the end.
    s->run->set_breakpoints("p.kvb", {});
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    EXPECT_TRUE(same_events(watcher.events, s->log.events)) << s->log.text;
    EXPECT_EQ(watcher.seen,
              "1 total=1 at p.kvb:6:3\n"
              "3 total=3 at p.kvb:6:3\n"
              "6 total=6 at p.kvb:6:3\n");
}

TEST(InstructionStop, EveryCommandStopsWhereTheCountIsReached) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kSums}});
    struct Case {
        const char* name;
        Action action;
        int breakpoint_line;  // 0: none
        int64_t stop_at;
        StopReason reason;
        bool at_count;  // stopped with the count reached
    };
    const Case cases[] = {
        {"continue", Action::Continue, 0, 25, StopReason::Count, true},
        {"a run to a later time", Action::RunToTime, 0, 30, StopReason::Count, true},
        {"a breakpoint before the count", Action::Continue, 6, 1000, StopReason::Breakpoint, false},
        {"a count past the end", Action::Continue, 0, 100000, StopReason::Ended, false},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        auto s = dbgtest::open(c.inputs);
        s->run->set_instruction_stop(k.stop_at);
        if (k.breakpoint_line) s->run->set_breakpoints("p.kvb", {bsim::LineBreakpoint{"p.kvb", k.breakpoint_line, 0, "", "", ""}});
        bsim::Command go = command(k.action);
        // One second in us, far beyond the 30 instructions of the timed case, so the count is
        // reached first.
        go.time = 1000000;
        const bsim::Stop stop = s->run->resume(go);
        EXPECT_EQ(stop.reason, k.reason) << stop.description;
        // Checks both ways: the two cases that stop for another reason must not happen to stand at
        // the count.
        EXPECT_EQ(s->run->instructions() == k.stop_at, k.at_count) << s->run->instructions();
    }
    // Going on from the count runs past it to the end.
    auto s = dbgtest::open(c.inputs);
    // The stop stays set for the second Continue, which begins exactly at 25 and must not stop
    // there again.
    s->run->set_instruction_stop(25);
    ASSERT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Count);
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
}

}  // namespace

namespace {

// Tasks, calls, strings, an EDGE wait on the provider's bumper, serial
// output and the motor: most of what a machine keeps changes as it runs.
const char kBusy[] =
    "var total long\n"
    "var k long\n"
    "dim s(8) string\n"
    "function twice(x long) long\n"
    "return x * 2\n"
    "task blink\n"
    "var n long\n"
    "repeat\n"
    "  n = n + 1\n"
    "  out 1, n & 1\n"
    "  waitms 1\n"
    "until 0\n"
    "end\n"
    "main:\n"
    "start blink\n"
    "motor 1, 50\n"
    "for k = 0 to 40\n"
    "  total = total + twice(k)\n"
    "  s = str(total)\n"
    "  print s;\n"
    "  if k = 5 : edge 1, 1 : end\n"
    "next\n"
    "print total\n";

struct MachineRun {
    // `world` and `log` are declared before `machine` and so are built first; the machine's
    // constructor is handed both. Moving `machine` up would pass it objects not yet constructed.
    MachineRun(const bsim::Program& program, const std::vector<bsim::Stimulus>& stimuli)
        : world({3000, 9000}, 200), machine(program, stimuli, options(), log) {
        log.names = bsim::context_names(program);
    }
    bsim::Options options() {
        bsim::Options o;
        // Points into this very object, so a copied MachineRun would still drive the world of the
        // one it was copied from.
        o.provider = &world;
        return o;
    }
    StubWorld world;
    dbgtest::LogText log;
    bsim::Machine machine;
};

TEST(MachineState, ACheckpointRestoredRunsOnAsTheRunThatNeverWentBack) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", kBusy}});
    bsim::Loaded loaded = bsim::load_program(c.inputs.image, &*c.inputs.info, &*c.inputs.source, "source.kvb", &*c.inputs.map);
    const bsim::StimuliFile stimuli = bsim::parse_stimuli("2 line \"hi\"\n4 in 2 1\n", "s");
    MachineRun went_back(loaded.program, stimuli.stimuli), straight(loaded.program, stimuli.stimuli);
    for (const int64_t at : {int64_t{700}, int64_t{1500}}) {
        SCOPED_TRACE(at);
        // The number is a total since the start, not an amount to add: one run gets to 1600 by way
        // of 700, the other directly, and they must match.
        went_back.machine.run_turns(at, nullptr);
        const bsim::RunState::Snapshot kept = bsim::RunState::save(went_back.machine);
        const size_t events_then = went_back.log.events.size();
        went_back.machine.run_turns(at + 900, nullptr);
        bsim::RunState::restore(went_back.machine, kept);
        // The log is the test's own and not put back by the restore, so the events of the
        // abandoned stretch are cut off by hand. Otherwise they would appear twice and the
        // comparison would fail.
        went_back.log.events.resize(events_then);
        went_back.log.text.clear();
        went_back.machine.run_turns(at + 900, nullptr);
        straight.machine.run_turns(at + 900, nullptr);
        EXPECT_TRUE(bsim::RunState::same(went_back.machine, straight.machine));
        EXPECT_TRUE(same_events(went_back.log.events, straight.log.events));
        // The blink task loops without end, so the run can finish only through main.
        EXPECT_EQ(went_back.machine.run().reason, bsim::EndReason::MainEnded);
        straight.machine.run();
        EXPECT_TRUE(bsim::RunState::same(went_back.machine, straight.machine));
        EXPECT_TRUE(same_events(went_back.log.events, straight.log.events));
    }
    // Makes sure that the world really acted during the run; without a bump the comparisons would
    // say nothing about its state.
    EXPECT_NE(straight.log.text.find("world    bump"), std::string::npos) << straight.log.text.substr(0, 3000);
}

}  // namespace
