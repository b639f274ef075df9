// Checkpoints of the machine and inputs set by hand.
#include "run_state.h"

namespace bsim {

RunState::Snapshot RunState::save(const Machine& m) {
    return Snapshot{m.board_, m.memory_, m.contexts_, m.options_, m.next_stimulus_, m.data_position_,
                    m.current_, m.shown_running_, m.last_fault_, m.slice_start_, m.executed_, m.steps_,
                    m.ended_, m.result_, m.begun_, m.slice_open_, m.slice_budget_, m.slices_, m.limit_,
                    m.idle_cap_};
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
}

size_t RunState::Snapshot::bytes() const {
    size_t n = sizeof(Snapshot) + memory.size() + board.received_.size();
    for (const Context& c : contexts) {
        n += c.frames.size() + c.calls.size() * sizeof(CallRecord);
        for (const std::string& s : c.strings) n += s.size() + sizeof(std::string);
    }
    return n;
}

void RunState::apply_input(Machine& m, const Stimulus& s) {
    m.edge_seen(m.board_.apply(s));
    if (s.kind == Stimulus::Kind::Serial && m.board_.has_line())
        for (Context& c : m.contexts_)
            if (c.wait == Wait::Line) c.wait = Wait::None;
}

}  // namespace bsim
