// The world as the simulator's input provider: it owns the inputs its
// sensors are bound to, follows the motors, and reports its events (contacts,
// the arena's edge, digital levels) as EventKind::World.
#pragma once

#include <memory>
#include <string>

#include "model.h"
#include "run_hooks.h"

namespace world {

class WorldProvider : public bsim::InputProvider {
public:
    explicit WorldProvider(World world) : model_(std::move(world)) {}

    bool owns_input(int port) const override { return model_.sensor_on(false, port) >= 0; }
    bool owns_analog(int channel) const override { return model_.sensor_on(true, channel) >= 0; }
    std::string owner(bool analog, int number) const override;
    void advance(bsim::Micros t, bsim::EventSink& sink) override;
    void motor_changed(int motor, int32_t value, bsim::Micros t) override { model_.motor_changed(motor, value, t); }
    int input(int port) const override { return value(false, port); }
    int analog(int channel) const override { return value(true, channel); }
    bsim::Micros next_input_change(bsim::Micros after) const override;
    std::string save() const override { return model_.save(); }
    void restore(const std::string& state) override { model_.restore(state); }

    const Model& model() const { return model_; }

    // Keeps every value the program reads of an owned input, and every change
    // of a digital one, as a stimuli file would give them (readings()): a
    // read is stamped at the start of its instruction, `instruction_time`
    // before the instant it reads, where a stimulus reaches the read.
    void record_readings(bsim::Micros instruction_time) {
        recording_ = true;
        lead_ = instruction_time;
    }
    std::string readings() const;

private:
    struct Reading {
        bsim::Micros time;
        bool analog;
        int number, value;
    };
    int value(bool analog, int number) const;
    Model model_;
    std::vector<WorldEvent> events_;
    bool recording_ = false;
    bsim::Micros lead_ = 0;
    mutable std::vector<Reading> readings_;
    mutable int last_[2][bsim::kAnalogInputs] = {};
    mutable bool seen_[2][bsim::kAnalogInputs] = {};
};

}  // namespace world
