// Getting a program ready to debug: a .kvb compiled in memory as bcompile
// compiles it from the launch's folder (the same files written, so that the
// HEX for the board is the program debugged), or an image read with its
// companion files; then the stimuli. The result is the run control's input.
#pragma once

#include <string>
#include <vector>

#include "provider.h"
#include "run_control.h"

namespace dap {

struct LaunchRequest {
    std::string program;  // a .kvb file, or
    std::string image;    // an output.kvo
    int lines = 0;        // the compiler's LINES argument
    std::string stimuli;  // a stimuli file, "" for none
    std::string world;    // a world file (docs/world.md), "" for none
    bsim::Options options;
    int64_t stop_at_instruction = -1;  // pause where the instruction count reaches it; -1 none
};

struct Prepared {
    bool ok = false;
    std::string console;              // what the compiler printed, diagnostics after it
    std::vector<std::string> errors;  // why the program cannot run, one GCC-style line each
    std::string first_error;          // the compiler's first located error, when it refused the program
    bsim::RunInputs inputs;
    std::shared_ptr<world::WorldProvider> world;  // the world's model, when the launch names one
};

// The launch arguments the adapter reads; package.json's debugger entry
// offers the same.
extern const std::vector<std::string> kLaunchArguments;

// Reads and compiles relative to the current folder.
Prepared prepare(const LaunchRequest& request);

}  // namespace dap
