/*
 * Passes the world model's events and sensor values to the simulator, and can record them as
 * stimuli text. advance() moves the model on and forwards its events, while value() answers the
 * program's reads. With recording on, both add to readings_ and share last_ and seen_, so a read
 * that repeats the known value adds nothing.
 */
#include "provider.h"

#include <algorithm>

namespace world {

std::string WorldProvider::owner(bool analog, int number) const {
    const int i = model_.sensor_on(analog, number);
    return i < 0 ? "" : "sensor '" + model_.world().robot.sensors[static_cast<size_t>(i)].name + "'";
}

void WorldProvider::advance(bsim::Micros t, bsim::EventSink& sink) {
    model_.advance(t, events_);
    if (events_.empty()) return;
    for (WorldEvent& w : events_) {
        bsim::Event e;
        e.time = w.time;
        e.kind = bsim::EventKind::World;
        // A digital sensor's signal in the waveform, -1 for the robot's own events.
        e.channel = w.sensor >= 0 ? sensor_signal(w.sensor) : -1;
        e.value = w.level;
        if (recording_ && w.sensor >= 0) {
            const Sensor& s = model_.world().robot.sensors[static_cast<size_t>(w.sensor)];
            readings_.push_back({w.time, false, s.input, w.level});
            // Noting the level here keeps the next read of this input from recording it again.
            last_[0][s.input] = w.level, seen_[0][s.input] = true;
        }
        e.text = std::move(w.text);
        sink.event(e);
    }
    events_.clear();
}

int WorldProvider::value(bool analog, int number) const {
    const int i = model_.sensor_on(analog, number);
    const int v = i < 0 ? 0 : model_.sensor_value(i);
    if (recording_ && i >= 0 && number < bsim::kAnalogInputs) {
        int& last = last_[analog][number];
        bool& seen = seen_[analog][number];
        // With now() at 1000 and a lead of 4 the stamp is 996; near the start it stops at 0.
        if (!seen || last != v) readings_.push_back({std::max<bsim::Micros>(0, model_.now() - lead_), analog, number, v});
        last = v, seen = true;
    }
    return v;
}

std::string WorldProvider::readings() const {
    std::vector<Reading> sorted = readings_;
    // Reads are stamped earlier than the present, so entries can be out of order; the stable sort
    // keeps equal times as recorded.
    std::stable_sort(sorted.begin(), sorted.end(), [](const Reading& a, const Reading& b) { return a.time < b.time; });
    std::string out = "# the inputs of the world's sensors as the program read them\n";
    for (const Reading& r : sorted)
        out += std::to_string(r.time) + "us " + (r.analog ? "analog " : "in ") + std::to_string(r.number) + " " +
               std::to_string(r.value) + "\n";
    return out;
}

bsim::Micros WorldProvider::next_input_change(bsim::Micros after) const {
    return model_.has_digital() ? model_.next_event(after) : -1;
}

}  // namespace world
