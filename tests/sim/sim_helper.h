// In-process runs for the simulator tests: a program is compiled by the
// compiler core, loaded as bsim loads it, and run against stimuli; the run's
// events, its log text and its result come back.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compile_helper.h"
#include "compiler.h"
#include "loader.h"
#include "machine.h"
#include "stimuli.h"
#include "writers.h"

namespace simtest {

using bctest::crlf;

struct Compiled {
    bc::CompileResult result;
    bsim::Loaded loaded;
};

// Compiles `source` as "p.kvb" (with line records when `lines`), and loads it.
inline Compiled compile(const std::string& source, bool lines = false,
                        std::map<std::string, std::string> files = {}) {
    files["p.kvb"] = crlf(source);
    auto reader = [files](const std::string& name) -> std::optional<std::string> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    std::vector<std::string> args{"p"};
    if (lines) args.push_back("1");
    Compiled c{bc::compile(args, reader), {}};
    EXPECT_EQ(c.result.status, 0) << c.result.console;
    c.loaded = bsim::load_program(c.result.image, &c.result.info, c.result.source ? &*c.result.source : nullptr);
    EXPECT_TRUE(c.loaded.faults.empty()) << c.loaded.faults.front();
    return c;
}

struct Run {
    bsim::RunResult result;
    std::vector<bsim::Event> events;
    std::string log;  // the event log as bsim prints it

    // The text of every line sent over the serial line, in order.
    std::vector<std::string> serial() const {
        std::vector<std::string> lines;
        for (const bsim::Event& e : events)
            if (e.kind == bsim::EventKind::SerialOut) lines.push_back(e.text);
        return lines;
    }
    std::vector<bsim::Event> of(bsim::EventKind kind) const {
        std::vector<bsim::Event> out;
        for (const bsim::Event& e : events)
            if (e.kind == kind) out.push_back(e);
        return out;
    }
};

inline Run run(const bsim::Program& program, const std::string& stimuli = "", bsim::Options options = {}) {
    bsim::StimuliFile file = bsim::parse_stimuli(stimuli, "test.stim");
    EXPECT_TRUE(file.errors.empty()) << file.errors.front();
    bsim::EventRecorder recorder;
    const bsim::ContextNames names = bsim::context_names(program);
    std::ostringstream log_text;
    bsim::EventLog log(log_text, names, false);
    bsim::FanOut sinks;
    sinks.add(&recorder);
    sinks.add(&log);
    bsim::Machine machine(program, file.stimuli, options, sinks);
    Run r;
    r.result = machine.run();
    r.events = std::move(recorder.events);
    r.log = log_text.str();
    return r;
}

// Compiles and runs a program in one step.
inline Run run_source(const std::string& source, const std::string& stimuli = "", bsim::Options options = {}) {
    Compiled c = compile(source);
    return run(c.loaded.program, stimuli, options);
}

}  // namespace simtest
