// A scratch folder for one test, removed at the end, and a way to run a
// program in it as a user would: from a shell in the folder, standard output
// and error captured. Shared by bsim's command-line tests and the debug map's.
#pragma once

#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace clitest {

namespace fs = std::filesystem;

inline std::string read_text(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Writes `text` as the whole file, making its folder first.
inline void write_text(const fs::path& file, const std::string& text) {
    if (file.has_parent_path()) fs::create_directories(file.parent_path());
    std::ofstream(file, std::ios::binary) << text;
}

inline bool has(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

struct Result {
    int status = -1;
    std::string out, err;
};

// The folder is named after `prefix`, the process and a serial number, so
// that tests run in parallel never share one.
class ProgramFolder : public testing::Test {
protected:
    explicit ProgramFolder(const char* prefix) : prefix_(prefix) {}

    fs::path dir;

    void SetUp() override {
        static std::atomic<int> serial{0};
        dir = fs::temp_directory_path() / (prefix_ + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::create_directories(dir);
    }
    void TearDown() override { fs::remove_all(dir); }

    // Runs a command line in the folder; the program's own name comes first.
    Result run(const std::string& program, const std::string& args) {
        const std::string cmd = "cd '" + dir.string() + "' && '" + program + "' " + args + " >out.txt 2>err.txt";
        const int raw = std::system(cmd.c_str());
        Result r;
        r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        r.out = read_text(dir / "out.txt");
        r.err = read_text(dir / "err.txt");
        return r;
    }

private:
    std::string prefix_;
};

}  // namespace clitest
