// What bsim's waveform and plot show of the world: the robot's pose and
// every sensor's value as signals, and the arena drawn to scale with the
// robot's path over the run (coloured by time) and a mark at each contact.
#pragma once

#include <string>
#include <vector>

#include "events.h"
#include "model.h"
#include "stimuli.h"
#include "writers.h"

namespace world {

// The model's signals for the VCD: robot_x, robot_y, robot_heading (degrees,
// 0 to 360), each sensor by its name, then line_distance_NAME for each named
// line (mm from the robot's centre). A digital sensor's value comes
// from the World events (channel: 3 + the sensor's index).
class WorldSignals : public bsim::ModelSignals {
public:
    explicit WorldSignals(const Model& model) : model_(model) {}
    std::vector<std::string> signal_names() const override;
    void values_at(bsim::Micros t, std::vector<double>& values) const override;

private:
    const Model& model_;
};

// Samples the path as the run goes (every event, at most every 10 ms of
// virtual time between them, merged two by two when full) and draws it.
class PathRecorder : public bsim::EventSink {
public:
    PathRecorder(const Model& model, bsim::Window window = {}) : model_(model), window_(window) {}
    void event(const bsim::Event& e) override;
    // The picture as an SVG fragment of the given size, or as a document.
    bsim::SvgBeside fragment() const;
    std::string document() const;

private:
    struct Point {
        bsim::Micros t;
        double x, y;
    };
    void sample(bsim::Micros t);
    const Model& model_;
    bsim::Window window_;
    std::vector<Point> path_;
    std::vector<Point> contacts_;
    bsim::Micros step_ = 10000;  // between samples; doubles when the path is full
    bsim::Micros next_ = 0;
    bsim::Micros end_ = 0;
};

}  // namespace world
