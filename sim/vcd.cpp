// The VCD waveform, streamed: the header declares every signal the board
// models (motors, output ports, inputs, analog inputs, IR, the running task
// and one wire per defined context, the LCD rows and the serial text), the
// values at time 0 follow "#0", then the changes in time order. Analog ramps
// are sampled as the run passes their points.
#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <limits>

#include "board.h"
#include "stimuli.h"
#include "writers.h"

namespace bsim {

namespace {

enum class SignalType { Integer, Wire, Real, String };

// A signal's number is its index in State::signals. Width is printed in the header and masks
// Integer values only; numeric values live in State::value and strings in State::text.
struct Signal {
    std::string name;
    SignalType type = SignalType::Wire;
    int width = 1;
};

// The idle value of the task number: high impedance, no context runs.
constexpr double kIdle = std::numeric_limits<double>::quiet_NaN();
// Bytes gathered in State::buffer before they go to the sink in one write.
constexpr size_t kFlushAt = 1 << 16;

// NaN never equals itself, so without the second test a task number that stays idle would be
// written again at each event.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

// Writes the index in base 94 with the digits '!' to '~', lowest digit first, so each signal gets
// a distinct code: 0 gives "!", 93 gives "~", and 94 gives "!" followed by a double quote.
std::string code_for(size_t index) {
    std::string code;
    do {
        code += static_cast<char>('!' + index % 94);
        index /= 94;
    } while (index > 0);
    return code;
}

// A string value has no blanks: blanks, backslashes and bytes outside
// printable ASCII are written \xHH.
std::string string_value(const std::string& text) {
    std::string out;
    for (unsigned char c : text) {
        // The backslash is escaped too (\x5C), so a text that really contains "\x41" cannot be
        // mistaken for an escaped byte.
        if (c > ' ' && c < 0x7F && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out;
}

int ramp_at(Micros t, Micros t0, Micros t1, int v0, int v1) {
    // Returning the target here makes the last sample exact and keeps a ramp with t1 == t0 away
    // from the division by zero below. Before that the value is interpolated: rising from 0 to 10
    // over 4000, t = 1000 gives 2.5 + 0.5, cut to 3.
    if (t >= t1) return v1;
    const double f = static_cast<double>(t - t0) / static_cast<double>(t1 - t0);
    return static_cast<int>(v0 + (v1 - v0) * f + (v1 >= v0 ? 0.5 : -0.5));
}

// A ramp as samples: one per change of its whole-number value, at most one
// per millisecond, ending on the target; a later change of the channel cuts it.
struct Ramp {
    bool active = false;
    // The sample at `next` is the earliest one not yet written; it never passes t1.
    Micros t0 = 0, t1 = 0, step = 0, next = 0;
    int v0 = 0, v1 = 0;
};

}  // namespace

// Everything the writer remembers between events. An event first lets advance() and follow_model()
// write the samples due before it, then set() or set_text() stores the new value, stamps the time
// and hands the line to put().
struct VcdWriter::State {
    ByteSink& out;
    StopSwitch* stop;
    uint64_t max_bytes;
    std::vector<Signal> signals;
    std::vector<std::string> codes;
    std::vector<double> value;
    std::vector<std::string> text;  // of the string signals
    // The number of the first signal in each group; the others of the group follow it without a
    // gap, so a channel is found by adding its offset.
    int motor0 = 0, out0 = 0, in0 = 0, analog0 = 0, ir = 0, task = 0, lcd0 = 0, serial_out = 0, serial_in = 0;
    int watch0 = 0, watches = 0;
    std::vector<std::string> watch_names;
    // A model's signals (a world), sampled as the run passes kModelSampleStep.
    const ModelSignals* model = nullptr;
    int model0 = 0, models = 0;
    // Time of the next periodic model sample, not yet taken.
    Micros model_next = 0;
    std::vector<double> model_values;
    std::array<int, kContexts> run{};  // signal of each context's wire, -1 when it has none
    std::array<Ramp, kAnalogInputs> ramps{};
    int running = -1;      // the wire that is high
    bool started = false;  // the header and the values at time 0 are written
    Micros shown = 0;      // the last time written
    Micros end = 0;        // the latest time seen
    // Lines accepted but not yet handed to `out`. They are not in `written`, so the size check
    // adds both.
    std::string buffer;
    uint64_t written = 0;
    bool failed = false, full = false;

    Window window;

    // `shown` begins at the window's start because start() writes that time itself; stamp() then
    // does not repeat it.
    State(ByteSink& o, StopSwitch* s, uint64_t m, Window w) : out(o), stop(s), max_bytes(m), shown(w.from), window(w) {}

    // Extends all four vectors together, so one number indexes signals, codes, value and text
    // alike.
    int declare(std::string name, SignalType type, int width) {
        signals.push_back(Signal{std::move(name), type, width});
        codes.push_back(code_for(signals.size() - 1));
        value.push_back(0);
        text.emplace_back();
        return static_cast<int>(signals.size()) - 1;
    }

    void declare_all(const Contexts& contexts) {
        motor0 = declare("motor1", SignalType::Integer, 32);
        // The returned numbers are dropped because they are consecutive: motor3 is motor0 + 2.
        // Declaring anything between two members of a group would break that arithmetic in
        // event().
        for (int m = 2; m <= kMotors; ++m) declare("motor" + std::to_string(m), SignalType::Integer, 32);
        task = declare("task", SignalType::Integer, 8);
        for (int k = 0; k < kContexts; ++k)
            run[static_cast<size_t>(k)] = contexts.defined[static_cast<size_t>(k)]
                                              ? declare("run_" + contexts.names[static_cast<size_t>(k)], SignalType::Wire, 1)
                                              : -1;
        out0 = declare("out0", SignalType::Wire, 1);
        for (int p = 1; p < kOutputs; ++p) declare("out" + std::to_string(p), SignalType::Wire, 1);
        in0 = declare("in0", SignalType::Wire, 1);
        for (int p = 1; p < kDigitalInputs; ++p) declare("in" + std::to_string(p), SignalType::Wire, 1);
        analog0 = declare("analog0", SignalType::Real, 64);
        for (int c = 1; c < kAnalogInputs; ++c) declare("analog" + std::to_string(c), SignalType::Real, 64);
        ir = declare("ir", SignalType::Integer, 8);
        lcd0 = declare("lcd_row1", SignalType::String, 1);
        for (int r = 2; r <= kLcdRows; ++r) declare("lcd_row" + std::to_string(r), SignalType::String, 1);
        serial_out = declare("serial_out", SignalType::String, 1);
        serial_in = declare("serial_in", SignalType::String, 1);
    }

    void put(const std::string& line) {
        if (failed || full) return;
        // A line goes in whole or not at all, so the file is never cut mid-line and never exceeds
        // max_bytes. Once `full` is set, later lines are dropped even if they would fit, while
        // those already buffered can still be flushed.
        if (written + buffer.size() + line.size() > max_bytes) {
            full = true;
            if (stop) stop->request(EndReason::WaveformFull);
            return;
        }
        buffer += line;
        if (buffer.size() >= kFlushAt) flush();
    }

    void flush() {
        if (buffer.empty() || failed) return;
        // After a failed write the flag stays set and put() accepts nothing more; the run is asked
        // to stop rather than being stopped here.
        if (!out.write(buffer)) {
            failed = true;
            if (stop) stop->request(EndReason::OutputFailed);
        }
        written += buffer.size();
        buffer.clear();
    }

    // Formats the stored value of one signal as a VCD change. A wire's digit is joined directly to
    // its code, while the other types need a blank between value and code.
    std::string value_line(size_t s) const {
        const Signal& sig = signals[s];
        const double v = value[s];
        char buf[64];
        switch (sig.type) {
            case SignalType::Real:
                std::snprintf(buf, sizeof buf, "r%.16g ", v);
                return buf + codes[s] + "\n";
            case SignalType::Wire: return (v != 0 ? "1" : "0") + codes[s] + "\n";
            case SignalType::String: return "s" + string_value(text[s]) + " " + codes[s] + "\n";
            case SignalType::Integer: break;
        }
        // This must come before the cast below, since converting NaN to an integer is undefined.
        if (std::isnan(v)) return "bz " + codes[s] + "\n";
        // Going through int32_t gives negative numbers their two's complement bits: -1 in a signal
        // of width 8 is masked to 255 and written b11111111. The width test avoids a shift by 32,
        // which is undefined.
        uint32_t bits = static_cast<uint32_t>(static_cast<int32_t>(v));
        if (sig.width < 32) bits &= (1u << sig.width) - 1;
        std::string binary;
        // The loop body runs at least once so that 0 yields "b0"; 5 yields "b101", without leading
        // zeros.
        do {
            binary.insert(binary.begin(), static_cast<char>('0' + (bits & 1)));
            bits >>= 1;
        } while (bits);
        return "b" + binary + " " + codes[s] + "\n";
    }

    // Writes the header and the values collected so far as one piece. All signals must be declared
    // by then, because the header lists them once.
    void start() {
        started = true;
        std::string head = "$version bsim $end\n$timescale 1us $end\n$scope module board $end\n";
        for (size_t k = 0; k < signals.size(); ++k) {
            const Signal& s = signals[k];
            const char* type = s.type == SignalType::Real      ? "real"
                               : s.type == SignalType::Integer ? "integer"
                               : s.type == SignalType::String  ? "string"
                                                               : "wire";
            head += "$var " + std::string(type) + " " + std::to_string(s.width) + " " + codes[k] + " " + s.name +
                    " $end\n";
        }
        head += "$upscope $end\n$enddefinitions $end\n#" + std::to_string(window.from) + "\n$dumpvars\n";
        for (size_t s = 0; s < signals.size(); ++s) head += value_line(s);
        put(head + "$end\n");
    }

    // Before the first change after the window's start the values only collect.
    void set(Micros t, int signal, double v) {
        const size_t s = static_cast<size_t>(signal);
        // The header goes out before the new value is stored, so the initial dump holds the state
        // at the window's start. With a window from 0, a change at 0 lands in the dump, and one at
        // 5 comes after it under "#5".
        if (t > window.from && !started) start();
        if (same(value[s], v)) return;
        value[s] = v;
        if (!started) return;
        stamp(t);
        put(value_line(s));
    }

    void set_text(Micros t, int signal, const std::string& v) {
        const size_t s = static_cast<size_t>(signal);
        // The same order as in set(): dump the old texts first, then store and write the new one.
        if (t > window.from && !started) start();
        if (text[s] == v) return;
        text[s] = v;
        if (!started) return;
        stamp(t);
        put(value_line(s));
    }

    // A stimulus is stamped with its own time, which can lie within the
    // instruction whose end was written last: the file's time never goes back.
    void stamp(Micros t) {
        // Changes at the same time share a single time line.
        if (t <= shown) return;
        shown = t;
        put("#" + std::to_string(t) + "\n");
    }

    // Writes the ramp samples that fall before `t`, in time order.
    void advance(Micros t) {
        // Each round writes the earliest pending sample of all channels, the lower channel first
        // on a tie. The comparison with `t` is strict, so callers that want samples at `t` itself
        // pass t + 1.
        for (;;) {
            Ramp* first = nullptr;
            int channel = 0;
            for (int c = 0; c < kAnalogInputs; ++c) {
                Ramp& r = ramps[static_cast<size_t>(c)];
                if (r.active && r.next < t && (!first || r.next < first->next)) {
                    first = &r;
                    channel = c;
                }
            }
            if (!first) return;
            set(first->next, analog0 + channel, ramp_at(first->next, first->t0, first->t1, first->v0, first->v1));
            // The sample at t1 ends the ramp; until then `next` is clamped to t1. A ramp lasting
            // 2500 with step 1000 is sampled at 0, 1000, 2000 and 2500 after its start.
            if (first->next >= first->t1) first->active = false;
            else first->next = std::min(first->next + first->step, first->t1);
        }
    }

    void sample_model(Micros t) {
        model->values_at(t, model_values);
        // The size test covers a model that returns fewer values than it named. A NaN leaves the
        // signal at its previous value.
        for (int k = 0; k < models && k < static_cast<int>(model_values.size()); ++k)
            if (!std::isnan(model_values[static_cast<size_t>(k)])) set(t, model0 + k, model_values[static_cast<size_t>(k)]);
    }

    // The model's samples before `t` and, for its own events and motor changes, at `t`.
    void follow_model(const Event& e) {
        if (!model) return;
        // Ramp samples up to and including model_next go first, keeping the file in time order.
        // Starting from 0, an event at 25000 brings samples at 0, 10000 and 20000, and 30000 stays
        // pending.
        while (model_next < e.time) {
            advance(model_next + 1);
            sample_model(model_next);
            model_next += kModelSampleStep;
        }
        if (e.kind == EventKind::Motor || e.kind == EventKind::World) {
            advance(e.time);
            sample_model(e.time);
        }
        if (e.kind == EventKind::World && e.channel >= 0 && e.channel < models)
            set(e.time, model0 + e.channel, static_cast<double>(e.value));
    }

    void analog(const Event& e) {
        Ramp& r = ramps[static_cast<size_t>(e.channel)];
        // A new event on the channel discards what is left of its running ramp.
        r.active = false;
        if (e.duration == 0) {
            set(e.time, analog0 + e.channel, static_cast<double>(e.value));
            return;
        }
        // One step per unit of change, and at least one so that equal ends do not divide by zero.
        // From 0 to 10 over 50000 the step is 5000; from 0 to 100 it would be 500 and is raised to
        // 1000, so the value moves by 2 per sample.
        const int steps = std::max<int>(1, static_cast<int>(std::abs(e.value - e.value2)));
        r = Ramp{true, e.time, e.time + e.duration, std::max<Micros>(1000, e.duration / steps), e.time,
                 static_cast<int>(e.value2), static_cast<int>(e.value)};
    }

    void running_changed(const Event& e) {
        // The old wire falls before the new one rises. A context without a wire has -1 in `run`,
        // so no wire is raised for it, but the task number is still set.
        if (running >= 0) set(e.time, running, 0);
        running = e.channel < 0 ? -1 : run[static_cast<size_t>(e.channel)];
        if (running >= 0) set(e.time, running, 1);
        set(e.time, task, e.channel < 0 ? kIdle : e.channel);
    }

    // Splits the text at newlines, one piece per row: for "ab\ncd" the first row takes "ab",
    // `from` becomes 3, and the second takes "cd" up to the end of the text.
    void lcd(const Event& e) {
        size_t from = 0;
        for (int row = 0; row < kLcdRows; ++row) {
            const size_t to = std::min(e.text.find('\n', from), e.text.size());
            set_text(e.time, lcd0 + row, e.text.substr(from, to - from));
            from = to + 1;
        }
    }
};

// Declares the board's signals, then the watches, then the model's, and writes nothing yet. `out`,
// `stop` and `model` are kept by reference or pointer, not owned, so they must outlive the
// writer's use of them.
VcdWriter::VcdWriter(const Contexts& contexts, ByteSink& out, StopSwitch* stop, uint64_t max_bytes, Window window,
                     const std::vector<std::string>& watches, const ModelSignals* model)
    : state_(std::make_unique<State>(out, stop, max_bytes, window)) {
    state_->declare_all(contexts);
    // A watched variable (run control's --watch) is a string signal with its value as the log shows it.
    state_->watch0 = static_cast<int>(state_->signals.size());
    for (const std::string& name : watches) {
        std::string id = "watch_";
        // Characters other than letters and digits become '_': "tab(1)" is declared as
        // watch_tab_1_. The original name is kept in watch_names, where event() needs it to
        // recognise the log's line.
        for (char c : name) id += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
        state_->declare(id, SignalType::String, 1);
    }
    state_->watches = static_cast<int>(watches.size());
    state_->watch_names = watches;
    if (model) {
        state_->model = model;
        state_->model0 = static_cast<int>(state_->signals.size());
        for (const std::string& name : model->signal_names()) state_->declare(name, SignalType::Real, 64);
        state_->models = static_cast<int>(state_->signals.size()) - state_->model0;
        state_->model_next = window.from;
    }
}

// Defined here because unique_ptr needs the complete State to destroy it, and the header only
// declares that type.
VcdWriter::~VcdWriter() = default;

// Time 0 is not past the window's start, so the value is only collected and appears in the initial
// dump. An unknown index is ignored.
void VcdWriter::start_watch(size_t index, const std::string& value) {
    if (index < state_->watch_names.size()) state_->set_text(0, state_->watch0 + static_cast<int>(index), value);
}

bool VcdWriter::failed() const { return state_->failed; }
bool VcdWriter::full() const { return state_->full; }

void VcdWriter::event(const Event& e) {
    State& w = *state_;
    w.end = std::max(w.end, e.time);
    if (w.window.to >= 0 && e.time > w.window.to) {
        // Past the window, ramps are still written up to and including its last moment; the event
        // itself is dropped.
        w.advance(w.window.to + 1);
        return;
    }
    if (w.model) w.follow_model(e);
    // Samples due before this event must be written before its own change, since time in the file
    // cannot go back.
    w.advance(e.time);
    switch (e.kind) {
        case EventKind::Motor:
            // Motors count from 1, so channel 1 is motor0 itself; other numbers outside the range
            // are ignored.
            if (e.channel >= 1 && e.channel <= kMotors) w.set(e.time, w.motor0 + e.channel - 1, static_cast<double>(e.value));
            break;
        case EventKind::Out: w.set(e.time, w.out0 + e.channel, static_cast<double>(e.value)); break;
        case EventKind::In: w.set(e.time, w.in0 + e.channel, static_cast<double>(e.value)); break;
        case EventKind::Ir: w.set(e.time, w.ir, static_cast<double>(e.value)); break;
        case EventKind::Analog: w.analog(e); break;
        case EventKind::Running: w.running_changed(e); break;
        case EventKind::Lcd: w.lcd(e); break;
        case EventKind::SerialOut: w.set_text(e.time, w.serial_out, e.text); break;
        case EventKind::SerialIn: w.set_text(e.time, w.serial_in, e.text); break;
        case EventKind::Watch:
            // A variable's signal is its value; a whole array's, the element's line ("tab(1, 2) = 5").
            if (e.channel >= 0 && e.channel < w.watches) {
                const std::string& name = w.watch_names[static_cast<size_t>(e.channel)];
                // The 3 is the length of " = ". For a watch named x, "x = 5" matches and leaves
                // "5"; for one named tab, "tab(1, 2) = 5" does not match and is kept whole.
                const bool whole = e.text.compare(0, name.size() + 3, name + " = ") == 0;
                w.set_text(e.time, w.watch0 + e.channel, whole ? e.text.substr(name.size() + 3) : e.text);
            }
            break;
        default: break;
    }
}

void VcdWriter::finish() {
    State& w = *state_;
    // The run's last time, but no later than the window's end.
    const Micros last = w.window.to >= 0 ? std::min(w.end, w.window.to) : w.end;
    for (; w.model && w.model_next <= last; w.model_next += kModelSampleStep) {
        w.advance(w.model_next + 1);
        w.sample_model(w.model_next);
    }
    // The + 1 includes ramp samples at `last`; later ones stay unwritten.
    w.advance(last + 1);
    // A run with no change after the window's start has no header yet, so it is written here. The
    // closing time line then shows how long the last values held, and the flush must come last to
    // carry it out.
    if (!w.started) w.start();
    w.stamp(last);
    w.flush();
}

}  // namespace bsim
