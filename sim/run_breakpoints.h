// What stops a controlled run or makes it log as it goes: line and function
// breakpoints (with conditions, hit counts and log messages), data
// breakpoints and watches, and the values each watch was last seen with.
// Run control asks it at every statement it looks at. Internal to sim/.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "inspect.h"
#include "run_control.h"

namespace bsim {

struct HitCondition {
    enum class Op { Any, AtLeast, Above, Equal, Every } op = Op::Any;
    int64_t n = 0;
    bool met(int64_t hits) const;
};

// The last value each watch was seen with, per context (locals differ by
// context), and which set of watches they belong to.
struct WatchesSeen {
    std::vector<std::array<std::optional<std::string>, kContexts>> values;
    uint64_t generation = 0;
};

class Breakpoints {
public:
    // `evaluate` answers a condition or a log message's {expression} in a
    // thread's innermost frame; `log` gets the Log and Watch events.
    using Evaluate = std::function<EvalResult(const std::string& expression, int thread)>;
    Breakpoints(const Inspector& inspector, size_t code_size, Evaluate evaluate, EventSink& log);

    // Each call replaces the set it concerns. `resolve` gives the statement
    // a line (and column) stops at; `entry` a function's or task's first
    // statement: -1 no such name, -2 no statement.
    std::vector<BreakpointState> set_lines(const std::string& file, const std::string& shown_file,
                                           const std::vector<LineBreakpoint>& wanted,
                                           const std::function<std::optional<int>(int line, int column)>& resolve);
    std::vector<BreakpointState> set_functions(const std::vector<FunctionBreakpoint>& wanted,
                                               const std::function<int(const std::string& name)>& entry);
    std::vector<BreakpointState> set_data(const Machine& m, const std::vector<DataBreakpoint>& wanted);
    std::string set_watches(const Machine& m, const std::vector<std::string>& names);  // "" or the first error

    bool any() const { return !breakpoints_.empty(); }
    bool watching() const { return !watches_.empty(); }
    bool has_log_points() const;
    bool has_data_stops() const;  // a data breakpoint (a watch that stops) is set
    bool at(int code_index) const {
        return static_cast<size_t>(code_index) < breakpoint_at_.size() && breakpoint_at_[static_cast<size_t>(code_index)];
    }

    // The breakpoints (not log points) the statement stops at, each hit counted.
    std::vector<int> stops_at(int thread, int code_index);
    // The data breakpoints whose variable changed since the values last seen.
    std::vector<int> data_stops(const Machine& m, int thread);
    // What the statement logs as it is reached: watched changes, log points
    // (their hits counted when `count_hits`).
    void visit(const Machine& m, int thread, int code_index, bool count_hits);
    // Watched changes only (the run's last ones, before its end).
    void log_changes(const Machine& m);
    // Going back: the breakpoints the statement would stop at, nothing counted.
    std::vector<int> would_stop_at(int thread, int code_index) const;
    // The data breakpoints whose variable changed since the last statement
    // looked at, conditions as data_stops() takes them, hit counts aside.
    std::vector<int> would_data_stop(const Machine& m, int thread) const;

    void reset_hits();
    void reset_values(const Machine& m);
    const WatchesSeen& seen() const { return seen_; }
    // Back to values kept with a checkpoint; watches set since then start
    // from their values now.
    void restore_seen(const WatchesSeen& seen, const Machine& m);

private:
    struct Breakpoint {
        int id = 0;
        int code_index = -1;
        bool function = false;
        std::string condition, log;
        HitCondition hit;
        int64_t hits = 0;
    };
    struct Watch {
        int id = 0;  // a data breakpoint's id; negative for a watch that only logs
        std::string name;
        VarRef ref;
        bool stops = false;
        bool logs = false;
        std::string condition;
        HitCondition hit;
        int64_t hits = 0;
    };
    void rebuild();
    bool holds(const std::string& condition, int thread) const;
    std::optional<std::string> watch_value(const Machine& m, const Watch& w, int id) const;
    void log_elements(const Machine& m, const Watch& w, const std::string& before, const std::string& now);
    void log_watch(const Machine& m, const Watch& w, int ctx, int task, const VarRef* element = nullptr,
                   const std::string& shown = "");
    std::string interpolate(const std::string& message, int thread) const;

    const Inspector& inspector_;
    Evaluate evaluate_;
    EventSink& log_;
    int next_id_ = 1;
    std::map<std::string, std::vector<Breakpoint>> line_breakpoints_;
    std::vector<Breakpoint> function_breakpoints_;
    std::vector<Breakpoint> breakpoints_;  // both sets
    std::vector<uint8_t> breakpoint_at_;   // per code index: a breakpoint is there
    std::vector<Watch> watches_;
    WatchesSeen seen_;
    int last_statement_context_ = kMainContext;
};

}  // namespace bsim
