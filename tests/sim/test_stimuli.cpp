// The stimuli format and the time values of the command line.
#include <gtest/gtest.h>

#include "stimuli.h"

namespace {

using bsim::Stimulus;

// Feeds short stimuli texts to parse_stimuli and compares the two lists it returns: stimuli in
// time order, and errors that start with the file name given. The texts are built in memory, so
// that name is only a label in the messages. A table of wrong lines drives one parameterised test;
// the tests after it cover what spans several lines, such as time order, line ends, binary input
// and the cap on listed errors. The last test checks the time parser and formatter on their own.
TEST(Stimuli, ReadsEveryDeviceWithUnitsRelativeTimesAndComments) {
    bsim::StimuliFile f = bsim::parse_stimuli(
        "# a comment\n"
        "0 in 3 1\n"
        "2500us serial \"a\\tb\\x41 # not a comment\"\n"
        "1.5s analog 2 512   # trailing comment\n"
        "+250 analog 2 0 over 2s\n"
        "2000 ir 9\r\n"
        "\n"
        "3s line \"42\"\n"
        "3s in 4 1 for 100ms\n"
        "3050 ir 2\n",
        "s.txt");
    ASSERT_TRUE(f.errors.empty()) << f.errors.front();
    // Eight lines name a device but give nine stimuli, because "for 100ms" adds a second one that
    // ends the pulse.
    ASSERT_EQ(f.stimuli.size(), 9u);
    const Stimulus& a = f.stimuli[0];
    EXPECT_EQ(a.kind, Stimulus::Kind::In);
    EXPECT_EQ(a.channel, 3);
    EXPECT_EQ(a.value, 1);
    EXPECT_EQ(f.stimuli[1].time, 2500);
    // The escapes become a tab and 'A', and a # inside the quotes stays text instead of starting a
    // comment.
    EXPECT_EQ(f.stimuli[1].text, "a\tbA # not a comment");
    EXPECT_EQ(f.stimuli[2].time, 1500000);
    // "+250" counts from the line above: 1500000 us + 250 ms = 1750000 us.
    EXPECT_EQ(f.stimuli[3].time, 1750000);
    EXPECT_EQ(f.stimuli[3].duration, 2000000);
    EXPECT_EQ(f.stimuli[4].kind, Stimulus::Kind::Ir);
    // The line device appends a carriage return to its text; the serial device above appends
    // nothing.
    EXPECT_EQ(f.stimuli[5].text, "42\r");
    EXPECT_EQ(f.stimuli[6].time, 3000000);
    EXPECT_EQ(f.stimuli[7].time, 3050000);  // the pulse's end sorts after it
    EXPECT_EQ(f.stimuli[8].time, 3100000);
    EXPECT_EQ(f.stimuli[8].value, 0);
}

struct BadLine {
    const char* line;
    const char* message;
};

class BadStimuli : public testing::TestWithParam<BadLine> {};

TEST_P(BadStimuli, AreReportedWithFileAndLine) {
    bsim::StimuliFile f = bsim::parse_stimuli(std::string("0 in 1 1\n") + GetParam().line + "\n", "s.txt");
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0], std::string("s.txt:2: error: ") + GetParam().message);
}

// The range cases sit just past a limit, such as 16, 2, 1024 and 0. A time without a unit is in
// milliseconds, so 0.0005 would be half a microsecond.
const BadLine kBadLines[] = {
    {"10 motor 1 5", "unknown device 'motor' (in, analog, ir, serial, line)"},
    {"ten in 1 1", "time expected, found 'ten'"},
    {"10min in 1 1", "unknown time unit in '10min' (us, ms or s)"},
    {"0.0005 in 1 1", "time '0.0005' is finer than a microsecond"},
    {"10 in 16 1", "input port 16 is out of range 0..15"},
    {"10 in 1 2", "input level 2 is out of range 0..1"},
    {"10 in 1", "expected 'TIME in PORT LEVEL [for DURATION]'"},
    {"10 in 1 1 during 5", "expected 'TIME in PORT LEVEL [for DURATION]'"},
    {"10 analog 1 1024", "analog value 1024 is out of range 0..1023"},
    {"10 analog 1 x", "analog value must be a whole number, found 'x'"},
    {"10 ir 0", "IR key code 0 is out of range 1..255"},
    {"10 serial hello", "expected text in double quotes, found 'hello'"},
    {"10 serial \"open", "text not closed by a double quote"},
    {"10 serial \"\\q\"", "unknown escape '\\q' in text"},
    {"10", "a device is expected after the time"},
};

INSTANTIATE_TEST_SUITE_P(Lines, BadStimuli, testing::ValuesIn(kBadLines));

// "The line above" is the line above, even one that is wrong for another reason.
TEST(Stimuli, TimesMayNotGoBackAndEveryBadLineIsReported) {
    // A refused line still sets the time for the next one: 40 is compared with 50, not 100, and
    // "+5" gives 40 + 5 = 45, which 30 is then measured against.
    bsim::StimuliFile f = bsim::parse_stimuli("100 in 1 1\n50 in 1 0\n40 in 1 0\n+5 in 9 9\n30 in 1 0\n", "s.txt");
    EXPECT_EQ(f.errors, (std::vector<std::string>{
                            "s.txt:2: error: time 50 is before the time of the line above (100.000 ms)",
                            "s.txt:3: error: time 40 is before the time of the line above (50.000 ms)",
                            "s.txt:4: error: input level 9 is out of range 0..1",
                            "s.txt:5: error: time 30 is before the time of the line above (45.000 ms)",
                        }));
}

TEST(Stimuli, CrLfAndCrAloneEndLinesAsInASource) {
    bsim::StimuliFile f = bsim::parse_stimuli("0 in 1 1\r10 in 2 1\r\n20 in 3 1\n\r\r30 in 4 9", "s.txt");
    EXPECT_EQ(f.stimuli.size(), 3u);
    EXPECT_EQ(f.errors, std::vector<std::string>{"s.txt:6: error: input level 9 is out of range 0..1"});
}

TEST(Stimuli, ABinaryFileIsReportedOnce) {
    std::string binary = "0 in 1 1\n";
    for (int b = 0; b < 256; ++b) binary += static_cast<char>(b);
    bsim::StimuliFile f = bsim::parse_stimuli(binary, "a.out");
    // The valid first line is dropped too, so a binary file never yields a partial run.
    EXPECT_EQ(f.errors, std::vector<std::string>{
                            "a.out:2: error: byte 0x00 is not text: a stimuli file is a text file (none of it was read)"});
    EXPECT_TRUE(f.stimuli.empty());
}

TEST(Stimuli, ManyBadLinesAreListedUpToALimit) {
    std::string text;
    for (int k = 0; k < bsim::kMaxListedErrors + 7; ++k) text += "0 button 1\n";
    bsim::StimuliFile f = bsim::parse_stimuli(text, "s.txt");
    // The extra entry is the closing count of the seven errors left out.
    ASSERT_EQ(f.errors.size(), static_cast<size_t>(bsim::kMaxListedErrors) + 1);
    EXPECT_EQ(f.errors[0], "s.txt:1: error: unknown device 'button' (in, analog, ir, serial, line)");
    EXPECT_EQ(f.errors.back(), "s.txt: 7 more bad lines");
}

TEST(Time, ValuesAndTheirUnits) {
    EXPECT_EQ(bsim::parse_time("250"), 250000);
    EXPECT_EQ(bsim::parse_time("1.5s"), 1500000);
    EXPECT_EQ(bsim::parse_time("40us"), 40);
    EXPECT_EQ(bsim::parse_time("0.001ms"), 1);
    EXPECT_FALSE(bsim::parse_time(""));
    EXPECT_FALSE(bsim::parse_time("-5"));
    // Too large for 64 bits, so it must be refused rather than wrap to some valid time.
    EXPECT_FALSE(bsim::parse_time("99999999999999999999"));
    EXPECT_EQ(bsim::format_ms(1234567), "1234.567");
}

}  // namespace
