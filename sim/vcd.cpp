// The VCD waveform: motors, the output ports and inputs the run touched, the
// analog inputs (ramps sampled), and one wire per context that is high while
// it runs. Every signal has a value at time 0, given after "#0".
#include <algorithm>
#include <cmath>
#include <limits>
#include <cstdio>
#include <map>
#include <sstream>

#include "board.h"
#include "writers.h"

namespace bsim {

namespace {

// Rebuilds a run as a VCD waveform from its recorded events. VcdWriter::event stores the events,
// and render hands them to collect, which assigns signals, spreads ramps into samples and sorts
// all changes by time. After that, header declares the signals and render writes their starting
// values and later changes. A signal's index in Waves ties together its declaration, its changes,
// its current value and its identifier code.
enum class SignalType { Integer, Wire, Real };

struct Signal {
    std::string name;
    SignalType type = SignalType::Wire;
    int width = 1;
};

// One double carries any signal's value, with NaN standing for an idle task number.
struct Change {
    Micros time;
    int signal;
    double value;
};

// Signals are keyed so that they are declared in a fixed order.
struct Waves {
    std::map<std::pair<int, int>, int> index;  // (group, channel) -> signal
    std::vector<Signal> signals;
    std::vector<Change> changes;

    // Finds the signal for a key or adds it with the next free index. For a known key the
    // description passed in is ignored.
    int signal(int group, int channel, const Signal& s) {
        auto it = index.find({group, channel});
        if (it != index.end()) return it->second;
        index[{group, channel}] = static_cast<int>(signals.size());
        signals.push_back(s);
        return static_cast<int>(signals.size()) - 1;
    }
    // Changes may be added out of time order, since a ramp writes its samples ahead; collect sorts
    // them at the end.
    void set(Micros t, int signal, double v) { changes.push_back(Change{t, signal, v}); }
};

enum Group { kMotor, kOut, kIn, kAnalog, kIr, kRun, kTask };

// The idle value of the task number: high impedance, no context runs.
constexpr double kIdle = std::numeric_limits<double>::quiet_NaN();

// NaN differs from itself, so two idle values need their own test to count as equal.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

int analog_at(Micros t, Micros t0, Micros t1, int v0, int v1) {
    // Returning the target here also keeps a span of zero length away from the division below.
    if (t >= t1) return v1;
    const double f = static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
    return static_cast<int>(v0 + (v1 - v0) * f + (v1 >= v0 ? 0.5 : -0.5));
}

// A ramp as samples: one per change of its whole-number value, at most one
// per millisecond, ending on the target; a later change of the channel cuts it.
void add_ramp(Waves& w, int signal, const Event& e, Micros cut) {
    // The ramp runs from value2 to value. At least one step avoids dividing by zero when both are
    // equal. Example: 0 to 5 over 50000 us samples every 10000 us; 0 to 100 would need 500 us and
    // is held to 1000.
    const int steps = std::max<int>(1, static_cast<int>(std::abs(e.value - e.value2)));
    const Micros step = std::max<Micros>(1000, e.duration / steps);
    const Micros end = e.time + e.duration;
    for (Micros t = e.time; t < end && t < cut; t += step)
        w.set(t, signal, analog_at(t, e.time, end, static_cast<int>(e.value2), static_cast<int>(e.value)));
    // A change exactly at the end replaces the target sample.
    if (end < cut) w.set(end, signal, static_cast<double>(e.value));
}

// Scans forward from the given event and relies on the events being in time order. The huge result
// when nothing follows means the ramp is not cut.
Micros next_change_of(const std::vector<Event>& events, size_t from, int channel) {
    for (size_t k = from + 1; k < events.size(); ++k)
        if (events[k].kind == EventKind::Analog && events[k].channel == channel) return events[k].time;
    return INT64_MAX;
}

Waves collect(const std::vector<Event>& events, const ContextNames& names) {
    Waves w;
    // Motors, the task number and the first context's wire are declared up front, so they appear
    // even in a run without events; the others appear when first touched.
    for (int m = 1; m <= kMotors; ++m) w.signal(kMotor, m, Signal{"motor" + std::to_string(m), SignalType::Integer, 32});
    const int task = w.signal(kTask, 0, Signal{"task", SignalType::Integer, 8});
    w.signal(kRun, 0, Signal{"run_" + names[0], SignalType::Wire, 1});
    // Signal index of the context now running, or -1 when none is.
    int running = -1;
    for (size_t k = 0; k < events.size(); ++k) {
        const Event& e = events[k];
        const std::string ch = std::to_string(e.channel);
        switch (e.kind) {
            // The empty description is enough because the motors were declared above.
            case EventKind::Motor: w.set(e.time, w.signal(kMotor, e.channel, {}), static_cast<double>(e.value)); break;
            case EventKind::Out: w.set(e.time, w.signal(kOut, e.channel, Signal{"out" + ch}), static_cast<double>(e.value)); break;
            case EventKind::In: w.set(e.time, w.signal(kIn, e.channel, Signal{"in" + ch}), static_cast<double>(e.value)); break;
            case EventKind::Ir: w.set(e.time, w.signal(kIr, 0, Signal{"ir", SignalType::Integer, 8}), static_cast<double>(e.value)); break;
            case EventKind::Analog: {
                const int s = w.signal(kAnalog, e.channel, Signal{"analog" + ch, SignalType::Real, 64});
                if (e.duration == 0) w.set(e.time, s, static_cast<double>(e.value));
                else add_ramp(w, s, e, next_change_of(events, k, e.channel));
                break;
            }
            case EventKind::Running: {
                // The old wire drops before the new one rises, both at the same time. A negative
                // channel means that nothing runs.
                if (running >= 0) w.set(e.time, running, 0);
                running = e.channel < 0 ? -1
                                        : w.signal(kRun, e.channel, Signal{"run_" + names[static_cast<size_t>(e.channel)]});
                if (running >= 0) w.set(e.time, running, 1);
                w.set(e.time, task, e.channel < 0 ? kIdle : e.channel);
                break;
            }
            default: break;
        }
    }
    // The sort must be stable: changes at equal times keep their order, so that the last one
    // written wins.
    std::stable_sort(w.changes.begin(), w.changes.end(), [](const Change& a, const Change& b) { return a.time < b.time; });
    return w;
}

// Writes the index in base 94 with the characters from '!' to '~', lowest digit first: 0 is "!",
// 93 is "~" and 94 is "!" followed by a double quote.
std::string code_for(int index) {
    std::string code;
    do {
        code += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index > 0);
    return code;
}

std::string value_text(const Signal& s, double v, const std::string& code) {
    char buf[64];
    if (s.type == SignalType::Real) {
        std::snprintf(buf, sizeof buf, "r%.16g %s", v, code.c_str());
        return buf;
    }
    if (s.type == SignalType::Wire) return (v != 0 ? "1" : "0") + code;
    // Must come before the cast below, which is undefined for NaN.
    if (std::isnan(v)) return "bz " + code;
    uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(v));
    // Shifting by 32 would be undefined, so full-width values skip the mask. With width 8, 300
    // keeps 44 and prints as 101100.
    if (s.width < 32) bits &= (1u << s.width) - 1;
    std::string binary;
    // The loop body runs at least once, so zero prints as a single 0.
    do {
        binary.insert(binary.begin(), static_cast<char>('0' + (bits & 1)));
        bits >>= 1;
    } while (bits);
    return "b" + binary + " " + code;
}

void header(std::ostringstream& out, const Waves& w) {
    out << "$version bsim $end\n$timescale 1us $end\n$scope module board $end\n";
    for (size_t k = 0; k < w.signals.size(); ++k) {
        const Signal& s = w.signals[k];
        const char* type = s.type == SignalType::Real ? "real" : s.type == SignalType::Integer ? "integer" : "wire";
        out << "$var " << type << " " << s.width << " " << code_for(static_cast<int>(k)) << " " << s.name << " $end\n";
    }
    out << "$upscope $end\n$enddefinitions $end\n";
}

}  // namespace

void VcdWriter::event(const Event& e) {
    end_ = std::max(end_, e.time);
    if (e.kind != EventKind::Trace && e.kind != EventKind::SerialOut && e.kind != EventKind::Lcd) events_.push_back(e);
}

std::string VcdWriter::render() const {
    const Waves w = collect(events_, names_);
    std::vector<double> value(w.signals.size(), 0);
    size_t k = 0;
    // Changes at time 0 are folded into the starting values; signals without one start at 0.
    for (; k < w.changes.size() && w.changes[k].time == 0; ++k) value[static_cast<size_t>(w.changes[k].signal)] = w.changes[k].value;
    std::ostringstream out;
    header(out, w);
    out << "#0\n$dumpvars\n";
    for (size_t s = 0; s < w.signals.size(); ++s)
        out << value_text(w.signals[s], value[s], code_for(static_cast<int>(s))) << "\n";
    out << "$end\n";
    Micros shown = 0;
    for (; k < w.changes.size(); ++k) {
        const Change& c = w.changes[k];
        const size_t s = static_cast<size_t>(c.signal);
        // Repeated values are dropped before the time line is written, so no time stands without a
        // change under it.
        if (same(value[s], c.value)) continue;
        value[s] = c.value;
        if (c.time != shown) out << "#" << c.time << "\n";
        shown = c.time;
        out << value_text(w.signals[s], c.value, code_for(c.signal)) << "\n";
    }
    // Extends the waveform to the end of the run when the last printed change came earlier.
    if (end_ > shown) out << "#" << end_ << "\n";
    return out.str();
}

}  // namespace bsim
