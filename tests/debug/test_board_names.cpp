// The one list of the board's names: held to the compiler's named constants,
// to docs/simulator.md, and used by the Board scope.
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "board_names.h"
#include "debug_helper.h"
#include "keywords.h"

namespace {

// Reads the whole file at once. A path that can't be opened throws nothing and gives an empty
// string, so a caller has to check for empty before searching the text.
std::string read_doc(const char* path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Checks the two lists against each other in both directions: a port constant the compiler lacks,
// or numbers differently, fails in the first loop, and a compiler constant that neither names a
// port nor is listed as an exception fails in the last.
TEST(BoardNames, EachConstantNamesThePortItsValueNumbers) {
    std::set<std::string> naming_ports;
    for (const bsim::ConstantPort& c : bsim::kConstantPorts) {
        // The constant is held with its leading # as programs write it, while the compiler's table
        // has the bare name. Adding 1 to the pointer steps past the first character, so "#m1r" is
        // compared as "m1r".
        naming_ports.insert(c.constant + 1);
        bool found = false;
        for (const bc::ConstantEntry& e : bc::constant_table)
            if (std::string(e.name) == c.constant + 1) found = e.value == c.number;
        EXPECT_TRUE(found) << c.constant << " is not the compiler's constant for " << c.number;
    }
    // The constants left over name no port: key codes and edge directions.
    const std::set<std::string> no_port = {"code1", "code2", "up", "any", "down"};
    // A constant newly added to the compiler ends up here: it needs a port in kConstantPorts or a
    // place in no_port, otherwise its name is reported.
    for (const bc::ConstantEntry& e : bc::constant_table)
        EXPECT_TRUE(naming_ports.count(e.name) || no_port.count(e.name)) << e.name;
}

TEST(BoardNames, TheSimulatorPageListsEveryConstantOfAPort) {
    const std::string doc = read_doc(SIMULATOR_DOC);
    // Stops at once when the page could not be read. Otherwise each row below would be reported as
    // missing and hide the real cause.
    ASSERT_FALSE(doc.empty());
    for (const bsim::ConstantPort& c : bsim::kConstantPorts) {
        // Builds the table row exactly as the page has to write it. A motor row starts with the
        // bare number, as in "| 7 | `#m1r` |"; the others start with the item's name, as in "|
        // `analog3` | `#a1` |" or "| `in6` | `#d1` |".
        const std::string row = c.item == bsim::BoardItem::Motor
                                    ? "| " + std::to_string(c.number) + " | `" + c.constant + "` |"
                                    : std::string("| `") + (c.item == bsim::BoardItem::Analog ? "analog" : "in") +
                                          std::to_string(c.number) + "` | `" + c.constant + "` |";
        // The added newline makes the row end its line, so a further column or trailing blanks on
        // the page would also fail.
        EXPECT_NE(doc.find(row + "\n"), std::string::npos) << row;
    }
}

TEST(BoardNames, TheBoardScopeListsTheNamesWithTheConstantsInTheirTypes) {
    // The closing wait of 5 ms keeps the program running past the stop at 2000 microseconds, when
    // the motor is set and the text has been sent.
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb", "main:\nmotor #m1r, 30\nprint \"hi\"\nwaitms 5\n"}});
    auto s = dbgtest::open(c.inputs);
    bsim::Command to;
    to.action = bsim::Action::RunToTime;
    to.time = 2000;
    s->run->resume(to);
    const std::vector<bsim::VarInfo> board = s->run->variables(bsim::Scope::Board, 0, 0);
    // The scope is "time" followed by the names in the order of board_names(), hence one more
    // entry. It is an assertion because the loop below indexes board[i + 1].
    ASSERT_EQ(board.size(), bsim::board_names().size() + 1);
    EXPECT_EQ(board[0].name, "time");
    std::map<std::string, std::pair<std::string, std::string>> shown;
    for (size_t i = 0; i < bsim::board_names().size(); ++i) {
        EXPECT_EQ(board[i + 1].name, bsim::board_names()[i].name);
        shown[board[i + 1].name] = {board[i + 1].type, board[i + 1].value};
    }
    // One sample of each form: a port with a constant shows it in its type (analog3, in6, motor7),
    // one without shows the plain type (in5, motor6), and serial text is shown quoted with its
    // newline escaped.
    const std::map<std::string, std::pair<std::string, std::string>> expected = {
        {"analog3", {"analog input #a1", "0"}},
        {"in6", {"digital input #d1", "0"}},
        {"in5", {"digital input", "0"}},
        {"motor7", {"motor #m1r", "30"}},
        {"motor6", {"motor", "0"}},
        {"serial_out", {"serial text sent", "\"hi\\n\""}},
    };
    // A name the scope did not list gives a pair of empty strings from operator[], so it fails the
    // comparison with its name in the message.
    for (const auto& [name, type_value] : expected) EXPECT_EQ(shown[name], type_value) << name;
}

}  // namespace

namespace {

// A program with a task local, a function, a variable that hides a board
// name and serial text, stopped in main after the task has run a while.
std::unique_ptr<dbgtest::Session> stopped_in_main() {
    // The times fit together: the task counts n to 4 with a 1 ms wait after each count, then waits
    // 1000 ms, while main waits 20 ms. A stop at 15 ms therefore finds n = 4 and main still before
    // its last print.
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb",
                                             "var out3 int\n"
                                             "dim word(12) string\n"
                                             "task slow\n"
                                             "var n int\n"
                                             "repeat\n"
                                             "  n = n + 1\n"
                                             "  waitms 1\n"
                                             "until n = 4\n"
                                             "waitms 1000\n"
                                             "end\n"
                                             "function limit(v int) int\n"
                                             "return v\n"
                                             "main:\n"
                                             "out3 = 7\n"
                                             "word = \"a\" + chr(34) + \"b\"\n"
                                             "out 3, 1\n"
                                             "motor #m1r, -40\n"
                                             "print \"ready\"\n"
                                             "start slow\n"
                                             "waitms 20\n"
                                             "print 1\n"}});
    // Both stimuli come at time 0: analog input 3 reads 600, and a serial line arrives that the
    // program does not read, so serial_in still holds it at the stop.
    auto s = dbgtest::open(c.inputs, "0 analog 3 600\n0 line \"hello\"\n");
    bsim::Command to;
    to.action = bsim::Action::RunToTime;
    to.time = 15000;
    s->run->resume(to);
    return s;
}

}  // namespace

// Evaluates from main's frame (thread 0, frame 0) and covers arithmetic on board items, a variable
// hiding a board name, a task's local reached through the task's name, quoting of text, and names
// in another letter case.
TEST(BoardNames, ExpressionsReadTheBoardAndLocalsByTheirOwner) {
    auto s = stopped_in_main();
    // The values follow from stopped_in_main: analog3 / 2 + in0 is 600 / 2 + 0 = 300, slow.n * 10
    // is 4 * 10 = 40, and MOTOR7 + 1 is -40 + 1 = -39. The serial line shows the carriage return
    // that ended it.
    struct Case {
        const char* expression;
        const char* value;
    } cases[] = {
        {"analog3", "600"},         {"analog3 / 2 + in0", "300"}, {"motor7", "-40"},
        {"out3", "7"},  // the program's variable hides the board's output 3
        {"len(lcd1)", "16"},           {"slow.n * 10", "40"},        {"serial_in + \"!\"", "\"hello\\r!\""},
        {"word + \"!\"", "\"a\\\"b!\""},  // a quote inside a text survives the copy
        {"MOTOR7 + 1", "-39"},
    };
    for (const Case& c : cases) {
        const bsim::EvalResult r = s->run->evaluate(c.expression, 0, 0);
        EXPECT_TRUE(r.ok) << c.expression << ": " << r.error;
        EXPECT_EQ(r.value, c.value) << c.expression;
    }
    // The second text is a part of the error to look for, not the whole. For slow.nothing it is
    // enough that the error names what was not found.
    const std::pair<const char*, const char*> refused[] = {
        {"limit(3) + 1", "functions cannot be called in an expression"},
        {"slow.nothing", "nothing"},
    };
    for (const auto& [expression, message] : refused) {
        const bsim::EvalResult r = s->run->evaluate(expression, 0, 0);
        EXPECT_FALSE(r.ok) << expression;
        EXPECT_NE(r.error.find(message), std::string::npos) << expression << ": " << r.error;
    }
}
