// The world file (docs/world.md): an arena with its floor and walls and a
// robot with a differential drive and sensors bound to the board's inputs.
// read_world() turns the JSON text into this plain structure, or into
// located messages ("world.json: robot.sensors[2].input: analog channel 16
// does not exist"). Lengths in mm, angles in degrees, speeds in mm/s.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "geometry.h"

namespace world {

constexpr int kWorldVersion = 1;
constexpr int kBoardInputs = 16;  // digital in0..in15, analog analog0..analog15
constexpr int kBoardMotors = 10;  // motor ports 1..10

enum class FloorKind { Line, Polyline, Arc, Rect, Circle, Polygon };

// A shape on the floor; a later one lies on top of an earlier one.
struct FloorShape {
    FloorKind kind = FloorKind::Line;
    std::vector<Vec> points;  // Line: from, to; Polyline, Polygon: the vertices; Rect: min, max
    bool closed = false;      // Polyline: back to its first point
    Vec center;               // Arc, Circle
    double radius = 0;
    double from = 0, to = 0;  // Arc: counterclockwise from `from` to `to`, degrees
    double width = 0;         // Line, Polyline, Arc
    double reflectance = 0;   // 0 black ... 1 white
    std::string name;         // a named line: the robot's distance to it is a signal
};

enum class WallKind { Segment, Rect, Circle };

struct Wall {
    WallKind kind = WallKind::Segment;
    Vec a, b;                // Segment: ends; Rect: min, max
    double thickness = 0;    // Segment
    Vec center;              // Circle
    double radius = 0;
};

struct Outline {
    bool circle = true;
    double radius = 0;        // circle
    std::vector<Vec> points;  // polygon, in the robot's frame (x ahead, y left)
};

// A wheel's speed: gain x the value of motor port `port`; with direction
// ports, gain x |value of `port`| signed by `forward` and `backward`
// (forward alone set: ahead; backward alone: back; else stopped).
struct Wheel {
    int port = 0;
    int forward = 0, backward = 0;  // 0: one-port wiring
    double gain = 0;                 // mm/s per unit of the motor value
};

enum class SensorKind { Line, Distance, Bumper };

struct Sensor {
    std::string name;
    SensorKind kind = SensorKind::Line;
    bool analog = true;                // bound to analogN, else inN
    int input = 0;                     // the channel or port
    Vec at;                            // Line, Distance: place in the robot's frame
    double radius = 0;                 // Line: 0 a point, else a disc
    double angle = 0, range = 0;       // Distance: direction (degrees from ahead), reach
    double from = 0, to = 0;           // Bumper: the outline's part from..to, degrees from ahead
    std::vector<Vec> curve;            // analog: reflectance or distance -> 0..1023
    double threshold = 0;              // digital Line (reflectance) and Distance (mm)
    bool active_dark = true;           // digital Line: 1 over dark (below threshold), else over light
};

struct Robot {
    Vec start;
    double heading = 0;  // degrees
    Outline outline;
    double wheel_base = 0;
    double top_speed = 0;
    Wheel left, right;
    std::vector<Sensor> sensors;
};

struct World {
    int version = kWorldVersion;
    double width = 0, height = 0;
    bool open = false;     // no wall along the arena's edge
    double floor = 1;      // the floor's own reflectance
    std::vector<FloorShape> shapes;
    std::vector<Wall> walls;
    Robot robot;
    bool noise = false;
    uint64_t seed = 0;
    double noise_amplitude = 0;  // analog values move by up to this much
};

struct WorldFile {
    std::optional<World> world;
    std::vector<std::string> errors;  // "FILE: PATH: message", or "FILE:LINE:COL: ..." for bad JSON
};

WorldFile read_world(std::string_view text, const std::string& file_name);

// "analog3", "in5" for a sensor's input.
std::string input_name(const Sensor& s);

}  // namespace world
