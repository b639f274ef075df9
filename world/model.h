// The world around the robot: exact differential-drive motion between motor
// changes, collisions that stop the robot at the contact, and the sensors'
// values at any instant. Virtual time in microseconds, as the simulator's.
//
// The motion since the last motor change is a closed form of the time (a
// straight line, an arc or a turn in place), so poses do not depend on how
// often the model is asked. Contacts and changes of the digital levels are
// found by fixed-step scans from the start of a motion, so they do not depend
// on it either: the same motor changes give the same poses, byte for byte.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "geometry.h"
#include "world_file.h"

namespace world {

using Micros = int64_t;

struct Pose {
    double x = 0, y = 0;
    double heading = 0;  // radians, counterclockwise from +x
};

// Something the world reports: a contact, leaving the arena, a digital
// sensor's new level.
struct WorldEvent {
    Micros time = 0;
    std::string text;  // the log line's message
    int sensor = -1;   // a digital sensor's index in World::robot.sensors, else -1
    int level = 0;
};

// The signal of sensor i among the model's signals (robot_x, robot_y,
// robot_heading, then the sensors): the channel of its World events.
inline int sensor_signal(int sensor) { return 3 + sensor; }

// How close the outline comes to a wall for a contact, in mm.
constexpr double kTouchDistance = 0.001;

struct Solid;
struct Motion;
struct Scan;
struct Paint;

class Model {
public:
    explicit Model(World world);
    ~Model();
    Model(const Model&);
    Model& operator=(const Model&);

    const World& world() const { return world_; }

    // Brings the model to time t (t >= now()), adding its events in (now, t].
    void advance(Micros t, std::vector<WorldEvent>& events);
    // Motor port `motor` (1..10) has `value` from time t (advance(t) first).
    void motor_changed(int motor, int32_t value, Micros t);
    Micros now() const { return now_; }

    Pose pose() const { return pose_at(now_); }
    // Any time from the start of the motion before the last one on.
    Pose pose_at(Micros t) const { return pose_at(t, nullptr); }
    // And the sine and cosine of its heading.
    Pose pose_at(Micros t, SinCos* heading) const;
    // A sensor's value now: analog 0..1023, digital 0/1.
    int sensor_value(int sensor) const { return sensor_value_at(sensor, now_); }
    int sensor_value_at(int sensor, Micros t) const;
    // The index of the sensor bound to an input, -1 when none.
    int sensor_on(bool analog, int number) const {
        return number >= 0 && number < kBoardInputs ? bound_[analog][static_cast<size_t>(number)] : -1;
    }
    bool has_digital() const { return !digital_.empty(); }
    // The first time after `after` at which the model has an event (a digital
    // level, a contact, the arena's edge); -1 when it never will with the
    // motors as they are.
    Micros next_event(Micros after) const;
    // The robot centre's distance to the floor shapes named `name` (their
    // centre lines); -1 when none has that name.
    double line_distance(const std::string& name) const { return line_distance_at(name, now_); }
    // The floor's reflectance under a point (radius 0) or the mean over a disc.
    double reflectance(Vec centre, double radius) const;
    double line_distance_at(const std::string& name, Micros t) const;
    // The names of the named lines, each once, in the file's order.
    std::vector<std::string> line_names() const;
    bool touching() const;
    double wheel_speed(bool left) const;

    // The wall the outline overlaps at the start ("walls[1]", "the arena's
    // edge"), "" when it stands free.
    std::string start_overlap() const;

    std::string save() const;
    bool restore(const std::string& state);  // false on bytes save() did not write

private:
    void start_motion(Micros t);
    void prepare_scan() const;
    void extend_scan(Micros limit, int samples) const;
    std::vector<int> levels_at(Micros t) const;
    void report(Micros t, const std::vector<int>& before, const std::vector<int>& after,
                std::vector<WorldEvent>& events) const;
    const Motion& motion_at(Micros t) const;

    World world_;
    std::vector<Solid> solids_;
    std::vector<Paint> paints_;  // the floor shapes, ready for the line sensors
    std::vector<int> digital_;  // sensor indexes of the digital sensors, in order
    std::array<std::array<int, kBoardInputs>, 2> bound_{};  // [analog][input]: the sensor, -1 none
    double reach_ = 0;          // of the outline from the centre
    double sensor_reach_ = 0;   // of the outline and every sensor point
    Vec box_min_, box_max_;     // everything there is, and the arena
    // The run's state (save() and restore()).
    std::array<int32_t, kBoardMotors + 1> motors_{};
    Micros now_ = 0;
    Micros base_ = 0;          // the levels below hold from here, until the next event
    std::vector<int> levels_;  // each digital sensor, then touching, then outside
    std::deque<std::shared_ptr<Motion>> motions_;  // the current one last, one before it
    std::unique_ptr<Scan> scan_;                   // a cache of the next event
};

}  // namespace world
