// The board's signals by the names the debugger shows them (motor1, out3,
// in0, analog2, ir, lcd1, lcd2, serial_out, serial_in) and the states of the
// tasks, followed through a run's events.
#pragma once

#include <array>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "events.h"
#include "program.h"

namespace btest {

using Micros = bsim::Micros;

enum class SignalKind { Motor, Out, In, Analog, Ir, Lcd, SerialOut, SerialIn, Task };

struct Signal {
    SignalKind kind = SignalKind::Motor;
    int number = 0;    // the motor, port, channel, LCD row (1, 2) or context
    std::string name;  // as the debugger names it: "motor1", "task blink"
    bool text() const;
};

// "motor1", "board.motor1", "MOTOR1", "in(3)" is found by find_call().
// A name of a signal's family out of range ("motor11") sets `why`.
std::optional<Signal> find_signal(const std::string& name, std::string* why = nullptr);
// in(N) and analog(N), as a program reads them.
std::optional<Signal> find_call(const std::string& name, const std::vector<int>& args);
// "task NAME" among the program's contexts ("main" and the tasks).
std::optional<Signal> find_task(const std::string& name, const std::vector<std::string>& contexts);

// Every board signal name, for suggestions.
const std::vector<std::string>& board_signal_names();

// The board as its events leave it.
class BoardState {
public:
    void apply(const bsim::Event& e);
    int64_t number(const Signal& s, Micros at) const;  // at: for analog ramps
    std::string text(const Signal& s) const;           // lcd rows without trailing blanks; serial: the last line
    void want_line(const std::string& line);           // sent_line() will be asked for it
    bool sent_line(const std::string& line) const;     // a serial line equal to it was sent
    const std::string& serial_sent() const { return serial_all_; }  // every line, each ending "\n"

private:
    std::array<int64_t, 11> motors_{};
    std::array<int64_t, 16> outputs_{}, inputs_{};
    struct Ramp {
        int64_t from = 0, to = 0;
        Micros start = 0, length = 0;
    };
    std::array<Ramp, 16> analog_{};
    int64_t ir_ = 0;
    std::string lcd_[2];
    std::string serial_last_, serial_in_, serial_all_;
    std::set<std::string> wanted_, seen_;  // the lines sent_line() is asked for
    std::array<std::string, bsim::kContexts> tasks_;
};

}  // namespace btest
