/*
 * Turns written signal names into Signal values, and keeps the board's latest state as a run's
 * events are applied one after another. find_signal() and find_call() check a number's range once
 * and store it in the Signal; BoardState then uses it as an array index without a second check, so
 * a Signal should come from the lookups. Events are treated the other way round: apply() checks a
 * channel before it indexes with it. Lines for sent_line() have to be named with want_line()
 * before the events that send them are applied.
 */
#include "signals.h"

#include <cctype>

namespace btest {

namespace {

// The cast matters: std::tolower() is undefined for a negative char, which a byte above 127 can
// be.
std::string lower(const std::string& s) {
    std::string out;
    for (char c : s) out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// first and last are both inclusive, and must stay inside the BoardState array of that kind:
// motors count from 1, so motors_ has 11 places for motor10 to fit.
struct Family {
    const char* prefix;
    SignalKind kind;
    int first, last;
};
constexpr Family kFamilies[] = {
    {"motor", SignalKind::Motor, 1, 10}, {"out", SignalKind::Out, 0, 15},
    {"in", SignalKind::In, 0, 15},       {"analog", SignalKind::Analog, 0, 15},
    {"lcd", SignalKind::Lcd, 1, 2},
};

struct Single {
    const char* name;
    SignalKind kind;
};
constexpr Single kSingles[] = {
    {"ir", SignalKind::Ir}, {"serial_out", SignalKind::SerialOut}, {"serial_in", SignalKind::SerialIn}};

std::string trim_right(std::string s) {
    while (!s.empty() && s.back() == ' ') s.pop_back();
    return s;
}

}  // namespace

bool Signal::text() const {
    return kind == SignalKind::Lcd || kind == SignalKind::SerialOut || kind == SignalKind::SerialIn ||
           kind == SignalKind::Task;
}

// Case and a leading "board." are ignored. An empty result without `why` means the name is no
// board signal at all, so a caller can still take it for something else, such as a variable.
std::optional<Signal> find_signal(const std::string& written, std::string* why) {
    std::string name = lower(written);
    if (name.rfind("board.", 0) == 0) name = name.substr(6);
    for (const Single& s : kSingles)
        if (name == s.name) return Signal{s.kind, 0, s.name};
    for (const Family& f : kFamilies) {
        const size_t n = std::string(f.prefix).size();
        // The bare prefix is no signal: "motor" needs a number after it.
        if (name.size() <= n || name.compare(0, n, f.prefix) != 0) continue;
        const std::string digits = name.substr(n);
        // At most three digits also keeps std::stoi() from overflowing; "motor1234" and "motorx"
        // are simply not of this family.
        if (digits.size() > 3 || digits.find_first_not_of("0123456789") != std::string::npos) continue;
        const int number = std::stoi(digits);
        if (number < f.first || number > f.last) {
            if (why)
                *why = "no signal '" + written + "': the board has " + f.prefix + std::to_string(f.first) + " to " +
                       f.prefix + std::to_string(f.last);
            return std::nullopt;
        }
        // The name is rebuilt from the number, so "MOTOR01" becomes "motor1".
        return Signal{f.kind, number, f.prefix + std::to_string(number)};
    }
    return std::nullopt;
}

std::optional<Signal> find_call(const std::string& written, const std::vector<int>& args) {
    const std::string name = lower(written);
    // One range serves both arrays, which hold 16 ports each.
    if (args.size() != 1 || args[0] < 0 || args[0] > 15) return std::nullopt;
    if (name == "in") return Signal{SignalKind::In, args[0], "in" + std::to_string(args[0])};
    if (name == "analog") return Signal{SignalKind::Analog, args[0], "analog" + std::to_string(args[0])};
    return std::nullopt;
}

// The position in `contexts` becomes the Signal's number and later indexes tasks_, so the list
// must keep the numbering of the events' channels and be no longer than bsim::kContexts.
std::optional<Signal> find_task(const std::string& name, const std::vector<std::string>& contexts) {
    for (size_t k = 0; k < contexts.size(); ++k)
        if (!contexts[k].empty() && lower(contexts[k]) == lower(name))
            return Signal{SignalKind::Task, static_cast<int>(k), "task " + contexts[k]};
    return std::nullopt;
}

const std::vector<std::string>& board_signal_names() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> out;
        for (const Family& f : kFamilies)
            for (int k = f.first; k <= f.last; ++k) out.push_back(f.prefix + std::to_string(k));
        for (const Single& s : kSingles) out.push_back(s.name);
        return out;
    }();
    return names;
}

void BoardState::apply(const bsim::Event& e) {
    using bsim::EventKind;
    auto in_range = [](int k, size_t n) { return k >= 0 && static_cast<size_t>(k) < n; };
    switch (e.kind) {
        case EventKind::Motor:
            if (in_range(e.channel, motors_.size())) motors_[static_cast<size_t>(e.channel)] = e.value;
            break;
        case EventKind::Out:
            if (in_range(e.channel, outputs_.size())) outputs_[static_cast<size_t>(e.channel)] = e.value;
            break;
        case EventKind::In:
            if (in_range(e.channel, inputs_.size())) inputs_[static_cast<size_t>(e.channel)] = e.value;
            break;
        case EventKind::Analog:
            // A change with a duration runs from value2 to value; one without is stored as a ramp
            // of length 0 that starts and ends at value.
            if (in_range(e.channel, analog_.size()))
                analog_[static_cast<size_t>(e.channel)] = Ramp{e.duration > 0 ? e.value2 : e.value, e.value, e.time,
                                                              e.duration};
            break;
        case EventKind::Ir: ir_ = e.value; break;
        case EventKind::SerialIn: serial_in_ = e.text; break;
        case EventKind::SerialOut:
            serial_last_ = e.text;
            // What "contains" searches: the last 64 KiB of whole lines, as the debugger keeps them.
            serial_all_ += e.text + "\n";
            // The cut falls after the first line end at or past the limit: with 65546 bytes the
            // search starts at offset 10, and a line end at 14 removes 15 bytes. The text ends in
            // "\n", so the search finds one.
            if (serial_all_.size() > (1u << 16)) serial_all_.erase(0, serial_all_.find('\n', serial_all_.size() - (1u << 16)) + 1);
            if (wanted_.count(e.text)) seen_.insert(e.text);
            break;
        case EventKind::Lcd: {
            // One event carries both rows, split by a line end; without it the second row becomes
            // empty.
            const size_t cut = e.text.find('\n');
            lcd_[0] = trim_right(e.text.substr(0, cut));
            lcd_[1] = cut == std::string::npos ? "" : trim_right(e.text.substr(cut + 1));
            break;
        }
        case EventKind::Task:
            if (in_range(e.channel, tasks_.size()))
                tasks_[static_cast<size_t>(e.channel)] =
                    e.text == "started" || e.text == "resumed" ? "running" : e.text;
            break;
        case EventKind::End:
            // The main program ended (or an error ended it); a run stopped at its time still runs.
            if (e.channel == static_cast<int>(bsim::EndReason::MainEnded) || e.channel == static_cast<int>(bsim::EndReason::Error))
                tasks_[0] = "ended";
            break;
        default: break;
    }
}

int64_t BoardState::number(const Signal& s, Micros at) const {
    switch (s.kind) {
        case SignalKind::Motor: return motors_[static_cast<size_t>(s.number)];
        case SignalKind::Out: return outputs_[static_cast<size_t>(s.number)];
        case SignalKind::In: return inputs_[static_cast<size_t>(s.number)];
        case SignalKind::Analog: {
            const Ramp& r = analog_[static_cast<size_t>(s.number)];
            // The length test comes first, so that the division below never sees 0.
            if (r.length <= 0 || at >= r.start + r.length) return r.to;
            if (at <= r.start) return r.from;
            // Linear in between, in whole numbers: from 0 to 100 over 400, read 100 after the
            // start, gives 0 + 100 * 100 / 400 = 25.
            return r.from + (r.to - r.from) * (at - r.start) / r.length;
        }
        case SignalKind::Ir: return ir_;
        default: return 0;
    }
}

std::string BoardState::text(const Signal& s) const {
    switch (s.kind) {
        case SignalKind::Lcd: return lcd_[s.number == 2 ? 1 : 0];
        case SignalKind::SerialOut: return serial_last_;
        case SignalKind::SerialIn: return serial_in_;
        case SignalKind::Task: {
            const std::string& state = tasks_[static_cast<size_t>(s.number)];
            // No event has set this state yet: context 0, the main program, counts as running from
            // the start, a task does not.
            if (!state.empty()) return state;
            return s.number == 0 ? "running" : "not started";
        }
        default: return std::to_string(number(s, 0));
    }
}

// Lines sent earlier are not looked up afterwards; seen_ holds wanted lines alone, which keeps it
// small in a long run.
void BoardState::want_line(const std::string& line) { wanted_.insert(line); }

bool BoardState::sent_line(const std::string& line) const { return seen_.count(line) > 0; }

}  // namespace btest
