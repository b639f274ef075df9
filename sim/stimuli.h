// Stimuli: the time-stamped input changes a run is driven by, read from a
// small text format (docs/simulator.md), and the time values used by it and by
// the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"

namespace bsim {

constexpr int kDigitalInputs = 16;
constexpr int kAnalogInputs = 16;
constexpr int kAnalogMax = 1023;

// The most bytes of a file bsim or bsim-dap reads (image, info, echo, map,
// stimuli), and of the serial text a debugger sends in all.
constexpr size_t kMaxInputBytes = size_t{1} << 20;

// The largest time a stimulus or an option may name (about 31.7 years).
constexpr Micros kLongestTime = 1000000000000000LL;

struct Stimulus {
    enum class Kind { In, Analog, Ir, Serial };
    Micros time = 0;
    Kind kind = Kind::In;
    int channel = 0;
    int value = 0;
    Micros duration = 0;  // Analog: length of the ramp to `value`, 0 for a step
    std::string text;     // Serial: the bytes received
    int line = 0;         // line of the stimuli file
};

// The most bad lines a stimuli file's errors list; a last line counts the rest.
constexpr int kMaxListedErrors = 20;

struct StimuliFile {
    std::vector<Stimulus> stimuli;  // sorted by time, file order among equal times
    std::vector<std::string> errors;  // "FILE:LINE: error: ...", in file order
};

StimuliFile parse_stimuli(std::string_view text, const std::string& file_name);

// A time such as 250, 250ms, 1.5s or 40us (milliseconds when no unit is
// given), in whole microseconds. Empty on a malformed value, with the reason.
std::optional<Micros> parse_time(std::string_view text, std::string* why = nullptr);

// Milliseconds with three decimals, as the event log writes times.
std::string format_ms(Micros t);

}  // namespace bsim
