// Inputs from fuzzing, replayed with the fuzz target's properties: every file
// of the committed corpus (seeds and the reproducers of past findings) must
// compile, plain, with line records and traced, to a sound outcome.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "../../fuzz/bcompile_properties.h"
#include "compile_helper.h"

using namespace bctest;

namespace {

const std::filesystem::path kCorpus = std::filesystem::path(EXAMPLES_DIR) / ".." / "fuzz" / "corpus" / "bcompile";

std::string read_bytes(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace

TEST(FuzzCorpus, EveryInputKeepsTheProperties) {
    int replayed = 0;
    for (const auto& entry : std::filesystem::directory_iterator(kCorpus)) {
        if (!entry.is_regular_file()) continue;
        ++replayed;
        EXPECT_EQ(bcfuzz::input_fault(read_bytes(entry.path())), "") << entry.path().filename();
    }
    EXPECT_GT(replayed, 0) << "no corpus at " << kCorpus;
}

// The checker itself must catch what it is there for.
TEST(FuzzCorpus, ImageCheckRejectsBrokenImages) {
    Compiled r = compile_source("var x long\nmain:\nx = 1\nif x = 1\nx = 2\nend\n");
    ASSERT_EQ(r.status(), 0);
    EXPECT_EQ(bcfuzz::image_fault(r.image()), "");

    struct Case {
        const char* what;
        std::function<void(Bytes&)> damage;
    };
    const size_t code = 50;
    const std::vector<Case> cases = {
        {"header", [](Bytes& img) { img[3] = 0x09; }},
        {"trailer", [](Bytes& img) { img.back() = 1; }},
        {"unknown opcode", [&](Bytes& img) { img[code] = 0x00; }},
        {"cut-off operand", [](Bytes& img) { img.erase(img.end() - 6, img.end() - 4); }},
        {"jump into an operand", [](Bytes& img) { img[6] = 51; }},
        {"jump past the code", [](Bytes& img) { img[5] = 0x40; }},
        {"task slot inside an operand", [](Bytes& img) { img[8] = 52; }},
        {"array count beyond the image", [](Bytes& img) { img[49] = 9; }},
    };
    for (const Case& c : cases) {
        Bytes broken = r.image();
        c.damage(broken);
        EXPECT_NE(bcfuzz::image_fault(broken), "") << c.what;
    }
}
