// Every example program has a test file that passes; a copy of each with a
// deliberate fault fails, with the message a user needs to find it.
#include <filesystem>
#include <fstream>

#include "program_folder.h"

namespace fs = std::filesystem;

namespace {

using clitest::read_text;

// The files of examples/examples.txt at the top of the folder that end in `extension`, without it.
std::vector<std::string> listed(const std::string& extension) {
    std::vector<std::string> out;
    std::ifstream list(EXAMPLES_DIR "/examples.txt");
    // Blank lines, # lines and paths with a slash are passed over. The size test stands before the
    // compare because size() - 4 would wrap round on a shorter line. The fixed 4 means `extension`
    // must be four characters long, dot included.
    for (std::string line; std::getline(list, line);)
        if (!line.empty() && line[0] != '#' && line.find('/') == std::string::npos && line.size() > 4 &&
            line.compare(line.size() - 4, 4, extension) == 0)
            out.push_back(line.substr(0, line.size() - 4));
    return out;
}

class Examples : public clitest::ProgramFolder {
protected:
    Examples() : ProgramFolder("btest_examples_") {}
    // The base set-up goes first; then the whole examples tree, subfolders included, is copied
    // into dir, so a test can overwrite a program without changing EXAMPLES_DIR.
    void SetUp() override {
        ProgramFolder::SetUp();
        fs::copy(EXAMPLES_DIR, dir, fs::copy_options::recursive);
    }
};

TEST_F(Examples, EveryProgramHasTestsThatPass) {
    const std::vector<std::string> programs = listed(".kvb"), tests = listed(".kvt");
    // A list that cannot be opened gives no names, and the loop below would then pass without
    // checking anything.
    ASSERT_GE(programs.size(), 7u);
    for (const std::string& p : programs)
        EXPECT_NE(std::find(tests.begin(), tests.end(), p), tests.end()) << p << ".kvt is not listed";
    std::string files;
    for (const std::string& t : tests) files += " " + t + ".kvt";
    const clitest::Result r = run(BTEST_PATH, files);
    EXPECT_EQ(r.status, 0) << r.out << r.err;
    EXPECT_EQ(r.out.find("FAIL"), std::string::npos) << r.out;
}

TEST_F(Examples, ABrokenCopyFailsWithWhatWentWrong) {
    struct Case {
        const char* program;
        const char* from;
        const char* to;
        const char* message;
    };
    // The blink row pins file, line and column; the others start at the word error, so their
    // expectations may move within the test file. The closing line end keeps a longer value from
    // matching. Halving the step in ir_remote, for instance, leaves speed at 55 where 60 is
    // expected.
    const Case cases[] = {
        {"blink", "waitms 500", "waitms 600", "blink.kvt:6:10: error: expected motor1 = 30 at 1200.000 ms; was motor1 = 20\n"},
        {"ir_remote", "speed = speed + 10", "speed = speed + 5", "error: expected speed = 60 at 700.000 ms; was speed = 55\n"},
        {"lcd_menu", "label = \"Turn\"", "label = \"Trun\"",
         "error: expected lcd1 = \"2: Turn\" at 2100.000 ms; was lcd1 = \"2: Trun\"\n"},
        {"library_demo", "until in(1) = 1", "until in(1) = 2",
         "error: expected the end of the main program by 900.000 ms; was still running at 1000.000 ms\n"},
        {"line_follower", "threshold = 700", "threshold = 800", "error: expected lost = 1 by 1520.000 ms; was lost = 0\n"},
        {"lookup_table", "data 0, 5, 12", "data 0, 5, 13", "error: expected motor1 = 12 at 350.000 ms; was motor1 = 13\n"},
        {"tasks", "kill counter", "stop counter", "error: expected task counter = \"killed\" at 8100.000 ms; was task counter = \"stopped\"\n"},
    };
    for (const Case& c : cases) {
        const fs::path file = dir / (std::string(c.program) + ".kvb");
        std::string text = read_text(file);
        const size_t at = text.find(c.from);
        // On npos the replace below would throw; this check stops first and names the program.
        ASSERT_NE(at, std::string::npos) << c.program;
        text.replace(at, std::string(c.from).size(), c.to);
        const std::string original = read_text(file);
        // The temporary stream closes at the end of the statement, so the changed program is
        // written out before btest starts.
        std::ofstream(file, std::ios::binary) << text;
        const clitest::Result r = run(BTEST_PATH, std::string(c.program) + ".kvt");
        std::ofstream(file, std::ios::binary) << original;
        EXPECT_EQ(r.status, 1) << c.program;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.program << "\n" << r.out;
    }
}

}  // namespace
