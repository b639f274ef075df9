// Checkpoints of the machine and inputs set by hand.
#include "run_state.h"

#include <algorithm>

#include "exec.h"

namespace bsim {

RunState::Snapshot RunState::save(const Machine& m) {
    return Snapshot{m, m.options_.provider ? m.options_.provider->save() : std::string()};
}

// Assigns only the MachineState part, so members that Machine itself adds stay as they are.
// options_ belongs to that part, so the provider pointer comes from the snapshot too, and the
// provider's own state is restored after it.
void RunState::restore(Machine& m, const Snapshot& s) {
    static_cast<MachineState&>(m) = s.state;
    if (m.options_.provider) m.options_.provider->restore(s.world);
}

bool RunState::same(const Machine& a, const Machine& b) {
    const InputProvider* wa = a.options_.provider;
    const InputProvider* wb = b.options_.provider;
    // The providers are two objects when the machines are: compare their states.
    MachineState sa = a, sb = b;
    // Cleared on the copies only, so that two providers at different addresses do not count as a
    // difference between the runs.
    sa.options_.provider = sb.options_.provider = nullptr;
    return same_state(sa, sb) && (wa ? wa->save() : "") == (wb ? wb->save() : "");
}

size_t RunState::Snapshot::bytes() const {
    size_t n = sizeof(Snapshot) + state.memory_.size() + state.board_.received_.size() + world.size();
    for (const Context& c : state.contexts_) {
        n += c.frames.size() + c.calls.size() * sizeof(CallRecord);
        for (const std::string& s : c.strings) n += s.size() + sizeof(std::string);
    }
    return n;
}

std::string RunState::run_on_copy(Machine& scratch, const Machine& real, int thread, const CallRecord* frame,
                                  int start, int end, Value& value, std::string& text) {
    constexpr int kMostInstructions = 100000;
    // Copying the board copies its sink pointer as well, so the scratch machine's own is kept here
    // and put back afterwards.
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
        // Takes at most 256 bytes from the frame's base, and zeros fill the rest: with 300 bytes
        // held and a base of 100, 200 are copied and 56 are zero.
        c.frames.assign(from.frames.begin() + frame->frame_base,
                        from.frames.begin() + std::min<size_t>(from.frames.size(), frame->frame_base + 256));
        c.frames.resize(256);
    }
    Exec exec{scratch, c, thread};
    // One instruction at a time, so that the pc is compared with end before each; an expression
    // that never gets there is given up after kMostInstructions.
    for (int k = 0; k < kMostInstructions && c.pc != end; ++k) {
        scratch.executed_ = 0;
        const Outcome outcome = exec.run<false>(1);
        if (outcome == Outcome::Fault) return fault_message(c.fault);
        // Budget is the normal outcome of a one-instruction run; another one passes only when the
        // pc has already reached end.
        if (outcome != Outcome::Budget && c.pc != end) return "the expression cannot be evaluated here";
    }
    if (c.pc != end || c.sp < 1) return "the expression cannot be evaluated here";
    value = c.stack[static_cast<size_t>(c.sp - 1)];
    // String contents lie on a stack of their own; for other kinds text is left untouched.
    if (value.kind == Kind::String) text = c.strings[static_cast<size_t>(c.string_count - 1)];
    return "";
}

void RunState::sync_world(Machine& m) { m.world_at(m.now()); }

int RunState::input_level(const Machine& m, int port) {
    const InputProvider* world = m.options_.provider;
    // The range test comes first, so the provider is asked only about ports the board has.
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
    // Contexts waiting for a line go on only once the board has one; until then serial input
    // leaves them waiting.
    if (s.kind == Stimulus::Kind::Serial && m.board_.has_line())
        for (Context& c : m.contexts_)
            if (c.wait == Wait::Line) c.wait = Wait::None;
}

}  // namespace bsim
