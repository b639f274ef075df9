// Checkpoints of the machine and inputs set by hand.
#include "run_state.h"

#include <algorithm>

#include "exec.h"

namespace bsim {

RunState::Snapshot RunState::save(const Machine& m) {
    return Snapshot{m.board_, m.memory_, m.contexts_, m.options_, m.next_stimulus_, m.data_position_,
                    m.current_, m.shown_running_, m.last_fault_, m.slice_start_, m.executed_, m.steps_,
                    m.ended_, m.result_, m.begun_, m.slice_open_, m.slice_budget_, m.slices_, m.limit_,
                    m.idle_cap_, m.world_time_, m.world_levels_,
                    m.options_.provider ? m.options_.provider->save() : std::string()};
}

void RunState::restore(Machine& m, const Snapshot& s) {
    m.board_ = s.board;
    m.memory_ = s.memory;
    m.contexts_ = s.contexts;
    m.options_ = s.options;
    m.next_stimulus_ = s.next_stimulus;
    m.data_position_ = s.data_position;
    m.current_ = s.current;
    m.shown_running_ = s.shown_running;
    m.last_fault_ = s.last_fault;
    m.slice_start_ = s.slice_start;
    m.executed_ = s.executed;
    m.steps_ = s.steps;
    m.ended_ = s.ended;
    m.result_ = s.result;
    m.begun_ = s.begun;
    m.slice_open_ = s.slice_open;
    m.slice_budget_ = s.slice_budget;
    m.slices_ = s.slices;
    m.limit_ = s.limit;
    m.idle_cap_ = s.idle_cap;
    m.world_time_ = s.world_time;
    m.world_levels_ = s.world_levels;
    if (m.options_.provider) m.options_.provider->restore(s.world);
}

size_t RunState::Snapshot::bytes() const {
    size_t n = sizeof(Snapshot) + memory.size() + board.received_.size() + world.size();
    for (const Context& c : contexts) {
        n += c.frames.size() + c.calls.size() * sizeof(CallRecord);
        for (const std::string& s : c.strings) n += s.size() + sizeof(std::string);
    }
    return n;
}

std::string RunState::run_on_copy(Machine& scratch, const Machine& real, int thread, const CallRecord* frame,
                                  int start, int end, Value& value, std::string& text) {
    constexpr int kMostInstructions = 100000;
    EventSink* own = scratch.board_.sink_;
    scratch.memory_ = real.memory_;
    scratch.board_ = real.board_;
    scratch.board_.sink_ = own;  // the copy's outputs go nowhere
    scratch.slice_start_ = real.now();
    scratch.executed_ = 0;
    scratch.data_position_ = real.data_position_;
    scratch.last_fault_ = real.last_fault_;
    // The provider is read as it stands, never moved on by the copy.
    scratch.options_.provider = real.options_.provider;
    scratch.world_time_ = kEndOfTime + 1;
    const Context& from = real.contexts_[static_cast<size_t>(thread)];
    Context& c = scratch.contexts_[static_cast<size_t>(thread)];
    c.reset(start);
    c.active = true;
    c.locals = from.locals;
    c.local_size = from.local_size;
    if (frame) {
        CallRecord r;
        r.return_pc = end;
        r.frame_size = frame->frame_size;
        c.calls.push_back(r);
        c.frames.assign(from.frames.begin() + frame->frame_base,
                        from.frames.begin() + std::min<size_t>(from.frames.size(), frame->frame_base + 256));
        c.frames.resize(256);
    }
    Exec exec{scratch, c, thread};
    for (int k = 0; k < kMostInstructions && c.pc != end; ++k) {
        scratch.executed_ = 0;
        const Outcome outcome = exec.run<false>(1);
        if (outcome == Outcome::Fault) return fault_message(c.fault);
        if (outcome != Outcome::Budget && c.pc != end) return "the expression cannot be evaluated here";
    }
    if (c.pc != end || c.sp < 1) return "the expression cannot be evaluated here";
    value = c.stack[static_cast<size_t>(c.sp - 1)];
    if (value.kind == Kind::String) text = c.strings[static_cast<size_t>(c.string_count - 1)];
    return "";
}

void RunState::sync_world(Machine& m) { m.world_at(m.now()); }

int RunState::input_level(const Machine& m, int port) {
    const InputProvider* world = m.options_.provider;
    if (world && port >= 0 && port < kDigitalInputs && world->owns_input(port)) return world->input(port) != 0 ? 1 : 0;
    return m.board_.in(port);
}

int RunState::analog_level(const Machine& m, int channel) {
    const InputProvider* world = m.options_.provider;
    if (world && channel >= 0 && channel < kAnalogInputs && world->owns_analog(channel))
        return std::clamp(world->analog(channel), 0, kAnalogMax);
    return m.board_.analog(channel, m.now());
}

void RunState::apply_input(Machine& m, const Stimulus& s) {
    m.edge_seen(m.board_.apply(s));
    if (s.kind == Stimulus::Kind::Serial && m.board_.has_line())
        for (Context& c : m.contexts_)
            if (c.wait == Wait::Line) c.wait = Wait::None;
}

}  // namespace bsim
