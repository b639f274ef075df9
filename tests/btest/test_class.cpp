// A whole class: every program in a process of its own, results of every
// kind (passed, failed, does not compile, loops, floods, out of CPU time),
// the same files at any -j, shards that merge into one run's results.
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "program_folder.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

using clitest::read_text;
using clitest::Result;

using clitest::has;
using clitest::write_text;

// Runs the btest program over a small class of six programs and checks what it prints, its exit
// status and the result files it writes. The fixture writes the tests and the programs into a
// scratch folder; each test then starts btest with other options and reads the files back. The
// programs differ so that each ends in its own way, while the test file stays the same for all.
// Many checks compare whole files from two runs byte for byte, so the results must not depend on
// how the work was split.
const char* const kTests =
    "program prog.kvb\n"
    "run 2 s\n"
    "test steps\n"
    "  points 2\n"
    "  expect motor1 = 20 at 600 ms\n"
    "test says done\n"
    "  points 3\n"
    "  expect serial \"done\" by 1.5 s\n"
    "  expect end main by 1.5 s\n";

// Sets motor1 to 10 at the start and to 20 at 500 ms, and prints done at about 1 s, so both tests
// pass with time to spare.
const char* const kGood = "var count int\nmain:\nfor count = 1 to 2\nmotor 1, count * 10\nwaitms 500\nnext\nprint \"done\"\n";

// The folder names are in sorted order, and the tests rely on it when they index programs: 0 is
// ann, 1 bob, 2 cid, up to 5 for fay.
class ClassRun : public clitest::ProgramFolder {
protected:
    ClassRun() : ProgramFolder("btest_class_") {}
    void SetUp() override {
        ProgramFolder::SetUp();
        write_text(dir / "tests.kvt", kTests);
        write_text(dir / "class/ann/prog.kvb", kGood);
        std::string slow = kGood;
        // Replaces exactly the ten characters of "waitms 500". With 900 ms per step motor1 is
        // still 10 at 600 ms, and done comes at about 1.8 s, after the 1.5 s limit, so bob fails
        // both tests.
        slow.replace(slow.find("waitms 500"), 10, "waitms 900");
        write_text(dir / "class/bob/prog.kvb", slow);
        write_text(dir / "class/cid/prog.kvb", "main:\nmotor 1,\n");
        write_text(dir / "class/dan/prog.kvb", "main:\nrepeat\nprint \"spam spam spam spam\"\nuntil 0\n");
        write_text(dir / "class/eve/prog.kvb", "var n long\nmain:\nrepeat\nn = n + 1\nuntil 0\n");
        // includes come from each program's own folder
        write_text(dir / "class/fay/lib/go.kvb", "function go(v int)\nmotor 1, v\nreturn\n");
        // Takes the same steps as ann's program, but through an included function, so full points
        // show that the include was found.
        write_text(dir / "class/fay/prog.kvb", "#include lib/go\nmain:\ngo(10)\nwaitms 500\ngo(20)\nwaitms 500\nprint \"done\"\n");
    }
    Result btest(const std::string& args) { return run(BTEST_PATH, args); }
};

TEST_F(ClassRun, EveryProgramIsAResultTheSameAtAnyJobs) {
    // Failing programs do not make a class run fail: the status is 0 here, and only --strict
    // further down turns it into 1.
    const Result one = btest("--programs 'class/*/prog.kvb' --out one tests.kvt");
    ASSERT_EQ(one.status, 0) << one.err;
    EXPECT_EQ(one.out,
              "class/ann/prog.kvb: 5 of 5 points, 2 of 2 tests passed\n"
              "class/bob/prog.kvb: 0 of 5 points, 0 of 2 tests passed\n"
              "class/cid/prog.kvb: 0 of 5 points, 0 of 2 tests passed\n"
              "class/dan/prog.kvb: 0 of 5 points, 0 of 2 tests passed\n"
              "class/eve/prog.kvb: 0 of 5 points, 0 of 2 tests passed\n"
              "class/fay/prog.kvb: 5 of 5 points, 2 of 2 tests passed\n"
              "results: one/results.json, grades.csv, report.html\n");
    // A test gives all its points or none, and total is their sum: 2 + 3 = 5.
    EXPECT_EQ(read_text(dir / "one/grades.csv"),
              "program,steps,says done,total\n"
              "class/ann/prog.kvb,2,3,5\nclass/bob/prog.kvb,0,0,0\nclass/cid/prog.kvb,0,0,0\n"
              "class/dan/prog.kvb,0,0,0\nclass/eve/prog.kvb,0,0,0\nclass/fay/prog.kvb,2,3,5\n");
    const json r = json::parse(read_text(dir / "one/results.json"));
    const json& cid = r["programs"][2]["results"][0];
    EXPECT_EQ(cid["status"], "error");
    // rfind with position 0 checks for a prefix, so the compiler's own wording after the line
    // number may change.
    EXPECT_EQ(cid["message"].get<std::string>().rfind("does not compile: prog.kvb:2:", 0), 0u) << cid.dump();
    const json& bob = r["programs"][1]["results"][0]["failures"][0];
    EXPECT_EQ(bob["actual"], "motor1 = 10");
    // a failure links its run's plot, with the lanes its expectation names
    const std::string plot = r["programs"][1]["results"][0]["plot"];
    // The plot's path is relative to the output folder.
    const std::string svg = read_text(dir / "one" / plot);
    EXPECT_TRUE(has(svg, ">motor 1<")) << plot;
    // The steps test names only motor1, so a serial lane would mean that the plot ignores which
    // expectation failed.
    EXPECT_FALSE(has(svg, "serial")) << plot;
    const std::string html = read_text(dir / "one/report.html");
    EXPECT_TRUE(has(html, "<td class=\"failed\" data-status=\"failed\">failed<pre>line 5: expected motor1 = 20 at 600.000 ms; was motor1 = 10"))
        << html;
    EXPECT_TRUE(has(html, "<a href=\"" + plot + "\">plot of the run</a>")) << html;

    const Result eight = btest("--programs 'class/*/prog.kvb' -j 8 --out eight tests.kvt");
    EXPECT_EQ(eight.status, 0);
    for (const char* file : {"results.json", "grades.csv", "report.html"})
        EXPECT_EQ(read_text(dir / "one" / file), read_text(dir / "eight" / file)) << file;
    EXPECT_EQ(btest("--programs 'class/*/prog.kvb' --strict --out strict tests.kvt").status, 1);
    EXPECT_EQ(btest("--programs 'class/ann/prog.kvb' --strict --out strict tests.kvt").status, 0);
    EXPECT_EQ(btest("--programs 'nobody/*.kvb' tests.kvt").status, 2);
    EXPECT_EQ(btest("--programs 'class/*/prog.kvb' --update tests.kvt").status, 2);
}

TEST_F(ClassRun, AProgramOverItsCpuTimeIsItsResult) {
    std::string tests = "program prog.kvb\nrun 100000 s\n";
    // The loop in eve's program never ends, so "end main" cannot be met and each of the 40 tests
    // has 100000 simulated seconds to get through, far more work than one CPU second is meant to
    // cover.
    for (int k = 0; k < 40; ++k) tests += "test busy " + std::to_string(k) + "\n  expect n > 0 by 100000 s\n  expect end main\n";
    write_text(dir / "busy.kvt", tests);
    const Result r = btest("--programs 'class/eve/prog.kvb' --cpu-seconds 1 --out busy busy.kvt");
    ASSERT_EQ(r.status, 0) << r.err;
    const json j = json::parse(read_text(dir / "busy/results.json"));
    EXPECT_EQ(j["programs"][0]["results"][0]["message"], "used up its CPU time (1 s)") << j.dump(1).substr(0, 2000);
}

// Six programs in four parts give ann and eve, bob and fay, cid, and dan. The parts are therefore
// of unequal size, and merging has to put the programs back in sorted order to match the whole
// run.
TEST_F(ClassRun, ShardsMergeIntoOneRunsResults) {
    ASSERT_EQ(btest("--programs 'class/*/prog.kvb' --out whole tests.kvt").status, 0);
    std::string parts;
    for (int k = 1; k <= 4; ++k) {
        const std::string out = "part" + std::to_string(k);
        ASSERT_EQ(btest("--programs 'class/*/prog.kvb' --shard " + std::to_string(k) + "/4 --out " + out + " tests.kvt").status, 0);
        parts += " " + out + "/results.json";
    }
    // the i-th program (sorted bytewise, from 0) is in part i mod N + 1
    const json second = json::parse(read_text(dir / "part2/results.json"));
    ASSERT_EQ(second["programs"].size(), 2u);
    EXPECT_EQ(second["programs"][0]["program"], "class/bob/prog.kvb");
    EXPECT_EQ(second["programs"][1]["program"], "class/fay/prog.kvb");
    const Result merged = btest("merge --out merged" + parts);
    ASSERT_EQ(merged.status, 0) << merged.err;
    for (const char* file : {"results.json", "grades.csv", "report.html"})
        EXPECT_EQ(read_text(dir / "whole" / file), read_text(dir / "merged" / file)) << file;
    // Merging brings the plots along too, not only the three result files.
    EXPECT_TRUE(fs::exists(dir / "merged/plots/class_bob_prog.kvb-1.svg"));

    const Result missing = btest("merge --out m2 part1/results.json part3/results.json");
    EXPECT_EQ(missing.status, 2);
    // Part 4 is absent as well, but the message names only the first gap.
    EXPECT_EQ(missing.err, "btest merge: part 2 of 4 is missing\n");
}

}  // namespace
