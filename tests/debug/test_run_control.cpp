// The run-control interface driven directly: stops of every kind, the state
// read while stopped, writes, and going back in time.
#include <atomic>
#include <chrono>
#include <thread>

#include "debug_helper.h"
#include "loader.h"
#include "machine.h"
#include "run_timeline.h"

namespace {

using bsim::Action;
using bsim::StopReason;
using dbgtest::command;
using dbgtest::state_text;
using dbgtest::where;

// Tests refer to these lines by number: 3 is "r = x * 2" and 4 is "return r". A line added here
// moves their breakpoints and expected places.
const char kUtil[] =
    "function twice(x long) long\n"
    "  var r long\n"
    "  r = x * 2\n"
    "return r\n";

// Line numbers are fixed by the tests here too: 11 is the task's OUT, 17 "start blink", 19 the
// FOR, 20 the call of twice, 21 the sum, 22 NEXT and 23 the PRINT. The sum is 0 + 2 + 4 + 6 + 8 =
// 20. The task never ends by itself.
const char kMain[] =
    "var total long\n"
    "var k long\n"
    "dim a(5) long\n"
    "dim s(8) string\n"
    "#include lib/util\n"
    "\n"
    "task blink\n"
    "var n long\n"
    "repeat\n"
    "  n = n + 1\n"
    "  out 1, n & 1\n"
    "  waitms 1\n"
    "until 0\n"
    "end\n"
    "\n"
    "main:\n"
    "start blink\n"
    "s = \"go\"\n"
    "for k = 0 to 4\n"
    "  a(k) = twice(k)\n"
    "  total = total + a(k)\n"
    "next\n"
    "print total\n";

// Compiled anew for each call, so a test may change the inputs it gets without affecting another.
dbgtest::Compiled program() { return dbgtest::compile({{"p.kvb", kMain}, {"lib/util.kvb", kUtil}}); }

// An empty condition, hit condition or log text means the breakpoint has none, so a call with two
// arguments gives a plain stop at the line.
bsim::LineBreakpoint at_line(const std::string& file, int line, const std::string& condition = "",
                             const std::string& hit = "", const std::string& log = "") {
    bsim::LineBreakpoint b;
    b.file = file;
    b.line = line;
    b.condition = condition;
    b.hit_condition = hit;
    b.log_message = log;
    return b;
}

bsim::FunctionBreakpoint function_named(const std::string& name) {
    bsim::FunctionBreakpoint f;
    f.name = name;
    return f;
}

// The log of the same inputs run by the machine alone, as bsim ran before.
std::string machine_log(const bsim::RunInputs& in, const std::string& stimuli = "") {
    // Info, source and map are optional inputs; the loader takes a null pointer for each that is
    // absent.
    bsim::Loaded loaded = bsim::load_program(in.image, in.info ? &*in.info : nullptr, in.source ? &*in.source : nullptr,
                                             "source.kvb", in.map ? &*in.map : nullptr);
    const bsim::StimuliFile file = bsim::parse_stimuli(stimuli, "s");
    dbgtest::LogText log;
    log.names = bsim::context_names(loaded.program);
    bsim::Options options = in.options;
    // With no limit set, an endless task would keep the machine running for good. The bound of 100
    // million steps applies only where the caller has not chosen one.
    if (options.max_steps == INT64_MAX) options.max_steps = 100000000;
    bsim::Machine machine(loaded.program, file.stimuli, options, log);
    machine.run();
    return log.text;
}

// Being run under control must leave no trace: the log has to be the same text as that of the
// machine running alone.
TEST(RunControl, ContinueWithoutBreakpointsLogsWhatTheMachineLogs) {
    dbgtest::Compiled c = program();
    // The run is to end at its limit instead of pausing there, and the limit is the one
    // machine_log uses, so that both logs cover the same stretch.
    c.inputs.pause_at_limits = false;
    c.inputs.options.max_steps = 100000000;
    auto s = dbgtest::open(c.inputs);
    const bsim::Stop stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.reason, StopReason::Ended);
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.result.status, 0);
    EXPECT_EQ(s->log.text, machine_log(c.inputs));
    EXPECT_NE(s->log.text.find("\"20\""), std::string::npos) << s->log.text;
}

// Covers how a requested line is moved to a statement, which breakpoint a stop reports, and how
// the frames of a call are placed.
TEST(RunControl, LineBreakpointsInTheMainFileAndAnInclude) {
    auto s = dbgtest::open(program().inputs);
    // line 3 of the include holds "r = x * 2"; a blank line moves to the next statement
    std::vector<bsim::BreakpointState> in_lib = s->run->set_breakpoints("/home/user/proj/lib/util.kvb", {at_line("lib/util.kvb", 3)});
    ASSERT_EQ(in_lib.size(), 1u);
    EXPECT_TRUE(in_lib[0].verified);
    EXPECT_EQ(bsim::place_text(in_lib[0].place), "lib/util.kvb:3:3");
    // The states come back in the order of the request, so in_main[i] answers the i-th line asked
    // for.
    std::vector<bsim::BreakpointState> in_main =
        s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 15), at_line("p.kvb", 23), at_line("p.kvb", 99)});
    EXPECT_EQ(in_main[0].place.line, 17) << "moved from the blank line 15 past the label to 'start blink'";
    EXPECT_EQ(in_main[1].place.line, 23);
    EXPECT_FALSE(in_main[2].verified);

    bsim::Stop stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.reason, StopReason::Breakpoint);
    // A stop names the breakpoints it hit by id, which is how a client matches it to its own list.
    EXPECT_EQ(stop.breakpoints, std::vector<int>{in_main[0].id});
    EXPECT_EQ(where(*s->run), "p.kvb:17:1");
    stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.breakpoints, std::vector<int>{in_lib[0].id});
    EXPECT_EQ(where(*s->run), "lib/util.kvb:3:3");
    const std::vector<bsim::FrameInfo> frames = s->run->stack(0);
    ASSERT_EQ(frames.size(), 2u);
    EXPECT_EQ(frames[0].function, "twice");
    EXPECT_EQ(frames[1].function, "main");
    // The caller's frame is placed at the statement that made the call, which has not finished
    // yet.
    EXPECT_EQ(bsim::place_text(frames[1].place), "p.kvb:20:3");
    const std::vector<bsim::VarInfo> locals = s->run->variables(bsim::Scope::Locals, 0, 0);
    ASSERT_EQ(locals.size(), 2u);
    // Parameters come first, then the function's own variables. x is 0 because this is the call
    // for k = 0.
    EXPECT_EQ(locals[0].name, "x");
    EXPECT_EQ(locals[0].type, "long (parameter)");
    EXPECT_EQ(locals[0].value, "0");
}

// Follows one pass of the loop: into the call, along the body, out to the caller and over the
// loop's end.
TEST(RunControl, StepsOverIntoAndOutByCallDepth) {
    auto s = dbgtest::open(program().inputs);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 20)});
    s->run->resume(command(Action::Continue));
    s->run->resume(command(Action::Continue));
    ASSERT_EQ(where(*s->run), "p.kvb:20:3");
    EXPECT_EQ(s->run->resume(command(Action::StepIn)).reason, StopReason::Step);
    EXPECT_EQ(where(*s->run), "lib/util.kvb:3:3") << "the body's first statement, past the header";
    EXPECT_EQ(s->run->stack(0).size(), 2u);
    EXPECT_EQ(s->run->evaluate("x", 0, 0).value, "1") << "the parameter is bound";
    s->run->resume(command(Action::StepOver));
    EXPECT_EQ(where(*s->run), "lib/util.kvb:4:1");
    s->run->resume(command(Action::StepOut));
    EXPECT_EQ(where(*s->run), "p.kvb:21:3");
    EXPECT_EQ(s->run->stack(0).size(), 1u);
    s->run->resume(command(Action::StepOver));
    EXPECT_EQ(where(*s->run), "p.kvb:22:1");
    s->run->resume(command(Action::StepOver));
    EXPECT_EQ(where(*s->run), "p.kvb:20:3") << "over the loop's end back to its body, not into twice";
}

// Thread 0 is main and thread 1 is the task. Locals are read by thread and frame, so the task's n
// is reached with thread 1, frame 0.
TEST(RunControl, ATaskIsAThreadWithItsStateAndLocals) {
    auto s = dbgtest::open(program().inputs);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 11)});
    bsim::Stop stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.thread, 1);
    EXPECT_EQ(where(*s->run, 1), "p.kvb:11:3");
    const std::vector<bsim::ThreadInfo> threads = s->run->threads();
    ASSERT_EQ(threads.size(), 2u);
    EXPECT_EQ(threads[1].name, "blink");
    EXPECT_EQ(threads[1].state, bsim::TaskState::Running);
    const std::vector<bsim::VarInfo> n = s->run->variables(bsim::Scope::Locals, 1, 0);
    ASSERT_EQ(n.size(), 1u);
    // The breakpoint is on the OUT after the count, so n has been raised once.
    EXPECT_EQ(n[0].name + "=" + n[0].value, "n=1");
    const bsim::Micros first = s->run->time();
    // the next stop of the task is after its WAITMS 1: main runs meanwhile
    s->run->resume(command(Action::Continue));
    EXPECT_EQ(s->run->variables(bsim::Scope::Locals, 1, 0)[0].value, "2");
    // Time is in microseconds: WAITMS 1 alone takes 1000, and the instructions around it add some
    // more.
    EXPECT_GT(s->run->time(), first + 1000);
    EXPECT_EQ(s->run->threads()[0].state, bsim::TaskState::Ready) << state_text(*s->run);
}

TEST(RunControl, ConditionsHitCountsAndLogPoints) {
    auto s = dbgtest::open(program().inputs);
    // The condition holds on the fourth pass, before the sum is made, so total is 0 + 2 + 4 = 6.
    // The other breakpoint has a log text: it writes its line on each pass and does not stop, and
    // each part in braces is evaluated as an expression.
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 21, "k = 3"), at_line("p.kvb", 20, "", "", "k is {k}, twice {a(k - 1) + 0}")});
    bsim::Stop stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.reason, StopReason::Breakpoint);
    EXPECT_EQ(s->run->evaluate("k", 0, 0).value, "3");
    EXPECT_EQ(s->run->evaluate("total", 0, 0).value, "6");
    // With k = 1 the log text reads a(0) = 0; with k = 3 it reads a(2) = 4.
    EXPECT_NE(s->log.text.find("log      k is 1, twice 0\n"), std::string::npos) << s->log.text;
    EXPECT_NE(s->log.text.find("log      k is 3, twice 4\n"), std::string::npos) << s->log.text;

    auto h = dbgtest::open(program().inputs);
    // Hits are counted from 1 while k starts at 0, so the fourth hit is the call with x = 3. The
    // condition still holds at the fifth, with x = 4.
    h->run->set_breakpoints("lib/util.kvb", {at_line("lib/util.kvb", 3, "", "hit >= 4")});
    h->run->resume(command(Action::Continue));
    EXPECT_EQ(h->run->evaluate("x", 0, 0).value, "3");
    EXPECT_EQ(h->run->resume(command(Action::Continue)).reason, StopReason::Breakpoint);
    EXPECT_EQ(h->run->evaluate("x", 0, 0).value, "4");
    // A hit condition that can't be read makes the breakpoint unverified instead of being ignored.
    std::vector<bsim::BreakpointState> bad = h->run->set_breakpoints("p.kvb", {at_line("p.kvb", 20, "", "sometimes")});
    EXPECT_FALSE(bad[0].verified);
}

// A condition that is no expression, or a hit condition that never holds,
// leaves the breakpoint unverified with the reason; one that reads is kept.
TEST(RunControl, ConditionsThatCannotHoldAreNotVerified) {
    auto s = dbgtest::open(program().inputs);
    const struct {
        const char* condition;
        const char* hit;
        const char* message;  // "" for verified
    } cases[] = {
        {"((((", "", "the condition is no expression"}, {"k = ", "", "the condition is no expression"},
        {"", "% 0", "% N (N at least 1)"},               {"k = 3", "% 2", ""},
        {"len(\"ab\") = k", "", ""},
    };
    for (const auto& c : cases) {
        const bsim::BreakpointState b = s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 21, c.condition, c.hit)})[0];
        // An empty message in the table marks a breakpoint that should be verified; *c.message ==
        // 0 tests for that. The search below finds an empty text in any message, so it proves
        // something only for the refused ones.
        EXPECT_EQ(b.verified, *c.message == 0) << c.condition << c.hit;
        EXPECT_NE(b.message.find(c.message), std::string::npos) << c.condition << c.hit << ": " << b.message;
    }
    // A function breakpoint's condition is read in the same way, and an unbalanced one is refused.
    const bsim::BreakpointState f = s->run->set_function_breakpoints({{"twice", "))", ""}})[0];
    EXPECT_FALSE(f.verified) << f.message;
}

TEST(RunControl, EvaluatesWithTheProgramsOperators) {
    auto s = dbgtest::open(program().inputs);
    // The stop is on NEXT in the first pass, so k, total and a(0) are all 0, which the expected
    // values below rest on.
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 22)});
    s->run->resume(command(Action::Continue));
    // The rules that may surprise: total + k = 0 is read as total + (k = 0), giving 0 + 1; -2^2 is
    // (-2)^2 = 4; 2^3^2 is 2^9 = 512; 7 / 2 divides integers and gives 3.
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"k", "0"},           {"a(0) + 5", "5"},      {"total + k = 0", "1"},  // = binds tighter than +
        {"-2^2", "4"},        {"7 / 2", "3"},         {"7.0 / 2", "3.5"},
        {"s + \"!\"", "\"go!\""}, {"in(3)", "0"},     {"2^3^2", "512"},
    };
    for (const Case& c : cases) {
        const bsim::EvalResult r = s->run->evaluate(c.expression, 0, 0);
        EXPECT_TRUE(r.ok) << c.expression << ": " << r.error;
        EXPECT_EQ(r.value, c.value) << c.expression;
    }
    // An unknown name, an index past the 5 elements, broken syntax and a division by zero each
    // come back as a result that is not ok, and the session can still be used afterwards.
    for (const char* bad : {"nosuch", "a(9)", "1 +", "(1", "k / 0"}) EXPECT_FALSE(s->run->evaluate(bad, 0, 0).ok) << bad;
    // A result that names a place in memory carries a reference, which set_value can write
    // through.
    EXPECT_TRUE(s->run->evaluate("a(0)", 0, 0).ref.has_value());
    std::string deep;
    // 5000 open parentheses have to be refused as an error and must not exhaust the stack of a
    // parser that recurses.
    for (int k = 0; k < 5000; ++k) deep += "2^(";
    EXPECT_FALSE(s->run->evaluate(deep, 0, 0).ok);
    // A plain "-1" after that shows that the refusal left nothing behind.
    EXPECT_TRUE(s->run->evaluate("-" + std::string(1, '1'), 0, 0).ok);
}

// What a client hands back may be stale or made up: it names nothing, and
// nothing breaks.
TEST(RunControl, StaleAndMadeUpReferencesNameNothing) {
    auto s = dbgtest::open(program().inputs);
    s->run->set_breakpoints("lib/util.kvb", {at_line("lib/util.kvb", 3)});
    s->run->resume(command(Action::Continue));
    // Taken inside the call on purpose: x exists only until twice returns.
    const bsim::VarRef in_call = s->run->variables(bsim::Scope::Locals, 0, 0)[0].ref;
    s->run->set_breakpoints("lib/util.kvb", {});
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 23)});
    s->run->resume(command(Action::Continue));
    // set_value returns an empty text on success and a reason otherwise, so any text here is a
    // refusal.
    EXPECT_NE(s->run->set_value(in_call, "1"), "") << "the call has returned";
    const std::vector<bsim::VarInfo> globals = s->run->variables(bsim::Scope::Globals, 0, 0);
    for (int kind = 0; kind < 8; ++kind)
        for (int junk : {-100000, -2, -1, 0, 7, 40000, 0x7FFFFFFF}) {
            // Starts from the valid reference to the array a and spoils its fields one by one, so
            // that each kind from 0 to 7 is combined with negative, small and very large numbers.
            // The cast wraps the type: 7 * 37 = 259 becomes 3.
            bsim::VarRef r = globals[2].ref;
            r.kind = static_cast<uint8_t>(kind);
            r.type = static_cast<uint8_t>(kind * 37);
            r.thread = junk;
            r.frame = junk;
            r.index = junk;
            r.size1 = junk;
            // The results are not looked at: a spoiled reference may be refused or may name
            // nothing, but the call has to return.
            s->run->children(r, junk, junk);
            s->run->set_value(r, "1");
            // The address is spoiled last, so that bad threads, frames and indexes are tried with
            // a valid address first.
            r.address = junk;
            s->run->children(r, 0, 10);
            s->run->set_value(r, "\"x\"");
        }
    EXPECT_TRUE(s->run->stack(-5).empty());
    EXPECT_TRUE(s->run->stack(99).empty());
    EXPECT_TRUE(s->run->variables(bsim::Scope::Locals, 42, -3).empty());
    // The sum is still 20, so none of the writes above reached it.
    EXPECT_EQ(s->run->evaluate("total", 0, 0).value, "20");
}

TEST(RunControl, RunsToATimeAnInstructionCountAndByInstructions) {
    auto s = dbgtest::open(program().inputs);
    bsim::Command to_time = command(Action::RunToTime);
    // 1500 microseconds is an arbitrary point of the run, at no statement's start; the clock must
    // stop at exactly that time.
    to_time.time = 1500;
    bsim::Stop stop = s->run->resume(to_time);
    EXPECT_EQ(stop.reason, StopReason::Time);
    EXPECT_EQ(s->run->time(), 1500);
    bsim::Command count = command(Action::RunInstructions);
    // The count covers the instructions of the whole run, whichever thread they belong to.
    count.count = 7;
    const int64_t before = s->run->instructions();
    const bsim::Stop counted = s->run->resume(count);
    EXPECT_EQ(counted.reason, StopReason::Count);
    EXPECT_EQ(s->run->instructions(), before + 7);
    // The stop has to name a running thread, because the step after it needs one to act on.
    ASSERT_GE(counted.thread, 0) << "inside a slice";
    const int64_t here = s->run->instructions();
    EXPECT_EQ(s->run->resume(command(Action::StepInstruction, counted.thread)).reason, StopReason::Step);
    EXPECT_EQ(s->run->instructions(), here + 1);
    // a thread that waits: the others run until its turn, then one of its instructions
    const int other = counted.thread == 0 ? 1 : 0;
    s->run->resume(command(Action::StepInstruction, other));
    // Stepping a thread that is not the current one takes more than one instruction, as the others
    // have to run first.
    EXPECT_GT(s->run->instructions(), here + 2);

    // The same time reached in one run and in parts gives the same state.
    auto whole = dbgtest::open(program().inputs);
    bsim::Command far = command(Action::RunToTime);
    far.time = 2200;
    // One session goes straight to 2200; the other gets there after a stop by time, one by count
    // and two instruction steps. Equal states show that stopping does not change the run.
    whole->run->resume(far);
    s->run->resume(far);
    EXPECT_EQ(state_text(*s->run), state_text(*whole->run));
}

TEST(RunControl, APauseFromAnotherThreadStopsAnEndlessLoop) {
    // The loop has neither a wait nor an end, so Continue can be left only through the request.
    auto c = dbgtest::compile({{"p.kvb", "var n long\nmain:\nrepeat\n  n = n + 1\nuntil 0\n"}});
    auto s = dbgtest::open(c.inputs);
    // resume() blocks the calling thread, which is why the request comes from another one. The
    // delay lets the run get going first, and the thread is joined before the session is used
    // again.
    std::thread pauser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        s->run->request_pause();
    });
    const bsim::Stop stop = s->run->resume(command(Action::Continue));
    pauser.join();
    EXPECT_EQ(stop.reason, StopReason::Pause);
    EXPECT_GT(s->run->instructions(), 0);
    // and it goes on from there
    bsim::Command more = command(Action::RunInstructions);
    // The request is used up by the stop: a further run does its full 1000 instructions instead of
    // pausing again.
    more.count = 1000;
    EXPECT_EQ(s->run->resume(more).reason, StopReason::Count);
}

TEST(RunControl, DataBreakpointsAndWatches) {
    auto s = dbgtest::open(program().inputs);
    // One name exists and the other does not. The bad one is answered as unverified and does not
    // spoil the good one.
    std::vector<bsim::DataBreakpoint> wanted(2);
    wanted[0].name = "total";
    wanted[1].name = "nosuch";
    const std::vector<bsim::BreakpointState> st = s->run->set_data_breakpoints(wanted);
    EXPECT_TRUE(st[0].verified);
    EXPECT_FALSE(st[1].verified);
    // Locals are watched under their owner's name, which works although neither blink nor twice is
    // running yet. An empty text means that all names were accepted.
    EXPECT_EQ(s->run->set_watches({"k", "blink.n", "twice.r"}), "");
    bsim::Stop stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.reason, StopReason::Data);
    EXPECT_EQ(where(*s->run), "p.kvb:22:1") << "after the statement that wrote it";
    // The first pass adds 0 and leaves total unchanged, so it makes no stop. The first change is 0
    // to 2 in the second pass, the next one 2 to 6.
    EXPECT_EQ(s->run->evaluate("total", 0, 0).value, "2");
    s->run->resume(command(Action::Continue));
    EXPECT_EQ(s->run->evaluate("total", 0, 0).value, "6");
    EXPECT_NE(s->log.text.find("watch    k = 1\n"), std::string::npos) << s->log.text;
    // The log line starts with the context that made the change, here the task.
    EXPECT_NE(s->log.text.find("blink      watch    blink.n = 1\n"), std::string::npos) << s->log.text;
    EXPECT_NE(s->log.text.find("watch    twice.r = 2\n"), std::string::npos) << s->log.text;
    // A list with an unknown name is refused with a reason.
    EXPECT_NE(s->run->set_watches({"nosuch"}), "");
}

// An error nobody handles ends the run, yet the session keeps the state at the failing statement:
// stack, parameters and place can still be read.
TEST(RunControl, ARunTimeErrorStopsWithItsPlace) {
    auto c = dbgtest::compile({{"p.kvb", "var x long\n#include lib/calc\nmain:\nx = calc(0)\n"},
                               {"lib/calc.kvb", "function calc(a long) long\n  var r long\n    r = 100 / a\nreturn r\n"}});
    auto s = dbgtest::open(c.inputs);
    const bsim::Stop stop = s->run->resume(command(Action::Continue));
    // The reason is Exception and not Ended, although ended is set as well. A caller has to look
    // at both.
    EXPECT_EQ(stop.reason, StopReason::Exception);
    EXPECT_TRUE(stop.ended);
    EXPECT_EQ(stop.error, "division by zero");
    EXPECT_EQ(where(*s->run), "lib/calc.kvb:3:5");
    EXPECT_EQ(s->run->stack(0)[0].function, "calc");
    EXPECT_EQ(s->run->evaluate("a", 0, 0).value, "0");
    EXPECT_EQ(stop.result.place, "lib/calc.kvb:3:5");
}

TEST(RunControl, StepBackFromARunTimeErrorAndWatchesSetOnTheWay) {
    auto c = dbgtest::compile({{"p.kvb", "var x long\nvar z long\nmain:\nx = 5\nz = x - 5\nx = x / z\n"}});
    auto s = dbgtest::open(c.inputs);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 5)});
    s->run->resume(command(Action::Continue));
    const std::string before = state_text(*s->run);
    // The watch is set in mid-run and the breakpoint removed, so the steps back have to rebuild
    // earlier states with other settings than those of the first run.
    s->run->set_watches({"z"});
    s->run->set_breakpoints("p.kvb", {});
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Exception);
    EXPECT_EQ(s->run->resume(command(Action::StepBack)).reason, StopReason::Step);
    EXPECT_EQ(where(*s->run), "p.kvb:6:1");
    EXPECT_FALSE(s->run->ended());
    EXPECT_EQ(s->run->resume(command(Action::StepBack)).reason, StopReason::Step);
    EXPECT_EQ(state_text(*s->run), before);
    // Going forward again meets the same error, so stepping back has not lost or changed anything.
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Exception);
}

TEST(RunControl, ErrorsTakenByOnErrorGotoStopOnlyWhenAsked) {
    const char* text = "var x long\nvar z long\nmain:\non error goto fix\nx = 7\nx = 1 / z\nfix:\nprint x\n";
    // Without set_exception_stops, an error taken by the program's own handler does not stop the
    // run; this session gives the log to compare with.
    auto quiet = dbgtest::open(dbgtest::compile({{"p.kvb", text}}).inputs);
    EXPECT_EQ(quiet->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    auto s = dbgtest::open(dbgtest::compile({{"p.kvb", text}}).inputs);
    s->run->set_exception_stops(true, true);
    const bsim::Stop stop = s->run->resume(command(Action::Continue));
    EXPECT_EQ(stop.reason, StopReason::Exception);
    // The program has a handler, so the run can go on, unlike after an error nobody takes.
    EXPECT_FALSE(stop.ended);
    EXPECT_NE(stop.error.find("division by zero"), std::string::npos) << stop.error;
    // at the failing statement, before the jump to the handler
    EXPECT_EQ(where(*s->run), "p.kvb:6:1");
    EXPECT_EQ(stop.description.rfind("error at p.kvb:6:1, ", 0), 0u) << stop.description;
    EXPECT_EQ(s->run->evaluate("x", 0, 0).value, "7");
    // going on takes the handler, and the error is logged once
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    // The extra stop must not add, drop or repeat a log line.
    EXPECT_EQ(s->log.text, quiet->log.text);
}

// Reverse continue stops at every stop the forward run made, in reverse
// order and in the same state: line, data, function breakpoints and errors
// taken by ON ERROR GOTO; log points do not stop either way.
TEST(RunControl, ReverseContinueStopsWhereverTheForwardRunStopped) {
    const char* text =
        "var x long\nvar w long\nvar z long\nvar i long\n"  // 1-4
        "function f(a long) long\nreturn a + 1\n"            // 5-6
        "main:\non error goto fix\n"                           // 7-8
        "x = 1\nwaitms 100\nw = 5\nx = f(x)\n"                // 9-12
        "for i = 1 to 400000\nnext\n"                         // 13-14: checkpoints between the stops
        "print x\nx = 1 / z\nfix:\nx = 2\n";                  // 15-18
    auto s = dbgtest::open(dbgtest::compile({{"p.kvb", text}}).inputs);
    s->run->set_exception_stops(true, true);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 9), at_line("p.kvb", 15, "", "", "x is {x}"), at_line("p.kvb", 18)});
    bsim::DataBreakpoint data;
    data.name = "w";
    ASSERT_TRUE(s->run->set_data_breakpoints({data})[0].verified);
    s->run->set_function_breakpoints({function_named("f")});
    struct Seen {
        StopReason reason;
        std::string state;
    };
    std::vector<Seen> forward;
    for (;;) {
        const bsim::Stop stop = s->run->resume(command(Action::Continue));
        if (stop.ended) break;
        // The place is stored with the state, since the way back is compared on both.
        forward.push_back({stop.reason, where(*s->run) + "\n" + state_text(*s->run)});
        if (where(*s->run) == "p.kvb:18:1") break;
    }
    const std::vector<StopReason> kinds{StopReason::Breakpoint, StopReason::Data, StopReason::Breakpoint,
                                        StopReason::Exception, StopReason::Breakpoint};
    ASSERT_EQ(forward.size(), kinds.size());
    for (size_t k = 0; k < kinds.size(); ++k) EXPECT_EQ(forward[k].reason, kinds[k]) << k;
    // The run now stands on the last recorded stop, so the way back begins with the one before it:
    // with five stops, k goes 3, 2, 1, 0.
    for (size_t k = forward.size() - 1; k-- > 0;) {
        const bsim::Stop back = s->run->resume(command(Action::ReverseContinue));
        EXPECT_EQ(back.reason, forward[k].reason) << k;
        EXPECT_EQ(where(*s->run) + "\n" + state_text(*s->run), forward[k].state) << k;
    }
    // Nothing stopped before the first breakpoint, so one more step in reverse reaches the start
    // of the run.
    EXPECT_EQ(s->run->resume(command(Action::ReverseContinue)).reason, StopReason::Start);
}

// Every state going forward is recorded; stepping back lands on each of
// them again, byte for byte, and the log has each event once.
TEST(RunControl, StepBackGivesTheStateRecordedGoingForward) {
    dbgtest::Compiled c = program();
    auto s = dbgtest::open(c.inputs);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 18)});
    s->run->resume(command(Action::Continue));
    std::vector<std::string> forward{state_text(*s->run)};
    while (!s->run->resume(command(Action::StepOver)).ended) forward.push_back(state_text(*s->run));
    ASSERT_GT(forward.size(), 10u);
    const std::string log = s->log.text;
    // from the end of the run back to the first stop
    for (size_t i = forward.size(); i-- > 0;) {
        const bsim::Stop stop = s->run->resume(command(Action::StepBack));
        EXPECT_EQ(stop.reason, StopReason::Step);
        // An assertion, because after one wrong state the comparisons that follow would say
        // nothing new.
        ASSERT_EQ(state_text(*s->run), forward[i]) << "step back to " << i;
    }
    EXPECT_EQ(s->run->resume(command(Action::StepBack)).reason, StopReason::Step) << "to 'start blink'";
    EXPECT_EQ(s->run->resume(command(Action::StepBack)).reason, StopReason::Start);
    // Going back replays part of the run, which passes the same events again; the log must not get
    // them a second time.
    EXPECT_EQ(s->log.text, log) << "nothing logged twice";
    // forward again: the same states, and the rest of the log once
    s->run->resume(command(Action::Continue));
    EXPECT_EQ(state_text(*s->run), forward[0]);
    // Without the breakpoint the run goes to its end, and the log made in pieces has to equal that
    // of one run of the machine alone.
    s->run->set_breakpoints("p.kvb", {});
    s->run->resume(command(Action::Continue));
    EXPECT_EQ(s->log.text, machine_log(c.inputs));
}

// By instruction: each step back undoes one step forward, the instruction
// count one less.
TEST(RunControl, StepBackByInstructionGivesEachInstructionsState) {
    dbgtest::Compiled c = program();
    auto s = dbgtest::open(c.inputs);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 21)});
    // Instruction steps are given for a thread, so the one that stopped is kept for both
    // directions.
    const int thread = s->run->resume(command(Action::Continue)).thread;
    std::vector<std::string> forward{state_text(*s->run)};
    for (int i = 0; i < 5; ++i) {
        s->run->resume(command(Action::StepInstruction, thread));
        forward.push_back(state_text(*s->run));
    }
    // Five steps give six states, and the run stands on the last one. The way back therefore
    // starts at index 4 and ends at index 0, the breakpoint's own state.
    for (size_t i = forward.size() - 1; i-- > 0;) {
        const int64_t before = s->run->instructions();
        EXPECT_EQ(s->run->resume(command(Action::StepBackInstruction, thread)).reason, StopReason::Step);
        EXPECT_EQ(s->run->instructions(), before - 1);
        ASSERT_EQ(state_text(*s->run), forward[i]) << "step back to " << i;
    }
}

// Across a checkpoint: the steps back before it replay from the one before.
TEST(RunControl, StepBackAcrossACheckpoint) {
    auto c = dbgtest::compile({{"p.kvb", "var i long\nvar x long\nmain:\nfor i = 1 to 100000\n  x = x + i\nnext\nprint x\n"}});
    auto s = dbgtest::open(c.inputs);
    bsim::Command near = command(Action::RunInstructions);
    // Stops 150 instructions short of one million, so that the 30 steps below cross the checkpoint
    // there.
    near.count = 1000000 - 150;
    s->run->resume(near);
    std::vector<std::string> forward;
    for (int i = 0; i < 30; ++i) {
        s->run->resume(command(Action::StepOver));
        forward.push_back(state_text(*s->run));
    }
    // Proves that the steps did pass one million. If the code of the loop got shorter, the test
    // would otherwise no longer cross a checkpoint and still pass.
    ASSERT_GT(s->run->instructions(), 1000000);
    // forward[29] is the present state, so the first step back has to give forward[28].
    for (int i = 28; i >= 0; --i) {
        s->run->resume(command(Action::StepBack));
        ASSERT_EQ(state_text(*s->run), forward[static_cast<size_t>(i)]) << "step back to " << i;
    }
}

TEST(RunControl, ReverseContinueFindsThePreviousBreakpoint) {
    auto s = dbgtest::open(program().inputs);
    s->run->set_breakpoints("lib/util.kvb", {at_line("lib/util.kvb", 3)});
    // The four stops are the calls with x = 0, 1, 2 and 3.
    for (int i = 0; i < 4; ++i) s->run->resume(command(Action::Continue));
    EXPECT_EQ(s->run->evaluate("x", 0, 0).value, "3");
    const std::string third = state_text(*s->run);
    // Goes on to the call with x = 4, so that the reverse run has to find the stop before it and
    // not the one it stands on.
    s->run->resume(command(Action::Continue));
    EXPECT_EQ(s->run->resume(command(Action::ReverseContinue)).reason, StopReason::Breakpoint);
    EXPECT_EQ(state_text(*s->run), third);
    EXPECT_EQ(s->run->evaluate("x", 0, 0).value, "3");
}

TEST(RunControl, WritesAreMadeAgainWhenTheRunIsReplayed) {
    auto s = dbgtest::open(program().inputs);
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 23)});
    s->run->set_breakpoints("lib/util.kvb", {at_line("lib/util.kvb", 4)});
    s->run->resume(command(Action::Continue));
    std::string why;
    const std::vector<bsim::VarInfo> locals = s->run->variables(bsim::Scope::Locals, 0, 0);
    ASSERT_EQ(locals[1].name, "r");
    // Done in the first call, where r is 0. The later results are 2, 4, 6 and 8, so the sum
    // becomes 100 + 20 = 120.
    EXPECT_EQ(s->run->set_value(locals[1].ref, "100"), "");
    // A text that is no number is refused, and the 100 written before stays.
    EXPECT_NE(s->run->set_value(locals[1].ref, "lots"), "");
    // An input set by hand is a change to the run just like a written variable, and it has to
    // survive the replay as well.
    EXPECT_EQ(s->run->set_input(3, 1), "");
    s->run->set_breakpoints("lib/util.kvb", {});
    s->run->resume(command(Action::Continue));
    EXPECT_EQ(s->run->evaluate("total", 0, 0).value, "120");
    const std::string after = state_text(*s->run);
    // back before the write, then forward past it: the write is made again
    for (int i = 0; i < 6; ++i) s->run->resume(command(Action::StepBack));
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Breakpoint);
    EXPECT_EQ(state_text(*s->run), after);
    EXPECT_EQ(s->run->evaluate("in(3)", 0, 0).value, "1");
    // Globals are listed as declared, so index 3 is the string s with room for 8 characters. The
    // first text has 12 and is refused instead of being cut.
    const bsim::VarInfo str = s->run->variables(bsim::Scope::Globals, 0, 0)[3];
    EXPECT_NE(s->run->set_value(str.ref, "\"far too long\""), "");
    EXPECT_EQ(s->run->set_value(str.ref, "\"ok\""), "");
    EXPECT_EQ(s->run->evaluate("s", 0, 0).value, "\"ok\"");
}

// A function's or a task's header binds the parameters: every way into a
// body stops at its first statement, and nothing lands on a header.
const char kBodies[] =
    "var g long\n"                  // 1
    "dim a(3) long\n"               // 2
    "dim s(8) string\n"             // 3
    "function limit(v long) long\n" // 4
    "  v = v * 2\n"                 // 5
    "return v\n"                    // 6
    "task worker\n"                 // 7
    "var n long\n"                  // 8
    "  n = n + 1\n"                 // 9
    "  waitms 1\n"                  // 10
    "end\n"                         // 11
    "main:\n"                       // 12
    "s = \"ab\"\n"                  // 13
    "a(1) = 7\n"                    // 14
    "s = s + \"c\"\n"               // 15
    "g = a(1) + limit(5)\n"         // 16
    "start worker\n"                // 17
    "waitms 5\n"                    // 18
    "g = g + 1\n";                  // 19

// Gives each block and each case a session of its own, so breakpoints and writes do not carry
// over.
std::unique_ptr<dbgtest::Session> bodies() { return dbgtest::open(dbgtest::compile({{"p.kvb", kBodies}}).inputs); }

// Finds a variable in the innermost frame of a thread by name and gives the reference that
// set_value takes, or nothing when the frame lists no such name.
std::optional<bsim::VarRef> local_named(const bsim::RunControl& run, int thread, const std::string& name) {
    for (const bsim::VarInfo& v : run.variables(bsim::Scope::Locals, thread, 0))
        if (v.name == name) return v.ref;
    return std::nullopt;
}

TEST(RunControl, StopsInABodyLandOnItsFirstStatementWithTheParametersBound) {
    {  // step into a call
        auto s = bodies();
        s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 16)});
        s->run->resume(command(Action::Continue));
        s->run->resume(command(Action::StepIn));
        EXPECT_EQ(where(*s->run), "p.kvb:5:3");
        EXPECT_EQ(s->run->evaluate("v", 0, 0).value, "5");
        // a step back goes to the caller, never to the header
        s->run->resume(command(Action::StepBack));
        EXPECT_EQ(where(*s->run), "p.kvb:16:1");
    }
    {  // function breakpoints on a function and a task
        auto s = bodies();
        const auto set = s->run->set_function_breakpoints({function_named("limit"), function_named("worker")});
        ASSERT_TRUE(set[0].verified && set[1].verified);
        EXPECT_EQ(bsim::place_text(set[0].place), "p.kvb:5:3");
        EXPECT_EQ(bsim::place_text(set[1].place), "p.kvb:9:3");
        s->run->resume(command(Action::Continue));
        EXPECT_EQ(s->run->evaluate("v", 0, 0).value, "5");
        const bsim::Stop task = s->run->resume(command(Action::Continue));
        // The task's breakpoint stops thread 1, so place and variables are read with that thread
        // instead of main's.
        EXPECT_EQ(task.thread, 1);
        EXPECT_EQ(where(*s->run, 1), "p.kvb:9:3");
        EXPECT_EQ(s->run->evaluate("n", 1, 0).value, "0") << "live, not '(not live)'";
    }
    {  // line breakpoints on the header lines move into the bodies and say so
        auto s = bodies();
        const auto set = s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 4), at_line("p.kvb", 7), at_line("p.kvb", 5)});
        EXPECT_EQ(bsim::place_text(set[0].place), "p.kvb:5:3");
        EXPECT_EQ(bsim::place_text(set[1].place), "p.kvb:9:3");
        EXPECT_NE(set[0].message.find("moved to the first statement of the body"), std::string::npos) << set[0].message;
        EXPECT_EQ(set[2].message, "") << "a breakpoint in the body is not moved";
        s->run->resume(command(Action::Continue));
        EXPECT_EQ(where(*s->run), "p.kvb:5:3");
        EXPECT_EQ(s->run->evaluate("v", 0, 0).value, "5");
    }
}

// Every write that is accepted is what the program then reads; one the run
// would undo is refused with the reason.
TEST(RunControl, AcceptedWritesAreWhatTheProgramReads) {
    struct Case {
        const char* scope;
        int line, thread;
        bool global;
        const char *name, *value, *after;  // `name` after one step over
    } cases[] = {
        {"global", 19, 0, true, "g", "100", "101"},
        {"task local", 9, 1, false, "n", "50", "51"},
        {"parameter", 5, 0, false, "v", "7", "14"},
        {"array element", 16, 0, true, "a(1)", "20", "20"},
        {"string", 15, 0, true, "s", "\"xy\"", "\"xyc\""},
    };
    for (const Case& c : cases) {
        auto s = bodies();
        s->run->set_breakpoints("p.kvb", {at_line("p.kvb", c.line)});
        s->run->resume(command(Action::Continue));
        std::string error;
        // The reference comes from evaluating the name in the thread of the case, which works
        // alike for globals, locals and array elements.
        const bsim::EvalResult target = s->run->evaluate(c.name, c.thread, 0);
        ASSERT_TRUE(target.ref.has_value()) << c.scope;
        EXPECT_EQ(s->run->set_value(*target.ref, c.value), "") << c.scope;
        // With the breakpoints cleared, nothing but the end of the statement stops the step.
        s->run->set_breakpoints("p.kvb", {});
        s->run->resume(command(Action::StepOver, c.thread));
        EXPECT_EQ(s->run->evaluate(c.name, c.thread, 0).value, c.after) << c.scope;
        if (std::string(c.scope) == "array element") {
            // Shows that the program used the new element: 20 + limit(5) = 20 + 10 = 30.
            EXPECT_EQ(s->run->evaluate("g", 0, 0).value, "30") << c.scope;
        }
    }
}

// Three kinds of refusal: the owner has not started, the present statement will still overwrite
// the variable, or it has already read the old value.
TEST(RunControl, WritesTheRunWouldUndoAreRefused) {
    auto s = bodies();
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 13)});
    s->run->resume(command(Action::Continue));
    // a task that has not started has no variables yet
    const std::optional<bsim::VarRef> n = local_named(*s->run, 1, "n");
    // The task's variables are listed before it starts, so there is a reference to write through
    // and the refusal has to come from set_value.
    ASSERT_TRUE(n.has_value());
    EXPECT_NE(s->run->set_value(*n, "3").find("task worker has not started"), std::string::npos) << s->run->set_value(*n, "3");
    // by instructions into the call of line 16: on the header, the argument is not bound yet
    s->run->set_breakpoints("p.kvb", {at_line("p.kvb", 16)});
    s->run->resume(command(Action::Continue));
    while (s->run->stack(0).size() < 2) s->run->resume(command(Action::StepInstruction));
    // Statement steps pass over the header, so this state can be reached only by single
    // instructions: the frame of limit exists, but its argument is not stored in v yet.
    const std::optional<bsim::VarRef> v = local_named(*s->run, 0, "v");
    ASSERT_TRUE(v.has_value());
    const std::string on_header = s->run->set_value(*v, "4");
    EXPECT_NE(on_header.find("stores to this variable before it ends"), std::string::npos) << on_header;
    // in the body: the caller's statement stores g when the call returns and has read a(1) already
    s->run->resume(command(Action::StepIn));
    ASSERT_EQ(where(*s->run), "p.kvb:5:3");
    // On the first statement the parameter is bound, so the same write that was refused on the
    // header is now accepted.
    EXPECT_EQ(s->run->set_value(*s->run->evaluate("v", 0, 0).ref, "4"), "");
    const std::string g = s->run->set_value(*s->run->evaluate("g", 0, 0).ref, "1");
    EXPECT_NE(g.find("the statement main is in (p.kvb:16:1) stores to this variable"), std::string::npos) << g;
    // a(1) stands to the left of the call and its 7 is already read, so a new value would not
    // affect the sum the way a user expects.
    const std::string a = s->run->set_value(*s->run->evaluate("a(1)", 0, 0).ref, "1");
    EXPECT_NE(a.find("has read this variable already"), std::string::npos) << a;
    s->run->resume(command(Action::StepOut));
    // Confirms the refusals: a(1) counted with its old value 7 and the accepted v with 4 * 2 = 8,
    // together 15.
    EXPECT_EQ(s->run->evaluate("g", 0, 0).value, "15") << "7 + the write 4 doubled";
}

// An image alone has no statements: a statement step is an instruction
// step, says so, and the run's limits hold.
TEST(RunControl, StepsOnAnImageWithoutStatementsGoByInstruction) {
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb", "var n long\nmain:\nrepeat\n  n = n + 1\nuntil 0\n"}});
    // Statements are known from the map, the info or the source; all three are removed so that
    // only the image is left.
    c.inputs.map.reset();
    c.inputs.info.reset();
    c.inputs.source.reset();
    // The loop has no end, so this limit is what stops the Continue at the end of the test.
    c.inputs.options.max_steps = 5000;
    auto s = dbgtest::open(c.inputs);
    ASSERT_FALSE(s->run->mapped());
    // Into, over and out all become the same single instruction, and the description tells the
    // user why.
    for (Action a : {Action::StepIn, Action::StepOver, Action::StepOut}) {
        const int64_t before = s->run->instructions();
        const bsim::Stop stop = s->run->resume(command(a));
        EXPECT_EQ(stop.reason, StopReason::Step);
        EXPECT_EQ(s->run->instructions(), before + 1);
        EXPECT_NE(stop.description.find("by instruction: the image has no statements"), std::string::npos) << stop.description;
    }
    const int64_t before = s->run->instructions();
    EXPECT_EQ(s->run->resume(command(Action::StepBack)).reason, StopReason::Step);
    // Stepping back falls back to instructions in the same way, undoing exactly one.
    EXPECT_EQ(s->run->instructions(), before - 1);
    // a step with a statement never reached: the limit stops it
    bsim::Command step = command(Action::Continue);
    // Reported as Limit and not Ended, because the inputs here leave the run pausing at its
    // limits.
    EXPECT_EQ(s->run->resume(step).reason, StopReason::Limit);
    EXPECT_LE(s->run->instructions(), 5000);
}

// Checkpoints over a long run: however often the memory cap has thinned
// them, the newest stay one spacing apart (a step back replays at most
// that), the first is kept, and they stay under the cap.
TEST(RunControl, CheckpointsStayDenseNearThePresent) {
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", "var n long\nmain:\nrepeat\n  n = n + 1\nuntil 0\n"}});
    // The timeline is tested directly on a machine, without run control, so no map, info or source
    // is needed.
    bsim::Loaded loaded = bsim::load_program(c.inputs.image, nullptr, nullptr, "source.kvb", nullptr);
    dbgtest::LogText log;
    const std::vector<bsim::Stimulus> none;
    bsim::Machine m(loaded.program, none, c.inputs.options, log);
    // The state is begun and settled before the first save, and the loop below settles after each
    // stretch before it offers the state to the timeline.
    bsim::RunState::begin(m);
    bsim::RunState::settle(m);
    // Measures one checkpoint with its bookkeeping, so that the cap can be given as room for 40 of
    // them and does not depend on the size of a state.
    const size_t one = bsim::RunState::save(m).bytes() + sizeof(bsim::Checkpoint);
    const int64_t spacing = 1000;
    bsim::Timeline timeline(true, spacing, 40 * one);
    // The checkpoint at instruction 0, which has to outlast all thinning: without it the start of
    // the run could not be reached again.
    timeline.take(m, 0, {});
    while (bsim::RunState::instructions(m) < 400 * spacing) {  // ten times what the cap holds
        // Runs to the point where the next checkpoint is due. Whole turns may overshoot it, which
        // is why the distances below are allowed one slice more than the spacing.
        m.run_turns(timeline.next_due(), nullptr);
        bsim::RunState::settle(m);
        timeline.maybe_take(m, 0, {});
    }
    const std::vector<bsim::Checkpoint>& kept = timeline.checkpoints();
    // Also makes sure that the loop below, which looks at the last 8 and their predecessors, stays
    // inside the vector.
    ASSERT_GT(kept.size(), 10u);
    EXPECT_EQ(kept.front().instructions, 0);
    size_t bytes = 0;
    for (const bsim::Checkpoint& k : kept) bytes += k.bytes;
    // 400 spacings have passed with room for 40 checkpoints, so this holds only if older ones were
    // dropped.
    EXPECT_LE(bytes, 40 * one);
    const int64_t slice = c.inputs.options.slice;
    for (size_t k = kept.size() - 8; k < kept.size(); ++k)
        EXPECT_LE(kept[k].instructions - kept[k - 1].instructions, spacing + slice) << k;
    // The same bound for the stretch from the newest checkpoint to the present, which is what a
    // step back from here would replay.
    EXPECT_LE(bsim::RunState::instructions(m) - kept.back().instructions, spacing + slice);
}

// A replay goes in stretches of the command's budget, like a forward run;
// a pause between two stretches stops at the point the replay reached,
// from which the run goes on as it went the first time.
TEST(RunControl, ReplaysGoInStretchesAndStopAtAPause) {
    const char* text = "var i long\nvar x long\nmain:\nfor i = 1 to 30000\n  x = x + i\nnext\nprint x\n";
    const dbgtest::Compiled c = dbgtest::compile({{"p.kvb", text}});
    auto whole = dbgtest::open(c.inputs);
    whole->run->set_breakpoints("p.kvb", {at_line("p.kvb", 7)});
    ASSERT_EQ(whole->run->resume(command(Action::Continue)).reason, StopReason::Breakpoint);
    const std::string at_print = state_text(*whole->run);
    bsim::Command back = command(Action::ReverseContinue);
    // With a budget, resume() returns after about that many instructions with the reason Budget,
    // and calling it again with the same command goes on with the replay.
    back.budget = 1000;
    int stretches = 0;
    bsim::Stop stop;
    while ((stop = whole->run->resume(back)).reason == StopReason::Budget) ++stretches;
    EXPECT_EQ(stop.reason, StopReason::Start);
    // The loop takes far more than 100000 instructions, so a replay in parts of 1000 needs more
    // than 100 of them; a replay done in one go would fail here.
    EXPECT_GT(stretches, 100);

    auto paused = dbgtest::open(c.inputs);
    paused->run->set_breakpoints("p.kvb", {at_line("p.kvb", 7)});
    paused->run->resume(command(Action::Continue));
    // Leaves the reverse run unfinished after 50 parts. The assertion makes sure that it has not
    // come to its end before the pause.
    for (int k = 0; k < 50; ++k) ASSERT_EQ(paused->run->resume(back).reason, StopReason::Budget);
    paused->run->request_pause();
    // The request is made while nothing runs and is taken up by the next resume().
    EXPECT_EQ(paused->run->resume(back).reason, StopReason::Pause);
    // The replay starts from the beginning, and at most 51 parts of 1000 have been done, so the
    // point reached lies below 51000.
    EXPECT_LT(paused->run->instructions(), 50 * 1000 + 1000);
    // Going on from the middle of the replay leads to the same breakpoint and state as the first
    // time.
    EXPECT_EQ(paused->run->resume(command(Action::Continue)).reason, StopReason::Breakpoint);
    EXPECT_EQ(state_text(*paused->run), at_print);
    EXPECT_EQ(paused->log.text, whole->log.text) << "each event logged once";
}

TEST(RunControl, SerialTextTypedWhileStoppedIsRead) {
    auto c = dbgtest::compile({{"p.kvb", "var v long\nmain:\ninput v\nprint v + 1\n"}});
    auto s = dbgtest::open(c.inputs);
    // Main waits for a line and no stimulus will bring one, so the run can't advance by itself.
    // That is Stalled, not Ended: it goes on once there is input.
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Stalled);
    EXPECT_EQ(s->run->threads()[0].waiting_for, "a serial line");
    // The carriage return completes the line; INPUT then reads 41 and the program prints 42.
    EXPECT_EQ(s->run->send_serial("41\r"), "");
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    EXPECT_NE(s->log.text.find("serial   \"42\""), std::string::npos) << s->log.text;
    EXPECT_EQ(s->run->board().serial_out, "42\n");
}

// A run to a time idles through a wait for input to that time, where the
// caller gives the input; going back and forth passes the same points.
TEST(RunControl, ARunToATimeIdlesThroughAWaitForInput) {
    // The program waits twice for something from outside: first for a serial line, then for a
    // rising edge on input 1.
    auto c = dbgtest::compile({{"p.kvb", "var v long\nmain:\ninput v\nprint v + 1\nedge 1, 1, #up\nprint v\n"}});
    auto s = dbgtest::open(c.inputs);
    bsim::Command to = command(Action::RunToTime);
    to.time = 5000;
    // Continue would report Stalled at this wait. With a time to reach, the clock moves on to 5000
    // although no task can run.
    EXPECT_EQ(s->run->resume(to).reason, StopReason::Time);
    EXPECT_EQ(s->run->time(), 5000);
    EXPECT_EQ(s->run->send_serial("41\r"), "");
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Stalled) << "then waits for the edge";
    to.time = 9000;
    EXPECT_EQ(s->run->resume(to).reason, StopReason::Time);
    // Input 1 was low until now, so setting it to 1 is the edge the program waits for.
    EXPECT_EQ(s->run->set_input(1, 1), "");
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    // The log shows milliseconds with three decimals, so 5000 microseconds is 5.000. The input is
    // logged at the moment it was given, not at the start of the wait.
    EXPECT_NE(s->log.text.find("      5.000  -          rx       \"41\\r\"\n"), std::string::npos) << s->log.text;
    EXPECT_NE(s->log.text.find("      9.000  -          in1      1\n"), std::string::npos) << s->log.text;
    const std::string forward = state_text(*s->run);
    // There are no breakpoints, so the reverse run goes all the way back to the start.
    EXPECT_EQ(s->run->resume(command(Action::ReverseContinue)).reason, StopReason::Start);
    // One Continue now reaches the end without stalling, because the line at 5 ms and the input at
    // 9 ms are part of the recorded run.
    EXPECT_EQ(s->run->resume(command(Action::Continue)).reason, StopReason::Ended);
    EXPECT_EQ(state_text(*s->run), forward) << "the replay idles to the same times";
}

TEST(RunControl, ABudgetLetsASingleThreadedCallerGoOnInParts) {
    auto s = dbgtest::open(program().inputs);
    s->run->set_breakpoints("lib/util.kvb", {at_line("lib/util.kvb", 3)});
    bsim::Command step = command(Action::Continue);
    // Three instructions per call, so the way to the breakpoint takes many calls. A caller without
    // a second thread gets control back between them.
    step.budget = 3;
    int parts = 0;
    bsim::Stop stop;
    do {
        stop = s->run->resume(step);
        // Counting the parts also bounds the loop, so a breakpoint that is missed fails the test
        // instead of hanging it.
        ++parts;
    } while (stop.reason == StopReason::Budget && parts < 1000);
    EXPECT_EQ(stop.reason, StopReason::Breakpoint);
    EXPECT_GT(parts, 3);
    EXPECT_EQ(where(*s->run), "lib/util.kvb:3:3");
}

TEST(RunControl, RefusesABrokenImageAndSaysAFailedCompilation) {
    dbgtest::Compiled c = program();
    // The image ends in a trailer of 4 bytes; cutting 6 removes it and the end of the code.
    c.inputs.image.resize(c.inputs.image.size() - 6);
    dbgtest::LogText log;
    bsim::OpenResult r = bsim::open_run(c.inputs, log);
    // No run is given for a broken image; the reasons are in errors, with the advice to the user
    // first.
    EXPECT_FALSE(r.run);
    EXPECT_TRUE(r.failed_compilation);
    ASSERT_FALSE(r.errors.empty());
    EXPECT_EQ(r.errors[0], "output.kvo is from a failed compilation; fix the errors first");

    dbgtest::Compiled other = program();
    other.inputs.map = dbgtest::compile({{"p.kvb", "main:\nprint 1\n"}}).result.debug_map;
    bsim::OpenResult stale = bsim::open_run(other.inputs, log);
    // A map of another program is less serious: the run opens without it and a note says so.
    ASSERT_TRUE(stale.run);
    ASSERT_EQ(stale.notes.size(), 1u);
    EXPECT_NE(stale.notes[0].find("belongs to another image"), std::string::npos);
}

}  // namespace

// The jump out of a finished CASE belongs to no statement of the next CASE
// or of DEFAULT: stepping over a SELECT goes from the case that ran to the
// statement after the SELECT.
TEST(RunControl, StepsOverASelectWithoutTheJumpsPastTheOtherCases) {
    // k = 1 and 2 each take their own case, and 3 matches none and takes DEFAULT.
    for (const int k : {1, 2, 3}) {
        const std::string source = "var k int\nmain:\nk = " + std::to_string(k) +
                                   "\nselect k\ncase 1\n  print 1\ncase 2\n  print 2\ndefault\n  print 9\nend\nprint 0\n";
        auto s = dbgtest::open(dbgtest::compile({{"p.kvb", source}}).inputs);
        std::vector<std::string> lines;
        // The bound of 20 steps keeps a stepping error from looping for good; a right run needs
        // far fewer.
        for (int i = 0; i < 20 && !s->run->resume(command(Action::StepOver)).ended; ++i) lines.push_back(where(*s->run));
        const std::vector<std::string> expected[] = {
            {"p.kvb:3:1", "p.kvb:4:1", "p.kvb:6:3", "p.kvb:12:1"},
            {"p.kvb:3:1", "p.kvb:4:1", "p.kvb:8:3", "p.kvb:12:1"},
            {"p.kvb:3:1", "p.kvb:4:1", "p.kvb:10:3", "p.kvb:12:1"},
        };
        EXPECT_EQ(lines, expected[k - 1]) << "k = " << k;
    }
}

namespace {

// What a client reads of the program through run control alone: the
// contexts, the code as listed with each instruction's place, and the
// address of a frame's next instruction with its place.
TEST(RunControl, ProgramFactsWithoutTheMachine) {
    auto s = dbgtest::open(program().inputs);
    const bsim::Contexts contexts = s->run->contexts();
    EXPECT_EQ(contexts.names[0], "main");
    EXPECT_EQ(contexts.names[1], "blink");
    // The task blink takes the first place after main, and the next one is free. All this can be
    // read before anything has run.
    EXPECT_TRUE(contexts.defined[1]);
    EXPECT_FALSE(contexts.defined[2]);
    EXPECT_TRUE(s->run->mapped());
    s->run->set_breakpoints("lib/util.kvb", {at_line("lib/util.kvb", 3)});
    s->run->resume(command(Action::Continue));
    const bsim::FrameInfo frame = s->run->stack(0).front();
    // A negative address would mean that the frame has no next instruction to look up.
    ASSERT_GE(frame.address, 0);
    EXPECT_EQ(bsim::place_text(s->run->place_at_address(frame.address)), "lib/util.kvb:3:3");
    // Only an instruction's first byte has a place, so one byte further gives an unknown place and
    // not the same statement.
    EXPECT_FALSE(s->run->place_at_address(frame.address + 1).known()) << "inside an instruction";
    const std::vector<bsim::InstructionLine> code = s->run->disassembly();
    // The listing and the frame use the same addresses, so a client can mark the current line by
    // comparing them.
    const auto at = std::find_if(code.begin(), code.end(), [&](const bsim::InstructionLine& l) { return l.address == frame.address; });
    ASSERT_NE(at, code.end());
    EXPECT_EQ(bsim::place_text(at->place), "lib/util.kvb:3:3");
    EXPECT_FALSE(at->text.empty());
    // Fits two digits for each byte with a blank between bytes: n bytes take 3n - 1 characters,
    // such as 2, 5 or 8, each leaving 2 when divided by 3.
    EXPECT_EQ(at->bytes.size() % 3, 2u) << at->bytes;
}

}  // namespace
