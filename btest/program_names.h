// A test's names against its program before any run, as btest checks them
// (an unknown variable with the nearest name, a task the program lacks, a
// board name that a global of the program hides), for the language server.
// The program comes compiled, as the compiler's bytes: no file system.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "test_file.h"

namespace btest {

struct CompiledProgram {
    std::vector<uint8_t> image;          // output.kvo
    std::string info;                    // info.kvo
    std::optional<std::string> source;   // source.kvb
    std::optional<std::string> map;      // debug.kvo
};

// The faults of `test`'s names, as errors at their places in the test file.
// A test with a world is not checked here: the world's names need its file.
std::vector<Message> name_faults(const Test& test, const Resolved& settings, const CompiledProgram& program);

}  // namespace btest
