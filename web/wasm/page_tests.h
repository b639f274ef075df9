// The page's test runs: a test file of the memory file system run by the
// test runner, its results as data for the page's results list.
#pragma once

#include <string>

namespace playground {

// Runs every test of the test file at `path` (its program and inputs read
// relative to its folder): {messages: [{severity, line, column, text}],
// tests: [{name, line, status, message, stimuli, lines, failures: [{line,
// column, expectation, time, expected, actual, instruction, place, task}]}]}.
// `stimuli` is the test's inputs as a stimuli text, so that the page can run
// the program with them to a failure; `time` is -1 for a fault of the test
// against the program.
std::string run_tests(const std::string& path);

}  // namespace playground
