// The checker: follows a run's events in order and decides each expectation
// of a test, with the virtual time it first failed and what was there then.
// Names resolve to the board's signals, the tasks' states and the program's
// variables (reported by watches: EventKind::Watch, "NAME = VALUE").
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "events.h"
#include "machine.h"
#include "signals.h"
#include "test_file.h"
#include "writers.h"

namespace btest {

struct Verdict {
    enum class State { Pending, Passed, Failed } state = State::Pending;
    Micros time = -1;         // when it first failed
    uint64_t events = 0;      // events seen when it failed (the log's place)
    std::string expected;     // "motor1 = 60 at 1500.000 ms"
    std::string actual;       // "motor1 = 0"
};

// What the program offers a test's names, known once it is compiled.
struct ProgramNames {
    std::vector<std::string> contexts;   // "main", then the tasks (empty for unused slots)
    std::vector<std::string> globals;    // the globals' names, for suggestions and clashes
    // The debugger's answer for a variable name: "" when it is one.
    std::function<std::string(const std::string& name)> variable_error;
    // A world's signals (robot_x, robot_y, robot_heading, its sensors,
    // line_distance_NAME) at any time of the run; null without a world.
    const bsim::ModelSignals* model = nullptr;
};

// A name fault of a test against a program, at its place in the test file.
struct NameFault {
    int line = 0, column = 0;
    std::string text;
};

class Checker : public bsim::EventSink {
public:
    // Resolves the test's names against the program; faults() lists those that do not resolve.
    Checker(const Test& test, const Resolved& settings, const ProgramNames& program);
    ~Checker() override;
    const std::vector<NameFault>& faults() const { return faults_; }
    // The variables to watch, by the debugger's names.
    std::vector<std::string> watches() const;

    void event(const bsim::Event& e) override;
    // After the last event: the run's end reason and time.
    void finish(const bsim::RunResult& result);

    // One per expectation, in order (a log expectation stays Pending: the runner decides it).
    const std::vector<Verdict>& verdicts() const { return verdicts_; }

    struct Impl;  // the state the expectations are settled against (check.cpp)

private:
    std::unique_ptr<Impl> impl_;
    std::vector<NameFault> faults_;
    std::vector<Verdict> verdicts_;
};

}  // namespace btest
