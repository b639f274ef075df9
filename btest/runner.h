// Running one test: the program compiled in memory as bcompile compiles it
// in its own folder, run as bsim runs it, the checker fed every event with
// the run's state: for a failure, the statement then, the instruction count
// and the log lines around it.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "test_file.h"

namespace btest {

struct Failure {
    int line = 0, column = 0;  // of the expectation in the test file
    std::string expectation;   // its text
    Micros time = -1;          // when it first failed; -1 for a fault of the test against the program
    std::string expected, actual;
    std::string place;         // "blink.kvb:7": the statement that ran last then
    std::string task;          // and its task
    int64_t instruction = -1;  // the run's instruction count at that time
    std::vector<std::string> log_before, log_after;  // up to 5 lines each
};

enum class Status { Passed, Failed, Error };
const char* status_name(Status s);  // "passed", "failed", "error"

struct Outcome {
    std::string file;   // the test file, as named
    std::string name;   // the test
    int line = 0;
    Status status = Status::Passed;
    double points = 0, max_points = 0;
    std::string message;  // Error: "does not compile: FIRST MESSAGE", "cannot read ..."
    std::vector<Failure> failures;
    // Debugging it: what bsim-dap launches.
    std::string program;       // as the launch names it (relative to the test file's folder)
    std::string stimuli_file;  // "" none; inline inputs are written beside the test when asked (launch_stimuli)
    std::string inline_inputs; // the test's input lines, when it has them
    int lines = 0;
    Micros run = 0;
    std::string world;
    std::string plot;  // with RunOptions::plots, for a failed test: an SVG of the run
};

struct RunOptions {
    bool update = false;  // write golden logs instead of comparing them
    // Run this program instead of the test's (a whole class: --programs);
    // includes from its folder. Empty: the test's own, relative to the test file.
    std::string program_override;
    // Draw a failed test's run (the lanes of the signals its expectations name).
    bool plots = false;
};

class Runner {
public:
    explicit Runner(RunOptions options) : options_(std::move(options)) {}
    // `path`: the test file as named; `file`: what it reads as.
    Outcome run(const std::string& path, const Test& test);

private:
    struct Compiled;
    const Compiled& compile(const std::string& program, int lines);
    RunOptions options_;
    std::map<std::string, std::shared_ptr<Compiled>> compiled_;
};

// The folder part of a path ("" for none) and a path joined to it.
std::string folder_of(const std::string& path);
std::string join_path(const std::string& folder, const std::string& path);

}  // namespace btest
