// The runner's outputs: one line per test with the failures' details, TAP,
// JUnit XML and JSON, each a function of the outcomes only (the same
// outcomes give the same bytes).
#pragma once

#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "runner.h"

namespace btest {

// "ok   blink.kvt: starts the motor" and, for a failure, its details.
std::string text_report(const Outcome& o);
std::string summary_line(const std::vector<Outcome>& all);
std::string tap_report(const std::vector<Outcome>& all);
// `seconds`: each test's wall time, or empty for 0 (deterministic).
std::string junit_report(const std::vector<Outcome>& all, const std::vector<double>& seconds);

// bsim-dap's launch configuration that stops where `f` first failed;
// `stimuli` the file the launch reads ("" none).
nlohmann::json launch_configuration(const Outcome& o, const Failure& f, const std::string& stimuli);
nlohmann::json outcome_json(const Outcome& o, const std::string& launch_stimuli);

}  // namespace btest
