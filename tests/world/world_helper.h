// Worlds for the tests, written as their files are and read by the reader.
#pragma once

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "model.h"
#include "world_file.h"

namespace worldtest {

using nlohmann::json;

// A walled 2 m x 1 m arena, a round robot (radius 50) at (500, 500) heading
// +x, whose wheels' speeds in mm/s are the values of motors 1 (left) and 2.
inline json base_world() {
    return json::parse(R"({
      "version": 1,
      "arena": {"width": 2000, "height": 1000},
      "floor": [],
      "walls": [],
      "robot": {
        "start": {"x": 500, "y": 500, "heading": 0},
        "outline": {"type": "circle", "radius": 50},
        "drive": {"wheel_base": 100, "top_speed": 10000,
                  "left": {"port": 1, "gain": 1}, "right": {"port": 2, "gain": 1}},
        "sensors": []
      }
    })");
}

inline world::World read(const json& j) {
    world::WorldFile f = world::read_world(j.dump(), "world.json");
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    return f.world ? *f.world : world::World{};
}

// Sets both wheels at time t.
inline void drive(world::Model& m, double left, double right, world::Micros t) {
    std::vector<world::WorldEvent> ignored;
    m.advance(t, ignored);
    m.motor_changed(1, static_cast<int32_t>(left), t);
    m.motor_changed(2, static_cast<int32_t>(right), t);
}

}  // namespace worldtest
