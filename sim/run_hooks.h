// The ways into a run from outside the board, attached through run control
// (and, for the input provider, a plain Machine's Options): a model that owns
// some inputs, and observers that see every event with read access to the run.
// No machine header: a model or an observer compiles against this alone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "events.h"
#include "run_types.h"
#include "stimuli.h"

namespace bsim {

// A model outside the board that owns some inputs (a world around the robot).
// The machine asks it at the instant the program reads an owned input, tells
// it every motor change, and wakes EDGE waits at the times it announces.
class InputProvider {
public:
    virtual ~InputProvider() = default;
    virtual bool owns_input(int port) const = 0;      // digital input 0..15
    virtual bool owns_analog(int channel) const = 0;  // analog input 0..15
    // Who owns it, for refusals: "sensor 'left'"; "" when not owned.
    virtual std::string owner(bool analog, int number) const = 0;
    // Brings the model to virtual time t, reporting its own events to `sink`
    // (EventKind::World, text = the log line's message; channel and value are
    // the model's). t never goes back, except through restore(). The machine
    // calls it at points that depend on how the run is driven (stops, reads,
    // replays): the state at t must not depend on where the calls fell.
    virtual void advance(Micros t, EventSink& sink) = 0;
    // A motor port changed at time t (advance(t) was called just before).
    virtual void motor_changed(int motor, int32_t value, Micros t) = 0;
    // Values now (advance(now) called just before by the machine).
    virtual int input(int port) const = 0;      // 0/1
    virtual int analog(int channel) const = 0;  // 0..1023
    // First time > after at which an owned digital input may change with the
    // motors as they are; -1 when none. The machine wakes EDGE waits and ends
    // idle jumps there, and the "waits for input that never comes" end holds
    // only when this is -1 and nothing else can wake a task.
    virtual Micros next_input_change(Micros after) const = 0;
    // The model's whole state as bytes: a checkpoint keeps save(), a step
    // back calls restore(); restore(save()) gives the same future byte for byte.
    virtual std::string save() const = 0;
    virtual void restore(const std::string& state) = 0;
};

// "in3 is driven by the world's sensor 'left'", "" when the input is free
// (or there is no provider).
std::string driven_by(const InputProvider* provider, bool analog, int number);
// "FILE:LINE: error: in3 is driven by ..." for each stimulus that sets an
// input the provider owns.
std::vector<std::string> owned_stimuli_errors(const std::vector<Stimulus>& stimuli, const InputProvider* provider,
                                              const std::string& file_name);

// Read access to the run at the observed point.
class RunView {
public:
    virtual ~RunView() = default;
    virtual Micros time() const = 0;
    virtual int64_t instructions() const = 0;
    virtual BoardView board() const = 0;
    // As the debugger evaluates: the main context, its innermost frame.
    virtual EvalResult evaluate(const std::string& expression) const = 0;
    // The statement running now (of the context that runs, or ran last).
    virtual Place place() const = 0;
};

// Sees every event of a run once, in order, without stopping it.
class RunObserver {
public:
    virtual ~RunObserver() = default;
    virtual void observe(const Event& e, const RunView& run) = 0;
};

}  // namespace bsim
