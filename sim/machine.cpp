// Scheduling the contexts in virtual time, applying the stimuli, and ending
// the run.
#include <algorithm>
#include <cctype>
#include <csignal>
#include <cstring>

#include "exec.h"
#include "operators.h"

namespace bsim {

const char* fault_message(Fault f) {
    switch (f) {
        case Fault::None: return "no error";
        case Fault::DivisionByZero: return "division by zero";
        case Fault::IndexOutOfRange: return "array index out of range";
        case Fault::StringTooLong: return "string too long for its variable";
        case Fault::TypeMismatch: return "type mismatch (a string where a number belongs, or the reverse)";
        case Fault::StackOverflow: return "value stack overflow";
        case Fault::StackUnderflow: return "value stack underflow";
        case Fault::CallsTooDeep: return "function calls nested too deep (frame stack overflow)";
        case Fault::AddressOutOfRange: return "data address outside the variable areas";
        case Fault::NoArray: return "no array or string is declared at this address";
        case Fault::OutOfData: return "READ after the last DATA value";
        case Fault::NoSuchDevice: return "no such motor, port or input channel";
        case Fault::LeftTheCode: return "jump outside the code";
        case Fault::ReturnWithoutCall: return "return without a function call";
        case Fault::NotModelled: return "instruction not modelled";
    }
    return "error";
}

namespace {

// The jump that leaves a finished CASE (or the THEN part before an ELSE)
// stands at the start of the next CASE's line, and the test of that CASE
// follows it as the target of the previous test's jump: a statement start
// whose first instruction after its line record (a NOP) is a JUMP, followed
// by a JUMP_FALSE target that starts no statement. The ELSE line's jump is
// followed by a statement of its own, like a GOTO's: the source tells them.
// The DEFAULT line's jump, likewise, leaves the case before it: the default's
// statements follow it.
bool line_starts_with(const Program& p, int line, const std::string& keyword) {
    if (line < 1 || line > static_cast<int>(p.source.size())) return false;
    const std::string& text = p.source[static_cast<size_t>(line - 1)];
    const size_t first = text.find_first_not_of(" \t");
    if (first == std::string::npos || text.size() - first < keyword.size()) return false;
    std::string word = text.substr(first, keyword.size() + 1);
    for (char& ch : word) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return word.compare(0, keyword.size(), keyword) == 0 &&
           (word.size() == keyword.size() || !std::isalnum(static_cast<unsigned char>(word[keyword.size()])));
}

std::vector<bool> find_case_jumps(const Program& p) {
    const size_t n = p.code.size();
    std::vector<bool> target(n + 1, false), jumps(n, false);
    for (const Ins& in : p.code)
        if (in.op == JUMP_FALSE && in.arg >= 0 && static_cast<size_t>(in.arg) <= n) target[static_cast<size_t>(in.arg)] = true;
    for (size_t k = 0; k < n; ++k) {
        if (!p.statement_line[k]) continue;
        size_t j = k;
        while (j + 1 < n && p.code[j].op == NOP && !p.statement_line[j + 1]) ++j;
        const bool case_jump = j + 1 < n && !p.statement_line[j + 1] && target[j + 1];
        jumps[k] = p.code[j].op == JUMP && (case_jump || line_starts_with(p, p.statement_line[k], "else") ||
                                            line_starts_with(p, p.statement_line[k], "default"));
    }
    return jumps;
}

}  // namespace

bool same_state(const MachineState& a, const MachineState& b) {
#define BSIM_SAME_STATE(type, name, init) &&a.name == b.name
    return true BSIM_MACHINE_STATE(BSIM_SAME_STATE);
#undef BSIM_SAME_STATE
}

bool operator==(const Options& a, const Options& b) {
    return a.instruction_time == b.instruction_time && a.slice == b.slice && a.max_steps == b.max_steps &&
           a.until == b.until && a.trace == b.trace && a.stop == b.stop && a.provider == b.provider;
}

bool operator==(const RunResult& a, const RunResult& b) {
    return a.reason == b.reason && a.status == b.status && a.time == b.time && a.steps == b.steps &&
           a.last_line == b.last_line && a.fault == b.fault && a.line == b.line && a.place == b.place && a.task == b.task;
}

bool operator==(const CallRecord& a, const CallRecord& b) {
    return a.return_pc == b.return_pc && a.frame_base == b.frame_base && a.frame_size == b.frame_size &&
           a.drop_result == b.drop_result;
}

// The values on the stack (what lies above it is no state), bit for bit.
bool operator==(const Context& a, const Context& b) {
    if (a.sp != b.sp) return false;
    for (int k = 0; k < a.sp; ++k) {
        const Value& x = a.stack[static_cast<size_t>(k)];
        const Value& y = b.stack[static_cast<size_t>(k)];
        if (x.kind != y.kind || (x.kind == Kind::Int ? x.i != y.i : std::memcmp(&x.d, &y.d, sizeof x.d) != 0)) return false;
    }
    return a.active == b.active && a.stopped == b.stopped && a.wait == b.wait && a.wake == b.wake &&
           a.edge_port == b.edge_port && a.edge_direction == b.edge_direction && a.edge_count == b.edge_count &&
           a.pc == b.pc && a.strings == b.strings && a.string_count == b.string_count && a.calls == b.calls &&
           a.frames == b.frames && a.locals == b.locals && a.local_size == b.local_size &&
           a.error_handler == b.error_handler && a.semicolon == b.semicolon && a.fault == b.fault &&
           a.fault_pc == b.fault_pc && a.fault_detail == b.fault_detail && a.retry_pc == b.retry_pc;
}

// Assigning a fresh Context drops stacks, calls, waits and the error handler at once, so a
// restarted task inherits nothing from its last run.
void Context::reset(int entry) {
    *this = Context{};
    pc = entry;
}

Machine::Machine(const Program& program, const std::vector<Stimulus>& stimuli, const Options& options,
                 EventSink& sink)
    : program_(program), stimuli_(stimuli), world_first_(*this, sink),
      sink_(options.provider ? static_cast<EventSink&>(world_first_) : sink), case_jumps_(find_case_jumps(program)) {
    options_ = options;
    board_ = Board(sink_);
    memory_.assign(kGlobalMemory, 0);
    options_.slice = std::max<int64_t>(options_.slice, 1);
    options_.instruction_time = std::clamp<Micros>(options_.instruction_time, 0, kMaxInstructionTime);
    options_.until = std::min(options_.until, kEndOfTime);
    contexts_[kMainContext].reset(program.entry[kMainContext]);
    contexts_[kMainContext].active = true;
    if (options_.provider)
        for (int port = 0; port < kDigitalInputs; ++port)
            if (options_.provider->owns_input(port)) world_ports_.push_back(port);
}

void Machine::task_event(int id, const char* what) {
    Event e;
    e.time = now();
    // task is the context whose turn it is, channel the one affected; they differ when one task
    // starts or stops another.
    e.task = current_;
    e.kind = EventKind::Task;
    e.channel = id;
    e.text = what;
    sink_.event(e);
}

// START runs a task from its entry, or lets a stopped one go on where it
// stopped; STOP holds a task in its place; KILL ends it.
void Machine::task_instruction(uint8_t op, int task) {
    // Task numbers count from 0 and context 0 is the main program, so task 0 is context 1 and no
    // task number reaches the main program.
    const int id = task + 1;
    if (id < 1 || id >= kContexts || program_.entry[id] < 0) return;
    Context& c = contexts_[static_cast<size_t>(id)];
    // START on a task that is active and not stopped matches no branch and changes nothing.
    if (op == START && !c.active) {
        c.reset(program_.entry[id]);
        c.active = true;
        task_event(id, "started");
    } else if (op == START && c.stopped) {
        c.stopped = false;
        task_event(id, "resumed");
    } else if (op == STOP && c.active && !c.stopped) {
        c.stopped = true;
        task_event(id, "stopped");
    } else if (op == KILL && c.active) {
        c.active = false;
        task_event(id, "killed");
    }
}

// sysvar(0): milliseconds since the start; sysvar(1): the number of the last
// run-time error; sysvar(2): the running context (0 main, 1 to 10 the tasks).
int Machine::sysvar(int32_t n, int id) const {
    if (n == 0) return static_cast<int>(now() / 1000);
    if (n == 1) return last_fault_;
    if (n == 2) return id;
    return 0;
}

// One Trace event per statement that runs: none for the jumps around cases,
// none again for an INPUT that waited.
void Machine::trace(int id, int code_index) {
    Context& c = contexts_[static_cast<size_t>(id)];
    const bool retried = c.retry_pc == code_index;
    c.retry_pc = -1;
    if (retried || case_jumps_[static_cast<size_t>(code_index)]) return;
    Event e;
    e.time = now();
    e.task = id;
    e.kind = EventKind::Trace;
    e.value = program_.statement_line[static_cast<size_t>(code_index)];
    e.text = program_.where(code_index);
    sink_.event(e);
}

void Machine::switch_to(int id) {
    // Only a change is reported. The initial -2 is no context's id, so the first switch gives an
    // event.
    if (id == shown_running_) return;
    shown_running_ = id;
    Event e;
    e.time = now();
    e.task = id;
    e.kind = EventKind::Running;
    e.channel = id;
    sink_.event(e);
}

void Machine::edge_seen(const InputEdge& edge) {
    if (edge.port < 0) return;
    for (Context& c : contexts_) {
        if (c.wait != Wait::Edge || c.edge_port != edge.port) continue;
        // Direction 0 takes both edges, a positive one rising edges, a negative one falling edges.
        const bool wanted = c.edge_direction == 0 || (c.edge_direction > 0) == edge.rising;
        // The count drops only on wanted edges: a count of 3 wakes the context at the third, a
        // count of 0 or 1 at the first.
        if (wanted && --c.edge_count <= 0) c.wait = Wait::None;
    }
}

// ---- the input provider ----

void Machine::world_at(Micros t) {
    if (!options_.provider || t <= world_time_) return;
    world_time_ = t;
    options_.provider->advance(t, world_first_.next());
}

// The provider's digital inputs as they are now: a change is an edge for
// the EDGE waits (the provider logs its own events).
void Machine::world_settle() {
    InputProvider* world = options_.provider;
    if (!world) return;
    world_at(now());
    for (int port : world_ports_) {
        const int level = world->input(port) != 0 ? 1 : 0;
        int8_t& seen = world_levels_[static_cast<size_t>(port)];
        if (level == seen) continue;
        edge_seen(InputEdge{port, level > seen});
        seen = static_cast<int8_t>(level);
    }
}

Micros Machine::next_world_change() const {
    return options_.provider ? options_.provider->next_input_change(now()) : -1;
}

int Machine::input_level(int port) {
    InputProvider* world = options_.provider;
    if (!world || port < 0 || port >= kDigitalInputs || !world->owns_input(port)) return board_.in(port);
    world_at(now());
    return world->input(port) != 0 ? 1 : 0;
}

int Machine::analog_level(int channel) {
    InputProvider* world = options_.provider;
    if (!world || channel < 0 || channel >= kAnalogInputs || !world->owns_analog(channel))
        return board_.analog(channel, now());
    world_at(now());
    return std::clamp(world->analog(channel), 0, kAnalogMax);
}

// A motor change reaches the provider, and the slice ends where the change
// makes an owned input change, as a stimulus due there would end it.
bool Machine::set_motor(int number, int32_t value, Micros t, int task) {
    InputProvider* world = options_.provider;
    if (!world) return board_.motor(number, value, t, task);
    const int32_t before = board_.motor_value(number);
    world_at(t);
    if (!board_.motor(number, value, t, task)) return false;
    if (before == value) return true;
    world->motor_changed(number, value, t);
    const Micros next = world->next_input_change(t);
    const Micros cost = options_.instruction_time;
    if (next >= 0 && cost > 0)
        slice_budget_ = std::min(slice_budget_, std::max(executed_, (next - slice_start_ + cost - 1) / cost));
    return true;
}

void Machine::apply_due_stimuli() {
    world_settle();
    bool received = false;
    while (next_stimulus_ < stimuli_.size() && stimuli_[next_stimulus_].time <= now()) {
        const Stimulus& s = stimuli_[next_stimulus_++];
        edge_seen(board_.apply(s));
        received = received || s.kind == Stimulus::Kind::Serial;
    }
    if (received && board_.has_line())
        for (Context& c : contexts_)
            if (c.wait == Wait::Line) c.wait = Wait::None;
}

Micros Machine::next_stimulus_time() const {
    return next_stimulus_ < stimuli_.size() ? stimuli_[next_stimulus_].time : -1;
}

void Machine::wake_sleepers() {
    for (Context& c : contexts_)
        if (c.wait == Wait::Sleep && c.wake <= now()) c.wait = Wait::None;
}

// Round robin: the first runnable context after the one that ran last.
int Machine::pick_next() {
    // k runs up to kContexts, so the current context is tried last and goes on alone when no other
    // can run. After context 2 the order is 3, 4 and so on, round to 2. current_ starts at the
    // last id, which gives the main program the first turn.
    for (int k = 1; k <= kContexts; ++k) {
        const int id = (current_ + k) % kContexts;
        if (contexts_[static_cast<size_t>(id)].runnable()) return id;
    }
    return -1;
}

// Nothing can run: move the time on to the next wake-up or stimulus. false
// when the run ends instead.
bool Machine::idle_until_next() {
    Micros next = next_stimulus_time();
    const Micros world_change = next_world_change();
    if (world_change >= 0 && (next < 0 || world_change < next)) next = world_change;
    for (const Context& c : contexts_)
        if (c.active && c.wait == Wait::Sleep && (next < 0 || c.wake < next)) next = c.wake;
    switch_to(kNoTask);
    // A run to a time (the idle cap) idles through a wait for input to that
    // time, where its caller may give the input.
    if (next < 0 && pause_at_limits_ && idle_cap_ > now()) next = idle_cap_;
    if (next < 0) {
        if (pause_at_limits_) limit_ = Limit::Stalled;
        else end_run(EndReason::Stalled, "stopped: every task waits for input that never comes", kNoTask);
        return false;
    }
    if (options_.until >= 0 && next > options_.until) next = options_.until;
    if (idle_cap_ >= 0 && next > idle_cap_) next = std::max(idle_cap_, now());
    if (next > kEndOfTime) {
        end_of_time();
        return false;
    }
    slice_start_ = std::max(slice_start_, next);
    return true;
}

// A slice ends early where a stimulus is due or the time limit is reached,
// so that inputs change between exactly the right two instructions, and
// before an instruction that would end past the end of time (0 then).
int64_t Machine::budget_for_slice() const {
    int64_t budget = std::min(options_.slice, options_.max_steps - steps_);
    const Micros cost = options_.instruction_time;
    if (cost <= 0) return budget;
    budget = std::min<int64_t>(budget, (kEndOfTime - now()) / cost);
    if (budget == 0) return 0;
    Micros limit = next_stimulus_time();
    const Micros world_change = next_world_change();
    if (world_change >= 0 && (limit < 0 || world_change < limit)) limit = world_change;
    if (options_.until >= 0 && (limit < 0 || options_.until < limit)) limit = options_.until;
    if (limit >= 0) budget = std::min<int64_t>(budget, std::max<int64_t>(1, (limit - now() + cost - 1) / cost));
    return budget;
}

void Machine::end_run(EndReason reason, const std::string& text, int task) {
    ended_ = true;
    board_.flush(now());
    result_.reason = reason;
    result_.status = reason == EndReason::OutputFailed  ? 1
                     : reason == EndReason::Interrupted ? 128 + options_.stop->signal()
                                                        : static_cast<int>(reason);
    result_.time = now();
    result_.steps = steps_;
    result_.last_line = text + " (" + std::to_string(steps_) + (steps_ == 1 ? " instruction)" : " instructions)");
    Event e;
    e.time = now();
    e.task = task;
    e.kind = EventKind::End;
    e.channel = static_cast<int>(reason);
    e.value = result_.status;
    e.text = result_.last_line;
    sink_.event(e);
}

void Machine::end_context(int id) {
    // The end of the main program ends the whole run, even while tasks are still active.
    if (id == kMainContext) {
        end_run(EndReason::MainEnded, "end of the main program", id);
        return;
    }
    contexts_[static_cast<size_t>(id)].active = false;
    task_event(id, "ended");
}

// An ON ERROR GOTO target of the faulting context takes the error: its
// stacks and calls are dropped and it goes on at the target.
bool Machine::handle_fault(int id, Fault fault) {
    Context& c = contexts_[static_cast<size_t>(id)];
    last_fault_ = static_cast<int>(fault);
    const std::string where = program_.where(c.fault_pc);
    Event e;
    e.time = now();
    e.task = id;
    e.kind = EventKind::Error;
    std::string message = fault == Fault::NotModelled ? program_.not_modelled(c.fault_pc) : fault_message(fault);
    if (!c.fault_detail.empty()) message = c.fault_detail;
    c.fault_detail.clear();
    e.text = message + ", at " + where;
    if (c.error_handler < 0) {
        result_.fault = fault == Fault::NotModelled ? fault_message(fault) : message;
        result_.line = program_.line_at(c.fault_pc);
        result_.place = program_.place(c.fault_pc);
        result_.task = program_.names[id];
        end_run(EndReason::Error, e.text, id);
        return false;
    }
    e.value = 1;
    e.text += " (ON ERROR GOTO)";
    sink_.event(e);
    c.sp = 0;
    c.string_count = 0;
    c.calls.clear();
    c.pc = c.error_handler;
    return true;
}

namespace {

std::string signal_name(int signal) {
    if (signal == SIGINT) return "SIGINT";
    if (signal == SIGTERM) return "SIGTERM";
    return "signal " + std::to_string(signal);
}

}  // namespace

// The end of a run asked for through the stop switch.
void Machine::end_on_request() {
    const EndReason reason = options_.stop->reason();
    std::string text = "stopped: an output could not be written";
    if (reason == EndReason::WaveformFull) text = "stopped: the waveform reached its size limit";
    if (reason == EndReason::Interrupted) text = "stopped by " + signal_name(options_.stop->signal());
    end_run(reason, text, kNoTask);
}

void Machine::end_of_time() {
    slice_start_ = kEndOfTime;
    executed_ = 0;
    end_run(EndReason::EndOfTime, "stopped at the end of virtual time, " + format_ms(kEndOfTime) + " ms", kNoTask);
}

// Stimuli and wake-ups due now (done again at the same time they change
// nothing), the limits, then the next context's slice. false when no slice
// opened: the run ended or stopped at a limit, or the time moved on.
bool Machine::open_slice() {
    apply_due_stimuli();
    wake_sleepers();
    if (options_.until >= 0 && now() >= options_.until) {
        if (pause_at_limits_) limit_ = Limit::Until;
        else end_run(EndReason::Until, "stopped at --until " + format_ms(options_.until) + " ms", kNoTask);
        return false;
    }
    if (steps_ >= options_.max_steps) {
        if (pause_at_limits_) limit_ = Limit::MaxSteps;
        else end_run(EndReason::MaxSteps, "stopped: --max-steps reached", kNoTask);
        return false;
    }
    if (stop_requested()) {
        end_on_request();
        return false;
    }
    const int id = pick_next();
    if (id < 0) {
        idle_until_next();
        return false;
    }
    const int64_t budget = budget_for_slice();
    if (budget == 0) {
        end_of_time();
        return false;
    }
    current_ = id;
    switch_to(id);
    slice_budget_ = budget;
    executed_ = 0;
    slice_open_ = true;
    ++slices_;
    return true;
}

// Runs the open slice on, up to `limit` of its instructions; it stays open
// when it stopped before its budget, its end or a wait. It runs in pieces,
// so that a stop request ends even a long slice soon; the request closes it.
void Machine::continue_slice(int64_t limit) {
    Context& c = contexts_[static_cast<size_t>(current_)];
    Exec exec{*this, c, current_};
    Outcome outcome = Outcome::Budget;
    // The budget is looked at again after each part: a motor change may shorten it.
    while (outcome == Outcome::Budget && executed_ < std::min(slice_budget_, limit) && !stop_requested()) {
        const int64_t part = std::min(std::min(slice_budget_, limit), executed_ + kStopCheckInterval);
        outcome = options_.trace || observer_ ? exec.run<true>(part) : exec.run<false>(part);
    }
    const bool stopping = outcome == Outcome::Budget && stop_requested();
    if (!stopping && (outcome == Outcome::Stopped || (outcome == Outcome::Budget && executed_ < slice_budget_))) return;
    slice_open_ = false;
    steps_ += executed_;
    if (outcome == Outcome::Ended) end_context(current_);
    if (outcome == Outcome::Fault) handle_fault(current_, c.fault);
    slice_start_ = now();
    executed_ = 0;
}

bool Machine::before_statement(int id, int code_index) {
    if (observer_ && observer_->stop_before(id, code_index)) return true;
    if (options_.trace) trace(id, code_index);
    return false;
}

void Machine::begin() {
    if (begun_) return;
    begun_ = true;
    if (InputProvider* world = options_.provider) {
        world_at(0);
        for (int port = 0; port < kDigitalInputs; ++port)
            if (world->owns_input(port)) world_levels_[static_cast<size_t>(port)] = world->input(port) != 0 ? 1 : 0;
    }
    if (program_.entry[kMainContext] < 0) {
        contexts_[kMainContext].fault_pc = 0;
        handle_fault(kMainContext, Fault::LeftTheCode);
    }
}

void Machine::run_turns(int64_t instructions, const std::atomic<bool>* pause) {
    begin();
    while (!ended_ && limit_ == Limit::None) {
        if (!slice_open_) {
            if (steps_ >= instructions || (pause && pause->load(std::memory_order_relaxed))) return;
            if (!open_slice()) continue;
        }
        continue_slice(INT64_MAX);
        if (slice_open_) return;
    }
}

RunResult Machine::run() {
    run_turns(INT64_MAX, nullptr);
    return result_;
}

}  // namespace bsim
