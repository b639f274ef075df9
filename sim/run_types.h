// The values run control answers with, shared by its interface, the
// inspector, the expression evaluators and the hooks a run takes from
// outside (run_hooks.h): places, stop reasons, threads, frames, variables,
// the board as seen while stopped. Plain data; no machine header.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "events.h"

namespace bsim {

class InputProvider;  // run_hooks.h

// ---- a run's options and result ----

struct Options {
    Micros instruction_time = 10;   // virtual time of one instruction, 0 to 1 s (kMaxInstructionTime)
    int64_t slice = 100;            // instructions a context runs before the next one's turn
    int64_t max_steps = 100000000;  // instructions in all, then the run stops
    Micros until = -1;              // stop at this virtual time; -1: no limit
    bool trace = false;             // a Trace event for every statement executed
    StopSwitch* stop = nullptr;     // checked while the run goes, when given
    // A model owning some inputs (run_hooks.h), kept by the caller; null: none.
    InputProvider* provider = nullptr;
};

struct RunResult {
    EndReason reason = EndReason::MainEnded;
    int status = 0;
    Micros time = 0;
    int64_t steps = 0;
    std::string last_line;  // the text of the End event
    std::string fault;      // after a run-time error: its message
    int line = 0;           // and the source line, 0 when unknown
    std::string place;      // and the user's place from the debug map ("lib/calc.kvb:4:5"), "" without one
    std::string task;       // and the context it happened in
};

// ---- places ----

struct Place {
    std::string file;  // as the user named it ("lib/calc.kvb"); "" when unknown
    int line = 0;
    int column = 0;
    int address = -1;  // image address of the statement, -1 when none
    bool known() const { return line > 0; }
};

// "lib/calc.kvb:4:5", "source.kvb:7", or "address 0x0123"
std::string place_text(const Place& place);

// ---- the program as its clients name it ----

using ContextNames = std::array<std::string, kContexts>;  // "main", then the tasks

struct Contexts {
    ContextNames names;
    std::array<bool, kContexts> defined{};  // the image has the context (main always)
};

// One instruction of the code as the disassembler lists it.
struct InstructionLine {
    int address = 0;
    std::string bytes;  // "3A 00 05"
    std::string text;   // mnemonic, operand and comment
    Place place;        // of the statement it belongs to; unknown when none
};

// ---- stopping ----

enum class StopReason {
    Entry,        // opened, nothing run yet
    Breakpoint,   // a line or function breakpoint (ids in Stop::breakpoints)
    Data,         // a data breakpoint's variable changed
    Step,         // a step (over, in, out, instruction, back) is done
    Pause,        // request_pause()
    Time,         // the virtual time of RunToTime
    Count,        // the instruction count of RunInstructions or of set_instruction_stop()
    Budget,       // the command's budget ran out; resume() the same command to go on
    Exception,    // a run-time error (Stop::error); one no ON ERROR GOTO takes has ended the run (Stop::ended)
    Limit,        // until or max_steps reached (pause_at_limits)
    Stalled,      // every task waits for input that never comes (pause_at_limits)
    Ended,        // the run is over (Stop::result); only state, step back and restart remain
    Start,        // a step back or reverse continue reached the start of the run
};

// ---- state ----

enum class TaskState { NotStarted, Running, Ready, Waiting, Stopped, Ended };
const char* task_state_name(TaskState state);  // "running", "waiting", ...

struct ThreadInfo {
    int id = 0;
    std::string name;
    TaskState state = TaskState::NotStarted;
    Micros wake = -1;         // Waiting on WAITMS: the wake time
    std::string waiting_for;  // "time", "a serial line", "an edge on in3"
    Place place;              // of its next statement
};

struct FrameInfo {
    int index = 0;         // 0 innermost
    std::string function;  // function name, "main" or the task name
    Place place;
    int code_index = -1;   // of the next instruction in this frame
    int address = -1;      // image address of that instruction, -1 past the code
};

enum class Scope { Globals, Locals, Board };

// Names a variable, an element or a board item for children() and set_value().
// Opaque to callers: pass back what variables() gave.
struct VarRef {
    uint8_t kind = 0;
    uint8_t type = 0;
    int thread = -1, frame = -1;
    int address = -1;
    int size1 = 0, size2 = 0;
    int index = -1;  // an element's index or row, a board item's number
};

struct VarInfo {
    std::string name;
    std::string type;       // "byte", "int", "long", "float", "double", "string", "array of int (10)"
    std::string value;      // as PRINT writes it; strings quoted with C escapes
    int64_t children = 0;   // elements (or rows) to ask children() for; 0 for a scalar
    bool writable = false;
    VarRef ref;
};

struct BoardView {
    Micros time = 0;
    std::vector<int32_t> motors;   // 1..3 at 0..2
    std::vector<int> outputs, inputs, analog;
    int ir = 0;
    std::string lcd[2];
    std::string serial_out;        // every line sent so far, each ending "\n" (capped at its start)
    std::string serial_open;       // the line being sent, not yet ended
    std::string serial_in;         // received and not yet read
    int32_t baud = 0;
};

struct EvalResult {
    bool ok = false;
    std::string value, type;
    std::string error;           // when not ok
    std::optional<VarRef> ref;   // when the expression names a variable or element
};

}  // namespace bsim
