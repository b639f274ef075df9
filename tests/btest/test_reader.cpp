// The test file's reader: what each line form gives, and every fault as the
// located message a user reads.
#include <gtest/gtest.h>

#include "test_file.h"

namespace {

using btest::ConditionKind;
using btest::Expectation;
using btest::Timing;

btest::TestFile read(const std::string& text) { return btest::read_test_file(text, "line.kvt"); }

// Gives the messages in the reader's order, one to a line, so a test can compare the whole output
// or only its start.
std::string messages(const btest::TestFile& f) {
    std::string out;
    for (const btest::Message& m : f.messages) out += btest::format_message("line.kvt", m) + "\n";
    return out;
}

// One text holds the line forms side by side. The test checks the parsed fields first, then what
// resolve makes of them together with the settings written above the first test.
TEST(Reader, TimingsConditionsAndSettings) {
    const btest::TestFile f = read(
        "# a comment\n"
        "program robot.kvb\n"
        "run 3 s\n"
        "test follows the line\n"
        "  input 500 in 2 1 for 100ms   # pressed\n"
        "  points 2.5\n"
        "  expect motor1 = 60 at 1.5 s\n"
        "  expect serial \"ready\" by 100ms\n"
        "  expect out3 = 1 from 1 s to 2 s\n"
        "  expect never (motor1 > 0) & (motor2 < 0)\n"
        "  expect eventually count >= 3\n"
        "  expect lcd1 = \"a # b\" at 2s\n"
        "  expect serial_out contains \"done\" by 3 s\n"
        "  expect task blink <> \"ended\" at 1 s\n"
        "  expect end error \"division by zero\" by 2 s\n"
        "  expect log golden.log\n"
        "test second\n"
        "  lines 1\n"
        "  expect always a(3) + 0 = 0\n");
    ASSERT_TRUE(f.ok()) << messages(f);
    ASSERT_EQ(f.tests.size(), 2u);
    const btest::Test& t = f.tests[0];
    EXPECT_EQ(t.name, "follows the line");
    // The first eight are compared through the table below; the last two, the end of the run and
    // the log, are checked one by one after it.
    ASSERT_EQ(t.expectations.size(), 10u);
    // Times are in microseconds, so 1.5 s is 1500000. An At has from equal to to, a By starts at
    // 0, and a to of -1 stands where the line names no end.
    struct Want {
        Timing timing;
        ConditionKind kind;
        btest::Micros from, to;
        const char* text;
    };
    // The text column is the condition without its timing words. The eventually line gives the
    // same timing as a by line, but with its end left at -1.
    const Want want[] = {
        {Timing::At, ConditionKind::Number, 1500000, 1500000, "motor1 = 60"},
        {Timing::By, ConditionKind::SerialLine, 0, 100000, "serial \"ready\""},
        {Timing::During, ConditionKind::Number, 1000000, 2000000, "out3 = 1"},
        {Timing::Never, ConditionKind::Number, 0, -1, "(motor1 > 0) & (motor2 < 0)"},
        {Timing::By, ConditionKind::Number, 0, -1, "count >= 3"},
        {Timing::At, ConditionKind::TextEquals, 2000000, 2000000, "lcd1 = \"a # b\""},
        {Timing::By, ConditionKind::Contains, 0, 3000000, "serial_out contains \"done\""},
        {Timing::At, ConditionKind::TextDiffers, 1000000, 1000000, "task blink <> \"ended\""},
    };
    for (size_t k = 0; k < std::size(want); ++k) {
        const Expectation& x = t.expectations[k];
        EXPECT_EQ(x.timing, want[k].timing) << k;
        EXPECT_EQ(x.condition.kind, want[k].kind) << k;
        EXPECT_EQ(x.from, want[k].from) << k;
        EXPECT_EQ(x.to, want[k].to) << k;
        EXPECT_EQ(x.condition.text, want[k].text) << k;
    }
    // A # inside double quotes belongs to the text, while the one after the input line above
    // starts a comment.
    EXPECT_EQ(t.expectations[5].condition.value, "a # b");
    // The subject of a task condition is both words, not the task's name alone.
    EXPECT_EQ(t.expectations[7].condition.subject, "task blink");
    EXPECT_EQ(t.expectations[8].kind, Expectation::Kind::End);
    EXPECT_EQ(t.expectations[8].end_text, "division by zero");
    EXPECT_EQ(t.expectations[9].log_file, "golden.log");
    // Lines and columns count from 1. The column is that of the condition, not of the word expect:
    // two spaces and "expect " take columns 1 to 9, so motor1 begins at 10.
    EXPECT_EQ(t.expectations[0].line, 7);
    EXPECT_EQ(t.expectations[0].column, 10);

    // The program and run lines stand before the first test and reach it through resolve; points
    // comes from the test's own lines.
    const btest::Resolved r = btest::resolve(t, "dir/line.kvt");
    EXPECT_EQ(r.program, "robot.kvb");
    EXPECT_EQ(r.run, 3000000);
    EXPECT_EQ(r.points, 2.5);
    // the input line is a stimuli text with the line at its own line number
    EXPECT_EQ(std::count(r.inputs.begin(), r.inputs.end(), '\n'), 5);

    // The first test's input does not carry over to the second, whose inputs stay empty.
    const btest::Resolved second = btest::resolve(f.tests[1], "dir/line.kvt");
    EXPECT_EQ(second.lines, 1);
    EXPECT_EQ(second.inputs, "");
    // A number written as the index becomes part of the name looked up; an index that is a
    // variable is refused, as the fault cases below show.
    EXPECT_EQ(f.tests[1].expectations[0].condition.names[0].name, "a(3)");
}

TEST(Reader, RunLengthAndProgramDefaults) {
    const btest::TestFile f = read(
        "test a\n  expect motor1 = 1 at 2 s\n  expect out1 = 0 from 1 s to 4.5 s\n"
        "test b\n  expect end main\n");
    ASSERT_TRUE(f.ok()) << messages(f);
    // The end of a from-to window counts too: 4.5 s is later than the 2 s of the first
    // expectation.
    EXPECT_EQ(btest::resolve(f.tests[0], "x/line.kvt").run, 4500000);  // the latest time named
    EXPECT_EQ(btest::resolve(f.tests[1], "x/line.kvt").run, 10000000);  // else 10 s
    // With no program line, the name comes from the test file's own, with the extension changed
    // and the folder left off.
    EXPECT_EQ(btest::resolve(f.tests[1], "x/line.kvt").program, "line.kvb");

    // The place is in millimetres and may be negative or have a fraction. The world line above the
    // test reaches it through resolve, as program does.
    const btest::TestFile w = read("world arena.json\ntest near\n  expect robot within 50 mm of 1200, -300.5 by 30 s\n");
    ASSERT_TRUE(w.ok()) << messages(w);
    const btest::Condition& c = w.tests[0].expectations[0].condition;
    EXPECT_EQ(c.kind, ConditionKind::Near);
    EXPECT_EQ(c.within, 50);
    EXPECT_EQ(c.x, 1200);
    EXPECT_EQ(c.y, -300.5);
    EXPECT_EQ(btest::resolve(w.tests[0], "x/line.kvt").world, "arena.json");
}

TEST(Reader, FaultsAreLocated) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The column points at the part at fault: the opening quote of an unclosed text (17), the word
    // at after an always condition (26), the name of a repeated test (3:6). A fault of a test as a
    // whole, such as expecting nothing, is placed on its test line.
    const Case cases[] = {
        {"test a\n  expct motor1 = 1 at 1s\n", "line.kvt:2:3: error: unknown word 'expct'; did you mean 'expect'?"},
        {"expect motor1 = 1 at 1s\n", "line.kvt:1:1: error: 'expect' belongs to a test"},
        {"test a\n  expect motor11 = 1 at 1s\n", "line.kvt:2:10: error: no signal 'motor11': the board has motor1 to motor10"},
        {"test a\n  expect board.motr1 = 1 at 1s\n", "line.kvt:2:10: error: the board has no signal 'motr1'; did you mean 'board.motor1'?"},
        {"test a\n  expect motor1 = 1\n", "line.kvt:2:10: error: say when it must hold"},
        {"test a\n  expect motor1 > 0 & motor2 < 0 at 1 s\n",
         "line.kvt:2:10: error: this condition does not read as an expression: unexpected '& motor2 < 0' (a level takes one"},
        {"test a\n  expect lcd1 = 5 at 1 s\n", "line.kvt:2:10: error: 'lcd1' is text: compare it as lcd1 = \"TEXT\""},
        {"test a\n  expect motor1 = \"x\" at 1 s\n", "line.kvt:2:10: error: 'motor1' is a number"},
        {"test a\n  expect lcd1 = \"open at 1 s\n", "line.kvt:2:17: error: this text is not closed by a double quote"},
        {"test a\n  expect lcd1 like \"x\" at 1 s\n", "line.kvt:2:15: error: a text is compared with =, <> or contains, not 'like'"},
        {"test a\n  expect always out1 = 1 at 2 s\n", "line.kvt:2:26: error: 'always' holds over a window"},
        {"test a\n  expect out1 = 1 from 2 s to 1 s\n", "line.kvt:2:19: error: 'from 2000.000 ms to 1000.000 ms' ends before it begins"},
        {"test a\n  expect end crashed\n", "line.kvt:2:14: error: 'expect end' takes how the run ends"},
        {"test a\n  expect a(i) = 1 at 1 s\n", "line.kvt:2:10: error: the index of 'a' must be written as a number here"},
        {"test a\n  run 2 s\n  expect out1 = 1 at 3 s\n", "line.kvt:3:10: error: this names 3000.000 ms, after the test's run of 2000.000 ms"},
        {"test a\n  input 100 in 17 1\n  expect out1 = 1 at 3 s\n", "line.kvt:2:9: error: "},
        {"test a\n  lines many\n  expect out1 = 1 at 3 s\n", "line.kvt:2:9: error: 'lines' takes a whole number"},
        {"test a\n", "line.kvt:1:1: error: test 'a' expects nothing"},
        {"test a\n  expect out1 = 1 at 1 s\ntest a\n  expect out1 = 1 at 1 s\n", "line.kvt:3:6: error: a second test named 'a'"},
        {"test a\n  stimuli s.stim\n  input 100 in 1 1\n  expect out1 = 1 at 1 s\n",
         "line.kvt:1:1: error: test 'a' has a stimuli file and input lines"},
        {"# nothing\n", "line.kvt:1:1: error: no tests"},
        {"test a\n  expect robot within 5 cm of 1, 2 by 1 s\n",
         "line.kvt:2:10: error: the robot's place is expected as: robot within D mm of X, Y (millimetres)\n"},
    };
    for (const Case& c : cases) {
        const btest::TestFile f = read(c.text);
        EXPECT_FALSE(f.ok()) << c.text;
        // Only the start of the output is compared, so a row may stop early: the one for input 17
        // fixes the place and leaves the wording open. The fault must still be the first message
        // given.
        EXPECT_EQ(messages(f).rfind(c.message, 0), 0u) << c.text << "\n" << messages(f);
    }
}

// A warning leaves the file usable, so ok() stays true. Without parentheses the first line reads
// as motor1 + (10 > 50), which is why the message shows the grouped form.
TEST(Reader, WarnsWhereTheLanguageReadsOtherwise) {
    const btest::TestFile f = read("test a\n  expect motor1 + 10 > 50 at 1 s\n  expect count % 3 at 1 s\n");
    EXPECT_TRUE(f.ok());
    // The whole output is compared here, so an extra message or another order fails too.
    EXPECT_EQ(messages(f),
              "line.kvt:2:10: warning: comparison '>' binds tighter than '+', as in a program: put what it compares in "
              "parentheses, as (motor1 + 10) > 50\n"
              "line.kvt:3:16: warning: '%' is '>=' in this language, not a remainder\n");
    // The form the warning suggests must itself read without any message.
    EXPECT_TRUE(read("test a\n  expect (motor1 + 10) > 50 at 1 s\n").messages.empty());
}

// The text mixes unclosed quotes, timing words with no condition and lone carriage returns, then
// adds every byte value, zero included. What the messages say is left open; the reader has to
// return and report at least one error.
TEST(Reader, AnyBytesGiveMessagesNotACrash) {
    std::string text = "test \"a\\x\n expect \"\n\r\r expect ( at at by from to\n expect end error \"";
    // The counter is an int because a char could not reach 256 and the loop would not end.
    for (int k = 0; k < 256; ++k) text += static_cast<char>(k);
    const btest::TestFile f = read(text);
    EXPECT_FALSE(f.ok());
}

}  // namespace
