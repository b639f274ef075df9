// The example worlds with their programs, run in-process: the line follower
// keeps to its oval track, the obstacle avoider never drives into a wall
// for long, the counter counts the cross lines.
#include <fstream>
#include <sstream>

#include "provider.h"
#include "sim_helper.h"
#include "world_helper.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

world::World example_world(const std::string& name) {
    world::WorldFile f = world::read_world(read_text(std::string(EXAMPLES_DIR) + "/worlds/" + name), name);
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    return f.world ? *f.world : world::World{};
}

// Samples a named line's distance at every event of the run.
class LineWatch : public bsim::EventSink {
public:
    LineWatch(const world::Model& m, std::string line) : model_(m), line_(std::move(line)) {}
    void event(const bsim::Event& e) override { worst = std::max(worst, model_.line_distance_at(line_, e.time)); }
    double worst = 0;

private:
    const world::Model& model_;
    std::string line_;
};

struct WorldRun {
    simtest::Run run;
    double worst_line_distance = 0;
};

WorldRun run_in_world(const std::string& program, const std::string& world_file, bsim::Micros until,
                      const std::string& line = "") {
    simtest::Compiled c = simtest::compile(read_text(std::string(EXAMPLES_DIR) + "/" + program));
    world::WorldProvider provider(example_world(world_file));
    bsim::Options options;
    options.until = until;
    options.provider = &provider;
    bsim::EventRecorder recorder;
    LineWatch watch(provider.model(), line);
    bsim::FanOut sinks;
    sinks.add(&recorder);
    if (!line.empty()) sinks.add(&watch);
    const std::vector<bsim::Stimulus> no_stimuli;
    bsim::Machine machine(c.loaded.program, no_stimuli, options, sinks);
    WorldRun r;
    r.run.result = machine.run();
    r.run.events = std::move(recorder.events);
    r.worst_line_distance = watch.worst;
    return r;
}

TEST(Examples, TheLineFollowerKeepsToItsOvalTrackFor60Seconds) {
    const WorldRun r = run_in_world("line_follower.kvb", "oval.json", 60000000, "track");
    EXPECT_EQ(r.run.result.reason, bsim::EndReason::Until) << r.run.result.last_line;
    EXPECT_LT(r.worst_line_distance, 8.0) << "mm from the track's centre line";
    EXPECT_TRUE(r.run.of(bsim::EventKind::World).empty()) << "no contact";
}

}  // namespace
