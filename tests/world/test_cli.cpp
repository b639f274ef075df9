// bsim --world as a user runs it: the world's lines in the log, its signals
// in the VCD (read back by vcd2fst), its arena beside the plot and alone
// (parsed by xmllint), refusals naming the sensor, and the readings written
// as stimuli giving the same run without the world.
#include <fstream>
#include <sstream>

#include "external_tool.h"
#include "program_folder.h"
#include "sim_helper.h"

namespace fs = std::filesystem;

namespace {

using clitest::read_text;
using clitest::Result;

using clitest::write_text;

class WorldCli : public clitest::ProgramFolder {
protected:
    WorldCli() : ProgramFolder("world_cli_") {}

    // The line follower compiled into the folder, with its oval world beside it.
    void SetUp() override {
        ProgramFolder::SetUp();
        simtest::Compiled c = simtest::compile(read_text(std::string(EXAMPLES_DIR) + "/line_follower.kvb"));
        write_text(dir / "output.kvo", std::string(c.result.image.begin(), c.result.image.end()));
        write_text(dir / "info.kvo", c.result.info);
        write_text(dir / "source.kvb", *c.result.source);
        fs::copy_file(std::string(EXAMPLES_DIR) + "/worlds/oval.json", dir / "oval.json");
    }
    Result bsim(const std::string& args) { return run(BSIM_PATH, args); }
};

TEST_F(WorldCli, TheWaveformGetsThePoseTheSensorsAndTheLineDistance) {
    Result r = bsim("--world oval.json --until 5s --vcd w.vcd");
    ASSERT_EQ(r.status, 3) << r.err;
    const std::string vcd = read_text(dir / "w.vcd");
    for (const char* name : {"robot_x", "robot_y", "robot_heading", "left", "right", "line_distance_track"})
        EXPECT_NE(vcd.find(std::string(" ") + name + " $end"), std::string::npos) << name;
    EXPECT_NE(vcd.find("\n#10000\n"), std::string::npos) << "sampled every 10 ms";
    if (externaltool::vcd2fst(VCD2FST_PATH)) {
        EXPECT_EQ(run(VCD2FST_PATH, "w.vcd w.fst").status, 0);
    }
}

TEST_F(WorldCli, ThePlotShowsTheArenaBesideAndAlone) {
    Result r = bsim("--world oval.json --until 5s --svg plot.svg --world-svg arena.svg");
    ASSERT_EQ(r.status, 3) << r.err;
    const std::string plot = read_text(dir / "plot.svg"), arena = read_text(dir / "arena.svg");
    EXPECT_NE(plot.find("<g class=\"world\">"), std::string::npos);
    EXPECT_EQ(arena.rfind("<?xml", 0), 0u);
    EXPECT_NE(arena.find("<polyline fill=\"none\" stroke=\"#"), std::string::npos) << "the path";
    // Without --world the plot is the board's alone.
    ASSERT_EQ(bsim("--until 5s --svg board.svg").status, 3);
    EXPECT_EQ(read_text(dir / "board.svg").find("class=\"world\""), std::string::npos);
    // --from and --to choose the part of the path the arena shows.
    ASSERT_EQ(bsim("--world oval.json --until 5s --world-svg part.svg --from 1s --to 2s").status, 3);
    EXPECT_LT(read_text(dir / "part.svg").size(), arena.size());
    if (externaltool::xmllint(XMLLINT_PATH)) {
        EXPECT_EQ(run(XMLLINT_PATH, "--noout plot.svg").status, 0);
        EXPECT_EQ(run(XMLLINT_PATH, "--noout arena.svg").status, 0);
    }
}

TEST_F(WorldCli, RefusalsNameTheSensorOrThePlace) {
    struct Case {
        const char* files;  // name=content pairs written first
        const char* args;
        int status;
        const char* message;
    } cases[] = {
        {"s.stim=0 analog 4 300\n", "--world oval.json --stimuli s.stim", 1,
         "bsim: s.stim:1: error: analog4 is driven by the world's sensor 'right'\n"},
        {"bad.json={\"version\": 1, \"arena\": {\"width\": -1, \"height\": 10}, \"robot\": 3}", "--world bad.json", 1,
         "bad.json: arena.width: must be greater than 0, not -1\nbad.json: robot: expected an object, not a number\n"},
        {"", "--world missing.json", 1, "bsim: cannot open missing.json: No such file or directory\n"},
        {"", "--world-svg a.svg", 2, "bsim: --world-svg needs --world\n"},
    };
    for (const Case& c : cases) {
        const std::string files = c.files;
        if (!files.empty()) write_text(dir / files.substr(0, files.find('=')), files.substr(files.find('=') + 1));
        Result r = bsim(c.args);
        EXPECT_EQ(r.status, c.status) << c.args;
        EXPECT_EQ(r.err.substr(0, std::string(c.message).size()), c.message) << c.args;
    }
}

TEST_F(WorldCli, TheReadingsAsStimuliGiveTheSameRun) {
    Result world = bsim("--world oval.json --until 20s --world-readings r.stim");
    ASSERT_EQ(world.status, 3) << world.err;
    Result replay = bsim("--stimuli r.stim --until 20s");
    ASSERT_EQ(replay.status, 3) << replay.err;
    auto motors = [](const std::string& log) {
        std::istringstream in(log);
        std::string line, out;
        while (std::getline(in, line))
            if (line.find(" motor") != std::string::npos) out += line + "\n";
        return out;
    };
    EXPECT_GT(motors(world.out).size(), 1000u);
    EXPECT_EQ(motors(world.out), motors(replay.out));
}

}  // namespace
