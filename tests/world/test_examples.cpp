// The example worlds with their programs, run in-process: the line follower
// keeps to its oval track, the obstacle avoider never drives into a wall
// for long, the counter counts the cross lines.
#include <cmath>
#include <fstream>
#include <sstream>

#include <cstring>

#include "debug_helper.h"
#include "provider.h"
#include "sim_helper.h"
#include "world_helper.h"

namespace {

// Compiles example programs, runs them against example worlds without starting the simulator as a
// process, and checks how the robot behaved. run_in_world connects a world provider to a machine
// and sends the events to two sinks, one that records them and one, Follow, that measures the
// robot's motion from the provider's model. The tests then judge the end reason, the world's and
// the program's lines, and the measured distances. The last test drives run control instead, and
// requires a step back, a replay and a fresh run to reach the same pose to the byte.
std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

world::World example_world(const std::string& name) {
    world::WorldFile f = world::read_world(read_text(std::string(EXAMPLES_DIR) + "/worlds/" + name), name);
    EXPECT_TRUE(f.errors.empty()) << (f.errors.empty() ? "" : f.errors.front());
    // A world that failed to load has already failed the test above; the default one only lets the
    // function return.
    return f.world ? *f.world : world::World{};
}

// Follows the robot at every event of the run: a named line's distance,
// the way it went, and the longest time it touched a wall at a stretch.
class Follow : public bsim::EventSink {
public:
    // Keeps a reference to the model, so the provider that owns it must outlive this sink.
    Follow(const world::Model& m, std::string line) : model_(m), line_(std::move(line)) {}
    void event(const bsim::Event& e) override {
        const world::Pose p = model_.pose_at(e.time);
        if (!line_.empty()) worst_line = std::max(worst_line, model_.line_distance_at(line_, e.time));
        // Adds the straight distance between the poses of two events, which on a curve is slightly
        // less than the way driven. The first event has no earlier pose, hence seen_.
        if (seen_) path += std::hypot(p.x - last_.x, p.y - last_.y);
        seen_ = true;
        last_ = p;
        // Marks the event where a contact was first seen; -1 means none, since 0 is a valid time.
        // With contact at events 5000 and 9000 and none at 12000, longest_touch becomes 4000.
        if (model_.touching() && touch_from_ < 0) touch_from_ = e.time;
        if (!model_.touching()) touch_from_ = -1;
        if (touch_from_ >= 0) longest_touch = std::max(longest_touch, e.time - touch_from_);
    }
    double worst_line = 0, path = 0;
    bsim::Micros longest_touch = 0;

private:
    const world::Model& model_;
    std::string line_;
    bool seen_ = false;
    world::Pose last_;
    bsim::Micros touch_from_ = -1;
};

// Holds plain results, so it stays valid after the provider and machine of the run are gone.
struct WorldRun {
    simtest::Run run;
    double worst_line_distance = 0, path = 0;
    bsim::Micros longest_touch = 0;
    std::vector<std::string> world_lines;
};

WorldRun run_in_world(const std::string& program, const std::string& world_file, bsim::Micros until,
                      const std::string& line = "") {
    simtest::Compiled c = simtest::compile(read_text(std::string(EXAMPLES_DIR) + "/" + program));
    world::WorldProvider provider(example_world(world_file));
    bsim::Options options;
    options.until = until;
    options.provider = &provider;
    bsim::EventRecorder recorder;
    // Watches the same model that the machine reads its inputs from, so the provider must be built
    // first.
    Follow follow(provider.model(), line);
    bsim::FanOut sinks;
    sinks.add(&recorder);
    sinks.add(&follow);
    // The run gets no stimuli, which leaves the world as the source of input.
    const std::vector<bsim::Stimulus> no_stimuli;
    bsim::Machine machine(c.loaded.program, no_stimuli, options, sinks);
    WorldRun r;
    r.run.result = machine.run();
    // Takes the recorder's events away, so the loop below reads them from r.
    r.run.events = std::move(recorder.events);
    r.worst_line_distance = follow.worst_line;
    r.path = follow.path;
    r.longest_touch = follow.longest_touch;
    for (const bsim::Event& e : r.run.events)
        if (e.kind == bsim::EventKind::World) r.world_lines.push_back(e.text);
    return r;
}

TEST(Examples, TheLineFollowerKeepsToItsOvalTrackFor60Seconds) {
    const WorldRun r = run_in_world("line_follower.kvb", "oval.json", 60000000, "track");
    EXPECT_EQ(r.run.result.reason, bsim::EndReason::Until) << r.run.result.last_line;
    EXPECT_LT(r.worst_line_distance, 8.0) << "mm from the track's centre line";
    EXPECT_TRUE(r.world_lines.empty()) << "no contact";
    // A robot that stood still on the track would pass the distance and contact checks; this one
    // demands about 2.75 laps.
    EXPECT_GT(r.path, 8500) << "three laps of 3085 mm, nearly";
}

TEST(Examples, TheObstacleAvoiderBacksOffEveryWallItMeets) {
    const WorldRun r = run_in_world("worlds/obstacle_avoider.kvb", "walled.json", 120000000);
    EXPECT_EQ(r.run.result.reason, bsim::EndReason::Until) << r.run.result.last_line;
    size_t bumps = 0;
    // Counts presses only: the text must match whole, so a release ending in 0 adds nothing.
    for (const std::string& line : r.world_lines) bumps += line == "sensor bumper (in2) 1";
    EXPECT_GE(bumps, 3u);
    // The program prints one line for a bump, so equal counts mean that none was missed or counted
    // twice.
    EXPECT_EQ(r.run.serial().size(), bumps) << "the program sees every press";
    EXPECT_LT(r.longest_touch, 1000000) << "never against a wall for a second";
    EXPECT_GT(r.path, 10000) << "it roams the arena";
}

TEST(Examples, TheCounterTaskCountsTheCrossLinesWhileTheMainLoopSteers) {
    const WorldRun r = run_in_world("worlds/cross_counter.kvb", "crossings.json", 120000000, "track");
    EXPECT_EQ(r.run.result.reason, bsim::EndReason::MainEnded) << r.run.result.last_line;
    const std::vector<std::string> serial = r.run.serial();
    // Eight counted lines and the closing message.
    ASSERT_EQ(serial.size(), 9u);
    EXPECT_EQ(serial.front(), "cross line 1");
    EXPECT_EQ(serial.back(), "stopped after 8 cross lines");
    size_t marks = 0;
    for (const std::string& line : r.world_lines) marks += line == "sensor mark (in5) 1";
    // Counts the crossings from the world's side, independently of what the program printed.
    EXPECT_EQ(marks, 8u);
    EXPECT_LT(r.worst_line_distance, 8.0);
}

}  // namespace

// ---- the world in run control: checkpoints and steps back ----

namespace {

world::Pose pose_now(const world::WorldProvider& w, const bsim::RunControl& run) { return w.model().pose_at(run.time()); }

// Compares bytes instead of values, which is stricter than ==: 0.0 and -0.0 would differ.
bool same_pose(const world::Pose& a, const world::Pose& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(RunControl, AStepBackAndAReplayGiveThePoseByteForByte) {
    dbgtest::Compiled c = dbgtest::compile({{"p.kvb", read_text(std::string(EXAMPLES_DIR) + "/line_follower.kvb")}});
    // The test keeps its own share of the provider to read the pose and state while the session
    // uses it.
    auto provider = std::make_shared<world::WorldProvider>(example_world("crossings.json"));
    c.inputs.provider = provider;
    auto s = dbgtest::open(c.inputs);
    ASSERT_TRUE(s->run);
    bsim::Command to;
    to.action = bsim::Action::RunToTime;
    to.time = 7000000;  // on the first half circle
    s->run->resume(to);
    to.time = 9000000;
    s->run->resume(to);
    bsim::Command back;
    back.action = bsim::Action::StepBack;
    const bsim::Stop stepped = s->run->resume(back);
    ASSERT_EQ(stepped.reason, bsim::StopReason::Step);
    // The step back chooses where it lands, so that time is read here and becomes the target of
    // both later runs.
    const bsim::Micros t = s->run->time();
    const world::Pose after_step = pose_now(*provider, *s->run);
    const std::string state = provider->save();
    // The same instant reached again from the start.
    s->run->restart();
    to.time = t;
    s->run->resume(to);
    // Poses can only be compared at the same instant, so a different stop time ends the test here.
    ASSERT_EQ(s->run->time(), t);
    EXPECT_TRUE(same_pose(pose_now(*provider, *s->run), after_step));
    EXPECT_EQ(provider->save(), state);
    // And a world of its own, run straight there.
    auto fresh = std::make_shared<world::WorldProvider>(example_world("crossings.json"));
    c.inputs.provider = fresh;
    auto straight = dbgtest::open(c.inputs);
    // Goes to t in one command, without the earlier halts at 7 s and 9 s, so halts must leave no
    // trace in the pose.
    straight->run->resume(to);
    EXPECT_TRUE(same_pose(pose_now(*fresh, *straight->run), after_step));
}

}  // namespace
