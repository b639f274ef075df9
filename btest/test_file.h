// A test file (.kvt) as data: its tests, each with the program it runs, the
// inputs, how long it runs and what it expects; read from text with located
// messages. No file system: paths stay as written, relative to the test file.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace btest {

using Micros = int64_t;

enum class Severity { Error, Warning };

// A fault in a test file, at a line and column counted from 1.
struct Message {
    Severity severity = Severity::Error;
    int line = 0;
    int column = 0;
    std::string text;
};

// "line.kvt:12:5: error: unknown signal 'motr1'; did you mean 'motor1'?"
std::string format_message(const std::string& file, const Message& m);

// What a condition compares: a number (an expression), or a text.
enum class ConditionKind {
    Number,       // an expression, true when not 0
    TextEquals,   // NAME = "TEXT"
    TextDiffers,  // NAME <> "TEXT"
    Contains,     // NAME contains "TEXT"
    SerialLine,   // serial "TEXT": a line TEXT was sent
    Near,         // robot within D mm of X, Y (a world's robot_x, robot_y)
};

// A name a condition reads, as written, at its column.
struct NameUse {
    std::string name;  // "motor1", "board.motor1", "count", "blink.n", "a(3)"
    int column = 0;
};

struct Condition {
    ConditionKind kind = ConditionKind::Number;
    std::string text;               // as written
    std::string subject;            // text forms: the signal or variable
    std::string value;              // text forms: the text, escapes resolved
    std::vector<NameUse> names;     // every name it reads, in order
    int column = 0;
    double x = 0, y = 0, within = 0;  // Near
};

enum class Timing {
    At,      // holds at `to` (after every event at that time)
    By,      // holds at some time from 0 to `to`
    During,  // holds at every time from `from` to `to`
    Never,   // holds at no time from `from` to `to`
};

enum class EndKind { Main, Error, Stalled, Running };

struct Expectation {
    enum class Kind { Condition, End, Log } kind = Kind::Condition;
    int line = 0;
    int column = 0;               // of what follows "expect"
    std::string text;             // the line after "expect", as written
    Condition condition;
    Timing timing = Timing::During;
    Micros from = 0;
    Micros to = -1;               // -1: the end of the run
    EndKind end = EndKind::Main;  // Kind::End
    std::string end_text;         // Kind::End with Error: the message contains this
    std::string log_file;         // Kind::Log: the golden log
};

// Settings a test takes from the file's head unless it gives its own.
struct Settings {
    std::optional<std::string> program;  // default: the test file's base name + ".kvb"
    std::optional<int> lines;
    std::optional<std::string> world;
    std::optional<std::string> stimuli_file;
    std::optional<std::string> inputs;   // input lines: a stimuli text, each at its test-file line
    std::optional<Micros> run;
    std::optional<double> points;
};

struct Test {
    std::string name;
    int line = 0;
    Settings settings;  // its own merged over the file's
    std::vector<Expectation> expectations;
};

struct TestFile {
    Settings head;
    std::vector<Test> tests;
    std::vector<Message> messages;  // errors and warnings, in line order
    bool ok() const;                // no errors
};

// Reads a test file; `file_name` is its name for the default program.
TestFile read_test_file(const std::string& text, const std::string& file_name);

// What a test runs, with every default applied.
struct Resolved {
    std::string program;     // relative to the test file
    int lines = 0;
    std::string world;       // "" none
    std::string stimuli_file;  // "" none
    std::string inputs;      // inline input lines ("" none)
    Micros run = 0;          // how long: `run`, else the latest time named, else 10 s
    double points = 1;
};
Resolved resolve(const Test& test, const std::string& file_name);

// The signal names a test may read, and the closest to a misspelt one.
std::vector<std::string> signal_names(const std::vector<std::string>& tasks);
std::string closest_name(const std::string& name, const std::vector<std::string>& candidates);

}  // namespace btest
