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
};

Loaded load_program(const std::vector<uint8_t>& image, const std::string* info_text,
                    const std::string* source_text, const std::string& source_name = "source.kvb");

}  // namespace bsim
