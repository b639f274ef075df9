// The three outputs of a run: the event log and the VCD waveform, both
// written as the run goes, and the SVG plot, drawn at the end from lanes of
// a bounded size.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "events.h"
#include "program.h"
#include "run_types.h"

namespace bsim {

// Context names for the writers: "main", then the task names.
ContextNames context_names(const Program& program);
Contexts contexts_of(const Program& program);

// Where a streamed output goes: a file being written, standard output, a string.
class ByteSink {
public:
    virtual ~ByteSink() = default;
    virtual bool write(std::string_view bytes) = 0;  // false when the bytes were not written
};

class StringSink : public ByteSink {
public:
    bool write(std::string_view bytes) override {
        text.append(bytes);
        return true;
    }
    std::string text;
};

// One line per event: time in ms, task, device, value. With `quiet` only the
// last line. A stream that fails (a closed standard output) asks `stop`, when
// given, to end the run.
class EventLog : public EventSink {
public:
    EventLog(std::ostream& out, const ContextNames& names, bool quiet, StopSwitch* stop = nullptr)
        : out_(out), names_(names), quiet_(quiet), stop_(stop) {}
    void event(const Event& e) override;
    static std::string line(const Event& e, const ContextNames& names);  // "" for events it does not show

private:
    std::ostream& out_;
    const ContextNames& names_;
    bool quiet_;
    StopSwitch* stop_;
};

// Text with C escapes in double quotes.
std::string quoted(const std::string& text);

// The part of a run the VCD and the SVG show, in virtual time: from `from`
// to `to` (-1: to the end of the run).
struct Window {
    Micros from = 0;
    Micros to = -1;
};

// A model around the board (a world) as the waveform sees it: signals of
// real values, sampled along the run at most every kModelSampleStep and at
// its own events. A value NaN is not sampled: a World event with channel c
// >= 0 sets signal c to the event's value.
class ModelSignals {
public:
    virtual ~ModelSignals() = default;
    virtual std::vector<std::string> signal_names() const = 0;
    virtual void values_at(Micros t, std::vector<double>& values) const = 0;
};
constexpr Micros kModelSampleStep = 10000;

// A picture drawn beside the plot (the world's arena): an SVG fragment of
// the given size.
struct SvgBeside {
    std::string body;
    double width = 0, height = 0;
};

// A waveform larger than this ends the run (EndReason::WaveformFull).
constexpr uint64_t kMaxWaveformBytes = uint64_t{1} << 30;

// The VCD waveform, written to `out` as the run goes: every signal the board
// models is declared in the header, the values at the window's start follow
// it, then each change inside the window. finish() writes what is pending
// and the last time the run reached inside the window.
class VcdWriter : public EventSink {
public:
    VcdWriter(const Contexts& contexts, ByteSink& out, StopSwitch* stop = nullptr,
              uint64_t max_bytes = kMaxWaveformBytes, Window window = {},
              const std::vector<std::string>& watches = {}, const ModelSignals* model = nullptr);
    VcdWriter(const Program& program, ByteSink& out, StopSwitch* stop = nullptr,
              uint64_t max_bytes = kMaxWaveformBytes, Window window = {})
        : VcdWriter(contexts_of(program), out, stop, max_bytes, window) {}
    ~VcdWriter() override;
    void event(const Event& e) override;
    // The value watch `index` has at the start (as the log writes it), before any event.
    void start_watch(size_t index, const std::string& value);
    void finish();
    bool failed() const;  // a write to `out` failed
    bool full() const;    // the size limit was reached

private:
    struct State;
    std::unique_ptr<State> state_;
};

// The most points one trace of the plot keeps; when full, neighbours are
// merged two by two into points that keep the lowest and highest value.
constexpr size_t kMaxTracePoints = 2048;

// The plot of the whole board over the window, drawn at the end; `title`
// names the program.
class SvgWriter : public EventSink {
public:
    SvgWriter(std::string title, const ContextNames& names, Window window = {});
    ~SvgWriter() override;
    void event(const Event& e) override;
    std::string render(const SvgBeside* beside = nullptr) const;

private:
    struct State;
    std::unique_ptr<State> state_;
};

}  // namespace bsim
