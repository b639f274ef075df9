// The checker against event streams written by hand: what `at`, `by`,
// `from A to B`, `always`, `never` and `eventually` mean at the edges, text
// forms, variables from watches, the run's end, and names the program lacks.
#include <gtest/gtest.h>

#include "check.h"

namespace {

using bsim::Event;
using bsim::EventKind;

// Feeds hand-written event streams to btest::Checker and compares what it decides with fixed
// answers. The usual path runs through verdicts(): expectation text becomes a test file, is
// resolved, and goes with names() into a checker, which takes the events in order and then the
// run's result. Verdicts are read only after finish(). The last two tests build the checker
// themselves, because they look at the wording of failures and at the name faults found before any
// event arrives.
Event motor(btest::Micros t, int channel, int64_t value) {
    Event e;
    e.time = t;
    e.task = 0;
    e.kind = EventKind::Motor;
    e.channel = channel;
    e.value = value;
    return e;
}

// The channel means something different for each kind here: the task number for Task events, a
// negative number of its own for each watched variable, and the EndReason cast to int for End
// events.
Event with_text(btest::Micros t, EventKind kind, const std::string& text, int channel = 0, int64_t value = 0) {
    Event e;
    e.time = t;
    e.task = 0;
    e.kind = kind;
    e.text = text;
    e.channel = channel;
    e.value = value;
    return e;
}

// The position in contexts is the task number that events carry, so channel 1 of a Task event is
// blink.
btest::ProgramNames names() {
    btest::ProgramNames p;
    p.contexts = {"main", "blink"};
    p.globals = {"count", "name"};
    // An empty string means the name is known; other text is the reason, which the checker puts at
    // the end of its own fault message. It accepts blink.n and a(3), which are not in globals.
    p.variable_error = [](const std::string& n) {
        return n == "count" || n == "name" || n == "blink.n" || n == "a(3)" ? "" : "'" + n + "' is not a variable";
    };
    return p;
}

// The verdicts of a one-test file over `events`, as "P" passed, "F@T" failed at T µs.
std::vector<std::string> verdicts(const std::string& expectations, const std::vector<Event>& events,
                                  bsim::EndReason end = bsim::EndReason::MainEnded, btest::Micros end_time = 5000000) {
    // The run limit of 6 s differs on purpose from the default end time of 5 s, so a verdict's
    // time tells which of the two was used: an unmet eventually fails at 6000000, an unmet end
    // error at 5000000.
    const btest::TestFile f = btest::read_test_file("test t\n  run 6 s\n" + expectations, "t.kvt");
    EXPECT_TRUE(f.ok());
    // ASSERT_TRUE cannot be used in a function that returns a value, so this return keeps tests[0]
    // from being read when parsing failed.
    if (!f.ok()) return {};
    const btest::Resolved r = btest::resolve(f.tests[0], "t.kvt");
    btest::Checker c(f.tests[0], r, names());
    EXPECT_TRUE(c.faults().empty());
    for (const Event& e : events) c.event(e);
    bsim::RunResult result;
    result.reason = end;
    result.time = end_time;
    // The error text reaches the checker through last_line, where an end error expectation looks
    // for its quoted part.
    result.last_line = end == bsim::EndReason::Error ? "division by zero, at t.kvb:3 (9 instructions)" : "";
    c.finish(result);
    std::vector<std::string> out;
    // The time is kept only for failures. A state that is neither passed nor failed becomes "?",
    // which no test here expects, so an undecided expectation shows up as a mismatch.
    for (const btest::Verdict& v : c.verdicts())
        out.push_back(v.state == btest::Verdict::State::Passed ? "P"
                      : v.state == btest::Verdict::State::Failed ? "F@" + std::to_string(v.time)
                                                                 : "?");
    return out;
}

// motor1: 0 until 1 s, 50 from 1 s to 2 s (a glitch to 70 and back at 1.5 s), then 0.
const std::vector<Event> kRun = {motor(1000000, 1, 50), motor(1500000, 1, 70), motor(1500000, 1, 50),
                                 motor(2000000, 1, 0)};

// Each case gets a checker of its own over kRun, so a verdict cannot depend on another
// expectation.
TEST(Checker, TimesAtTheirEdges) {
    struct Case {
        const char* expectation;
        const char* verdict;
    };
    // A moment is judged after its last event: motor1 goes to 70 and back to 50 within 1.5 s, so
    // "never motor1 > 50" still passes. A failure carries the first moment that breaks the
    // condition, as in "from 999 ms to 1.5 s", where motor1 is still 0 at 999000.
    const Case cases[] = {
        {"motor1 = 0 at 999.999 ms", "P"},
        {"motor1 = 50 at 1 s", "P"},           // after every event at that time
        {"motor1 = 50 at 1.5 s", "P"},         // the glitch inside one time is not seen
        {"motor1 = 0 at 2 s", "P"},
        {"motor1 = 50 at 2 s", "F@2000000"},
        {"motor1 = 50 by 1 s", "P"},           // at or before
        {"motor1 = 50 by 999 ms", "F@999000"},
        {"motor1 = 50 from 1 s to 1999 ms", "P"},   // inclusive
        {"motor1 = 50 from 1 s to 2 s", "F@2000000"},
        {"motor1 = 50 from 999 ms to 1.5 s", "F@999000"},
        {"always motor1 < 60", "P"},
        {"never motor1 > 50", "P"},
        {"never motor1 > 40 from 2 s to 6 s", "P"},
        {"never motor1 > 40", "F@1000000"},
        {"eventually motor1 = 99", "F@6000000"},  // the end of the run: the test's 6 s
        {"eventually motor1 = 50 by 3 s", "P"},
        {"always motor1 = 0", "F@1000000"},
        {"motor1 * 2 = 100 at 1.2 s", "F@1200000"},  // comparisons bind tighter: motor1 * (2 = 100) is 0
        {"(motor1 * 2) = 100 at 1.2 s", "P"},
        {"motor1 % 50 at 1.2 s", "P"},                  // % is >=
        {"motor1 ! 50 = 0 at 1.2 s", "P"},              // ! is exclusive or
        {"board.motor1 = 50 at 1.2 s", "P"},
    };
    for (const Case& c : cases) {
        const std::vector<std::string> v = verdicts(std::string("  expect ") + c.expectation + "\n", kRun);
        ASSERT_EQ(v.size(), 1u) << c.expectation;
        EXPECT_EQ(v[0], c.verdict) << c.expectation;
    }
}

TEST(Checker, TextsTasksVariablesAndTheEnd) {
    const std::vector<Event> run = {
        with_text(10, EventKind::Task, "started", 1),
        with_text(100000, EventKind::Lcd, "ready           \n                "),
        with_text(200000, EventKind::SerialOut, "hello"),
        with_text(300000, EventKind::SerialOut, "done 3"),
        with_text(300000, EventKind::Watch, "count = 3", -1, 3),
        with_text(400000, EventKind::Watch, "name = \"bob\"", -2),
        with_text(400000, EventKind::Watch, "blink.n = 2.5", -3, 2),
        with_text(500000, EventKind::Task, "stopped", 1),
    };
    const std::vector<std::string> v = verdicts(
        "  expect lcd1 = \"ready\" at 100 ms\n"
        "  expect lcd2 = \"\" at 100 ms\n"
        "  expect serial \"hello\" by 250 ms\n"
        "  expect serial \"done\" by 1 s\n"
        "  expect serial_out contains \"hello\" by 1 s\n"
        "  expect serial_out = \"done 3\" at 300 ms\n"
        "  expect count = 3 at 300 ms\n"
        "  expect count = 3 at 299 ms\n"
        "  expect name = \"bob\" at 400 ms\n"
        "  expect blink.n > 2 at 400 ms\n"
        "  expect task blink = \"running\" at 100 ms\n"
        "  expect task blink = \"stopped\" at 500 ms\n"
        "  expect task main = \"running\" at 500 ms\n"
        "  expect end main by 5 s\n"
        "  expect end main by 4 s\n"
        "  expect end error\n",
        run);
    // One entry for each expectation, in order. The fourth fails at its deadline because serial
    // without contains compares the whole line, and "done 3" is not "done". The eighth fails
    // because count is still 0 one millisecond before its watch event.
    const std::vector<std::string> want = {"P", "P", "P", "F@1000000", "P", "P", "P", "F@299000",
                                           "P", "P", "P", "P",         "P", "P", "F@4000000", "F@5000000"};
    EXPECT_EQ(v, want);

    // With no events at all, the verdicts come from the run result alone.
    EXPECT_EQ(verdicts("  expect end error \"by zero\" by 5 s\n  expect end main\n", {}, bsim::EndReason::Error),
              (std::vector<std::string>{"P", "F@5000000"}));
    EXPECT_EQ(verdicts("  expect end running\n  expect end stalled\n", {}, bsim::EndReason::Until, 6000000),
              (std::vector<std::string>{"P", "F@6000000"}));
    // the main program's state after the run's last event: ended only when it ended
    Event until = with_text(6000000, EventKind::End, "stopped at --until 6000.000 ms", static_cast<int>(bsim::EndReason::Until));
    Event ended = with_text(4000000, EventKind::End, "end of the main program", static_cast<int>(bsim::EndReason::MainEnded));
    EXPECT_EQ(verdicts("  expect task main = \"running\" at 6 s\n", {until}, bsim::EndReason::Until, 6000000),
              (std::vector<std::string>{"P"}));
    // The run ended at 4 s and the question is about 5 s, so the state left by the End event must
    // hold beyond it.
    EXPECT_EQ(verdicts("  expect task main = \"ended\" at 5 s\n", {ended}, bsim::EndReason::MainEnded, 4000000),
              (std::vector<std::string>{"P"}));
}

TEST(Checker, WhatAFailureShows) {
    const btest::TestFile f = btest::read_test_file(
        "test t\n  expect (motor1 > 0) & (count = 2) at 1.2 s\n  expect lcd1 = \"go\" at 1 s\n"
        "  expect serial \"x\" by 1 s\n  expect end main by 1 s\n",
        "t.kvt");
    ASSERT_TRUE(f.ok());
    btest::Checker c(f.tests[0], btest::resolve(f.tests[0], "t.kvt"), names());
    for (const Event& e : kRun) c.event(e);
    bsim::RunResult result;
    result.reason = bsim::EndReason::Until;
    result.time = 2000000;
    c.finish(result);
    const std::vector<btest::Verdict>& v = c.verdicts();
    ASSERT_EQ(v.size(), 4u);
    // The expected text repeats the condition as written but gives the time in milliseconds with
    // three decimals: 1.2 s becomes 1200.000 ms.
    EXPECT_EQ(v[0].expected, "(motor1 > 0) & (count = 2) at 1200.000 ms");
    // The actual text lists the value of each name in the condition, not the result of its parts.
    // No watch event came for count, so it shows 0.
    EXPECT_EQ(v[0].actual, "motor1 = 50, count = 0");
    EXPECT_EQ(v[0].events, 1u);  // the log's place: after the one event before 1.2 s
    EXPECT_EQ(v[1].actual, "lcd1 = \"\"");
    EXPECT_EQ(v[2].actual, "no line sent");
    EXPECT_EQ(v[3].expected, "the end of the main program by 1000.000 ms");
    // The time shown is the end of the run, 2 s, and not the deadline of 1 s.
    EXPECT_EQ(v[3].actual, "still running at 2000.000 ms");
}

TEST(Checker, NamesTheProgramLacks) {
    struct Case {
        const char* expectation;
        const char* fault;
    };
    // Columns count from 1, and "  expect " takes nine characters, so each fault is at column 10;
    // for a task that is the word task, not the name. Suggestions come from signals, variables or
    // tasks, and zzz is close to none of them, so the reason from variable_error is shown instead.
    const Case cases[] = {
        {"motr1 = 1 at 1 s", "2:10: unknown signal 'motr1'; did you mean 'motor1'?"},
        {"cont = 1 at 1 s", "2:10: unknown variable 'cont'; did you mean 'count'?"},
        {"zzz = 1 at 1 s", "2:10: unknown signal or variable 'zzz': 'zzz' is not a variable"},
        {"task blnk = \"ended\" at 1 s", "2:10: the program has no task 'blnk'; did you mean 'blink'?"},
    };
    for (const Case& c : cases) {
        const btest::TestFile f = btest::read_test_file(std::string("test t\n  expect ") + c.expectation + "\n", "t.kvt");
        ASSERT_TRUE(f.ok()) << c.expectation;
        btest::Checker checker(f.tests[0], btest::resolve(f.tests[0], "t.kvt"), names());
        ASSERT_EQ(checker.faults().size(), 1u) << c.expectation;
        const btest::NameFault& n = checker.faults()[0];
        EXPECT_EQ(std::to_string(n.line) + ":" + std::to_string(n.column) + ": " + n.text, c.fault);
    }
    // A global named as a signal: the signal is asked for as board.NAME.
    btest::ProgramNames clash = names();
    clash.globals.push_back("out1");
    const btest::TestFile f = btest::read_test_file("test t\n  expect out1 = 1 at 1 s\n  expect board.out1 = 1 at 1 s\n", "t.kvt");
    btest::Checker checker(f.tests[0], btest::resolve(f.tests[0], "t.kvt"), clash);
    // Exactly one fault for two expectations shows that the board. form is accepted while the bare
    // name is refused.
    ASSERT_EQ(checker.faults().size(), 1u);
    EXPECT_EQ(checker.faults()[0].text,
              "'out1' is a signal of the board and a variable of the program: write 'board.out1' for the board's");
}

}  // namespace
