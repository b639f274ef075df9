// The outside programs some tests hand their files to (vcd2fst, xmllint,
// rsvg-convert), found at configure time. Without root the set-up cannot
// install them: a test then goes on without them and ends as skipped, with
// the line that installs the package, instead of failing.
#pragma once

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

namespace externaltool {

// Whether the program at `path` can be run; when not, marks the running test
// skipped with the line that installs `program` from `package`.
inline bool usable(const std::string& path, const char* program, const char* package) {
    if (::access(path.c_str(), X_OK) == 0) return true;
    GTEST_MESSAGE_AT_(__FILE__, __LINE__,
                      (std::string(program) + " is not installed, so its check is skipped: sudo apt-get install " + package +
                       " (tools/setup.sh runs it as root)")
                          .c_str(),
                      ::testing::TestPartResult::kSkip);
    return false;
}

inline bool vcd2fst(const std::string& path) { return usable(path, "vcd2fst", "gtkwave"); }
inline bool xmllint(const std::string& path) { return usable(path, "xmllint", "libxml2-utils"); }
inline bool rsvg_convert(const std::string& path) { return usable(path, "rsvg-convert", "librsvg2-bin"); }

}  // namespace externaltool
