// The simulated controller: the main program and up to ten tasks, each a
// context with its own value stack, call frames and local area, switched
// round-robin over one processor in virtual time.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "board.h"
#include "events.h"
#include "program.h"
#include "run_hooks.h"
#include "run_types.h"
#include "stimuli.h"

namespace bsim {

constexpr int kStackSize = 256;      // values per context
constexpr int kMaxCalls = 256;       // nested function calls per context
constexpr int kMaxStringLength = 65535;  // of a string value in an expression
// The strings on one context's value stack hold at most this many bytes in
// all (more is a value stack overflow), and an emptied entry keeps at most
// kKeptStringCapacity bytes of room: so that no program, however deep its
// recursion with strings pending, holds more than a few MB in strings.
constexpr size_t kMaxStackStringBytes = 1 << 20;
constexpr size_t kKeptStringCapacity = 4096;

// The virtual clock never passes this time (about 31.7 years): a run that
// would go beyond it ends there. Far inside the clock's 64-bit range, so that
// a wake-up time or an instruction's cost added to it cannot overflow.
constexpr Micros kEndOfTime = kLongestTime;
constexpr Micros kMaxInstructionTime = 1000000;  // one second
// A context runs at most this many instructions before the machine looks
// whether it was asked to stop.
constexpr int64_t kStopCheckInterval = 1 << 16;

// Run-time errors, numbered for sysvar(1).
enum class Fault : uint8_t {
    None, DivisionByZero, IndexOutOfRange, StringTooLong, TypeMismatch, StackOverflow, StackUnderflow,
    CallsTooDeep, AddressOutOfRange, NoArray, OutOfData, NoSuchDevice, LeftTheCode, ReturnWithoutCall,
    NotModelled,  // an instruction the simulator does not run
};
const char* fault_message(Fault f);

enum class Wait : uint8_t { None, Sleep, Line, Edge };

struct CallRecord {
    int return_pc = 0;
    int frame_base = 0;
    int frame_size = 0;
    bool drop_result = false;
};

struct Context {
    bool active = false;   // started and not yet ended or killed
    bool stopped = false;  // STOP: keeps its place until START
    Wait wait = Wait::None;
    Micros wake = 0;
    int edge_port = 0, edge_direction = 0, edge_count = 0;
    int pc = 0;
    int sp = 0;
    std::array<Value, kStackSize> stack{};
    std::vector<std::string> strings;  // the string values on the stack, in order
    int string_count = 0;
    std::vector<CallRecord> calls;
    std::vector<uint8_t> frames;       // the frames of all calls, innermost last
    std::array<uint8_t, imagefmt::kMaxLocalArea + 1> locals{};  // the task's own area
    int local_size = 0;
    int error_handler = -1;            // code index of the ON ERROR GOTO target
    bool semicolon = false;            // a ";" waits for the next PRINT or LCDPRINT
    Fault fault = Fault::None;         // the fault that stopped the last slice
    int fault_pc = 0;                  // and the instruction it happened at
    std::string fault_detail;          // and its message when more precise than the fault's, else ""
    int retry_pc = -1;                 // an INPUT that waits runs again here

    bool runnable() const { return active && !stopped && wait == Wait::None; }
    void reset(int entry);
};

// The limit that stopped a run that pauses at its limits (run control).
enum class RunLimit : uint8_t { None, Until, MaxSteps, Stalled };

using ContextArray = std::array<Context, kContexts>;
using InputLevels = std::array<int8_t, kDigitalInputs>;

// Everything of a machine that changes as it runs, listed once: the
// declarations below, a checkpoint's copy (a MachineState copied whole) and
// the comparison of two states come from this list. A new piece of run state
// belongs here, nowhere else.
#define BSIM_MACHINE_STATE(X)                                                                                     \
    X(Options, options_, )                                                                                        \
    X(Board, board_, )                                                                                            \
    X(std::vector<uint8_t>, memory_, )                                                                            \
    X(ContextArray, contexts_, )                                                                                  \
    X(size_t, next_stimulus_, = 0)    /* the next stimulus to apply */                                            \
    X(int, data_position_, = 0)       /* the next DATA value READ takes */                                        \
    X(int, current_, = kContexts - 1) /* the context that runs (or ran last) */                                   \
    X(int, shown_running_, = -2)      /* the context the last Running event named */                              \
    X(int, last_fault_, = 0)          /* sysvar(1) */                                                             \
    X(Micros, slice_start_, = 0)                                                                                  \
    X(int64_t, executed_, = 0)        /* instructions of the slice so far */                                      \
    X(int64_t, steps_, = 0)           /* instructions of the slices before */                                     \
    X(bool, ended_, = false)                                                                                      \
    X(RunResult, result_, )                                                                                       \
    X(bool, begun_, = false)                                                                                      \
    X(bool, slice_open_, = false)     /* a slice stopped before its end goes on at the next turn */               \
    X(int64_t, slice_budget_, = 0)    /* its instructions in all */                                               \
    X(int64_t, slices_, = 0)          /* slices opened since the start */                                         \
    X(RunLimit, limit_, = RunLimit::None) /* the limit that stopped the run (pause_at_limits_) */                 \
    X(Micros, idle_cap_, = -1)        /* an idle wait ends here at the latest, -1 none */                         \
    X(Micros, world_time_, = -1)      /* the time the input provider was brought to */                            \
    X(InputLevels, world_levels_, {}) /* the provider's digital inputs as the machine last saw them */

bool operator==(const Options& a, const Options& b);
bool operator==(const RunResult& a, const RunResult& b);
bool operator==(const CallRecord& a, const CallRecord& b);
bool operator==(const Context& a, const Context& b);

struct MachineState {
#define BSIM_DECLARE_STATE(type, name, init) type name init;
    BSIM_MACHINE_STATE(BSIM_DECLARE_STATE)
#undef BSIM_DECLARE_STATE
};

// Field by field, by the list above.
bool same_state(const MachineState& a, const MachineState& b);

// Run control's look at every statement before it runs (run_control.cpp).
class StatementObserver {
public:
    virtual ~StatementObserver() = default;
    // true: stop before the statement; it runs when the slice goes on.
    virtual bool stop_before(int context, int code_index) = 0;
};

class Machine : private MachineState {
public:
    // The program, the stimuli and the sink are kept by reference: they must
    // outlive the machine, so temporaries are refused at compile time.
    Machine(const Program& program, const std::vector<Stimulus>& stimuli, const Options& options,
            EventSink& sink);
    Machine(Program&&, const std::vector<Stimulus>&, const Options&, EventSink&) = delete;
    Machine(const Program&, std::vector<Stimulus>&&, const Options&, EventSink&) = delete;
    RunResult run();
    // Runs whole turns of the scheduler until the run ends, `instructions`
    // have been executed in all (looked at between slices), `pause` is set,
    // or run control stops it (an observer, a limit with pause_at_limits_).
    void run_turns(int64_t instructions, const std::atomic<bool>* pause);

    // The virtual time at the end of the instruction running now.
    Micros now() const { return slice_start_ + executed_ * options_.instruction_time; }

    // An input's level now: the provider's for an input it owns, else the
    // board's; -1 for one that does not exist. Reading advances the provider.
    int input_level(int port);
    int analog_level(int channel);

    // Whether the statement starting at `code_index` only jumps past the
    // cases after a finished CASE (or the ELSE part after a finished THEN
    // part): it is no statement the user wrote, traced or stepped on.
    bool jumps_past_cases(int code_index) const {
        return code_index >= 0 && static_cast<size_t>(code_index) < case_jumps_.size() &&
               case_jumps_[static_cast<size_t>(code_index)];
    }

private:
    friend struct Exec;
    friend class RunState;  // run control's checkpoints and steps (run_control.cpp)
    using Limit = RunLimit;
    void begin();
    bool open_slice();
    void continue_slice(int64_t limit);
    bool before_statement(int id, int code_index);
    void trace(int id, int code_index);
    void task_instruction(uint8_t op, int task);
    int sysvar(int32_t n, int id) const;
    void apply_due_stimuli();
    Micros next_stimulus_time() const;
    void wake_sleepers();
    int pick_next();
    bool idle_until_next();
    int64_t budget_for_slice() const;
    bool handle_fault(int id, Fault fault);
    bool stop_requested() const { return options_.stop && options_.stop->requested(); }
    void end_on_request();
    void end_of_time();
    void end_run(EndReason reason, const std::string& text, int task);
    void task_event(int id, const char* what);
    void end_context(int id);
    void edge_seen(const InputEdge& edge);
    void switch_to(int id);
    void world_at(Micros t);
    void world_settle();
    bool set_motor(int number, int32_t value, Micros t, int task);
    Micros next_world_change() const;

    // Hands each event on to the run's sink after the provider's events up
    // to its time, so that the log stays in time order.
    class WorldFirst : public EventSink {
    public:
        WorldFirst(Machine& m, EventSink& next) : m_(m), next_(next) {}
        void event(const Event& e) override {
            m_.world_at(e.time);
            next_.event(e);
        }
        EventSink& next() { return next_; }

    private:
        Machine& m_;
        EventSink& next_;
    };

    const Program& program_;
    const std::vector<Stimulus>& stimuli_;
    WorldFirst world_first_;
    EventSink& sink_;  // world_first_ with a provider, else the run's sink
    std::vector<bool> case_jumps_;  // per code index: a statement start that only jumps past cases
    std::vector<int> world_ports_;  // the digital inputs the provider owns (it owns them for the whole run)
    // Run control's settings, kept over checkpoints.
    bool pause_at_limits_ = false;
    StatementObserver* observer_ = nullptr;
};

}  // namespace bsim
