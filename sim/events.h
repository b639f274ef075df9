// What a run reports: every change of an output, every input change from the
// stimuli, task changes, traced statements, errors, the events of a model
// around the board, and the end of the run.
// Writers (log, VCD, SVG) receive them through EventSink.
#pragma once

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

namespace bsim {

using Micros = int64_t;  // virtual time in microseconds

constexpr int kContexts = 11;  // the main program and ten tasks
constexpr int kMainContext = 0;
constexpr int kNoTask = -1;  // events of the stimuli and of the run itself

enum class EventKind : uint8_t {
    Motor,      // channel: the motor, from 1; value
    Out,        // channel, value 0/1
    In,         // channel, value 0/1 (stimuli)
    Analog,     // channel, value; with duration > 0 a ramp from value2 to value
    Ir,         // value: key code (stimuli)
    SerialIn,   // text received (stimuli)
    SerialOut,  // one line sent, text without its line end
    Lcd,        // text: the whole display, lines joined by '\n'
    Baud,       // value
    Task,       // channel: context; text: "started", "resumed", "stopped", "killed", "ended"
    Running,    // channel: context now running, kNoTask when every context waits
    Trace,      // value: line; text: source text or address
    Error,      // text: message and place; value: 1 when an ON ERROR handler took it
    Note,       // text: something the run did that the log should tell once
    Watch,      // channel: watch number; text: "name = value"; value: the new value as an integer
    Log,        // text: a log point's message
    World,      // text: what a model outside the board did (an input provider); channel, value: the model's
    End,        // channel: the EndReason; text: the last line; value: exit status
};

// How a run ended; up to WaveformFull the value is bsim's exit status.
enum class EndReason {
    MainEnded = 0, Error = 1, Until = 3, MaxSteps = 4, Stalled = 5, EndOfTime = 6, WaveformFull = 7,
    OutputFailed = 100,  // an output could not be written: status 1
    Interrupted = 128,   // a signal: status 128 + the signal
};

// Ends a run from outside it: from an output writer, a signal handler or
// another thread. request() is async-signal-safe; the run ends at the next
// point the machine checks, at most kStopCheckInterval instructions later.
class StopSwitch {
public:
    void request(EndReason reason, int signal = 0) {
        int expected = 0;
        state_.compare_exchange_strong(expected, static_cast<int>(reason) * 256 + (signal & 0xFF) + 1);
    }
    bool requested() const { return state_.load(std::memory_order_relaxed) != 0; }
    EndReason reason() const { return static_cast<EndReason>((state_.load() - 1) / 256); }
    int signal() const { return (state_.load() - 1) % 256; }

private:
    std::atomic<int> state_{0};
};

struct Event {
    Micros time = 0;
    int task = kNoTask;
    EventKind kind = EventKind::End;
    int channel = 0;
    int64_t value = 0;
    int64_t value2 = 0;
    Micros duration = 0;
    std::string text;
};

class EventSink {
public:
    virtual ~EventSink() = default;
    virtual void event(const Event& e) = 0;
};

// Hands every event to several sinks in turn.
class FanOut : public EventSink {
public:
    void add(EventSink* sink) { sinks_.push_back(sink); }
    void event(const Event& e) override {
        for (EventSink* s : sinks_) s->event(e);
    }

private:
    std::vector<EventSink*> sinks_;
};

// Keeps every event, for tests and for writers that need the whole run.
class EventRecorder : public EventSink {
public:
    void event(const Event& e) override { events.push_back(e); }
    std::vector<Event> events;
};

}  // namespace bsim
