// A property's failure in a fuzz target: stops the run as a sanitizer
// report does, with the property's name.
#pragma once

#include <cstdio>
#include <cstdlib>
#include <string>

[[noreturn]] inline void violation(const std::string& what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what.c_str());
    std::abort();
}
