// The world's cost (bench/world.sh): the line follower's 60 s of virtual
// time on its oval track, with its sensors from the world, against the same
// run with its sensors from the stimuli file the world run reads (the run is
// the same: the same motor changes). Measured in process, side by side in
// one run, in rounds that alternate the two; the budget is 2x.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "compiler.h"
#include "loader.h"
#include "machine.h"
#include "provider.h"
#include "stimuli.h"

namespace {

using Clock = std::chrono::steady_clock;

class Count : public bsim::EventSink {
public:
    void event(const bsim::Event& e) override { motors += e.kind == bsim::EventKind::Motor; }
    int64_t motors = 0;
};

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    if (!in) {
        std::fprintf(stderr, "cannot read %s\n", path.c_str());
        std::exit(1);
    }
    return s.str();
}

struct Timed {
    double seconds;
    int64_t motors;
};

// `repeats` runs of 60 s, with the world or with the stimuli.
Timed run(const bsim::Program& program, const world::World* w, const std::vector<bsim::Stimulus>& stimuli,
          int repeats) {
    Count count;
    const auto t0 = Clock::now();
    for (int i = 0; i < repeats; ++i) {
        bsim::Options options;
        options.until = 60000000;
        std::unique_ptr<world::WorldProvider> provider;
        if (w) {
            provider = std::make_unique<world::WorldProvider>(*w);
            options.provider = provider.get();
        }
        bsim::Machine machine(program, stimuli, options, count);
        machine.run();
    }
    return {std::chrono::duration<double>(Clock::now() - t0).count(), count.motors / repeats};
}

}  // namespace

int main(int argc, char** argv) {
    if (argc < 3) {
        std::fprintf(stderr, "usage: world_bench EXAMPLES_DIR ROUNDS\n");
        return 2;
    }
    const std::string examples = argv[1];
    const int rounds = std::max(1, std::atoi(argv[2]));
    const std::string source = read_text(examples + "/line_follower.kvb");
    bc::CompileResult compiled = bc::compile({"p"}, [&](const std::string& name) -> bc::FileText {
        if (name == "p.kvb") return source;
        return std::nullopt;
    });
    if (compiled.status != 0) {
        std::fprintf(stderr, "%s", compiled.console.c_str());
        return 1;
    }
    const bsim::Loaded loaded = bsim::load_program(compiled.image, &compiled.info, &*compiled.source);
    world::WorldFile file = world::read_world(read_text(examples + "/worlds/oval.json"), "oval.json");
    if (!file.world) {
        std::fprintf(stderr, "%s\n", file.errors.front().c_str());
        return 1;
    }
    // The stimuli the world run reads.
    world::WorldProvider recorder(*file.world);
    recorder.record_readings(bsim::Options{}.instruction_time);
    {
        bsim::Options options;
        options.until = 60000000;
        options.provider = &recorder;
        Count ignored;
        const std::vector<bsim::Stimulus> none;
        bsim::Machine(loaded.program, none, options, ignored).run();
    }
    const bsim::StimuliFile stimuli = bsim::parse_stimuli(recorder.readings(), "readings");
    const std::vector<bsim::Stimulus> none;

    const int repeats = 20;  // runs of 60 s per measurement: well above a millisecond's noise
    double best_world = 1e9, best_stimuli = 1e9;
    int64_t motors_world = 0, motors_stimuli = 0;
    for (int r = 0; r < rounds; ++r) {
        const Timed a = run(loaded.program, &*file.world, none, repeats);
        const Timed b = run(loaded.program, nullptr, stimuli.stimuli, repeats);
        best_world = std::min(best_world, a.seconds / repeats);
        best_stimuli = std::min(best_stimuli, b.seconds / repeats);
        motors_world = a.motors, motors_stimuli = b.motors;
    }
    std::printf("line follower, 60 s virtual on the oval track (best of %d rounds, %d runs each)\n", rounds, repeats);
    std::printf("  sensors from the world:   %8.3f ms per run  (%lld motor changes)\n", best_world * 1e3,
                static_cast<long long>(motors_world));
    std::printf("  sensors from the stimuli: %8.3f ms per run  (%lld motor changes, %zu stimuli)\n",
                best_stimuli * 1e3, static_cast<long long>(motors_stimuli), stimuli.stimuli.size());
    const double ratio = best_world / best_stimuli;
    std::printf("  world / stimuli: %.2fx (budget 2x): %s\n", ratio, ratio <= 2 ? "within" : "OVER");
    return motors_world == motors_stimuli ? 0 : 1;
}
