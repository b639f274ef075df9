// The run-control session: a Machine driven in parts, with breakpoints,
// steps, watches, checkpoints for going back, and writes that are made again
// when the run is replayed.
#include "run_control.h"

#include <algorithm>
#include <functional>
#include <cstdio>
#include <map>

#include "board_reading.h"
#include "compiled_eval.h"
#include "evaluate.h"
#include "inspect.h"
#include "loader.h"
#include "run_state.h"
#include "storage.h"
#include "writers.h"

namespace bsim {

namespace {

// Checkpoints: one at the start, then one at the first slice boundary after
// every kCheckpointSpacing instructions. When they hold more than
// kCheckpointMemory bytes, every second one is dropped (never the first) and
// the spacing doubles, so a long run keeps about the same memory.
constexpr int64_t kCheckpointSpacing = 1000000;
constexpr size_t kCheckpointMemory = size_t{64} << 20;
// The serial text kept for the Board view: the last lines up to this size.
constexpr size_t kSerialHistory = size_t{64} << 10;
constexpr int64_t kNoLimit = INT64_MAX;

const char kHitSyntax[] = "a hit condition is N, hit >= N, >= N, > N, == N or % N (N at least 1)";

struct HitCondition {
    enum class Op { Any, AtLeast, Above, Equal, Every } op = Op::Any;
    int64_t n = 0;
    bool met(int64_t hits) const {
        switch (op) {
            case Op::Any: return true;
            case Op::AtLeast: return hits >= n;
            case Op::Above: return hits > n;
            case Op::Equal: return hits == n;
            case Op::Every: return n > 0 && hits % n == 0;
        }
        return true;
    }
};

bool parse_hit(std::string text, HitCondition& hit) {
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    hit = HitCondition{};
    if (text.empty()) return true;
    if (text.rfind("hit", 0) == 0) text = text.substr(3);
    HitCondition::Op op = HitCondition::Op::AtLeast;  // a bare number: from the N-th hit on
    for (auto [prefix, o] : {std::pair<const char*, HitCondition::Op>{">=", HitCondition::Op::AtLeast},
                             {"==", HitCondition::Op::Equal}, {">", HitCondition::Op::Above},
                             {"%", HitCondition::Op::Every}, {"=", HitCondition::Op::Equal}}) {
        if (text.rfind(prefix, 0) == 0) {
            op = o;
            text = text.substr(std::string(prefix).size());
            break;
        }
    }
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    hit.op = op;
    hit.n = std::stoll(text);
    return op != HitCondition::Op::Every || hit.n > 0;
}

// Why a breakpoint's condition or hit condition cannot hold, "" when both read.
std::string condition_problem(const std::string& condition, const std::string& hit_condition, HitCondition& hit) {
    if (!parse_hit(hit_condition, hit)) return kHitSyntax;
    if (condition.empty()) return "";
    const std::string why = expression_syntax_error(condition);
    return why.empty() ? "" : "the condition is no expression: " + why;
}

struct Breakpoint {
    int id = 0;
    int code_index = -1;
    bool function = false;
    std::string condition, log;
    HitCondition hit;
    int64_t hits = 0;
};

struct Watch {
    int id = 0;           // a data breakpoint's id; 0 for a watch that only logs
    std::string name;
    VarRef ref;
    bool stops = false;
    bool logs = false;
    std::string condition;
    HitCondition hit;
    int64_t hits = 0;
};

// The last value each watch was seen with, per context (locals differ by context).
using WatchValues = std::vector<std::array<std::optional<std::string>, kContexts>>;

struct Write {
    enum class Kind { Value, Input, Analog, Ir, Serial } kind = Kind::Value;
    Position at;
    VarRef ref;
    std::string text;
    int channel = 0, value = 0;
};

struct Checkpoint {
    Position at;
    int64_t instructions = 0;
    RunState::Snapshot state;
    uint64_t events = 0;       // events of the run before it
    size_t writes = 0;         // writes made before it
    WatchValues watched;
    uint64_t watch_generation = 0;  // of the watches the values are for
    size_t bytes = 0;
};

// Counts the run's events and hands each to the log once: events of a
// replay that the log has already had are held back.
class Relay : public EventSink {
public:
    explicit Relay(EventSink& log) : log_(log) {}
    void event(const Event& e) override {
        if (e.kind == EventKind::End && before_end) before_end();
        ++count;
        if (e.kind == EventKind::SerialOut && (serial.empty() || serial.back().first < count)) keep_serial(e.text);
        if (e.kind == EventKind::Error && e.value == 1) {
            handled_error = e.text;
            if (interrupt) interrupt->store(true);
        }
        if (count <= delivered) return;
        delivered = count;
        log_.event(e);
        for (RunObserver* o : observers) o->observe(e, *view);
    }
    void forget_after(uint64_t n) {
        delivered = n;
        while (!serial.empty() && serial.back().first > n) serial.pop_back();
    }
    std::string serial_text(uint64_t upto) const {
        std::string out;
        for (const auto& [at, text] : serial)
            if (at <= upto) out += text + "\n";
        return out;
    }

    std::function<void()> before_end;     // the last watched changes, logged before the end
    std::vector<RunObserver*> observers;  // each sees what the log gets
    const RunView* view = nullptr;        // the run, for them
    std::atomic<bool>* interrupt = nullptr;  // set on a handled error, to stop between slices
    uint64_t count = 0;      // events of the run up to now
    uint64_t delivered = 0;  // events the log has had
    std::string handled_error;
    std::vector<std::pair<uint64_t, std::string>> serial;

private:
    void keep_serial(const std::string& text) {
        serial.emplace_back(count, text);
        serial_bytes_ += text.size() + 1;
        size_t drop = 0;
        while (serial_bytes_ > kSerialHistory && drop < serial.size()) serial_bytes_ -= serial[drop++].second.size() + 1;
        serial.erase(serial.begin(), serial.begin() + static_cast<long>(drop));
    }
    EventSink& log_;
    size_t serial_bytes_ = 0;
};

enum class Mode { Forward, Replay, Record };

struct Step {
    bool active = false;
    Action action = Action::StepOver;
    int thread = 0;
    size_t depth = 0;
};

// What a forward run stops at besides breakpoints and steps.
struct Goal {
    Micros time = -1;
    int64_t count = -1;         // absolute instruction count
    int64_t budget_end = -1;    // absolute instruction count
    int instruction_thread = -1;
    bool instruction_done = false;
};

class ControlledRun : public RunControl, public StatementObserver {
public:
    ControlledRun(RunInputs inputs, Loaded loaded, std::vector<Stimulus> stimuli, EventSink& log)
        : inputs_(std::move(inputs)), loaded_(std::move(loaded)), stimuli_(std::move(stimuli)), relay_(log), view_(*this) {
        if (inputs_.provider) world_start_ = inputs_.provider->save();
        relay_.view = &view_;
        relay_.before_end = [this] { log_watch_changes(); };
        if (inputs_.info) info_ = infofmt::parse_info(*inputs_.info);
        inspector_ = std::make_unique<Inspector>(loaded_.program, inputs_.info ? &info_ : nullptr);
        mark_map_statements();
        breakpoint_at_.assign(loaded_.program.code.size(), 0);
        start_machine();
    }

    // ---- running ----

    Stop resume(const Command& command) override {
        ensure_started();
        if (!(last_stop_.reason == StopReason::Budget && same_command(command))) {
            step_ = Step{};
            goal_ = Goal{};
            if (!begin_command(command)) return back(command);
            if (instruction_stop_ > instructions())
                goal_.count = goal_.count < 0 ? instruction_stop_ : std::min(goal_.count, instruction_stop_);
        }
        last_command_ = command;
        goal_.budget_end = command.budget > 0 ? instructions() + std::min<int64_t>(command.budget, kNoLimit / 4) : -1;
        last_stop_ = forward();
        return last_stop_;
    }

    void request_pause() override {
        pause_requested_.store(true);
        interrupt_.store(true);
    }

    Stop restart() override {
        writes_.erase(std::remove_if(writes_.begin(), writes_.end(),
                                     [](const Write& w) { return w.at.slices > 0 || w.at.time > 0; }),
                      writes_.end());
        checkpoints_.clear();
        relay_.count = 0;
        relay_.forget_after(0);
        for (Breakpoint& b : breakpoints_) b.hits = 0;
        start_machine();
        last_stop_ = Stop{};
        return last_stop_;
    }

    Micros time() const override { return machine_->now(); }
    int64_t instructions() const override { return RunState::instructions(*machine_); }
    uint64_t events() const override { return relay_.count; }
    bool ended() const override { return RunState::ended(*machine_); }

    void add_observer(RunObserver* observer) override {
        if (observer) relay_.observers.push_back(observer);
    }
    void set_instruction_stop(int64_t count) override { instruction_stop_ = count < 0 ? -1 : count; }

    // ---- breakpoints ----

    std::vector<BreakpointState> set_breakpoints(const std::string& file,
                                                 const std::vector<LineBreakpoint>& wanted) override {
        std::vector<BreakpointState> out;
        const std::string key = canonical_file(file);
        line_breakpoints_[key].clear();
        for (const LineBreakpoint& s : wanted) {
            BreakpointState st;
            st.id = next_id_++;
            Breakpoint b;
            b.id = st.id;
            b.condition = s.condition;
            b.log = s.log_message;
            if (const std::string problem = condition_problem(s.condition, s.hit_condition, b.hit); !problem.empty()) {
                st.message = problem;
            } else if (const std::optional<int> at = statement_for_line(key, s.line, s.column)) {
                b.code_index = *at;
                st.verified = true;
                st.place = inspector_->place_of(*at);
                line_breakpoints_[key].push_back(b);
            } else {
                st.message = "no statement on or after line " + std::to_string(s.line) + " of " + file;
            }
            out.push_back(std::move(st));
        }
        rebuild_breakpoints();
        return out;
    }

    std::vector<BreakpointState> set_function_breakpoints(const std::vector<FunctionBreakpoint>& wanted) override {
        std::vector<BreakpointState> out;
        function_breakpoints_.clear();
        for (const FunctionBreakpoint& s : wanted) {
            BreakpointState st;
            st.id = next_id_++;
            Breakpoint b;
            b.id = st.id;
            b.function = true;
            b.condition = s.condition;
            const int entry = entry_of(s.name);
            if (const std::string problem = condition_problem(s.condition, s.hit_condition, b.hit); !problem.empty()) {
                st.message = problem;
            } else if (entry < 0) {
                st.message = "no function or task '" + s.name + "'";
            } else if (const std::optional<int> at = first_statement_from(entry)) {
                b.code_index = *at;
                st.verified = true;
                st.place = inspector_->place_of(*at);
                function_breakpoints_.push_back(b);
            } else {
                st.message = "'" + s.name + "' has no statement";
            }
            out.push_back(std::move(st));
        }
        rebuild_breakpoints();
        return out;
    }

    std::vector<BreakpointState> set_data_breakpoints(const std::vector<DataBreakpoint>& wanted) override {
        std::vector<BreakpointState> out;
        watches_.erase(std::remove_if(watches_.begin(), watches_.end(), [](const Watch& w) { return w.stops; }),
                       watches_.end());
        for (const DataBreakpoint& s : wanted) {
            BreakpointState st;
            st.id = next_id_++;
            Watch w;
            w.id = st.id;
            w.name = s.name;
            w.stops = true;
            w.condition = s.condition;
            std::string why;
            const std::optional<VarRef> ref = inspector_->find(*machine_, s.name, kMainContext, 0, why);
            if (const std::string problem = condition_problem(s.condition, s.hit_condition, w.hit); !problem.empty()) {
                st.message = problem;
            } else if (!ref) {
                st.message = why;
            } else {
                w.ref = *ref;
                st.verified = true;
                watches_.push_back(w);
            }
            out.push_back(std::move(st));
        }
        reset_watch_values();
        return out;
    }

    void set_exception_stops(bool unhandled, bool handled) override {
        stop_on_unhandled_ = unhandled;
        stop_on_handled_ = handled;
        relay_.interrupt = handled ? &interrupt_ : nullptr;
    }

    std::vector<Place> statements(const std::string& file, int first, int last) const override {
        std::vector<Place> out;
        const std::string key = canonical_file(file);
        for (const Place& p : all_statements())
            if (p.file == key && p.line >= first && p.line <= last) out.push_back(p);
        return out;
    }

    std::vector<std::string> files() const override {
        if (loaded_.program.map) return loaded_.program.map->files;
        return {inputs_.source_name};
    }

    std::string set_watches(const std::vector<std::string>& names) override {
        watches_.erase(std::remove_if(watches_.begin(), watches_.end(), [](const Watch& w) { return !w.stops; }),
                       watches_.end());
        std::string error;
        int number = 0;
        for (const std::string& name : names) {
            std::string why;
            const std::optional<VarRef> ref = inspector_->find(*machine_, name, kMainContext, 0, why);
            if (!ref) {
                if (error.empty()) error = why;
                continue;
            }
            Watch w;
            w.id = -(++number);
            w.name = name;
            w.ref = *ref;
            w.logs = true;
            watches_.push_back(w);
        }
        reset_watch_values();
        return error;
    }

    // ---- state ----

    std::vector<ThreadInfo> threads() const override {
        std::vector<ThreadInfo> out;
        const Program& p = loaded_.program;
        for (int id = 0; id < kContexts; ++id) {
            if (p.entry[id] < 0) continue;
            const Context& c = RunState::context(*machine_, id);
            ThreadInfo t;
            t.id = id;
            t.name = p.names[id];
            t.state = state_of(id, c);
            if (c.active && c.wait == Wait::Sleep) {
                t.wake = c.wake;
                t.waiting_for = "time " + format_ms(c.wake) + " ms";
            } else if (c.active && c.wait == Wait::Line) {
                t.waiting_for = "a serial line";
            } else if (c.active && c.wait == Wait::Edge) {
                t.waiting_for = "an edge on in" + std::to_string(c.edge_port);
            }
            const std::vector<FrameInfo> frames = inspector_->stack(*machine_, id);
            if (!frames.empty()) t.place = frames.front().place;
            out.push_back(std::move(t));
        }
        return out;
    }

    std::vector<FrameInfo> stack(int thread) const override { return inspector_->stack(*machine_, thread); }

    std::vector<VarInfo> variables(Scope scope, int thread, int frame) const override {
        switch (scope) {
            case Scope::Globals: return inspector_->globals(*machine_);
            case Scope::Locals: return inspector_->locals(*machine_, thread, frame);
            case Scope::Board: {
                std::vector<VarInfo> items = inspector_->board(*machine_);
                for (VarInfo& v : items)  // the text sent: the lines of the run's past and the open one
                    if (v.ref.index == board_item_index(*find_board_name("serial_out")))
                        v.value = quoted(relay_.serial_text(relay_.count) + RunState::serial_open(RunState::board(*machine_)));
                return items;
            }
        }
        return {};
    }

    std::vector<VarInfo> children(const VarRef& ref, int64_t start, int64_t count) const override {
        return inspector_->children(*machine_, ref, start, count);
    }

    BoardView board() const override {
        BoardView v;
        const Board& b = RunState::board(*machine_);
        v.time = machine_->now();
        for (int k = 1; k <= kMotors; ++k) v.motors.push_back(RunState::motor(b, k));
        for (int k = 0; k < kOutputs; ++k) v.outputs.push_back(RunState::output(b, k));
        for (int k = 0; k < kDigitalInputs; ++k) v.inputs.push_back(RunState::input_level(*machine_, k));
        for (int k = 0; k < kAnalogInputs; ++k) v.analog.push_back(RunState::analog_level(*machine_, k));
        v.ir = RunState::ir(b);
        v.lcd[0] = RunState::lcd_row(b, 0);
        v.lcd[1] = RunState::lcd_row(b, 1);
        v.serial_out = relay_.serial_text(relay_.count);
        v.serial_open = RunState::serial_open(b);
        v.serial_in = RunState::serial_in(b);
        v.baud = RunState::baud(b);
        return v;
    }

    Place place_of(int code_index) const override { return inspector_->place_of(code_index); }

    // ---- writes ----

    std::string set_value(const VarRef& ref, const std::string& text) override {
        if (ref.kind == kBoardItem) return set_board_item(ref.index, text);
        Write w;
        w.kind = Write::Kind::Value;
        w.ref = ref;
        w.text = text;
        return record(w);
    }
    std::string set_input(int port, int level) override {
        if (port < 0 || port >= kDigitalInputs) return "no input " + std::to_string(port) + " (0 to 15)";
        if (std::string why = driven_by(inputs_.provider.get(), false, port); !why.empty()) return why;
        Write w;
        w.kind = Write::Kind::Input;
        w.channel = port;
        w.value = level != 0 ? 1 : 0;
        return record(w);
    }
    std::string set_analog(int channel, int value) override {
        if (channel < 0 || channel >= kAnalogInputs) return "no analog channel " + std::to_string(channel) + " (0 to 15)";
        if (value < 0 || value > kAnalogMax) return "an analog value is 0 to 1023";
        if (std::string why = driven_by(inputs_.provider.get(), true, channel); !why.empty()) return why;
        Write w;
        w.kind = Write::Kind::Analog;
        w.channel = channel;
        w.value = value;
        return record(w);
    }
    std::string set_ir(int code) override {
        if (code < 0 || code > 255) return "an infrared code is 0 to 255";
        Write w;
        w.kind = Write::Kind::Ir;
        w.value = code;
        return record(w);
    }
    std::string send_serial(const std::string& text) override {
        size_t kept = text.size();
        for (const Write& w : writes_) kept += w.kind == Write::Kind::Serial ? w.text.size() : 0;
        if (kept > kMaxInputBytes)
            return "serial text sent while stopped is at most " + std::to_string(kMaxInputBytes) + " bytes in all (1 MiB); " +
                   std::to_string(kept - text.size()) + " are sent already";
        Write w;
        w.kind = Write::Kind::Serial;
        w.text = text;
        return record(w);
    }

    // By the compiler core against the program's symbols; where those cannot
    // be declared again as they were, by run control's own reading.
    EvalResult evaluate(const std::string& expression, int thread, int frame) const override {
        if (std::optional<EvalResult> r = compiled_.evaluate(*inspector_, *machine_, expression, thread, frame)) return *r;
        return evaluate_expression(*inspector_, *machine_, expression, thread, frame);
    }

    Contexts contexts() const override { return contexts_of(loaded_.program); }
    bool mapped() const override { return loaded_.program.map != nullptr; }

    Place place_at_address(int address) const override {
        const int index = code_index_of(address);
        return index >= 0 ? inspector_->place_of(index) : Place{};
    }

    std::vector<InstructionLine> disassembly() const override {
        std::vector<std::string> source;
        bdis::ListingInput input;
        if (inputs_.info) input.info = &info_;
        if (inputs_.source) {
            source = bdis::split_source(*inputs_.source);
            input.source = &source;
        }
        std::vector<InstructionLine> out;
        for (bdis::CodeLine& line : bdis::code_lines(inputs_.image, input))
            out.push_back({line.address, std::move(line.bytes), std::move(line.text), place_at_address(line.address)});
        return out;
    }

    // ---- the look at every statement ----

    bool stop_before(int id, int code_index) override {
        statement_now_[static_cast<size_t>(id)] = code_index;
        // Most statements have nothing to look at: no step, no watch, no breakpoint.
        if (mode_ == Mode::Forward && !step_.active && watches_.empty() &&
            !breakpoint_at_[static_cast<size_t>(code_index)])
            return false;
        const Position at = RunState::position(*machine_);
        if (mode_ == Mode::Record) record_visit(id, code_index, at);
        const bool again = have_observed_ && at == observed_at_;
        if (mode_ == Mode::Forward && !again && wants_stop(id, code_index)) {
            observed_at_ = at;
            have_observed_ = true;
            stopped_by_observer_ = true;
            return true;
        }
        visit_events(id, code_index);
        return false;
    }

private:
    // ---- setting up ----

    // A new machine at the start; it begins (and logs its first events) at
    // the first command, so that a caller can set up its sinks after open_run.
    void start_machine() {
        Options options = inputs_.options;
        options.provider = inputs_.provider.get();
        if (inputs_.provider) inputs_.provider->restore(world_start_);
        statement_now_.fill(-1);
        machine_ = std::make_unique<Machine>(loaded_.program, stimuli_, options, relay_);
        RunState::set_pause_at_limits(*machine_, inputs_.pause_at_limits);
        have_observed_ = false;
        next_write_ = 0;
        spacing_ = kCheckpointSpacing;
        started_ = false;
        reset_watch_values();
    }

    void ensure_started() {
        if (started_) return;
        started_ = true;
        RunState::begin(*machine_);
        RunState::settle(*machine_);
        apply_writes_here();
        take_checkpoint();
    }

    // Statement starts the machine looks at: those of the line table, and
    // those of the map where the image has no line table.
    void mark_map_statements() {
        Program& p = loaded_.program;
        if (!p.map) return;
        for (const debugmap::Statement& s : p.map->statements) {
            if (s.start >= s.end) continue;
            const int index = code_index_of(s.start);
            if (index >= 0 && p.statement_line[static_cast<size_t>(index)] == 0)
                p.statement_line[static_cast<size_t>(index)] = s.line;
        }
    }

    int code_index_of(int address) const {
        const std::vector<int>& a = loaded_.program.address;
        const auto it = std::lower_bound(a.begin(), a.end(), address);
        return it != a.end() && *it == address ? static_cast<int>(it - a.begin()) : -1;
    }

    std::optional<int> first_statement_from(int index) const {
        const std::vector<int>& lines = loaded_.program.statement_line;
        for (size_t k = static_cast<size_t>(std::max(index, 0)); k < lines.size(); ++k)
            if (lines[k] != 0) return static_cast<int>(k);
        return std::nullopt;
    }

    int entry_of(const std::string& name) const {
        const Program& p = loaded_.program;
        for (int id = 0; id < kContexts; ++id)
            if (p.entry[id] >= 0 && p.names[id] == name) return p.entry[id];
        if (p.map)
            for (const debugmap::Function& f : p.map->functions)
                if (f.name == name) return code_index_of(f.address);
        return -1;
    }

    // The file a client names, as the map names it: the map's own name, or
    // the one whose path ends the client's path ("/home/u/lib/calc.kvb").
    std::string canonical_file(const std::string& file) const {
        std::string f = file;
        while (f.rfind("./", 0) == 0) f = f.substr(2);
        std::string best;
        for (const std::string& known : files()) {
            if (known == f) return known;
            if (f.size() > known.size() && f.compare(f.size() - known.size(), known.size(), known) == 0 &&
                f[f.size() - known.size() - 1] == '/' && known.size() > best.size())
                best = known;
        }
        return best.empty() ? f : best;
    }

    // Every statement with code, in image order.
    std::vector<Place> all_statements() const {
        std::vector<Place> out;
        const Program& p = loaded_.program;
        if (p.map) {
            for (const debugmap::Statement& s : p.map->statements)
                if (s.start < s.end) out.push_back(Place{p.map->files[static_cast<size_t>(s.file)], s.line, s.column, s.start});
            return out;
        }
        for (size_t k = 0; k < p.statement_line.size(); ++k)
            if (p.statement_line[k] != 0) out.push_back(inspector_->place_of(static_cast<int>(k)));
        return out;
    }

    // The statement a breakpoint on `line` stops at: the first of the line
    // (or the one at `column`), else the first after it in the same file.
    std::optional<int> statement_for_line(const std::string& file, int line, int column) const {
        const Place* best = nullptr;
        const std::vector<Place> all = all_statements();
        for (const Place& p : all) {
            if (p.file != file || p.line < line) continue;
            if (p.line == line && column > 0 && p.column == column) return code_index_of(p.address);
            if (!best || p.line < best->line || (p.line == best->line && p.column < best->column)) best = &p;
        }
        if (!best) return std::nullopt;
        const int index = code_index_of(best->address);
        return index >= 0 ? std::optional<int>(index) : std::nullopt;
    }

    void rebuild_breakpoints() {
        breakpoints_.clear();
        for (auto& [file, list] : line_breakpoints_) breakpoints_.insert(breakpoints_.end(), list.begin(), list.end());
        breakpoints_.insert(breakpoints_.end(), function_breakpoints_.begin(), function_breakpoints_.end());
        breakpoint_at_.assign(loaded_.program.code.size(), 0);
        for (const Breakpoint& b : breakpoints_) breakpoint_at_[static_cast<size_t>(b.code_index)] = 1;
    }

    void reset_watch_values() {
        ++watch_generation_;
        watched_.assign(watches_.size(), {});
        for (size_t k = 0; k < watches_.size(); ++k)
            for (int id = 0; id < kContexts; ++id) watched_[k][static_cast<size_t>(id)] = watch_value(watches_[k], id);
    }

    // A global is looked at once (slot 0); a local in each context.
    std::optional<std::string> watch_value(const Watch& w, int id) const {
        const bool local = w.ref.address >= static_cast<int>(imagefmt::kTaskLocalBase) && w.ref.kind != kElement;
        if (!local && id != 0) return std::nullopt;
        VarRef r = w.ref;
        if (local && r.frame == -2) r.thread = id;
        else if (local && r.thread != id) return std::nullopt;
        return inspector_->raw(*machine_, r);
    }

    TaskState state_of(int id, const Context& c) const {
        if (RunState::ended(*machine_) && (id == kMainContext || !c.active)) return TaskState::Ended;
        if (c.active && RunState::slice_open(*machine_) && RunState::current(*machine_) == id) return TaskState::Running;
        if (!c.active) return c.pc == 0 && c.calls.empty() && c.sp == 0 && id != kMainContext ? TaskState::NotStarted
                                                                                            : TaskState::Ended;
        if (c.stopped) return TaskState::Stopped;
        if (c.wait != Wait::None) return TaskState::Waiting;
        return TaskState::Ready;
    }

    // ---- commands ----

    bool same_command(const Command& c) const {
        return c.action == last_command_.action && c.thread == last_command_.thread && c.time == last_command_.time;
    }

    // Sets up a forward command; false for the backward ones.
    bool begin_command(const Command& command) {
        const int thread = std::clamp(command.thread, 0, kContexts - 1);
        switch (command.action) {
            case Action::Continue: break;
            case Action::StepOver:
            case Action::StepIn:
            case Action::StepOut:
                step_.active = true;
                step_.action = command.action;
                step_.thread = thread;
                step_.depth = RunState::context(*machine_, thread).calls.size();
                break;
            case Action::StepInstruction: goal_.instruction_thread = thread; break;
            case Action::RunToTime: goal_.time = std::max<Micros>(command.time, 0); break;
            case Action::RunInstructions: goal_.count = instructions() + std::clamp<int64_t>(command.count, 0, kNoLimit / 4); break;
            case Action::StepBack:
            case Action::StepBackInstruction:
            case Action::ReverseContinue: return false;
        }
        return true;
    }

    Stop make_stop(StopReason reason, int thread) {
        RunState::sync_world(*machine_);
        Stop s;
        s.reason = reason;
        s.thread = thread;
        s.ended = ended();
        if (s.ended) s.result = RunState::result(*machine_);
        const std::string when = format_ms(machine_->now()) + " ms";
        const std::vector<FrameInfo> frames = thread >= 0 ? stack(thread) : std::vector<FrameInfo>{};
        const std::string where = frames.empty() ? "" : " at " + place_text(frames.front().place);
        switch (reason) {
            case StopReason::Breakpoint: s.description = "breakpoint" + where + ", " + when; break;
            case StopReason::Data: s.description = "data breakpoint" + where + ", " + when; break;
            case StopReason::Step: s.description = "step" + where + ", " + when; break;
            case StopReason::Pause: s.description = "paused" + where + ", " + when; break;
            case StopReason::Time: s.description = "reached " + when; break;
            case StopReason::Count: s.description = "ran the instructions" + where + ", " + when; break;
            case StopReason::Budget: s.description = "budget used" + where + ", " + when; break;
            case StopReason::Exception: s.description = "error" + where + ", " + when; break;
            case StopReason::Limit: s.description = "limit reached, " + when; break;
            case StopReason::Stalled: s.description = "every task waits for input that never comes, " + when; break;
            case StopReason::Ended: s.description = "ended: " + s.result.last_line; break;
            case StopReason::Start: s.description = "the start of the run"; break;
            case StopReason::Entry: s.description = "entry, " + when; break;
        }
        return s;
    }

    Stop end_stop() {
        const RunResult& r = RunState::result(*machine_);
        if (r.reason == EndReason::Error && stop_on_unhandled_) {
            int thread = kMainContext;
            for (int id = 0; id < kContexts; ++id)
                if (loaded_.program.names[id] == r.task) thread = id;
            Stop s = make_stop(StopReason::Exception, thread);
            s.error = r.fault;
            return s;
        }
        return make_stop(StopReason::Ended, RunState::result(*machine_).reason == EndReason::MainEnded ? kMainContext : kNoTask);
    }

    // A limit stopped the run at its last stop: the run goes past it now.
    void pass_limit() {
        switch (RunState::limit(*machine_)) {
            case RunState::Limit::Until: RunState::options(*machine_).until = -1; break;
            case RunState::Limit::MaxSteps: RunState::options(*machine_).max_steps = INT64_MAX; break;
            default: break;
        }
        RunState::clear_limit(*machine_);
    }

    bool needs_observer() const {
        return step_.active || !breakpoints_.empty() || !watches_.empty() || !relay_.observers.empty();
    }

    // Runs forward until the command's goal, a breakpoint, a limit or the end.
    Stop forward() {
        Machine& m = *machine_;
        mode_ = Mode::Forward;
        RunState::set_observer(m, needs_observer() ? this : nullptr);
        if (RunState::limit(m) != RunState::Limit::None) pass_limit();
        stopped_by_observer_ = false;
        for (;;) {
            if (RunState::ended(m)) return end_stop();
            if (RunState::limit(m) != RunState::Limit::None)
                return make_stop(RunState::limit(m) == RunState::Limit::Stalled ? StopReason::Stalled : StopReason::Limit,
                                 kNoTask);
            if (!RunState::slice_open(m)) {
                RunState::settle(m);
                apply_writes_here();
                maybe_checkpoint();
                if (std::optional<Stop> s = closed_stop()) return *s;
                const bool writes_ahead = next_write_ < writes_.size();
                const bool exact = goal_.time >= 0 || goal_.count >= 0 || goal_.budget_end >= 0 || goal_.instruction_thread >= 0;
                if (!exact && !writes_ahead) {
                    m.run_turns(turns_limit(), &interrupt_);
                    if (stopped_by_observer_) return observer_stop();
                    continue;
                }
                RunState::set_idle_cap(m, goal_.time);
                const bool opened = RunState::open_slice(m);
                RunState::set_idle_cap(m, -1);
                if (!opened) continue;
            }
            const bool stepping_here = goal_.instruction_thread == RunState::current(m);
            RunState::continue_slice(m, slice_limit(stepping_here));
            if (stopped_by_observer_) return observer_stop();
            if (stepping_here) goal_.instruction_done = true;
            if (RunState::slice_open(m)) {
                apply_writes_here();
                if (std::optional<Stop> s = limit_stop()) return *s;
            }
        }
    }

    // Stops looked at between slices.
    std::optional<Stop> closed_stop() {
        if (!relay_.handled_error.empty()) {
            const std::string text = relay_.handled_error;
            relay_.handled_error.clear();
            if (stop_on_handled_) {
                Stop s = make_stop(StopReason::Exception, RunState::current(*machine_));
                s.error = text;
                return s;
            }
        }
        if (interrupt_.load()) {
            interrupt_.store(false);
            if (pause_requested_.exchange(false)) return make_stop(StopReason::Pause, kNoTask);
        }
        if (goal_.instruction_done) return make_stop(StopReason::Step, goal_.instruction_thread);
        if (std::optional<Stop> s = limit_stop()) return s;
        return std::nullopt;
    }

    // The count, time and budget goals, anywhere.
    std::optional<Stop> limit_stop() {
        const int here = RunState::slice_open(*machine_) ? RunState::current(*machine_) : kNoTask;
        if (goal_.instruction_done) return make_stop(StopReason::Step, goal_.instruction_thread);
        if (goal_.count >= 0 && instructions() >= goal_.count) return make_stop(StopReason::Count, here);
        if (goal_.time >= 0 && machine_->now() >= goal_.time) return make_stop(StopReason::Time, here);
        if (goal_.budget_end >= 0 && instructions() >= goal_.budget_end) return make_stop(StopReason::Budget, here);
        return std::nullopt;
    }

    // Whole turns run up to here at most: the next checkpoint.
    int64_t turns_limit() const {
        return inputs_.checkpoints ? checkpoints_.back().instructions + spacing_ : kNoLimit;
    }

    // How far the open slice may run: its executed count to stop at.
    int64_t slice_limit(bool stepping_here) const {
        const Machine& m = *machine_;
        const int64_t executed = RunState::slice_executed(m);
        const int64_t before = instructions() - executed;
        int64_t limit = kNoLimit;
        if (goal_.count >= 0) limit = std::min(limit, goal_.count - before);
        if (goal_.budget_end >= 0) limit = std::min(limit, goal_.budget_end - before);
        const Micros cost = RunState::options(m).instruction_time;
        if (goal_.time >= 0 && cost > 0) {
            const Micros left = goal_.time - RunState::slice_start(m);
            limit = std::min<int64_t>(limit, left <= 0 ? 0 : (left + cost - 1) / cost);
        }
        if (stepping_here) limit = std::min(limit, executed + 1);
        if (next_write_ < writes_.size() && writes_[next_write_].at.open &&
            writes_[next_write_].at.slices == RunState::slices(m) && writes_[next_write_].at.executed > executed)
            limit = std::min(limit, writes_[next_write_].at.executed);
        return std::max(limit, executed);
    }

    Stop observer_stop() {
        stopped_by_observer_ = false;
        const int id = RunState::current(*machine_);
        Stop s = make_stop(pending_reason_, id);
        s.breakpoints = pending_ids_;
        step_ = Step{};
        return s;
    }

    // ---- statements ----

    // Whether the statement about to run stops the run, and why.
    bool wants_stop(int id, int code_index) {
        pending_ids_.clear();
        bool step_done = false;
        if (step_.active && !machine_->jumps_past_cases(code_index)) {
            const size_t depth = RunState::context(*machine_, id).calls.size();
            const bool gone = !RunState::context(*machine_, step_.thread).active;
            if (id == step_.thread || gone) {
                switch (step_.action) {
                    case Action::StepIn: step_done = true; break;
                    case Action::StepOut: step_done = gone || depth < step_.depth || step_.depth == 0; break;
                    default: step_done = gone || depth <= step_.depth; break;
                }
            }
        }
        if (breakpoint_at_.size() > static_cast<size_t>(code_index) && breakpoint_at_[static_cast<size_t>(code_index)])
            for (Breakpoint& b : breakpoints_) {
                if (b.code_index != code_index || !b.log.empty()) continue;
                if (!b.condition.empty() && !is_true(evaluate(b.condition, id, 0))) continue;
                if (b.hit.met(++b.hits)) pending_ids_.push_back(b.id);
            }
        if (!pending_ids_.empty()) {
            pending_reason_ = StopReason::Breakpoint;
            return true;
        }
        for (size_t k = 0; k < watches_.size(); ++k) {
            Watch& w = watches_[k];
            if (!w.stops) continue;
            for (int ctx = 0; ctx < kContexts; ++ctx) {
                const std::optional<std::string> now = watch_value(w, ctx);
                if (!now || now == watched_[k][static_cast<size_t>(ctx)]) continue;
                if (!watched_[k][static_cast<size_t>(ctx)]) continue;  // came to life: not a write
                if (!w.condition.empty() && !is_true(evaluate(w.condition, id, 0))) continue;
                if (w.hit.met(++w.hits)) {
                    pending_ids_.push_back(w.id);
                    break;
                }
            }
        }
        if (!pending_ids_.empty()) {
            pending_reason_ = StopReason::Data;
            return true;
        }
        if (step_done) {
            pending_reason_ = StopReason::Step;
            return true;
        }
        return false;
    }

    // What a statement logs as it is reached: watched changes, log points.
    void visit_events(int id, int code_index) {
        log_watch_changes();
        last_statement_context_ = id;
        if (breakpoint_at_.size() <= static_cast<size_t>(code_index) || !breakpoint_at_[static_cast<size_t>(code_index)])
            return;
        for (Breakpoint& b : breakpoints_) {
            if (b.code_index != code_index || b.log.empty()) continue;
            if (!b.condition.empty() && !is_true(evaluate(b.condition, id, 0))) continue;
            if (mode_ == Mode::Forward) ++b.hits;
            if (!b.hit.met(b.hits)) continue;
            Event e;
            e.time = machine_->now();
            e.task = id;
            e.kind = EventKind::Log;
            e.text = interpolate(b.log, id);
            relay_.event(e);
        }
    }

    // The watched values the statement before changed, stamped now with its task.
    void log_watch_changes() {
        for (size_t k = 0; k < watches_.size(); ++k) {
            const Watch& w = watches_[k];
            for (int ctx = 0; ctx < kContexts; ++ctx) {
                std::optional<std::string> now = watch_value(w, ctx);
                std::optional<std::string>& last = watched_[k][static_cast<size_t>(ctx)];
                if (now == last) continue;
                const std::optional<std::string> before = std::move(last);
                last = std::move(now);
                if (!before || !last || !w.logs) continue;
                if (w.ref.kind == kArray) log_elements(w, *before, *last);
                else log_watch(w, ctx, last_statement_context_);
            }
        }
    }

    // A whole array: one line per element that changed, in index order ("tab(1, 2) = 5").
    void log_elements(const Watch& w, const std::string& before, const std::string& now) {
        const int count = w.ref.size1 * std::max(w.ref.size2, 1);
        const size_t size = w.ref.type <= T_DOUBLE ? static_cast<size_t>(kTypeSize[w.ref.type]) : 0;
        const size_t at = kArrayElementsAt;
        if (size == 0 || count <= 0 || now.size() != before.size() || now.size() < at + size * static_cast<size_t>(count)) {
            log_watch(w, 0, last_statement_context_);
            return;
        }
        std::string name = w.name;
        name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
        for (int i = 0; i < count; ++i) {
            const size_t from = at + size * static_cast<size_t>(i);
            if (now.compare(from, size, before, from, size) == 0) continue;
            VarRef r = w.ref;
            r.kind = kElement;
            r.index = i;
            const std::string index = w.ref.size2 > 0 ? std::to_string(i / w.ref.size2) + ", " + std::to_string(i % w.ref.size2)
                                                      : std::to_string(i);
            log_watch(w, 0, last_statement_context_, &r, name + "(" + index + ")");
        }
    }

    void log_watch(const Watch& w, int ctx, int task, const VarRef* element = nullptr, const std::string& shown = "") {
        VarRef r = element ? *element : w.ref;
        if (!element && (r.frame == -2 || r.address >= static_cast<int>(imagefmt::kTaskLocalBase))) r.thread = ctx;
        const std::string name = element ? shown : w.name;
        const VarInfo v = inspector_->describe(*machine_, name, r);
        Event e;
        e.time = machine_->now();
        e.task = task;
        e.kind = EventKind::Watch;
        e.channel = -w.id - 1;
        const std::optional<Value> x = inspector_->number(*machine_, r);
        e.value = x ? (x->kind == Kind::Int ? x->i : static_cast<int64_t>(x->d)) : 0;
        e.text = name + " = " + v.value;
        relay_.event(e);
    }

    // "{name}" and "{expression}" replaced by their values.
    std::string interpolate(const std::string& message, int id) const {
        std::string out;
        for (size_t i = 0; i < message.size(); ++i) {
            const size_t close = message[i] == '{' ? message.find('}', i) : std::string::npos;
            if (close == std::string::npos) {
                out += message[i];
                continue;
            }
            const EvalResult r = evaluate(message.substr(i + 1, close - i - 1), id, 0);
            out += r.ok ? r.value : "{" + r.error + "}";
            i = close;
        }
        return out;
    }

    // ---- checkpoints and going back ----

    void take_checkpoint() {
        Checkpoint c{RunState::position(*machine_), instructions(), RunState::save(*machine_), relay_.count,
                     next_write_, watched_, watch_generation_, 0};
        c.bytes = c.state.bytes() + sizeof(Checkpoint);
        checkpoint_bytes_ += c.bytes;
        checkpoints_.push_back(std::move(c));
        if (checkpoint_bytes_ > kCheckpointMemory && checkpoints_.size() > 2) thin_checkpoints();
    }

    void thin_checkpoints() {
        std::vector<Checkpoint> kept;
        checkpoint_bytes_ = 0;
        for (size_t k = 0; k < checkpoints_.size(); ++k) {
            if (k != 0 && k % 2 == 1 && k + 1 != checkpoints_.size()) continue;
            checkpoint_bytes_ += checkpoints_[k].bytes;
            kept.push_back(std::move(checkpoints_[k]));
        }
        checkpoints_ = std::move(kept);
        spacing_ *= 2;
    }

    void maybe_checkpoint() {
        if (!inputs_.checkpoints || checkpoints_.empty()) return;
        const Checkpoint& last = checkpoints_.back();
        if (instructions() >= last.instructions + spacing_ && last.at < RunState::position(*machine_)) take_checkpoint();
    }

    void restore(const Checkpoint& c) {
        RunState::restore(*machine_, c.state);
        relay_.count = c.events;
        next_write_ = c.writes;
        // Watches set since the checkpoint start from the values they have there.
        if (c.watch_generation == watch_generation_) watched_ = c.watched;
        else reset_watch_values();
        relay_.handled_error.clear();
    }

    const Checkpoint& checkpoint_before(const Position& at) const {
        size_t best = 0;
        for (size_t k = 0; k < checkpoints_.size(); ++k)
            if (checkpoints_[k].at <= at) best = k;
        return checkpoints_[best];
    }

    // Runs on from a restored checkpoint to `target`, making the recorded
    // writes on the way; nothing stops it, events already logged are held back.
    void replay_to(const Position& target, Mode mode) {
        Machine& m = *machine_;
        mode_ = mode;
        RunState::set_observer(
            m, mode == Mode::Record || !watches_.empty() || has_log_points() || !relay_.observers.empty() ? this : nullptr);
        for (;;) {
            if (RunState::ended(m)) break;
            if (RunState::limit(m) != RunState::Limit::None) pass_limit();
            if (!RunState::slice_open(m)) {
                RunState::settle(m);
                apply_writes_here();
                const Position at = RunState::position(m);
                if (!(at < target)) break;
                const bool last_slice = RunState::slices(m) == target.slices;
                if (last_slice) RunState::set_idle_cap(m, target.time);
                RunState::open_slice(m);
                RunState::set_idle_cap(m, -1);
                continue;
            }
            int64_t limit = kNoLimit;
            if (RunState::slices(m) == target.slices && target.open) limit = target.executed;
            if (next_write_ < writes_.size() && writes_[next_write_].at.open &&
                writes_[next_write_].at.slices == RunState::slices(m))
                limit = std::min(limit, writes_[next_write_].at.executed);
            RunState::continue_slice(m, limit);
            if (RunState::slice_open(m)) {
                apply_writes_here();
                if (!(RunState::position(m) < target)) break;
            }
        }
        mode_ = Mode::Forward;
        observed_at_ = RunState::position(m);
        have_observed_ = true;
        relay_.handled_error.clear();
    }

    bool has_log_points() const {
        return std::any_of(breakpoints_.begin(), breakpoints_.end(), [](const Breakpoint& b) { return !b.log.empty(); });
    }

    // Step back and reverse continue: the last point before now that the
    // command looks for, searched from the checkpoint before now backwards.
    Stop back(const Command& command) {
        if (command.action == Action::StepBackInstruction)
            if (std::optional<Stop> s = back_one_instruction(std::clamp(command.thread, 0, kContexts - 1))) return *s;
        const Position now = RunState::position(*machine_);
        const int thread = std::clamp(command.thread, 0, kContexts - 1);
        record_.clear();
        record_.active = true;
        record_.reverse_continue = command.action == Action::ReverseContinue;
        record_.thread = thread;
        record_.depth = RunState::context(*machine_, thread).calls.size();
        record_.before = now;
        size_t k = checkpoints_.size();
        Position segment_end = now;
        while (k > 0) {
            --k;
            if (!(checkpoints_[k].at < now)) continue;
            restore(checkpoints_[k]);
            replay_to(segment_end, Mode::Record);
            if (record_.found) break;
            segment_end = checkpoints_[k].at;
        }
        record_.active = false;
        last_stop_ = Stop{};
        if (!record_.found) {
            restore(checkpoints_.front());
            have_observed_ = false;
            last_stop_ = make_stop(StopReason::Start, kMainContext);
            return last_stop_;
        }
        const Position target = record_.last;
        restore(checkpoint_before(target));
        replay_to(target, Mode::Replay);
        RunState::set_observer(*machine_, needs_observer() ? this : nullptr);
        last_stop_ = make_stop(record_.reverse_continue ? StopReason::Breakpoint : StopReason::Step, record_.context);
        last_stop_.breakpoints = record_.ids;
        return last_stop_;
    }

    // The instruction before this one in the open slice of `thread`: the
    // replay from the checkpoint before stops one executed instruction short.
    std::optional<Stop> back_one_instruction(int thread) {
        Machine& m = *machine_;
        if (!RunState::slice_open(m) || RunState::current(m) != thread || RunState::slice_executed(m) == 0)
            return std::nullopt;
        Position target = RunState::position(m);
        --target.executed;
        restore(checkpoint_before(target));
        replay_to(target, Mode::Replay);
        RunState::set_observer(m, needs_observer() ? this : nullptr);
        last_stop_ = make_stop(StopReason::Step, thread);
        return last_stop_;
    }

    void record_visit(int id, int code_index, const Position& at) {
        if (!record_.active || !(at < record_.before)) return;
        if (record_.reverse_continue) {
            if (breakpoint_at_.size() <= static_cast<size_t>(code_index) || !breakpoint_at_[static_cast<size_t>(code_index)])
                return;
            std::vector<int> ids;
            for (const Breakpoint& b : breakpoints_)
                if (b.code_index == code_index && b.log.empty() &&
                    (b.condition.empty() || is_true(evaluate(b.condition, id, 0))))
                    ids.push_back(b.id);
            if (ids.empty()) return;
            record_.ids = ids;
        } else {
            if (id != record_.thread || RunState::context(*machine_, id).calls.size() > record_.depth) return;
        }
        record_.found = true;
        record_.last = at;
        record_.context = id;
    }

    // ---- writes ----

    std::string set_board_item(int index, const std::string& text) {
        long v = 0;
        char* end = nullptr;
        if (index != 701) {
            v = std::strtol(text.c_str(), &end, 10);
            if (end == text.c_str() || *end != 0) return "'" + text + "' is not a whole number";
        }
        if (index >= 300 && index < 300 + kDigitalInputs) return set_input(index - 300, static_cast<int>(v));
        if (index >= 400 && index < 400 + kAnalogInputs) return set_analog(index - 400, static_cast<int>(v));
        if (index == 500) return set_ir(static_cast<int>(v));
        if (index == 701) return send_serial(text);
        return "this board item is an output: the program sets it";
    }

    // Makes a write now and records it at this point of the run; the run's
    // future from here is new: later checkpoints and writes are dropped.
    std::string record(Write w) {
        ensure_started();
        if (ended()) return "the run has ended";
        w.at = RunState::position(*machine_);
        // The write's own event (an input's edge) is the new future's first:
        // it must reach the log even where the log had the old future.
        const uint64_t delivered = relay_.delivered;
        relay_.delivered = std::min(relay_.delivered, relay_.count);
        const std::string error = apply(w);
        if (!error.empty()) {
            relay_.delivered = delivered;
            return error;
        }
        writes_.resize(next_write_);
        writes_.push_back(w);
        next_write_ = writes_.size();
        while (checkpoints_.size() > 1 && !(checkpoints_.back().at < w.at)) {
            checkpoint_bytes_ -= checkpoints_.back().bytes;
            checkpoints_.pop_back();
        }
        relay_.forget_after(relay_.count);
        return "";
    }

    std::string apply(const Write& w) {
        Machine& m = *machine_;
        if (w.kind == Write::Kind::Value) return inspector_->write(m, w.ref, w.text);
        Stimulus s;
        s.time = m.now();
        s.channel = w.channel;
        s.value = w.value;
        s.text = w.text;
        s.kind = w.kind == Write::Kind::Input    ? Stimulus::Kind::In
                 : w.kind == Write::Kind::Analog ? Stimulus::Kind::Analog
                 : w.kind == Write::Kind::Ir     ? Stimulus::Kind::Ir
                                                 : Stimulus::Kind::Serial;
        RunState::apply_input(m, s);
        return "";
    }

    void apply_writes_here() {
        const Position at = RunState::position(*machine_);
        while (next_write_ < writes_.size() && writes_[next_write_].at == at) apply(writes_[next_write_++]);
    }

    // What an observer may look at.
    class View : public RunView {
    public:
        explicit View(const ControlledRun& run) : run_(run) {}
        Micros time() const override { return run_.time(); }
        int64_t instructions() const override { return run_.instructions(); }
        BoardView board() const override { return run_.board(); }
        EvalResult evaluate(const std::string& expression) const override {
            return run_.evaluate(expression, kMainContext, 0);
        }
        Place place() const override {
            const int id = RunState::current(*run_.machine_);
            const int at = id >= 0 && id < kContexts ? run_.statement_now_[static_cast<size_t>(id)] : -1;
            return at >= 0 ? run_.place_of(at) : Place{};
        }

    private:
        const ControlledRun& run_;
    };

    RunInputs inputs_;
    std::string world_start_;  // the provider's state before the run
    Loaded loaded_;
    std::vector<Stimulus> stimuli_;
    infofmt::InfoFile info_;
    std::unique_ptr<Inspector> inspector_;
    mutable CompiledExpressions compiled_;
    Relay relay_;
    View view_;
    std::unique_ptr<Machine> machine_;
    std::array<int, kContexts> statement_now_{};  // per context: the statement it runs, -1 none yet
    int64_t instruction_stop_ = -1;

    std::atomic<bool> interrupt_{false};
    std::atomic<bool> pause_requested_{false};
    Mode mode_ = Mode::Forward;
    Step step_;
    Goal goal_;
    Command last_command_;
    Stop last_stop_;
    bool stopped_by_observer_ = false;
    StopReason pending_reason_ = StopReason::Step;
    std::vector<int> pending_ids_;
    Position observed_at_;
    bool have_observed_ = false;
    int last_statement_context_ = kMainContext;

    int next_id_ = 1;
    std::map<std::string, std::vector<Breakpoint>> line_breakpoints_;
    std::vector<Breakpoint> function_breakpoints_;
    std::vector<Breakpoint> breakpoints_;
    std::vector<uint8_t> breakpoint_at_;
    std::vector<Watch> watches_;
    WatchValues watched_;
    uint64_t watch_generation_ = 0;
    bool stop_on_unhandled_ = true, stop_on_handled_ = false;
    bool started_ = false;

    std::vector<Checkpoint> checkpoints_;
    size_t checkpoint_bytes_ = 0;
    int64_t spacing_ = kCheckpointSpacing;
    std::vector<Write> writes_;
    size_t next_write_ = 0;

    struct Record {
        bool active = false, reverse_continue = false, found = false;
        int thread = 0, context = 0;
        size_t depth = 0;
        Position before, last;
        std::vector<int> ids;
        void clear() { *this = Record{}; }
    } record_;
};

}  // namespace

std::string place_text(const Place& place) {
    if (place.known() && !place.file.empty()) {
        std::string text = place.file + ":" + std::to_string(place.line);
        if (place.column > 0) text += ":" + std::to_string(place.column);
        return text;
    }
    if (place.known()) return "line " + std::to_string(place.line);
    char buf[32];
    std::snprintf(buf, sizeof buf, "address 0x%04X", static_cast<unsigned>(place.address < 0 ? 0 : place.address));
    return buf;
}

const char* task_state_name(TaskState state) {
    switch (state) {
        case TaskState::NotStarted: return "not started";
        case TaskState::Running: return "running";
        case TaskState::Ready: return "ready";
        case TaskState::Waiting: return "waiting";
        case TaskState::Stopped: return "stopped";
        case TaskState::Ended: return "ended";
    }
    return "?";
}

OpenResult open_run(RunInputs inputs, EventSink& log) {
    OpenResult r;
    StimuliFile stimuli = parse_stimuli(inputs.stimuli, inputs.stimuli_name);
    r.errors = stimuli.errors;
    for (const std::string& e : owned_stimuli_errors(stimuli.stimuli, inputs.provider.get(), inputs.stimuli_name))
        r.errors.push_back(e);
    Loaded loaded = load_program(inputs.image, inputs.info ? &*inputs.info : nullptr,
                                 inputs.source ? &*inputs.source : nullptr, inputs.source_name,
                                 inputs.map ? &*inputs.map : nullptr);
    r.failed_compilation = loaded.failed_compilation;
    if (loaded.failed_compilation) r.errors.push_back(failed_compilation_line(inputs.image_name));
    for (const std::string& f : loaded.faults) r.errors.push_back(inputs.image_name + ": " + f);
    r.notes = loaded.notes;
    if (!r.errors.empty()) return r;
    r.run = std::make_unique<ControlledRun>(std::move(inputs), std::move(loaded), std::move(stimuli.stimuli), log);
    return r;
}

}  // namespace bsim
