// A whole class: the same tests on every program a glob names, each program
// compiled and run in a process of its own (CPU-time and memory limits, its
// own scratch folder), the results written as results.json, a CSV gradebook
// and an HTML report; in shards for many machines, joined by `btest merge`.
#pragma once

#include <string>
#include <vector>

#include "test_file.h"

namespace btest {

struct ClassOptions {
    std::string programs;  // the glob
    std::string out = ".";
    int jobs = 1;
    int shard = 1, shard_count = 1;
    int cpu_seconds = 60;
    int memory_mb = 512;
};

struct ClassTestFile {
    std::string path;
    TestFile file;
};

// Exit status: 0 once the results are written (strict: 1 when a test failed), 2 when they cannot be.
int run_class(const ClassOptions& options, const std::vector<ClassTestFile>& tests, const std::string& filter,
              bool strict);
// btest merge [--out DIR] RESULTS.json...
int merge_main(int argc, char** argv);

}  // namespace btest
