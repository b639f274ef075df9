// The command line: options, exit status, where messages go, and the info and
// source files found beside the image.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "image_builder.h"

namespace {

namespace fs = std::filesystem;

// Runs the bdis program as a user would and checks its exit status and both output streams. For
// each test the fixture makes a fresh directory with a small valid image; tests add an info file,
// source or altered image there and call run, which passes the arguments through the shell and
// returns what the program left behind.
struct Result {
    int status = -1;
    std::string out, err;
};

// Binary mode keeps line endings as they are. A file that cannot be opened reads as empty text.
std::string slurp(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

void write_file(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class Cli : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id and the test name keep tests that run at the same time out of each
        // other's directories.
        dir_ = fs::temp_directory_path() /
               ("bdis_cli_" + std::to_string(getpid()) + "_" +
                ::testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        bdis_test::ImageBuilder b;
        // Task code starts at 50 with a two-byte frame claim, the stop follows at 52 and a single
        // byte at 54; main starts at 55. The info text and the expected addresses below depend on
        // this layout.
        b.task_here(0).op(0x99).u8(1).op(0x92).u8(0).op(0x90);
        b.main_here().op(0x91).u8(0);
        // Kept so that a test can damage a copy and write it under another name.
        image_ = b.finish();
        write_image("output.kvo", image_);
    }
    void TearDown() override { fs::remove_all(dir_); }

    void write_image(const std::string& name, const std::vector<uint8_t>& bytes) {
        write_file(dir_ / name, std::string(bytes.begin(), bytes.end()));
    }
    void write_info() {
        write_file(dir_ / "info.kvo",
                   "VG: count 0 I 50\nL:2:50\nTask: t1 50\nVL: n 32768 B 50\nL:4:52\nL:5:54\n 54\nL:6:55\n"
                   "L:7:55\nmain 55\n");
        write_file(dir_ / "source.kvb", "var count int\r\ntask t1\r\nvar n byte\r\nstop t1\r\nend\r\nmain:\r\n");
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // The arguments go into the shell command unchanged, so callers must quote paths themselves.
    Result run(const std::string& args) const {
        const fs::path out = dir_ / "stdout.txt", err = dir_ / "stderr.txt";
        std::string command = std::string("'") + BDIS_PROGRAM + "' " + args + " >'" + out.string() + "' 2>'" +
                              err.string() + "'";
        int raw = std::system(command.c_str());
        Result r;
        // A shell that did not exit normally gives -1, which no test expects.
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = slurp(out);
        r.err = slurp(err);
        return r;
    }

    fs::path dir_;
    std::vector<uint8_t> image_;
};

TEST_F(Cli, HelpAndUsageErrors) {
    Result help = run("--help");
    EXPECT_EQ(help.status, 0);
    EXPECT_NE(help.out.find("usage: bdis [options] IMAGE"), std::string::npos);

    struct Case {
        const char* args;
        const char* message;
    };
    // Wrong usage gives status 2, as opposed to 1 for files that cannot be read.
    for (const Case& c : {Case{"", "bdis: no image given\n"}, Case{"--frobnicate x", "bdis: unknown option '--frobnicate'\n"},
                          Case{"a.kvo b.kvo", "bdis: more than one image given ('a.kvo', 'b.kvo')\n"},
                          Case{"x.kvo --info", "bdis: option --info needs a file name\n"}}) {
        Result r = run(c.args);
        EXPECT_EQ(r.status, 2) << c.args;
        // Searching only at position 0 tests for a prefix, so more text may follow the message.
        EXPECT_EQ(r.err.rfind(c.message, 0), 0u) << c.args << ": " << r.err;
        EXPECT_EQ(r.out, "") << c.args;
    }
}

TEST_F(Cli, UnreadableFilesFailWithStatusOne) {
    Result r = run("'" + path("missing.kvo") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("bdis: cannot open " + path("missing.kvo")), std::string::npos) << r.err;
    // The image exists here, so the failure comes from the info file named explicitly.
    r = run("--info '" + path("none.kvo") + "' '" + path("output.kvo") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("cannot open"), std::string::npos);
    r = run("--map '" + path("output.kvo") + "'");  // no info.kvo beside it
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("--map needs an info file"), std::string::npos);
}

TEST_F(Cli, VerifySoundAndFaultyImages) {
    Result ok = run("--verify '" + path("output.kvo") + "'");
    EXPECT_EQ(ok.status, 0);
    EXPECT_EQ(ok.out, path("output.kvo") + ": no faults found\n");
    EXPECT_EQ(ok.err, "");

    std::vector<uint8_t> bad = image_;
    // The image ends in a four-byte trailer, so this is the last code byte: the operand at 56 of
    // the START at 55, which is 0x0037 in the message.
    bad[bad.size() - 4 - 1] = 0x03;  // START of task 3
    // Breaks the trailer as well, to show that one run reports both faults.
    bad.back() = 0x01;
    write_image("bad.kvo", bad);
    Result r = run("--verify '" + path("bad.kvo") + "'");
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "bdis: " + path("bad.kvo") + ": at 0x0037: START of task 3, whose task slot is empty\n" +
                         "bdis: " + path("bad.kvo") +
                         ": trailer: the image does not end with four 0x00 bytes (last four: 00 00 00 01)\n");
}

TEST_F(Cli, InfoAndSourceBesideTheImageAreUsed) {
    write_info();
    Result r = run("'" + path("output.kvo") + "'");
    EXPECT_EQ(r.status, 0);
    // The source has CRLF line endings, yet the listed line must end without the carriage return.
    EXPECT_NE(r.out.find("; line 4: stop t1\n"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("; t1\n"), std::string::npos);

    r = run("--no-info '" + path("output.kvo") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out.find("; line"), std::string::npos);

    r = run("--map '" + path("output.kvo") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("local area of task t1: 1 byte from 8000\n"), std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("; header"), std::string::npos);  // the map alone

    // Asking for the list as well brings back the header that the map alone leaves out.
    r = run("--map --list --verify '" + path("output.kvo") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("; header"), std::string::npos);
    EXPECT_NE(r.out.find("local area of task t1"), std::string::npos);
}

TEST_F(Cli, MalformedInfoLinesAreWarnedAboutButDoNotFail) {
    write_file(dir_ / "info.kvo", "Task: t1 50\nrubbish\n");
    Result r = run("--verify '" + path("output.kvo") + "'");
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.err, "bdis: " + path("info.kvo") + ": line 2: not understood: rubbish\n");
}

}  // namespace
