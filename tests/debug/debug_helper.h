// Run-control sessions for the tests: a program compiled by the compiler core
// with its debug map, opened as the debug adapter opens it, with its events
// kept as log text.
#pragma once

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compile_helper.h"
#include "compiler.h"
#include "run_control.h"
#include "writers.h"

namespace dbgtest {

using bctest::crlf;

// Keeps the compiler's own result next to the inputs made from it, so a test can look at the
// compile and also open a run, more than once if needed.
struct Compiled {
    bc::CompileResult result;
    bsim::RunInputs inputs;
};

// Compiles `files["p.kvb"]` and its includes (sources with "\n" line ends).
inline Compiled compile(std::map<std::string, std::string> files, bool lines = false) {
    // The map was taken by value, so the line ends are changed in a copy and the caller's texts
    // stay as they are.
    for (auto& [name, text] : files) text = crlf(text);
    // Holds its own copy of the files. A name that is not among them gives nullopt, which tells
    // the compiler that there is no such file.
    auto reader = [files](const std::string& name) -> std::optional<std::string> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
    bc::CompileOptions options;
    options.debug_map = true;
    std::vector<std::string> args{"p"};
    if (lines) args.push_back("1");
    Compiled c{bc::compile(args, reader, options), {}};
    // Only EXPECT is possible in a function that returns a value, so after a failed compile the
    // test is marked as failed but still gets its Compiled back.
    EXPECT_EQ(c.result.status, 0) << c.result.console;
    c.inputs.image = c.result.image;
    c.inputs.info = c.result.info;
    c.inputs.source = c.result.source;
    c.inputs.map = c.result.debug_map;
    c.inputs.pause_at_limits = true;
    // The largest count there is, so that in practice no session ends at the step limit.
    c.inputs.options.max_steps = INT64_MAX;
    return c;
}

// The log lines of the events a session delivered.
class LogText : public bsim::EventSink {
public:
    // Each event is kept twice: as it came, for checks on its fields, and as a log line, for
    // comparing whole runs as text.
    void event(const bsim::Event& e) override {
        events.push_back(e);
        text += bsim::EventLog::line(e, names);
    }
    // Empty until open() fills it from the finished run; lines for events that arrive before that
    // are written without these names.
    bsim::ContextNames names;
    std::vector<bsim::Event> events;
    std::string text;
};

struct Session {
    // Must stay ahead of run. Members are destroyed in reverse order, so the run goes first, while
    // the sink it was given still exists.
    LogText log;
    std::unique_ptr<bsim::RunControl> run;
};

// Takes the inputs by value, so one compiled program can be opened again with other stimuli. The
// session lives on the heap, which keeps the address of its log fixed when the pointer is passed
// on.
inline std::unique_ptr<Session> open(bsim::RunInputs inputs, const std::string& stimuli = "") {
    auto s = std::make_unique<Session>();
    inputs.stimuli = stimuli;
    bsim::OpenResult r = bsim::open_run(std::move(inputs), s->log);
    EXPECT_TRUE(r.errors.empty()) << r.errors.front();
    s->run = std::move(r.run);
    // The run can be null after a failed open; the session is returned all the same, and its run
    // must then not be used.
    if (s->run) s->log.names = s->run->contexts().names;
    return s;
}

// Everything a stopped run shows, as text: time, count, each thread with its
// state, stack and locals, the globals with their elements, the board.
inline std::string state_text(const bsim::RunControl& run) {
    std::ostringstream out;
    out << "time " << run.time() << " instructions " << run.instructions() << "\n";
    // Goes down two levels below a variable, enough for an array of two dimensions: the variable,
    // its rows, and the elements of each row.
    auto vars = [&](const std::vector<bsim::VarInfo>& list, const std::string& indent) {
        for (const bsim::VarInfo& v : list) {
            out << indent << v.name << " : " << v.type << " = " << v.value << "\n";
            if (v.children > 0)
                for (const bsim::VarInfo& e : run.children(v.ref, 0, v.children)) {
                    out << indent << "  " << e.name << " = " << e.value << "\n";
                    if (e.children > 0)
                        for (const bsim::VarInfo& x : run.children(e.ref, 0, e.children))
                            out << indent << "    " << x.name << " = " << x.value << "\n";
                }
        }
    };
    for (const bsim::ThreadInfo& t : run.threads()) {
        out << "thread " << t.id << " " << t.name << " " << bsim::task_state_name(t.state) << " " << t.wake << " "
            << t.waiting_for << "\n";
        for (const bsim::FrameInfo& f : run.stack(t.id)) {
            out << "  frame " << f.index << " " << f.function << " " << bsim::place_text(f.place) << "\n";
            vars(run.variables(bsim::Scope::Locals, t.id, f.index), "    ");
        }
    }
    vars(run.variables(bsim::Scope::Globals, 0, 0), "");
    vars(run.variables(bsim::Scope::Board, 0, 0), "");
    const bsim::BoardView b = run.board();
    out << "serial " << bsim::quoted(b.serial_out) << " open " << bsim::quoted(b.serial_open) << "\n";
    return out.str();
}

inline bsim::Command command(bsim::Action action, int thread = 0) {
    bsim::Command c;
    c.action = action;
    c.thread = thread;
    return c;
}

inline std::string where(const bsim::RunControl& run, int thread = 0) {
    const std::vector<bsim::FrameInfo> frames = run.stack(thread);
    // A thread without frames gives an empty text, since front() must not be called on an empty
    // list.
    return frames.empty() ? "" : bsim::place_text(frames.front().place);
}

}  // namespace dbgtest
