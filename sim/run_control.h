// Run control: a simulator run that stops and goes on. The one interface the
// bsim command line, the debug adapter and the browser playground drive.
//
// Shape of the interface (changes are listed here, newest first):
//   7. program() removed: contexts(), mapped(), place_at_address(),
//      disassembly() and FrameInfo::address answer what callers read from
//      it. The header includes no machine header.
//   6. RunInputs::provider, add_observer(), set_instruction_stop() (added;
//      run_hooks.h); the shared values moved to run_types.h.
//   5. Action::StepBackInstruction (added at the end; the rest as before).
//   4. events() (added): where the run's past ends in the log's stream.
//   3. evaluate() compiles with the compiler core (same signature).
//   2. RunInputs::checkpoints (added; the rest as before). The interface works:
//      every call does what its comment says.
//   1. first version.
//
// Rules the interface keeps, so that every client can use it:
// - No file system: the caller hands in the image, the info, echo and map
//   texts and the stimuli as bytes and text (RunInputs).
// - No threads inside: every call runs on the caller's thread and returns
//   when the command is done. request_pause() is the one call another thread
//   may make while resume() runs; the run looks at the flag between slices
//   and stops there (StopReason::Pause). A single-threaded caller (a browser)
//   can instead give each command an instruction budget and call resume()
//   again while the stop says StopReason::Budget.
// - Every event of the run (the lines bsim logs) goes to the sink given to
//   open_run() exactly once, in order, even when the run is replayed for a
//   step back or for a write: events already delivered are not delivered
//   again. open_run() delivers none: the run begins at the first command (or
//   write), so a caller may add its writers to the sink after open_run().
// - Threads are contexts: id 0 is the main program, 1 to 10 the tasks in the
//   order they are defined (the image's task slots). Ids are stable.
// - Frames are numbered from 0, the innermost call; the last frame of a
//   thread is its body (the main program or the task).
// - Places are the user's files, lines and columns from the debug map
//   (debug.kvo); without a map the file is the echo (source.kvb) and the
//   column 1. Lines and columns count from 1; 0 means unknown.
//
// The state after any stop is a point of the deterministic run: the same
// point reached again (by a step back, a replay or a restart and run) has the
// same state, byte for byte: variables, time, board and task states.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "events.h"
#include "run_hooks.h"
#include "run_types.h"
#include "stimuli.h"

namespace bsim {

// ---- opening a run ----

struct RunInputs {
    std::vector<uint8_t> image;           // output.kvo
    std::optional<std::string> info;      // info.kvo: names and types
    std::optional<std::string> source;    // source.kvb: the expanded text
    std::string source_name = "source.kvb";
    std::optional<std::string> map;       // debug.kvo: the user's places
    std::string image_name = "output.kvo";  // in messages only
    std::string stimuli;                  // text of a stimuli file, may be empty
    std::string stimuli_name = "stimuli";
    Options options;
    // Reaching `until` or `max_steps`, or every task waiting for input that
    // never comes, stops the run (StopReason::Limit / Stalled) instead of
    // ending it; resume() may go on. The adapter sets this; bsim does not.
    bool pause_at_limits = false;
    // Keep checkpoints for stepping back (docs/simulator.md gives their
    // spacing and memory cap). bsim, which never steps back, turns them off.
    bool checkpoints = true;
    // A model that owns some inputs (run_hooks.h); the run keeps it and
    // restores its state with the machine's. Null: the board's inputs are
    // the stimuli's alone. Stimuli lines for the inputs it owns are refused.
    std::shared_ptr<InputProvider> provider;
};

class RunControl;

struct OpenResult {
    std::unique_ptr<RunControl> run;  // null when the inputs cannot run
    std::vector<std::string> errors;  // why not: the image's faults, the stimuli's errors
    // Said once and not fatal: "debug.kvo does not belong to this image; its
    // places are not used", info lines that could not be read.
    std::vector<std::string> notes;
    bool failed_compilation = false;  // the image lacks the trailer a successful compile writes
};

// `log` receives every event; it must outlive the run.
OpenResult open_run(RunInputs inputs, EventSink& log);

// ---- stopping ----

struct Stop {
    StopReason reason = StopReason::Entry;
    int thread = kMainContext;     // the context that stopped, kNoTask between slices
    std::vector<int> breakpoints;  // ids of the breakpoints that stopped it
    std::string description;       // one line for the user: "breakpoint at p.kvb:4:3, 1.250 ms"
    std::string error;             // Exception: the message ("division by zero")
    bool ended = false;            // the run is over
    RunResult result;              // its end when ended
};

enum class Action {
    Continue,         // to a breakpoint, an error, a limit or the end
    StepOver,         // to the next statement of `thread` at its call depth or outside
    StepIn,           // to the next statement of `thread`, into calls
    StepOut,          // to the next statement of `thread` outside its current call
    StepInstruction,  // one instruction of `thread`
    StepBack,         // back to the previous statement of `thread` at its depth or outside
    ReverseContinue,  // back to the previous breakpoint, or the start
    RunToTime,        // until virtual time `time` (breakpoints still stop)
    RunInstructions,  // `count` more instructions (breakpoints still stop)
    // Back one instruction of `thread`, replayed to the instruction count
    // before it, when that instruction is in the slice `thread` runs now;
    // otherwise (at the first instruction of a slice, or while another
    // thread's slice is open) back a statement, as StepBack.
    StepBackInstruction,
};

struct Command {
    Action action = Action::Continue;
    int thread = kMainContext;
    Micros time = 0;     // RunToTime: absolute virtual time
    int64_t count = 0;   // RunInstructions
    int64_t budget = 0;  // > 0: stop with Budget after this many instructions
};

// ---- breakpoints ----

// Condition: an expression over the program's variables, true when not 0.
// Hit condition: "N", "hit >= N", ">= N", "> N", "== N", "% N".
// Log message: when given, the breakpoint prints it instead of stopping,
// with each {expression} replaced by its value (as Log events).
struct LineBreakpoint {
    std::string file;  // the user's file (as in the map) or the echo
    int line = 0;
    int column = 0;    // 0: the first statement of the line
    std::string condition, hit_condition, log_message;
};

struct FunctionBreakpoint {
    std::string name;  // a function or a task
    std::string condition, hit_condition;
};

struct DataBreakpoint {
    std::string name;  // "count", "A(3)", "TASK.NAME", "FUNCTION.NAME"
    std::string condition, hit_condition;
};

struct BreakpointState {
    int id = 0;
    bool verified = false;
    Place place;          // where it stops: the statement the line holds or the next one
    std::string message;  // why it is not verified
};

// ---- state ----

// ---- the run ----

class RunControl {
public:
    virtual ~RunControl() = default;

    // Runs a command and says where the run stopped.
    virtual Stop resume(const Command& command) = 0;
    // May be called from any thread at any time: the running resume() stops
    // at the next slice boundary. A request made while stopped holds for the
    // next resume().
    virtual void request_pause() = 0;
    // Back to the start of the run (time 0, nothing executed); breakpoints,
    // watches and writes made before time 0 are kept, later writes dropped.
    virtual Stop restart() = 0;

    virtual Micros time() const = 0;
    virtual int64_t instructions() const = 0;
    // Events of the run up to this point: the log's first events() events are
    // its past. After a step back the log has had more (the old future); a
    // write here drops them, and the next event the log gets is the new
    // future's first.
    virtual uint64_t events() const = 0;
    virtual bool ended() const = 0;

    // Observers see every event the log gets, as it gets it (not again in
    // replays); the caller keeps them alive while the run lives.
    virtual void add_observer(RunObserver* observer) = 0;
    // Every command stops (StopReason::Count) where the run's instruction
    // count reaches `count`; -1: no such stop. A command begun at or after
    // the count is not stopped by it.
    virtual void set_instruction_stop(int64_t count) = 0;

    // Breakpoints: each call replaces the set it concerns; ids are new each time.
    virtual std::vector<BreakpointState> set_breakpoints(const std::string& file,
                                                         const std::vector<LineBreakpoint>& wanted) = 0;
    virtual std::vector<BreakpointState> set_function_breakpoints(const std::vector<FunctionBreakpoint>& wanted) = 0;
    virtual std::vector<BreakpointState> set_data_breakpoints(const std::vector<DataBreakpoint>& wanted) = 0;
    // Run-time errors not taken by ON ERROR GOTO (on by default), and those taken (off).
    virtual void set_exception_stops(bool unhandled, bool handled) = 0;
    // Statements that begin on lines first..last of `file`.
    virtual std::vector<Place> statements(const std::string& file, int first, int last) const = 0;
    // The files of the program, the main file first.
    virtual std::vector<std::string> files() const = 0;
    // Whether the places come from a debug map (else from the echo's lines).
    virtual bool mapped() const = 0;
    // The contexts' names ("main", then the tasks) and which the image defines.
    virtual Contexts contexts() const = 0;

    // Watches: each change of one is an event (EventKind::Watch) with the name
    // and the new value; names as for DataBreakpoint. "" when all are
    // known, else the message for the first unknown.
    virtual std::string set_watches(const std::vector<std::string>& names) = 0;

    // State while stopped.
    virtual std::vector<ThreadInfo> threads() const = 0;
    virtual std::vector<FrameInfo> stack(int thread) const = 0;
    virtual std::vector<VarInfo> variables(Scope scope, int thread, int frame) const = 0;
    virtual std::vector<VarInfo> children(const VarRef& ref, int64_t start, int64_t count) const = 0;
    virtual BoardView board() const = 0;
    virtual Place place_of(int code_index) const = 0;  // a FrameInfo's code_index
    // The statement holding the instruction at an image address; unknown
    // for an address that starts no instruction.
    virtual Place place_at_address(int address) const = 0;

    // Writes while stopped; each returns "" or why it was refused. A write
    // is recorded at the current instruction count and made again when the
    // run is replayed; checkpoints after it are dropped.
    virtual std::string set_value(const VarRef& ref, const std::string& text) = 0;
    virtual std::string set_input(int port, int level) = 0;
    virtual std::string set_analog(int channel, int value) = 0;
    virtual std::string set_ir(int code) = 0;
    virtual std::string send_serial(const std::string& text) = 0;

    // An expression over the program's variables (and board items: in(3),
    // analog(2)), evaluated in `thread`'s frame `frame` without changing the
    // run: compiled by the compiler core against the program's symbols and run
    // on a scratch copy of the machine (docs/simulator.md, Run control).
    virtual EvalResult evaluate(const std::string& expression, int thread, int frame) const = 0;

    // The code as the disassembler lists it, each instruction with its place.
    virtual std::vector<InstructionLine> disassembly() const = 0;
};

}  // namespace bsim
