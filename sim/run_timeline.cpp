// Checkpoints, recorded writes, replays and the log's stream of a controlled run.
#include "run_timeline.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace bsim {

namespace {

// Checkpoints: one at the start, then one at the first slice boundary after
// every `spacing` instructions (kCheckpointSpacing). When they hold more than
// the memory cap (kCheckpointMemory), every second one of those older than
// the newest quarter of the cap is dropped (never the first): near the
// present they stay dense, so a step back replays at most one spacing
// however long the run; further back they thin out. Only when the newest
// quarter is all there is does every second one go and the spacing double.
// The serial text kept for the Board view: the last lines up to this size.
constexpr size_t kSerialHistory = size_t{64} << 10;

}  // namespace

// ---- the log's stream ----

void Relay::event(const Event& e) {
    if (e.kind == EventKind::End && before_end) before_end();
    ++count;
    if (e.kind == EventKind::SerialOut && (serial_.empty() || serial_.back().first < count)) keep_serial(e.text);
    if (e.kind == EventKind::Error && e.value == 1) {
        handled_error = e.text;
        if (on_handled_error) on_handled_error();
        if (interrupt) interrupt->store(true);
    }
    if (count <= delivered) return;
    delivered = count;
    log_.event(e);
    for (RunObserver* o : observers) o->observe(e, *view);
}

void Relay::forget_after(uint64_t n) {
    delivered = n;
    while (!serial_.empty() && serial_.back().first > n) serial_.pop_back();
}

std::string Relay::serial_text(uint64_t upto) const {
    std::string out;
    for (const auto& [at, text] : serial_)
        if (at <= upto) out += text + "\n";
    return out;
}

void Relay::keep_serial(const std::string& text) {
    serial_.emplace_back(count, text);
    serial_bytes_ += text.size() + 1;
    size_t drop = 0;
    while (serial_bytes_ > kSerialHistory && drop < serial_.size()) serial_bytes_ -= serial_[drop++].second.size() + 1;
    serial_.erase(serial_.begin(), serial_.begin() + static_cast<long>(drop));
}

// ---- checkpoints ----

void Timeline::restart() {
    writes_.erase(std::remove_if(writes_.begin(), writes_.end(),
                                 [](const Write& w) { return w.at.slices > 0 || w.at.time > 0; }),
                  writes_.end());
    checkpoints_.clear();
    checkpoint_bytes_ = 0;
    spacing_ = base_spacing_;
    next_write_ = 0;
}

void Timeline::take(const Machine& m, uint64_t events, const WatchesSeen& seen) {
    if (checkpoints_.empty()) spacing_ = base_spacing_;
    Checkpoint c{RunState::position(m), RunState::instructions(m), RunState::save(m), events, next_write_, seen, 0};
    c.bytes = c.state.bytes() + sizeof(Checkpoint);
    checkpoint_bytes_ += c.bytes;
    checkpoints_.push_back(std::move(c));
    if (checkpoint_bytes_ > memory_cap_ && checkpoints_.size() > 2) thin();
}

void Timeline::thin() {
    size_t recent = checkpoints_.size(), recent_bytes = 0;
    while (recent > 1 && recent_bytes + checkpoints_[recent - 1].bytes <= memory_cap_ / 4)
        recent_bytes += checkpoints_[--recent].bytes;
    const bool old_ones = recent >= 3;  // older ones to thin, besides the first
    const size_t thin_below = old_ones ? recent : checkpoints_.size() - 1;
    std::vector<Checkpoint> kept;
    checkpoint_bytes_ = 0;
    for (size_t k = 0; k < checkpoints_.size(); ++k) {
        if (k != 0 && k % 2 == 1 && k < thin_below) continue;
        checkpoint_bytes_ += checkpoints_[k].bytes;
        kept.push_back(std::move(checkpoints_[k]));
    }
    checkpoints_ = std::move(kept);
    if (!old_ones) spacing_ *= 2;
}

void Timeline::maybe_take(const Machine& m, uint64_t events, const WatchesSeen& seen) {
    if (!keep_ || checkpoints_.empty()) return;
    const Checkpoint& last = checkpoints_.back();
    if (RunState::instructions(m) >= last.instructions + spacing_ && last.at < RunState::position(m))
        take(m, events, seen);
}

const Checkpoint& Timeline::before(const Position& at) const {
    size_t best = 0;
    for (size_t k = 0; k < checkpoints_.size(); ++k)
        if (checkpoints_[k].at <= at) best = k;
    return checkpoints_[best];
}

int64_t Timeline::next_due() const {
    return keep_ ? checkpoints_.back().instructions + spacing_ : INT64_MAX;
}

// ---- writes ----

void Timeline::add(const Write& w) {
    writes_.resize(next_write_);
    writes_.push_back(w);
    next_write_ = writes_.size();
    while (checkpoints_.size() > 1 && !(checkpoints_.back().at < w.at)) {
        checkpoint_bytes_ -= checkpoints_.back().bytes;
        checkpoints_.pop_back();
    }
}

size_t Timeline::serial_bytes() const {
    size_t n = 0;
    for (const Write& w : writes_) n += w.kind == Write::Kind::Serial ? w.text.size() : 0;
    return n;
}

int64_t Timeline::next_write_in_slice(const Machine& m) const {
    if (next_write_ >= writes_.size()) return -1;
    const Position& at = writes_[next_write_].at;
    return at.open && at.slices == RunState::slices(m) ? at.executed : -1;
}

void Timeline::apply_here(Machine& m, const Apply& apply) {
    const Position at = RunState::position(m);
    while (next_write_ < writes_.size() && writes_[next_write_].at == at) apply(writes_[next_write_++]);
}

Micros Timeline::idle_cap(Micros goal) const {
    if (next_write_ >= writes_.size()) return goal;
    const Micros write = writes_[next_write_].at.time;
    return goal < 0 || write < goal ? write : goal;
}

bool Timeline::replay_to(Machine& m, const Position& target, const Apply& apply, int64_t stop_at) {
    for (;;) {
        if (RunState::ended(m)) return true;
        if (RunState::limit(m) != RunState::Limit::None) RunState::pass_limit(m);
        if (!RunState::slice_open(m)) {
            RunState::settle(m);
            apply_here(m, apply);
            const Position at = RunState::position(m);
            if (!(at < target)) return true;
            if (RunState::instructions(m) >= stop_at) return false;
            const bool last_slice = RunState::slices(m) == target.slices;
            RunState::set_idle_cap(m, idle_cap(last_slice ? target.time : -1));
            RunState::open_slice(m);
            RunState::set_idle_cap(m, -1);
            // Every task waits for an input that nothing recorded gives: the
            // target cannot be reached, and the replay ends here.
            if (RunState::limit(m) == RunState::Limit::Stalled && !(at < RunState::position(m))) return true;
            continue;
        }
        int64_t limit = INT64_MAX;
        if (RunState::slices(m) == target.slices && target.open) limit = target.executed;
        const int64_t write = next_write_in_slice(m);
        if (write >= 0) limit = std::min(limit, write);
        const int64_t slice_base = RunState::instructions(m) - RunState::slice_executed(m);
        if (stop_at - slice_base < limit) limit = std::max(stop_at - slice_base, RunState::slice_executed(m));
        RunState::continue_slice(m, limit);
        if (RunState::slice_open(m)) {
            apply_here(m, apply);
            if (!(RunState::position(m) < target)) return true;
            if (RunState::instructions(m) >= stop_at) return false;
        }
    }
}

}  // namespace bsim
