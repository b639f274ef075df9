// The past of a controlled run: checkpoints to go back to, the writes made
// by hand (made again when the run is replayed), the replay itself, and the
// log's stream, which holds back the events a replay repeats. Internal to sim/.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "run_breakpoints.h"
#include "run_state.h"

namespace bsim {

// Counts the run's events and hands each to the log (and the observers)
// once: events of a replay that the log has already had are held back.
class Relay : public EventSink {
public:
    explicit Relay(EventSink& log) : log_(log) {}
    void event(const Event& e) override;
    void forget_after(uint64_t n);  // the log's events after the n-th are the old future
    std::string serial_text(uint64_t upto) const;  // the serial lines among the first `upto` events

    std::function<void()> before_end;     // the last watched changes, logged before the end
    std::vector<RunObserver*> observers;  // each sees what the log gets
    const RunView* view = nullptr;        // the run, for them
    std::atomic<bool>* interrupt = nullptr;  // set on a handled error, to stop between slices
    std::function<void()> on_handled_error;  // at a handled error, in every run and replay
    uint64_t count = 0;      // events of the run up to now
    uint64_t delivered = 0;  // events the log has had
    std::string handled_error;

private:
    void keep_serial(const std::string& text);
    EventSink& log_;
    std::vector<std::pair<uint64_t, std::string>> serial_;  // the last lines sent, by event count
    size_t serial_bytes_ = 0;
};

// A write made by hand while stopped, at the point of the run it was made.
struct Write {
    enum class Kind { Value, Input, Analog, Ir, Serial } kind = Kind::Value;
    Position at;
    VarRef ref;
    std::string text;
    int channel = 0, value = 0;
};

struct Checkpoint {
    Position at;
    int64_t instructions = 0;
    RunState::Snapshot state;
    uint64_t events = 0;  // events of the run before it
    size_t writes = 0;    // writes made before it
    WatchesSeen watched;
    size_t bytes = 0;
};

class Timeline {
public:
    using Apply = std::function<void(const Write&)>;
    static constexpr int64_t kCheckpointSpacing = 1000000;       // instructions
    static constexpr size_t kCheckpointMemory = size_t{64} << 20;  // bytes
    explicit Timeline(bool keep_checkpoints, int64_t spacing = kCheckpointSpacing, size_t memory_cap = kCheckpointMemory)
        : keep_(keep_checkpoints), base_spacing_(spacing), memory_cap_(memory_cap), spacing_(spacing) {}

    // A new run from the start: writes at time 0 are kept (restart), the rest
    // of the past is gone.
    void restart();
    void begin() { next_write_ = 0; }

    // ---- checkpoints ----
    void take(const Machine& m, uint64_t events, const WatchesSeen& seen);
    // A checkpoint when the spacing since the last one has run.
    void maybe_take(const Machine& m, uint64_t events, const WatchesSeen& seen);
    const std::vector<Checkpoint>& checkpoints() const { return checkpoints_; }
    const Checkpoint& before(const Position& at) const;  // the last at or before `at`
    // Whole turns may run up to here before the next checkpoint is due.
    int64_t next_due() const;
    // Going back to a checkpoint: the writes after it are ahead again.
    void rewind_to(const Checkpoint& c) { next_write_ = c.writes; }

    // ---- writes ----
    // A write made now, at `w.at`: the future from there is new, so later
    // writes and checkpoints are dropped.
    void add(const Write& w);
    bool writes_ahead() const { return next_write_ < writes_.size(); }
    // Where an idle wait may end at the latest: `goal` (-1 none) or the next
    // write's time when that comes first (a write given while the run idled
    // through a wait for input), so that a replay idles to it as the run did.
    Micros idle_cap(Micros goal) const;
    size_t serial_bytes() const;  // the text of the serial writes, in all
    // The executed count inside the open slice at which the next write is due; -1 none.
    int64_t next_write_in_slice(const Machine& m) const;
    void apply_here(Machine& m, const Apply& apply);

    // Runs on from a restored checkpoint to `target`, making the recorded
    // writes on the way; nothing stops it (the limits are passed) but the
    // run's instruction count reaching `stop_at`: then false, short of it.
    bool replay_to(Machine& m, const Position& target, const Apply& apply, int64_t stop_at = INT64_MAX);

private:
    void thin();

    bool keep_;
    int64_t base_spacing_;
    size_t memory_cap_;
    std::vector<Checkpoint> checkpoints_;
    size_t checkpoint_bytes_ = 0;
    int64_t spacing_;
    std::vector<Write> writes_;
    size_t next_write_ = 0;
};

}  // namespace bsim
