// The page's simulator session over run control; see page_run.cpp.
#pragma once

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "provider.h"
#include "run_control.h"
#include "writers.h"

namespace playground {

// A small JSON writer: objects, arrays, strings, integers, booleans.
class Json {
public:
    Json& open(char bracket);
    Json& close(char bracket);
    Json& open_field(const char* name, char bracket);
    Json& field(const char* name, const std::string& value);
    Json& field(const char* name, const char* value);
    Json& field(const char* name, int64_t value);
    Json& field(const char* name, bool value);
    Json& number(const char* name, double value);  // shortest text that reads back the same
    Json& number(double value);
    Json& value(const std::string& s);
    Json& value(int64_t v);
    void key(const char* name);
    const std::string& str() const { return out_; }

private:
    void comma();
    void text(const std::string& s);
    std::string out_;
    bool fresh_ = true;
};

// A world file as the page draws it: {ok, errors, world: {width, height,
// open, floor, shapes, walls, robot: {start, heading, outline, sensors}}}.
std::string world_shape(const std::string& text, const std::string& file_name);

class PageRun : public bsim::EventSink {
public:
    // Opens a run of DIR/output.kvo with info.kvo, source.kvb and debug.kvo
    // beside it and the stimuli text; {ok, errors, notes, names}.
    std::string open(const std::string& dir, const std::string& stimuli);
    // The world the next open() puts the board in (docs/world.md), read by
    // the one reader bsim uses: {ok, errors}; "" takes the world away.
    std::string set_world(const std::string& text);
    // The robot now: {pose: "x y heading" (mm, degrees), touching, sensors:
    // {NAME: value}}; {} without a world.
    std::string world_state() const;
    // The robot's poses at the run's motor changes and world events since
    // the last call, [[t, x, y], ...], for the path the page draws between
    // its frames; the oldest let go past 100,000 untaken.
    std::string take_path();
    // `action` by its name in the page's list (kActions in page_run.cpp:
    // "continue", "over", "in", "out", "instruction", "back",
    // "backInstruction", "reverse", "time", "count"); `time` (us) for "time",
    // `count` for "count"; `budget` > 0 stops after that many instructions.
    // An unknown name is answered {"refused": "unknown action ..."}.
    std::string resume(const std::string& action, int thread, double time, double count, double budget);
    // The action names of that list, as a JSON array.
    static std::string action_names();
    std::string restart();
    std::string take_events();  // the events since the last call, as an array
    // Refs for children() hold until the next state().
    std::string state() const;
    // The elements (or rows) of the array with ref `ref` from state() or
    // children(), as a list of variables.
    std::string children(int ref) const;
    std::string set_breakpoints(const std::string& file, const std::string& lines);  // "3,7,12"
    std::string set_input(int port, int level);
    std::string set_analog(int channel, int value);
    std::string set_ir(int code);
    std::string send_serial(const std::string& text);
    double time() const;
    double instructions() const;
    // What the program waits for when every task that runs waits for an
    // input ("INPUT (a serial line) in main; EDGE (an edge on in1) in task
    // blink"), "" when something runs or sleeps.
    std::string waiting() const;
    // The board at this point of the run: {motors (ports 1..10), outputs,
    // inputs, analog, ir, lcd: [row1, row2]}.
    std::string board() const;
    // Keep only the log's text (for a replay that writes the whole log):
    // take_log() then gives the lines since the last call as one JSON string.
    void keep_log_only() { log_only_ = true; }
    std::string take_log();
    // Events of the run up to this point (run control's events()): after a
    // step back, the page's events past this many are the old future.
    double event_count() const;

    void event(const bsim::Event& e) override;

private:
    std::string stop_json(const bsim::Stop& stop) const;
    void variables_json(Json& j, const std::vector<bsim::VarInfo>& vars) const;
    std::unique_ptr<bsim::RunControl> run_;
    std::optional<world::World> world_;
    std::shared_ptr<world::WorldProvider> provider_;  // of the run open now
    std::vector<std::array<double, 3>> path_;          // untaken poses: t, x, y
    mutable std::vector<bsim::VarRef> refs_;  // of the arrays state() and children() listed
    bsim::ContextNames names_;
    Json events_;
    bool log_only_ = false;
    std::string log_;
};

}  // namespace playground
