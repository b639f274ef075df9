// Every program in examples/ runs under the simulator with its stimuli file
// (tests/sim/examples/NAME.stim) to its end, and its event log matches the
// golden log NAME.log beside it. BSIM_UPDATE_GOLDEN=1 rewrites the logs.
#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "example_list.h"
#include "sim_helper.h"

namespace fs = std::filesystem;

namespace {

std::optional<std::string> read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> example_names() { return examples::program_names(EXAMPLES_DIR); }

class Example : public testing::TestWithParam<std::string> {};

TEST_P(Example, RunsToItsEndWithTheGoldenLog) {
    const std::string name = GetParam();
    const fs::path golden = fs::path(GOLDEN_DIR) / (name + ".log");
    auto stimuli = read_text(fs::path(GOLDEN_DIR) / (name + ".stim"));
    ASSERT_TRUE(stimuli) << "every example needs a stimuli file " << name << ".stim";

    auto reader = [](const std::string& file) { return read_text(fs::path(EXAMPLES_DIR) / file); };
    bc::CompileResult compiled = bc::compile({name}, reader);
    ASSERT_EQ(compiled.status, 0) << compiled.console;
    bsim::Loaded loaded = bsim::load_program(compiled.image, &compiled.info, &*compiled.source);
    ASSERT_TRUE(loaded.faults.empty()) << loaded.faults.front();
    simtest::Run r = simtest::run(loaded.program, *stimuli);
    EXPECT_EQ(r.result.reason, bsim::EndReason::MainEnded) << r.log;

    if (std::getenv("BSIM_UPDATE_GOLDEN")) {
        std::ofstream(golden, std::ios::binary) << r.log;
        return;
    }
    auto expected = read_text(golden);
    ASSERT_TRUE(expected) << "no golden log " << golden << " (run with BSIM_UPDATE_GOLDEN=1)";
    EXPECT_EQ(r.log, *expected);
}

INSTANTIATE_TEST_SUITE_P(Examples, Example, testing::ValuesIn(example_names()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

// The text of `doc` from the first line after `after` that starts with
// `open`, up to the line `close` (or, when `close` is empty, the first line
// that does not start with `open`, each line without `open`).
std::string block_after(const std::string& doc, const std::string& after, const std::string& open,
                        const std::string& close) {
    std::istringstream in(doc.substr(doc.find(after)));
    std::string line, text;
    while (std::getline(in, line) && line.rfind(open, 0) != 0) {}
    if (close.empty()) {
        do text += line.substr(open.size()) + "\n";
        while (std::getline(in, line) && line.rfind(open, 0) == 0);
        return text;
    }
    while (std::getline(in, line) && line != close) text += line + "\n";
    return text;
}

// The run the language reference shows is the remote-control example's,
// with its stimuli file and its golden log (checked against a run above).
TEST(LanguageReference, RunItOnThePcShowsTheExamplesRun) {
    const std::string doc = *read_text(DOC_PATH);
    const std::string section = doc.substr(doc.find("## Run it on the PC"));
    EXPECT_EQ(block_after(section, "presses", "    ", ""), *read_text(fs::path(GOLDEN_DIR) / "ir_remote.stim"));
    EXPECT_EQ(block_after(section, "and last how the", "```", "```"), *read_text(fs::path(GOLDEN_DIR) / "ir_remote.log"));
}

}  // namespace
