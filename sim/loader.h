// Turning the files of a compilation into a runnable program: the image is
// checked with the same verifier as bdis --verify and refused with its
// faults; info.kvo and source.kvb, when given, supply names and lines.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "program.h"

namespace bsim {

struct Loaded {
    std::vector<std::string> faults;  // empty when the image may run
    Program program;
    // The image lacks the trailer every successful compile writes: it is
    // what a failed compilation left (said before the faults).
    bool failed_compilation = false;
    // Said once, not fatal: a debug map that is malformed or belongs to
    // another image, and is not used.
    std::vector<std::string> notes;
};

// `map_text` is the debug map (debug.kvo), or null.
Loaded load_program(const std::vector<uint8_t>& image, const std::string* info_text,
                    const std::string* source_text, const std::string& source_name = "source.kvb",
                    const std::string* map_text = nullptr);

// The line said for an image from a failed compilation.
std::string failed_compilation_line(const std::string& image_name);

}  // namespace bsim
