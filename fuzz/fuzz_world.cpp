// libFuzzer target for the world: arbitrary world files. Input layout: the
// first 8 bytes drive the motors (four changes: port 1 to 4 of a byte each,
// a signed speed byte), the rest is the file. A file the reader takes is
// modelled over 20 s of virtual time with those motor changes; the model
// must keep its poses finite, its events in time order, every analog value
// within 0..1023 and every digital one 0 or 1, and give the same state after
// restore(save()).
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "model.h"
#include "world_file.h"

namespace {

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what.c_str());
    std::abort();
}

void check_values(const world::Model& m) {
    const world::Pose p = m.pose();
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || !std::isfinite(p.heading)) violation("a pose is not finite");
    const auto& sensors = m.world().robot.sensors;
    for (size_t i = 0; i < sensors.size(); ++i) {
        const int v = m.sensor_value(static_cast<int>(i));
        if (sensors[i].analog ? (v < 0 || v > 1023) : (v != 0 && v != 1)) violation("a sensor value out of range");
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8) return 0;
    const std::string text(reinterpret_cast<const char*>(data) + 8, size - 8);
    world::WorldFile file = world::read_world(text, "fuzz.json");
    if (file.world.has_value() == !file.errors.empty()) violation("a world with errors, or none without");
    if (!file.world) return 0;
    world::Model m(*file.world);
    std::vector<world::WorldEvent> events;
    world::Micros t = 0;
    for (int k = 0; k < 4; ++k) {
        t += 5000000;
        m.motor_changed(1 + data[2 * k] % 4, static_cast<int8_t>(data[2 * k + 1]) * 4, t - 5000000);
        m.advance(t, events);
        check_values(m);
    }
    for (size_t i = 1; i < events.size(); ++i)
        if (events[i].time < events[i - 1].time) violation("events out of time order");
    const std::string state = m.save();
    world::Model copy(*file.world);
    if (!copy.restore(state) || copy.save() != state) violation("restore(save()) differs");
    return 0;
}
