// Run control's access to the machine: the run in parts (positions, slices,
// limits) and its state copied whole for checkpoints. Internal to sim/.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "machine.h"

namespace bsim {

// A point of the run where it can stop: inside slice `slices` before its
// instruction `executed` + 1 (open), or after that slice at virtual time
// `time`, the due stimuli applied (closed). Every point of a run has one
// position, and positions grow as the run goes on.
struct Position {
    int64_t slices = 0;
    int64_t executed = 0;
    bool open = false;
    Micros time = 0;
};

inline bool operator<(const Position& a, const Position& b) {
    if (a.slices != b.slices) return a.slices < b.slices;
    if (a.open != b.open) return a.open;  // inside the slice comes before after it
    return a.open ? a.executed < b.executed : a.time < b.time;
}
inline bool operator==(const Position& a, const Position& b) { return !(a < b) && !(b < a); }
inline bool operator<=(const Position& a, const Position& b) { return !(b < a); }

class RunState {
public:
    // Everything of a machine that changes as it runs: its state whole
    // (machine.h lists it), and the input provider's.
    struct Snapshot {
        MachineState state;
        std::string world;  // the provider's save()
        size_t bytes() const;  // about what it holds in memory
    };
    using Limit = Machine::Limit;

    static Snapshot save(const Machine& m);
    static void restore(Machine& m, const Snapshot& s);
    // The two machines are at the same point of the same run: every piece
    // of their state, and the providers' saved states, are equal.
    static bool same(const Machine& a, const Machine& b);

    static Position position(const Machine& m) {
        return Position{m.slices_, m.executed_, m.slice_open_, m.now()};
    }
    static int64_t instructions(const Machine& m) { return m.steps_ + m.executed_; }
    static void begin(Machine& m) { m.begin(); }
    // The stimuli and wake-ups due now: what a closed position has done.
    static void settle(Machine& m) {
        m.apply_due_stimuli();
        m.wake_sleepers();
    }
    static bool open_slice(Machine& m) { return m.open_slice(); }
    static void continue_slice(Machine& m, int64_t limit) { m.continue_slice(limit); }
    static bool slice_open(const Machine& m) { return m.slice_open_; }
    static int64_t slice_executed(const Machine& m) { return m.executed_; }
    static int64_t slice_budget(const Machine& m) { return m.slice_budget_; }
    static int64_t slices(const Machine& m) { return m.slices_; }
    static Micros slice_start(const Machine& m) { return m.slice_start_; }
    static int current(const Machine& m) { return m.current_; }
    static bool ended(const Machine& m) { return m.ended_; }
    static const RunResult& result(const Machine& m) { return m.result_; }
    static Limit limit(const Machine& m) { return m.limit_; }
    static void clear_limit(Machine& m) { m.limit_ = Limit::None; }
    // A limit stopped the run at its last stop: the run goes past it now.
    static void pass_limit(Machine& m) {
        if (m.limit_ == Limit::Until) m.options_.until = -1;
        if (m.limit_ == Limit::MaxSteps) m.options_.max_steps = INT64_MAX;
        m.limit_ = Limit::None;
    }
    static Options& options(Machine& m) { return m.options_; }
    static const Options& options(const Machine& m) { return m.options_; }
    static void set_observer(Machine& m, StatementObserver* o) { m.observer_ = o; }
    static void set_pause_at_limits(Machine& m, bool on) { m.pause_at_limits_ = on; }
    static void set_idle_cap(Machine& m, Micros t) { m.idle_cap_ = t; }

    static const Context& context(const Machine& m, int id) { return m.contexts_[static_cast<size_t>(id)]; }
    static Context& context(Machine& m, int id) { return m.contexts_[static_cast<size_t>(id)]; }
    static std::vector<uint8_t>& memory(Machine& m) { return m.memory_; }
    static const std::vector<uint8_t>& memory(const Machine& m) { return m.memory_; }
    static const Board& board(const Machine& m) { return m.board_; }
    static const Program& program(const Machine& m) { return m.program_; }

    // Runs the code from `start` up to (not including) `end` in context
    // `thread` of `scratch`, a machine of another program whose data are a
    // copy of `real`'s: its memory, board and time, the thread's own area,
    // and the call frame `frame` as the scratch context's one call. The
    // result is the value left on the stack; "" or the fault's message.
    static std::string run_on_copy(Machine& scratch, const Machine& real, int thread, const CallRecord* frame,
                                   int start, int end, Value& value, std::string& text);

    // Brings the input provider to now (at a stop, so that reads see it there).
    static void sync_world(Machine& m);
    // An input's level as the program would read it now, without moving the
    // provider on (run control syncs it at each stop).
    static int input_level(const Machine& m, int port);
    static int analog_level(const Machine& m, int channel);
    static const InputProvider* provider(const Machine& m) { return m.options_.provider; }

    // An input change made by hand, as a stimulus due now would make it.
    static void apply_input(Machine& m, const Stimulus& s);

    // The board's parts.
    static int32_t motor(const Board& b, int n) { return b.motors_[static_cast<size_t>(n)]; }
    static int32_t output(const Board& b, int n) { return b.outputs_[static_cast<size_t>(n)]; }
    static int input(const Board& b, int n) { return b.inputs_[static_cast<size_t>(n)]; }
    static int ir(const Board& b) { return b.ir_; }
    static int32_t baud(const Board& b) { return b.baud_; }
    static const std::string& lcd_row(const Board& b, int row) { return b.lcd_[static_cast<size_t>(row)]; }
    static const std::string& serial_open(const Board& b) { return b.line_out_; }
    static std::string serial_in(const Board& b) { return std::string(b.received_.begin(), b.received_.end()); }
};

}  // namespace bsim
