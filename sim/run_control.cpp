// The run-control session: a Machine driven in steps, with breakpoints,
// watches, checkpoints for going back, and the state read while stopped.
#include "run_control.h"

#include <cstdio>

#include "loader.h"

namespace bsim {

namespace {

const char kNotYet[] = "not yet supported";

class Session : public RunControl {
public:
    Session(RunInputs inputs, Loaded loaded, std::vector<Stimulus> stimuli, EventSink& log)
        : inputs_(std::move(inputs)), loaded_(std::move(loaded)), stimuli_(std::move(stimuli)), log_(log) {
        machine_ = std::make_unique<Machine>(loaded_.program, stimuli_, inputs_.options, log_);
    }

    Stop resume(const Command&) override {
        Stop stop;
        stop.result = machine_->run();
        stop.ended = true;
        stop.reason = stop.result.reason == EndReason::Error ? StopReason::Exception : StopReason::Ended;
        stop.error = stop.result.fault;
        ended_ = true;
        return stop;
    }
    void request_pause() override { pause_.store(true); }
    Stop restart() override {
        machine_ = std::make_unique<Machine>(loaded_.program, stimuli_, inputs_.options, log_);
        ended_ = false;
        return Stop{};
    }
    Micros time() const override { return machine_->now(); }
    int64_t instructions() const override { return 0; }
    bool ended() const override { return ended_; }

    std::vector<BreakpointState> set_breakpoints(const std::string&, const std::vector<BreakpointSpec>& specs) override {
        return unverified(specs.size());
    }
    std::vector<BreakpointState> set_function_breakpoints(const std::vector<FunctionBreakpointSpec>& specs) override {
        return unverified(specs.size());
    }
    std::vector<BreakpointState> set_data_breakpoints(const std::vector<DataBreakpointSpec>& specs) override {
        return unverified(specs.size());
    }
    void set_exception_stops(bool, bool) override {}
    std::vector<Place> statements(const std::string&, int, int) const override { return {}; }
    std::vector<std::string> files() const override { return {inputs_.source_name}; }
    std::string set_watches(const std::vector<std::string>& names) override { return names.empty() ? "" : kNotYet; }

    std::vector<ThreadInfo> threads() const override { return {}; }
    std::vector<FrameInfo> stack(int) const override { return {}; }
    std::vector<VarInfo> variables(Scope, int, int) const override { return {}; }
    std::vector<VarInfo> children(const VarRef&, int64_t, int64_t) const override { return {}; }
    BoardView board() const override { return {}; }
    Place place_of(int) const override { return {}; }

    std::string set_value(const VarRef&, const std::string&) override { return kNotYet; }
    std::string set_input(int, int) override { return kNotYet; }
    std::string set_analog(int, int) override { return kNotYet; }
    std::string set_ir(int) override { return kNotYet; }
    std::string send_serial(const std::string&) override { return kNotYet; }
    EvalResult evaluate(const std::string&, int, int) const override {
        EvalResult r;
        r.error = kNotYet;
        return r;
    }
    const Program& program() const override { return loaded_.program; }

private:
    std::vector<BreakpointState> unverified(size_t n) const {
        std::vector<BreakpointState> out(n);
        for (size_t k = 0; k < n; ++k) {
            out[k].id = static_cast<int>(k) + 1;
            out[k].message = kNotYet;
        }
        return out;
    }

    RunInputs inputs_;
    Loaded loaded_;
    std::vector<Stimulus> stimuli_;
    EventSink& log_;
    std::unique_ptr<Machine> machine_;
    std::atomic<bool> pause_{false};
    bool ended_ = false;
};

}  // namespace

std::string place_text(const Place& place) {
    if (place.known() && !place.file.empty()) {
        std::string text = place.file + ":" + std::to_string(place.line);
        if (place.column > 0) text += ":" + std::to_string(place.column);
        return text;
    }
    if (place.known()) return "line " + std::to_string(place.line);
    char buf[32];
    std::snprintf(buf, sizeof buf, "address 0x%04X", static_cast<unsigned>(place.address < 0 ? 0 : place.address));
    return buf;
}

const char* task_state_name(TaskState state) {
    switch (state) {
        case TaskState::NotStarted: return "not started";
        case TaskState::Running: return "running";
        case TaskState::Ready: return "ready";
        case TaskState::Waiting: return "waiting";
        case TaskState::Stopped: return "stopped";
        case TaskState::Ended: return "ended";
    }
    return "?";
}

OpenResult open_run(RunInputs inputs, EventSink& log) {
    OpenResult r;
    StimuliFile stimuli = parse_stimuli(inputs.stimuli, inputs.stimuli_name);
    r.errors = stimuli.errors;
    Loaded loaded = load_program(inputs.image, inputs.info ? &*inputs.info : nullptr,
                                 inputs.source ? &*inputs.source : nullptr, inputs.source_name);
    for (const std::string& f : loaded.faults) r.errors.push_back(inputs.image_name + ": " + f);
    if (!r.errors.empty()) return r;
    r.run = std::make_unique<Session>(std::move(inputs), std::move(loaded), std::move(stimuli.stimuli), log);
    return r;
}

}  // namespace bsim
