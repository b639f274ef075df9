// Run control's figures (bench/debug.sh): a run without breakpoints through
// run control against the machine alone, one step over a statement, a step
// back on a long run, and the checkpoints' memory.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "compiler.h"
#include "loader.h"
#include "machine.h"
#include "run_control.h"

namespace {

using Clock = std::chrono::steady_clock;

double seconds_since(Clock::time_point t0) { return std::chrono::duration<double>(Clock::now() - t0).count(); }

// Discards every event, so the measured times hold no cost of formatting or writing output.
class Null : public bsim::EventSink {
public:
    void event(const bsim::Event&) override {}
};

// Puts '\r' before each '\n'. The input must have bare '\n' line ends: "a\r\n" would come out as
// "a\r\r\n".
std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

// Compiles one in-memory source: the callback hands out the text for "p.kvb" and nothing for
// another name. A failed compile prints the console text and ends the process, so callers need no
// check. speed() dereferences info, source and map, so all three have to be filled in here.
bsim::RunInputs compile(const std::string& source) {
    const std::string text = crlf(source);
    bc::CompileOptions options;
    options.debug_map = true;
    bc::CompileResult r = bc::compile({"p"}, [&](const std::string& name) -> bc::FileText {
        if (name == "p.kvb") return text;
        return std::nullopt;
    }, options);
    if (r.status != 0) {
        std::fprintf(stderr, "compile failed:\n%s\n", r.console.c_str());
        std::exit(1);
    }
    bsim::RunInputs in;
    in.image = r.image;
    in.info = r.info;
    in.source = r.source;
    in.map = r.debug_map;
    return in;
}

const char kBusy[] = "var i long\nvar x long\nmain:\nfor i = 1 to 5000000\n  x = x + i\nnext\nprint x\n";

// Builds ten tasks and a main part that starts them. speed() is told that the last line is 80: 2
// variables, 5 busy tasks of 7 lines (37), 3 yield tasks of 6 (55), tick and blink of 6 each (67),
// main: (68), 10 starts (78), the wait (79) and the print (80). Changing a task's text moves that
// number.
std::string tasks_program() {
    std::string p = "var total long\nvar ticks long\n";
    for (int k = 1; k <= 5; ++k)
        p += "task busy" + std::to_string(k) + "\nvar n long\nrepeat\nn = n + 1\ntotal = total + 1\nuntil 0\nend\n";
    for (int k = 1; k <= 3; ++k) p += "task yield" + std::to_string(k) + "\nrepeat\nticks = ticks + 1\nwaitms 0\nuntil 0\nend\n";
    p += "task tick\nrepeat\nticks = ticks + 1\nwaitms 1\nuntil 0\nend\n";
    p += "task blink\nrepeat\nout 1, ticks & 1\nwaitms 1\nuntil 0\nend\nmain:\n";
    for (const char* t : {"busy1", "busy2", "busy3", "busy4", "busy5", "yield1", "yield2", "yield3", "tick", "blink"})
        p += std::string("start ") + t + "\n";
    // The long wait stands between the starts and the print, so the step limit comes before the
    // breakpoint's line.
    return p + "waitms 100000000\nprint total\n";
}

// The fastest of `runs` runs of `f`, in seconds.
template <typename F>
double fastest(int runs, F f) {
    // Any real time is below this start value. With runs below 1 it would be returned as it is,
    // which main prevents by clamping the count to 1.
    double best = 1e30;
    for (int k = 0; k < runs; ++k) {
        const Clock::time_point t0 = Clock::now();
        // The whole call is timed, so what `f` sets up, such as building the machine or opening
        // the run, counts too.
        f();
        best = std::min(best, seconds_since(t0));
    }
    return best;
}

// Times the same program for `steps` instructions in four ways and prints them as one row of the
// table whose heading main has printed.
void speed(const char* name, const bsim::RunInputs& in, int last_line, int64_t steps, int runs) {
    bsim::Loaded loaded = bsim::load_program(in.image, &*in.info, &*in.source, "source.kvb", &*in.map);
    bsim::Options options;
    options.max_steps = steps;
    Null null;
    const std::vector<bsim::Stimulus> none;
    const double machine = fastest(runs, [&] {
        bsim::Machine m(loaded.program, none, options, null);
        m.run();
    });
    auto session = [&](bool checkpoints, bool breakpoint) {
        return fastest(runs, [&] {
            // A fresh copy for each run, so the options and the checkpoint switch set below never
            // reach the caller's inputs.
            bsim::RunInputs i = in;
            i.options = options;
            i.checkpoints = checkpoints;
            bsim::OpenResult r = bsim::open_run(i, null);
            // on the program's last line, which the run never reaches
            if (breakpoint) r.run->set_breakpoints("p.kvb", {bsim::LineBreakpoint{"p.kvb", last_line, 0, "", "", ""}});
            bsim::Command go;
            r.run->resume(go);
        });
    };
    const double plain = session(false, false), kept = session(true, false), watched = session(true, true);
    // The percentages are the machine's time over the session's: 0.5 s alone and 1.0 s through run
    // control print as 50 %, and 100 % means no added cost.
    std::printf("| %s | %lld | %.3f s | %.3f s (%.0f %%) | %.3f s (%.0f %%) | %.3f s (%.0f %%) |\n", name,
                static_cast<long long>(steps), machine, plain, 100 * machine / plain, kept, 100 * machine / kept, watched,
                100 * machine / watched);
}

}  // namespace

int main(int argc, char** argv) {
    // Text that is no number gives 0 from atoi, which becomes 1 run; without an argument it is 5.
    const int runs = argc > 1 ? std::max(1, std::atoi(argv[1])) : 5;
    std::printf("## run without breakpoints (fastest of %d)\n\n", runs);
    std::printf("| program | instructions | machine alone | run control, no checkpoints (bsim) | with checkpoints (adapter) | and a breakpoint never reached |\n|---|---|---|---|---|---|\n");
    const bsim::RunInputs busy = compile(kBusy), tasks = compile(tasks_program());
    // This loop has no end, so the 2.5 billion instructions below cannot be cut short by the
    // program finishing.
    const bsim::RunInputs forever = compile("var x long\nmain:\nrepeat\n  x = x + 1\nuntil 0\n");
    speed("busy", busy, 7, 100000000, runs);
    speed("tasks", tasks, 80, 50000000, runs);

    // Stepping over 10,000 statements of the busy loop, one command each.
    Null null;
    {
        bsim::RunInputs in = busy;
        in.options.max_steps = INT64_MAX;
        in.pause_at_limits = true;
        bsim::OpenResult r = bsim::open_run(in, null);
        bsim::Command step;
        step.action = bsim::Action::StepOver;
        double worst = 0;
        const Clock::time_point t0 = Clock::now();
        for (int k = 0; k < 10000; ++k) {
            // A clock of its own for each step finds the slowest one, while t0 covers the whole
            // loop, clock readings included.
            const Clock::time_point s = Clock::now();
            r.run->resume(step);
            worst = std::max(worst, seconds_since(s));
        }
        const double all = seconds_since(t0);
        // Seconds to microseconds per step: 0.05 s in all gives 5.0 us each.
        std::printf("\n## stepping\n\n10000 steps over a statement: %.3f s in all, %.1f us each on average, %.1f us the slowest\n",
                    all, all / 10000 * 1e6, worst * 1e6);
    }
    // Steps back after 100 M instructions, and after a run long enough for
    // the checkpoints' memory cap to thin them several times.
    for (const long long length : {100000000LL, 2500000000LL}) {
        bsim::RunInputs in = length > 100000000LL ? forever : busy;
        in.options.max_steps = INT64_MAX;
        in.pause_at_limits = true;
        bsim::OpenResult r = bsim::open_run(in, null);
        bsim::Command run;
        run.action = bsim::Action::RunInstructions;
        run.count = length;
        const Clock::time_point t0 = Clock::now();
        r.run->resume(run);
        const double forward = seconds_since(t0);
        // This step comes after `forward` is taken, so its instructions count in `at` but its time
        // is not in the forward figure.
        bsim::Command over;
        over.action = bsim::Action::StepOver;
        r.run->resume(over);
        const long long at = static_cast<long long>(r.run->instructions());
        bsim::Command back;
        back.action = bsim::Action::StepBack;
        double worst = 0, total = 0;
        // Each step back starts where the one before it ended, so the 20 steps move steadily
        // towards the start of the run.
        for (int k = 0; k < 20; ++k) {
            const Clock::time_point s = Clock::now();
            r.run->resume(back);
            const double t = seconds_since(s);
            worst = std::max(worst, t);
            total += t;
        }
        std::printf("\n## step back\n\nrun to %lld instructions with checkpoints: %.3f s; 20 steps back: %.1f ms each on average, %.1f ms the slowest\n",
                    at, forward, total / 20 * 1e3, worst * 1e3);
    }
    return 0;
}
