// Run control's commands and stepping: a Machine driven in parts, stopped
// before statements by steps and by what run_breakpoints.h keeps, and taken
// back through what run_timeline.h keeps; the state read while stopped.
#include "run_control.h"

#include <algorithm>
#include <cstdio>

#include "board_reading.h"
#include "compiled_eval.h"
#include "evaluate.h"
#include "inspect.h"
#include "loader.h"
#include "run_breakpoints.h"
#include "run_state.h"
#include "run_timeline.h"
#include "writers.h"

namespace bsim {

namespace {

// Drives one simulated run in parts and takes it forward or back on command. Going forward,
// resume() turns a command into a step or a goal, and forward() then runs the machine slice by
// slice; at slice borders it applies due writes, takes checkpoints and looks at the goals, while
// stop_before() judges the statements in between. Going back never undoes an instruction: a
// checkpoint is restored and the run replayed, first to find the wanted point and then to reach
// it. Both directions rest on a position that compares in run order and on an event count that is
// put back with the checkpoint. The last functions open a run from its inputs and word places and
// states for people.
constexpr int64_t kNoLimit = INT64_MAX;
constexpr const char* kByInstruction = " (by instruction: the image has no statements)";

// How stop_before() treats a statement. Forward may stop and counts hits, Replay passes without
// stopping, and Record also passes but notes where a forward run or a step would have stopped.
enum class Mode { Forward, Replay, Record };

// A statement step in progress. depth is the number of open calls of the thread when the step
// began; wants_stop() compares the present depth with it to tell a callee from the same level or a
// caller.
struct Step {
    bool active = false;
    Action action = Action::StepOver;
    int thread = 0;
    size_t depth = 0;
};

// What a forward run stops at besides breakpoints and steps.
struct Goal {
    // A negative value means no such goal, so time 0 is a real goal and is met at once.
    Micros time = -1;
    int64_t count = -1;         // absolute instruction count
    int64_t budget_end = -1;    // absolute instruction count
    // The thread whose next instruction ends the command. forward() sets instruction_done once
    // that instruction has run, even if it closed the slice, and the next look at the goals
    // reports it.
    int instruction_thread = -1;
    bool instruction_done = false;
};

// Holds the whole state of a run behind the command interface and is itself the machine's
// statement observer. The relay's callbacks, the view and the evaluator passed to the breakpoints
// refer back to this object, so it has to stay at one address.
class ControlledRun : public RunControl, public StatementObserver {
public:
    // The order in the body matters. The map's statements are marked before the headers, because a
    // header is marked only where a statement starts, and the breakpoints exist before
    // start_machine(), which resets their values.
    ControlledRun(RunInputs inputs, Loaded loaded, std::vector<Stimulus> stimuli, EventSink& log)
        : inputs_(std::move(inputs)), loaded_(std::move(loaded)), stimuli_(std::move(stimuli)), relay_(log), view_(*this),
          timeline_(inputs_.checkpoints) {
        // Saved once, before any machine exists. start_machine() restores this state each time, so
        // a restarted run meets the same world as the first one.
        if (inputs_.provider) world_start_ = inputs_.provider->save();
        relay_.view = &view_;
        relay_.before_end = [this] { breakpoints_->log_changes(*machine_); };
        relay_.on_handled_error = [this] { note_handled_error(); };
        if (inputs_.info) info_ = infofmt::parse_info(*inputs_.info);
        inspector_ = std::make_unique<Inspector>(loaded_.program, inputs_.info ? &info_ : nullptr);
        mark_map_statements();
        mark_headers();
        breakpoints_ = std::make_unique<Breakpoints>(
            *inspector_, loaded_.program.code.size(),
            [this](const std::string& expression, int thread) { return evaluate(expression, thread, 0); }, relay_);
        start_machine();
    }

    // ---- running ----

    Stop resume(const Command& command) override {
        // The first command is what begins the machine. A later one finds it begun and goes on
        // from where it stands.
        ensure_started();
        // Only a command from the stop at an error taken by ON ERROR GOTO goes past it.
        exception_stopped_ = exception_stopped_ && RunState::position(*machine_) == exception_at_;
        // After a Budget stop the same command is a continuation, so its step and goals are kept.
        // A step over that began at depth 1 still compares with depth 1, however many budgets it
        // takes.
        const bool goes_on = last_stop_.reason == StopReason::Budget && same_command(command);
        if (back_.active) {
            if (goes_on) return last_stop_ = go_back(command.budget);
            end_back();  // another command: the replay stays where it got to
        }
        if (!goes_on) {
            step_ = Step{};
            goal_ = Goal{};
            // A false return means a backward command, which has no forward goal and is handed to
            // back(). last_command_ is set first so that a Budget stop in the search can be
            // continued too.
            if (!begin_command(command)) {
                last_command_ = command;
                return last_stop_ = back(command);
            }
            // The standing instruction stop counts only while it lies ahead; once the run is at
            // it, the next command goes past. With the stop at 500 and a command that would run
            // from 450 to 550, the goal becomes 500.
            if (instruction_stop_ > instructions())
                goal_.count = goal_.count < 0 ? instruction_stop_ : std::min(goal_.count, instruction_stop_);
        }
        last_command_ = command;
        // The cap on the budget keeps the sum from overflowing when a caller passes a huge number.
        // A budget of 0 or less means none.
        goal_.budget_end = command.budget > 0 ? instructions() + std::min<int64_t>(command.budget, kNoLimit / 4) : -1;
        last_stop_ = forward();
        if (last_stop_.reason == StopReason::Step && statement_step(command.action) && !has_statements())
            last_stop_.description += kByInstruction;
        return last_stop_;
    }

    void request_pause() override {
        // Set before interrupt_, since closed_stop() clears the interrupt first and then asks for
        // this flag. The other way round, the run could use up the interrupt before the request
        // was there and miss the pause until something interrupted it again.
        pause_requested_.store(true);
        interrupt_.store(true);
    }

    Stop restart() override {
        // The timeline and the relay's count go back to the start before the new machine is made,
        // so its events are counted from 0 again. The machine begins at the next command, through
        // ensure_started().
        timeline_.restart();
        relay_.count = 0;
        relay_.forget_after(0);
        breakpoints_->reset_hits();
        start_machine();
        last_stop_ = Stop{};
        return last_stop_;
    }

    Micros time() const override { return machine_->now(); }
    int64_t instructions() const override { return RunState::instructions(*machine_); }
    uint64_t events() const override { return relay_.count; }
    bool ended() const override { return RunState::ended(*machine_); }

    void add_observer(RunObserver* observer) override {
        // The pointer is kept and not owned, so the observer has to live as long as the run can
        // report to it. It makes needs_observer() true, which forward() asks when the next command
        // starts.
        if (observer) relay_.observers.push_back(observer);
    }
    void set_instruction_stop(int64_t count) override { instruction_stop_ = count < 0 ? -1 : count; }

    // ---- breakpoints ----

    std::vector<BreakpointState> set_breakpoints(const std::string& file,
                                                 const std::vector<LineBreakpoint>& wanted) override {
        // The canonical name is used to find statements, while the client's own spelling is passed
        // along as the name to show.
        const std::string key = canonical_file(file);
        std::vector<BreakpointState> out = breakpoints_->set_lines(
            key, file, wanted, [&](int line, int column) { return statement_for_line(key, line, column); });
        for (size_t k = 0; k < out.size() && k < wanted.size(); ++k) {
            // Looks the line up again without skipping a header. If the plain lookup lands on a
            // header, the breakpoint was moved into the body, and the client is told why its line
            // changed.
            const std::optional<int> first = first_statement_for_line(key, wanted[k].line, wanted[k].column);
            if (out[k].verified && first && is_header(*first))
                out[k].message = "moved to the first statement of the body, " + place_text(out[k].place) +
                                 ": the parameters are bound there";
        }
        return out;
    }

    std::vector<BreakpointState> set_function_breakpoints(const std::vector<FunctionBreakpoint>& wanted) override {
        return breakpoints_->set_functions(wanted, [this](const std::string& name) {
            const int entry = entry_of(name);
            if (entry < 0) return -1;
            // A breakpoint on a function goes to the body's first statement, as one on the
            // header's line does; the header itself never stops. No statement from the entry on
            // gives -2.
            const std::optional<int> at = body_statement_from(entry);
            return at ? *at : -2;
        });
    }

    std::vector<BreakpointState> set_data_breakpoints(const std::vector<DataBreakpoint>& wanted) override {
        return breakpoints_->set_data(*machine_, wanted);
    }

    void set_exception_stops(bool unhandled, bool handled) override {
        stop_on_unhandled_ = unhandled;
        stop_on_handled_ = handled;
        // Gives the relay the same flag that forward() passes to run_turns(), so an error taken by
        // a handler can end a long stretch of turns. Without handled stops the relay has no flag
        // to raise.
        relay_.interrupt = handled ? &interrupt_ : nullptr;
    }

    std::vector<Place> statements(const std::string& file, int first, int last) const override {
        std::vector<Place> out;
        const std::string key = canonical_file(file);
        // Both ends of the line range are included, and a statement is matched by the line it
        // starts on.
        for (const Place& p : all_statements())
            if (p.file == key && p.line >= first && p.line <= last) out.push_back(p);
        return out;
    }

    std::vector<std::string> files() const override {
        if (loaded_.program.map) return loaded_.program.map->files;
        // Without a map the image knows no file names, so the one source name given at opening
        // stands for everything.
        return {inputs_.source_name};
    }

    std::string set_watches(const std::vector<std::string>& names) override {
        return breakpoints_->set_watches(*machine_, names);
    }

    // ---- state ----

    std::vector<ThreadInfo> threads() const override {
        std::vector<ThreadInfo> out;
        const Program& p = loaded_.program;
        for (int id = 0; id < kContexts; ++id) {
            // A context without an entry point is not used by this program and is left out. The
            // ids in the list can therefore have gaps, and a thread is found by its id, not by its
            // index.
            if (p.entry[id] < 0) continue;
            const Context& c = RunState::context(*machine_, id);
            ThreadInfo t;
            t.id = id;
            t.name = p.names[id];
            t.state = state_of(id, c);
            // Only an active context is asked what it waits for; an inactive one gets a state but
            // no reason, whatever its wait field still holds.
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
        // Motors are numbered from 1 but stored from index 0, so motor 1 is motors[0]. The outputs
        // and inputs below use their number as the index.
        for (int k = 1; k <= kMotors; ++k) v.motors.push_back(RunState::motor(b, k));
        for (int k = 0; k < kOutputs; ++k) v.outputs.push_back(RunState::output(b, k));
        for (int k = 0; k < kDigitalInputs; ++k) v.inputs.push_back(RunState::input_level(*machine_, k));
        for (int k = 0; k < kAnalogInputs; ++k) v.analog.push_back(RunState::analog_level(*machine_, k));
        v.ir = RunState::ir(b);
        v.lcd[0] = RunState::lcd_row(b, 0);
        v.lcd[1] = RunState::lcd_row(b, 1);
        // Text is taken up to the event count where the run stands. After a step back that count
        // is lower than what was logged before, so lines from the old future do not show.
        v.serial_out = relay_.serial_text(relay_.count);
        v.serial_open = RunState::serial_open(b);
        v.serial_in = RunState::serial_in(b);
        v.baud = RunState::baud(b);
        return v;
    }

    Place place_of(int code_index) const override { return inspector_->place_of(code_index); }

    // ---- writes ----

    std::string set_value(const VarRef& ref, const std::string& text) override {
        // A board item goes through the same checks as the input setters. Other references are
        // recorded as value writes, which record() can refuse.
        if (ref.kind == kBoardItem) return set_board_item(ref.index, text);
        Write w;
        w.kind = Write::Kind::Value;
        w.ref = ref;
        w.text = text;
        return record(w);
    }
    std::string set_input(int port, int level) override {
        if (port < 0 || port >= kDigitalInputs) return "no input " + std::to_string(port) + " (0 to 15)";
        // An input that the provider drives cannot be set by hand; driven_by() gives the reason as
        // text, and that text is returned as the error.
        if (std::string why = driven_by(inputs_.provider.get(), false, port); !why.empty()) return why;
        Write w;
        w.kind = Write::Kind::Input;
        w.channel = port;
        // Any nonzero level counts as high, so a level of 5 is recorded as 1 and replayed as 1.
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
        // The limit is on the total, not on one call. With 1,000,000 bytes already kept, another
        // 50,000 would make 1,050,000, which is over 1 MiB, and the whole text is refused; nothing
        // is cut short.
        kept += timeline_.serial_bytes();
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
        // The fallback is used only when the first way gives no result at all. A result that
        // carries an error is still an answer and is returned as it is.
        if (std::optional<EvalResult> r = compiled_.evaluate(*inspector_, *machine_, expression, thread, frame)) return *r;
        return evaluate_expression(*inspector_, *machine_, expression, thread, frame);
    }

    Contexts contexts() const override { return contexts_of(loaded_.program); }
    bool mapped() const override { return loaded_.program.map != nullptr; }

    Place place_at_address(int address) const override {
        // An address has to be the start of an instruction. One in the middle of an instruction
        // has no index and gives an empty place.
        const int index = code_index_of(address);
        return index >= 0 ? inspector_->place_of(index) : Place{};
    }

    std::vector<InstructionLine> disassembly() const override {
        // Declared out here because the listing input keeps a pointer to it; it has to live until
        // code_lines() has returned.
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
        // Kept up to date before the early return below, because an observer asks View::place()
        // for the current statement even when no breakpoint or step is near.
        statement_now_[static_cast<size_t>(id)] = code_index;
        // Most statements have nothing to look at: no step, no watch, no breakpoint.
        if (mode_ == Mode::Forward && !step_.active && !breakpoints_->watching() && !breakpoints_->at(code_index))
            return false;
        // A function's or task's header binds the parameters: nothing stops
        // there, the body's first statement does (a change a data breakpoint
        // looks for is left for it to see).
        if (is_header(code_index)) {
            // The visit is skipped while data stops are set, since visiting would take note of a
            // change that the body's first statement is meant to stop at.
            if (!breakpoints_->has_data_stops()) breakpoints_->visit(*machine_, id, code_index, mode_ == Mode::Forward);
            return false;
        }
        const Position at = RunState::position(*machine_);
        // Recorded ahead of visit(), because the search for data stops compares with the values
        // last seen, and these are still the ones from before this statement.
        if (mode_ == Mode::Record) record_visit(id, code_index, at);
        // When the run goes on from a stop, the machine offers the same statement again at the
        // same position. Without this test the breakpoint there would be hit a second time and the
        // run could never leave it.
        const bool again = have_observed_ && at == observed_at_;
        if (mode_ == Mode::Forward && !again && wants_stop(id, code_index)) {
            // A stop returns without visit(), so what the statement logs comes out when the run
            // goes on and the statement is passed, not once at the stop and again afterwards.
            observed_at_ = at;
            have_observed_ = true;
            stopped_by_observer_ = true;
            return true;
        }
        breakpoints_->visit(*machine_, id, code_index, mode_ == Mode::Forward);
        return false;
    }

private:
    // ---- setting up ----

    // A new machine at the start; it begins (and logs its first events) at
    // the first command, so that a caller can set up its sinks after open_run.
    void start_machine() {
        Options options = inputs_.options;
        options.provider = inputs_.provider.get();
        // The world goes back before the new machine is built on it, so that the machine does not
        // start from what an earlier run left behind.
        if (inputs_.provider) inputs_.provider->restore(world_start_);
        statement_now_.fill(-1);
        machine_ = std::make_unique<Machine>(loaded_.program, stimuli_, options, relay_);
        RunState::set_pause_at_limits(*machine_, inputs_.pause_at_limits);
        // The new machine's positions start over and could equal one kept from the old machine,
        // which would make stop_before() skip a stop.
        have_observed_ = false;
        timeline_.begin();
        started_ = false;
        breakpoints_->reset_values(*machine_);
    }

    void ensure_started() {
        if (started_) return;
        // Set before the machine begins, so the start is made once per machine even though
        // commands and writes both call here.
        started_ = true;
        RunState::begin(*machine_);
        RunState::settle(*machine_);
        apply_writes_here();
        // The first checkpoint of the run, taken once the machine is settled and the writes due
        // here are made. go_back() returns to it when no earlier point matches.
        timeline_.take(*machine_, relay_.count, breakpoints_->seen());
    }

    // Statement starts the machine looks at: those of the line table, and
    // those of the map where the image has no line table.
    void mark_map_statements() {
        Program& p = loaded_.program;
        if (!p.map) return;
        for (const debugmap::Statement& s : p.map->statements) {
            // A statement whose range is empty has no code and so no instruction to mark.
            if (s.start >= s.end) continue;
            const int index = code_index_of(s.start);
            // The image's own line table wins; the map only fills entries that are still 0. A
            // start address that matches no instruction is passed over.
            if (index >= 0 && p.statement_line[static_cast<size_t>(index)] == 0)
                p.statement_line[static_cast<size_t>(index)] = s.line;
        }
    }

    // Binary search, which needs the address table in ascending order. With addresses 0, 3 and 5,
    // address 3 gives index 1 and address 4 gives -1.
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

    // The statement at `index` or the first after it, past a header.
    std::optional<int> body_statement_from(int index) const {
        // With a header at index 0 and the next statement at index 4, a search from 0 gives 4.
        // Where no header is met, the statement found first is the answer.
        const std::optional<int> at = first_statement_from(index);
        return at && is_header(*at) ? first_statement_from(*at + 1) : at;
    }

    // Headers: the statement at a function's entry (a CALL's target) or a
    // task's, which takes the arguments into the parameters.
    void mark_headers() {
        const Program& p = loaded_.program;
        header_.assign(p.code.size(), false);
        // Accepts any index, so callers need not test for -1 or a target outside the code. A
        // target that is not a statement start is not marked, because the observer is not asked
        // there.
        const auto mark = [&](int index) {
            if (index >= 0 && index < static_cast<int>(p.code.size()) && p.statement_line[static_cast<size_t>(index)] != 0)
                header_[static_cast<size_t>(index)] = true;
        };
        has_statements_ = std::any_of(p.statement_line.begin(), p.statement_line.end(), [](int l) { return l != 0; });
        // CALL targets show the functions even when there is no map; the map, where there is one,
        // adds functions that nothing calls directly.
        for (const Ins& in : p.code)
            if (in.op == CALL) mark(in.arg);
        // Starts at 1 because context 0 is entered without parameters to bind, so a breakpoint on
        // its first statement stays there.
        for (int id = 1; id < kContexts; ++id) mark(p.entry[id]);
        if (p.map)
            for (const debugmap::Function& f : p.map->functions) mark(code_index_of(f.address));
    }
    bool has_statements() const { return has_statements_; }
    // Includes StepBack, since resume() and back() also have to say when it went by instruction.
    // begin_command() leaves it out again, as it runs only forward steps.
    static bool statement_step(Action a) {
        return a == Action::StepIn || a == Action::StepOver || a == Action::StepOut || a == Action::StepBack;
    }
    bool is_header(int index) const {
        return index >= 0 && static_cast<size_t>(index) < header_.size() && header_[static_cast<size_t>(index)];
    }

    // Contexts are searched before the map's functions, so a task wins over a function of the same
    // name. The comparison is exact, including upper and lower case.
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
        // An exact match is returned at once; otherwise the longest matching tail wins. Given
        // "/home/u/lib/calc.kvb" and the known names "calc.kvb" and "lib/calc.kvb", the second is
        // chosen. The slash in front of the tail is required, so "mycalc.kvb" does not match
        // "calc.kvb". An unknown name comes back without its leading "./".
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
        // With a map the places come straight from it, with file and column. Without one they are
        // built from the line table, where a nonzero entry marks a statement.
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
        const std::optional<int> at = first_statement_for_line(file, line, column);
        return at ? body_statement_from(*at) : at;
    }
    std::optional<int> first_statement_for_line(const std::string& file, int line, int column) const {
        const Place* best = nullptr;
        // Kept in a named vector because best points into it until the address is looked up at the
        // end.
        const std::vector<Place> all = all_statements();
        for (const Place& p : all) {
            if (p.file != file || p.line < line) continue;
            // An exact line and column ends the search. A column that matches nothing is no error:
            // the first statement of the line is taken instead.
            if (p.line == line && column > 0 && p.column == column) return code_index_of(p.address);
            if (!best || p.line < best->line || (p.line == best->line && p.column < best->column)) best = &p;
        }
        if (!best) return std::nullopt;
        const int index = code_index_of(best->address);
        return index >= 0 ? std::optional<int>(index) : std::nullopt;
    }

    TaskState state_of(int id, const Context& c) const {
        // The order of the tests decides the answer. Once the run is over, the main context counts
        // as ended whatever it was doing, while a task that is still active goes on to the tests
        // below and shows what it was last doing.
        if (RunState::ended(*machine_) && (id == kMainContext || !c.active)) return TaskState::Ended;
        if (c.active && RunState::slice_open(*machine_) && RunState::current(*machine_) == id) return TaskState::Running;
        // An inactive task that never ran still has its program counter, stack and calls at zero.
        // The main context is excluded because it cannot be waiting for a first start.
        if (!c.active) return c.pc == 0 && c.calls.empty() && c.sp == 0 && id != kMainContext ? TaskState::NotStarted
                                                                                            : TaskState::Ended;
        // Tested before the wait, so a task that is stopped while it waits is reported as stopped.
        if (c.stopped) return TaskState::Stopped;
        if (c.wait != Wait::None) return TaskState::Waiting;
        return TaskState::Ready;
    }

    // ---- commands ----

    bool same_command(const Command& c) const {
        // The budget is left out on purpose of the comparison: each part of a long command may
        // bring a budget of its own.
        return c.action == last_command_.action && c.thread == last_command_.thread && c.time == last_command_.time;
    }

    // Sets up a forward command; false for the backward ones.
    bool begin_command(const Command& command) {
        // Clamped because the number is used to index contexts below; a thread out of range
        // becomes the nearest valid one.
        const int thread = std::clamp(command.thread, 0, kContexts - 1);
        // Without statements a statement step could never end: it goes by instruction.
        if (statement_step(command.action) && command.action != Action::StepBack && !has_statements()) {
            goal_.instruction_thread = thread;
            return true;
        }
        switch (command.action) {
            case Action::Continue: break;
            case Action::StepOver:
            case Action::StepIn:
            case Action::StepOut:
                step_.active = true;
                step_.action = command.action;
                step_.thread = thread;
                // The reference for the whole step. It is taken from the thread being stepped,
                // which need not be the one that is running now.
                step_.depth = RunState::context(*machine_, thread).calls.size();
                break;
            case Action::StepInstruction: goal_.instruction_thread = thread; break;
            // Held at 0 or more because a negative goal means none. A time already passed stops
            // the run as soon as the goals are looked at.
            case Action::RunToTime: goal_.time = std::max<Micros>(command.time, 0); break;
            // Turned into an absolute count, so it stays right over several budgets. The clamp
            // prevents overflow, and a negative count becomes 0, which is met at once.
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
        // A negative thread means that the stop belongs to no task; the description then has a
        // time but no place.
        s.thread = thread;
        s.ended = ended();
        // The result is filled only once the run is over. The Ended description below reads it,
        // and end_stop() is reached only when that is so.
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
            // The fault names its task as text, so the thread is found by comparing names. The
            // main context stands in when no name matches.
            int thread = kMainContext;
            for (int id = 0; id < kContexts; ++id)
                if (loaded_.program.names[id] == r.task) thread = id;
            Stop s = make_stop(StopReason::Exception, thread);
            s.error = r.fault;
            return s;
        }
        return make_stop(StopReason::Ended, RunState::result(*machine_).reason == EndReason::MainEnded ? kMainContext : kNoTask);
    }

    bool needs_observer() const {
        // With no observer the machine need not ask about its statements, which matters for speed.
        // The answer depends on things a client changes between commands, so it is worked out
        // again at every start and after every replay.
        return step_.active || breakpoints_->any() || breakpoints_->watching() || !relay_.observers.empty();
    }

    // Runs forward until the command's goal, a breakpoint, a limit or the end.
    Stop forward() {
        Machine& m = *machine_;
        mode_ = Mode::Forward;
        // Set at every start, since breakpoints, watches and observers may have changed and an
        // earlier replay may have chosen differently.
        RunState::set_observer(m, needs_observer() ? this : nullptr);
        // The run may stand at the limit that ended the last command. It is passed here once;
        // otherwise the loop would report the same limit again without running anything.
        if (RunState::limit(m) != RunState::Limit::None) RunState::pass_limit(m);
        stopped_by_observer_ = false;
        for (;;) {
            if (RunState::ended(m)) return end_stop();
            if (RunState::limit(m) != RunState::Limit::None)
                return make_stop(RunState::limit(m) == RunState::Limit::Stalled ? StopReason::Stalled : StopReason::Limit,
                                 kNoTask);
            if (!RunState::slice_open(m)) {
                // The order between slices is fixed: settle, make the writes due here, take a
                // checkpoint that includes them, and only then look for a stop. A stop taken
                // earlier would show a state in which a due write is still missing.
                RunState::settle(m);
                apply_writes_here();
                timeline_.maybe_take(m, relay_.count, breakpoints_->seen());
                if (std::optional<Stop> s = closed_stop()) return *s;
                const bool writes_ahead = timeline_.writes_ahead();
                // A goal with an exact end needs slices opened one at a time with a limit on each.
                // Continue and statement steps have none and may take the fast way, whose stops
                // come from the observer or the interrupt.
                const bool exact = goal_.time >= 0 || goal_.count >= 0 || goal_.budget_end >= 0 || goal_.instruction_thread >= 0;
                if (!exact && !writes_ahead) {
                    // Runs many turns without coming back here, at most as far as the next
                    // checkpoint is due.
                    m.run_turns(turns_limit(), &interrupt_);
                    if (stopped_by_observer_) return observer_stop();
                    continue;
                }
                // While all tasks sleep, time jumps ahead; the cap keeps that jump from passing
                // the time goal or a recorded write. It is taken off right after opening, so it
                // does not bind other ways of running.
                RunState::set_idle_cap(m, timeline_.idle_cap(goal_.time));
                const bool opened = RunState::open_slice(m);
                RunState::set_idle_cap(m, -1);
                // Nothing could run yet, but time may have moved, so the loop starts over and
                // looks at the goals and limits again.
                if (!opened) continue;
                // A write recorded at a slice's first instruction is due as
                // soon as the slice opens, before it runs.
                apply_writes_here();
            }
            const bool stepping_here = goal_.instruction_thread == RunState::current(m);
            RunState::continue_slice(m, slice_limit(stepping_here));
            // Tested before the instruction is marked as done: if the observer stopped the slice,
            // the instruction has not run.
            if (stopped_by_observer_) return observer_stop();
            if (stepping_here) goal_.instruction_done = true;
            // Looks at writes and goals inside a slice that is still open. If the slice has
            // closed, the top of the loop does this after settling.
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
            // Cleared whether or not the run stops for it, so an old error is not reported at a
            // later slice border.
            relay_.handled_error.clear();
            // Going on from an error stop runs the failing instruction again, and the same error
            // is noted at the same position. Comparing the two positions lets that one through,
            // while a new error elsewhere still stops.
            if (stop_on_handled_ && !(exception_stopped_ && handled_at_ == exception_at_)) return handled_error_stop(text);
        }
        if (interrupt_.load()) {
            interrupt_.store(false);
            // The interrupt alone is no pause, because the relay can be given the same flag for
            // handled errors. Only a request made by request_pause() stops here.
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
        // Goals are tested before the budget. If both are met at the same instruction, the command
        // is reported as finished and not as one to be continued.
        if (goal_.count >= 0 && instructions() >= goal_.count) return make_stop(StopReason::Count, here);
        if (goal_.time >= 0 && machine_->now() >= goal_.time) return make_stop(StopReason::Time, here);
        if (goal_.budget_end >= 0 && instructions() >= goal_.budget_end) return make_stop(StopReason::Budget, here);
        return std::nullopt;
    }

    // Whole turns run up to here at most: the next checkpoint.
    int64_t turns_limit() const { return timeline_.next_due(); }

    // How far the open slice may run: its executed count to stop at.
    int64_t slice_limit(bool stepping_here) const {
        const Machine& m = *machine_;
        const int64_t executed = RunState::slice_executed(m);
        // The instruction count at the start of the slice, which turns absolute goals into counts
        // within it. At 1040 instructions with 40 run in this slice, a goal of 1100 gives 1100 -
        // 1000 = 100.
        const int64_t before = instructions() - executed;
        int64_t limit = kNoLimit;
        if (goal_.count >= 0) limit = std::min(limit, goal_.count - before);
        if (goal_.budget_end >= 0) limit = std::min(limit, goal_.budget_end - before);
        const Micros cost = RunState::options(m).instruction_time;
        if (goal_.time >= 0 && cost > 0) {
            const Micros left = goal_.time - RunState::slice_start(m);
            // Rounds up to the first instruction border at or after the goal. With 50 units of
            // time left and a cost of 20 each, (50 + 19) / 20 gives 3 instructions.
            limit = std::min<int64_t>(limit, left <= 0 ? 0 : (left + cost - 1) / cost);
        }
        if (stepping_here) limit = std::min(limit, executed + 1);
        const int64_t write = timeline_.next_write_in_slice(m);
        // A write at the present count has already been made, so only one further on limits the
        // slice. Without this the run would pass the point where the write belongs.
        if (write > executed) limit = std::min(limit, write);
        // Never below what has already run, so a goal that lies behind means running nothing more.
        return std::max(limit, executed);
    }

    Stop observer_stop() {
        stopped_by_observer_ = false;
        const int id = RunState::current(*machine_);
        Stop s = make_stop(pending_reason_, id);
        s.breakpoints = pending_ids_;
        // Any stop by the observer ends the step as well, so a step over that hits a breakpoint in
        // the callee does not go on by itself later.
        step_ = Step{};
        return s;
    }

    // ---- statements ----

    // Whether the statement about to run stops the run, and why.
    bool wants_stop(int id, int code_index) {
        pending_ids_.clear();
        // Worked out first but reported last: if the step ends on a breakpoint, the hit is counted
        // and the breakpoint is the reason given.
        bool step_done = false;
        if (step_.active && !machine_->jumps_past_cases(code_index)) {
            const size_t depth = RunState::context(*machine_, id).calls.size();
            // If the stepped thread is no longer active it will reach no further statement, so the
            // next statement of any thread ends the step.
            const bool gone = !RunState::context(*machine_, step_.thread).active;
            if (id == step_.thread || gone) {
                switch (step_.action) {
                    case Action::StepIn: step_done = true; break;
                    // A step out that began at depth 2 ends at depth 1 or less. At depth 0 there
                    // is no caller to return to, so the thread's next statement ends it.
                    case Action::StepOut: step_done = gone || depth < step_.depth || step_.depth == 0; break;
                    // Step over. Begun at depth 1, it passes the statements of a callee at depth 2
                    // and ends at the next one at depth 1, or at 0 if the function returned.
                    default: step_done = gone || depth <= step_.depth; break;
                }
            }
        }
        pending_ids_ = breakpoints_->stops_at(id, code_index);
        if (!pending_ids_.empty()) {
            pending_reason_ = StopReason::Breakpoint;
            return true;
        }
        // Reached only when no line or function breakpoint stops here. record_visit() asks in the
        // same order, so going back gives the same reason as going forward.
        pending_ids_ = breakpoints_->data_stops(*machine_, id);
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

    // ---- errors taken by ON ERROR GOTO ----

    // Where the error happened: before the failing instruction of the slice
    // the fault has just closed.
    void note_handled_error() {
        const Machine& m = *machine_;
        // The failing instruction is already counted, so one is taken off: with 7 executed, the
        // error belongs at 6. The lower bound of 0 covers a slice that has counted nothing.
        handled_at_ = Position{RunState::slices(m), std::max<int64_t>(RunState::slice_executed(m) - 1, 0), true, m.now()};
        // During a search backwards the error is a possible stop as well; record_stop() decides
        // whether it is of use to the command.
        if (mode_ == Mode::Record && stop_on_handled_) record_stop(handled_at_, RunState::current(m), {},
                                                                  StopReason::Exception, relay_.handled_error);
    }

    // The run goes back to the failing instruction, before the jump to the
    // handler; going on from there takes the handler without stopping again.
    Stop handled_error_stop(const std::string& text) {
        // A copy, because the replay can run through earlier handled errors, and each of those
        // writes handled_at_ again.
        const Position target = handled_at_;
        restore(checkpoint_before(target));
        replay_to(target, Mode::Replay);
        // The replay picks an observer for its own needs, so the choice for running forward is
        // made again here.
        RunState::set_observer(*machine_, needs_observer() ? this : nullptr);
        // Tells closed_stop() to let this error pass when the run goes on. resume() drops the mark
        // if the run has meanwhile moved to another position.
        exception_stopped_ = true;
        exception_at_ = target;
        Stop s = make_stop(StopReason::Exception, RunState::current(*machine_));
        s.error = text;
        return s;
    }

    // ---- checkpoints and going back ----

    void restore(const Checkpoint& c) {
        RunState::restore(*machine_, c.state);
        // Events made again on the replay get the numbers they had the first time, which is how
        // the relay can hold back those already delivered.
        relay_.count = c.events;
        timeline_.rewind_to(c);
        // Watches set since the checkpoint start from the values they have there.
        breakpoints_->restore_seen(c.watched, *machine_);
        // An error noted in the future being left must not cause a stop in the run that follows
        // from here.
        relay_.handled_error.clear();
    }

    const Checkpoint& checkpoint_before(const Position& at) const { return timeline_.before(at); }

    // Runs on from a restored checkpoint to `target`, making the recorded
    // writes on the way; nothing stops it, events already logged are held back.
    bool replay_to(const Position& target, Mode mode, int64_t stop_at = kNoLimit) {
        Machine& m = *machine_;
        mode_ = mode;
        // Recording needs every statement. Watches, log points and observers also need to follow a
        // plain replay, or their state would not fit the point the run ends at.
        RunState::set_observer(m, mode == Mode::Record || breakpoints_->watching() || breakpoints_->has_log_points() ||
                                          !relay_.observers.empty()
                                      ? this
                                      : nullptr);
        // False means that the instruction count stop_at was reached before the target. The caller
        // can then call again with the same target and go on from there.
        const bool reached = timeline_.replay_to(m, target, [this](const Write& w) { apply(w); }, stop_at);
        mode_ = Mode::Forward;
        // Marks the statement at the target as already looked at, so going on from there does not
        // stop on it at once.
        observed_at_ = RunState::position(m);
        have_observed_ = true;
        relay_.handled_error.clear();
        return reached;
    }

    // Step back and reverse continue: the last point before now that the
    // command looks for, searched from the checkpoint before now backwards.
    Stop back(const Command& command) {
        // An instruction step back is tried within the open slice first. If that is not possible,
        // it falls through to the search below.
        if (command.action == Action::StepBackInstruction || (command.action == Action::StepBack && !has_statements()))
            if (std::optional<Stop> s = back_one_instruction(std::clamp(command.thread, 0, kContexts - 1))) {
                if (command.action == Action::StepBack) s->description += kByInstruction;
                return *s;
            }
        const Position now = RunState::position(*machine_);
        const int thread = std::clamp(command.thread, 0, kContexts - 1);
        record_.clear();
        record_.active = true;
        record_.reverse_continue = command.action == Action::ReverseContinue;
        record_.thread = thread;
        record_.depth = RunState::context(*machine_, thread).calls.size();
        // The search looks only at points strictly before this one, so the place where the run
        // stands is never its own answer.
        record_.before = now;
        back_ = BackJob{};
        back_.active = true;
        // The search starts from the newest checkpoint and works down. With checkpoints at 0, 1000
        // and 2000 and the run at 2500, it replays 2000 to 2500 first and goes to 1000 to 2000
        // only if nothing was found.
        back_.next = timeline_.checkpoints().size();
        back_.segment_end = now;
        return go_back(command.budget);
    }

    // The replays of a step back or reverse continue, `budget` instructions
    // at a time (0: all): a Budget stop says there is more, and the same
    // command goes on with it. A pause between two stretches stops there,
    // at the point of the run the replay has reached.
    Stop go_back(int64_t budget) {
        const std::vector<Checkpoint>& checkpoints = timeline_.checkpoints();
        for (;;) {
            // Looked at between stretches, so a pause ends the search where the replay happens to
            // stand. The command is then over and is not taken up again by repeating it.
            if (pause_requested_.exchange(false)) {
                interrupt_.store(false);
                end_back();
                return make_stop(StopReason::Pause, kNoTask);
            }
            // counted from where the replay stands, after a checkpoint is restored
            const auto stop_at = [&] { return budget > 0 ? instructions() + budget : kNoLimit; };
            if (back_.final) {
                // The second replay, made without recording: the first one ran on past the point
                // found, to the end of its segment.
                if (!replay_to(back_.target, Mode::Replay, stop_at())) return make_stop(StopReason::Budget, kNoTask);
                return back_stop();
            }
            if (!back_.replaying) {
                while (back_.next > 0 && !(checkpoints[back_.next - 1].at < record_.before)) --back_.next;
                // No checkpoint is left before the present point, so nothing matched and the
                // answer is the start of the run.
                if (back_.next == 0) {
                    end_back();
                    restore(checkpoints.front());
                    // Cleared so that a breakpoint on the very first statement can stop the run
                    // when it goes forward again.
                    have_observed_ = false;
                    return make_stop(StopReason::Start, kMainContext);
                }
                restore(checkpoints[--back_.next]);
                // Stays set over a Budget stop, so the next call carries on with this segment and
                // does not restore the checkpoint again.
                back_.replaying = true;
            }
            if (!replay_to(back_.segment_end, Mode::Record, stop_at())) return make_stop(StopReason::Budget, kNoTask);
            back_.replaying = false;
            // Tested only after the whole segment was replayed. Later finds overwrite earlier
            // ones, so the one kept is the nearest before the starting point.
            if (record_.found) {
                back_.final = true;
                back_.target = record_.last;
                restore(checkpoint_before(back_.target));
            } else {
                // The segment before this one ends where this one began, so the stretches join
                // without a gap.
                back_.segment_end = checkpoints[back_.next].at;
            }
            // With a budget the caller gets control back after each segment, even if the budget
            // was not used up. The next call continues from the state kept in back_.
            if (budget > 0) return make_stop(StopReason::Budget, kNoTask);  // one segment a stretch at most
        }
    }

    void end_back() {
        // The machine is not moved: it stays where the replay got to, and a new command starts
        // from there.
        back_.active = false;
        record_.active = false;
        mode_ = Mode::Forward;
        RunState::set_observer(*machine_, needs_observer() ? this : nullptr);
    }

    Stop back_stop() {
        end_back();
        // A reverse continue reports the reason recorded at the point found, whereas a step back
        // is reported as a step.
        Stop s = make_stop(record_.reverse_continue ? record_.reason : StopReason::Step, record_.context);
        s.breakpoints = record_.ids;
        s.error = record_.error;
        // The run now stands before an instruction that will fail, just as after a forward stop,
        // so going on must take the handler without stopping on it again.
        if (record_.reason == StopReason::Exception) {
            exception_stopped_ = true;
            exception_at_ = back_.target;
        }
        return s;
    }

    // The instruction before this one in the open slice of `thread`: the
    // replay from the checkpoint before stops one executed instruction short.
    std::optional<Stop> back_one_instruction(int thread) {
        Machine& m = *machine_;
        // Going back one instruction this way works only inside the open slice of the asked thread
        // and needs at least one instruction run in it. Otherwise the caller searches by
        // statement.
        if (!RunState::slice_open(m) || RunState::current(m) != thread || RunState::slice_executed(m) == 0)
            return std::nullopt;
        Position target = RunState::position(m);
        // With 7 instructions run in the slice the target is 6, and the replay from the checkpoint
        // before it stops there.
        --target.executed;
        restore(checkpoint_before(target));
        replay_to(target, Mode::Replay);
        RunState::set_observer(m, needs_observer() ? this : nullptr);
        last_stop_ = make_stop(StopReason::Step, thread);
        return last_stop_;
    }

    void record_visit(int id, int code_index, const Position& at) {
        if (!record_.active || !(at < record_.before) || is_header(code_index)) return;
        if (record_.reverse_continue) {
            // the stops a forward run makes here, in its order: line and function breakpoints, then data
            std::vector<int> ids = breakpoints_->would_stop_at(id, code_index);
            StopReason reason = StopReason::Breakpoint;
            if (ids.empty()) {
                ids = breakpoints_->would_data_stop(*machine_, id);
                reason = StopReason::Data;
            }
            if (!ids.empty()) record_stop(at, id, ids, reason, "");
            return;
        }
        // Deeper calls are passed over, so stepping back over a call lands on the statement that
        // made it and not inside the callee. Statements of other threads do not count.
        if (id != record_.thread || RunState::context(*machine_, id).calls.size() > record_.depth) return;
        record_stop(at, id, {}, StopReason::Step, "");
    }

    void record_stop(const Position& at, int id, std::vector<int> ids, StopReason reason, const std::string& error) {
        if (!record_.active || !(at < record_.before)) return;
        // A step back looks for statements, so errors taken on the way are no target for it.
        if (reason == StopReason::Exception && !record_.reverse_continue) return;
        record_.found = true;
        // Overwritten by each later find in the segment, which leaves the latest one before the
        // starting point.
        record_.last = at;
        record_.context = id;
        record_.ids = std::move(ids);
        record_.reason = reason;
        record_.error = error;
    }

    // ---- writes ----

    std::string set_board_item(int index, const std::string& text) {
        long v = 0;
        char* end = nullptr;
        // This item takes text as it is, while the others take a whole number.
        if (index != 701) {
            v = std::strtol(text.c_str(), &end, 10);
            // Refuses text with no digits, such as an empty one, and text with something after the
            // number, such as "12x".
            if (end == text.c_str() || *end != 0) return "'" + text + "' is not a whole number";
        }
        // The index carries the kind of item and its number: 305 is input 5, and 402 is analog
        // channel 2. The setters check the value and record the write.
        if (index >= 300 && index < 300 + kDigitalInputs) return set_input(index - 300, static_cast<int>(v));
        if (index >= 400 && index < 400 + kAnalogInputs) return set_analog(index - 400, static_cast<int>(v));
        if (index == 500) return set_ir(static_cast<int>(v));
        if (index == 701) return send_serial(text);
        return "this board item is an output: the program sets it";
    }

    // Makes a write now and records it at this point of the run; the run's
    // future from here is new: later checkpoints and writes are dropped.
    std::string record(Write w) {
        // A write needs a position to be recorded at, so the machine is begun here if no command
        // has done it yet.
        ensure_started();
        if (ended()) return "the run has ended";
        w.at = RunState::position(*machine_);
        if (w.kind == Write::Kind::Value)
            if (std::string why = undone_write(w.ref); !why.empty()) return why;
        // The write's own event (an input's edge) is the new future's first:
        // it must reach the log even where the log had the old future.
        const uint64_t delivered = relay_.delivered;
        // Lowered to the present count before the write is made. If 120 events were delivered and
        // the run stands at 80, the write's event is number 81 and would otherwise be held back as
        // already seen.
        relay_.delivered = std::min(relay_.delivered, relay_.count);
        const std::string error = apply(w);
        if (!error.empty()) {
            // The write failed, so the old future still holds and its events remain delivered.
            relay_.delivered = delivered;
            return error;
        }
        // Added after the write has worked, so a refused write neither enters the replay nor drops
        // the recorded future.
        timeline_.add(w);
        relay_.forget_after(relay_.count);
        return "";
    }

    // ---- writes the run would undo ----

    // Why a write to `ref` now would not be what the program reads next: a
    // statement that a context is inside of (where it stands, or where a call
    // returns to) stores to the variable before it ends, or has read it
    // already. "" when the write holds.
    std::string undone_write(const VarRef& ref) const {
        const Program& p = loaded_.program;
        // A local belongs to one context, so only that thread can undo the write. A global can be
        // touched by any active one.
        const bool local = ref.address >= static_cast<int>(imagefmt::kTaskLocalBase);
        for (int id = 0; id < kContexts; ++id) {
            const Context& c = RunState::context(*machine_, id);
            if (!c.active || (local && id != ref.thread)) continue;
            // A context may go back to an earlier instruction to try again, so the lower of the
            // two is where its unfinished work starts.
            const int pc = c.retry_pc >= 0 ? std::min(c.pc, c.retry_pc) : c.pc;
            // The first entry is where the context stands, and the rest are the points its open
            // calls return to. Each lies in a statement that may still have work to do.
            std::vector<int> resume_points{pc};
            for (const CallRecord& r : c.calls) resume_points.push_back(r.return_pc);
            for (size_t k = 0; k < resume_points.size(); ++k) {
                const int at = resume_points[k];
                if (at < 0 || at >= static_cast<int>(p.code.size())) continue;
                // At the first instruction of a statement nothing has been read yet, so the new
                // value will be used. A header is not let off, because it is about to store the
                // arguments into the parameters.
                if (k == 0 && p.statement_line[static_cast<size_t>(at)] != 0 && !is_header(at)) continue;  // not begun
                int start = at;
                while (start > 0 && p.statement_line[static_cast<size_t>(start)] == 0) --start;
                int end = at + 1;
                while (end < static_cast<int>(p.code.size()) && p.statement_line[static_cast<size_t>(end)] == 0) ++end;
                const std::string where = "the statement " + p.names[id] + " is in (" + place_text(place_of(start)) + ")";
                for (int i = at; i < end; ++i)
                    if (touches(p, p.code[static_cast<size_t>(i)], ref, true))
                        return where + " stores to this variable before it ends: the write would be undone; "
                                       "step to the next statement and write it there";
                for (int i = start; i < at; ++i)
                    if (touches(p, p.code[static_cast<size_t>(i)], ref, false))
                        return where + " has read this variable already: it would go on with the old value; "
                                       "step to the next statement and write it there";
            }
        }
        return "";
    }

    // Whether an instruction stores to (`store`) or reads the variable.
    static bool touches(const Program& p, const Ins& in, const VarRef& ref, bool store) {
        // Tests whether two byte ranges share a byte, since variables of different types can
        // overlap. Two bytes at 10 meet one byte at 11 but not one at 12. A type outside the
        // numeric range counts as one byte.
        const auto overlaps = [&](int address, int type) {
            const int size = type >= T_BYTE && type <= T_DOUBLE ? kTypeSize[type] : 1;
            const int own = ref.type >= T_BYTE && ref.type <= T_DOUBLE ? kTypeSize[ref.type] : 1;
            return address < ref.address + own && ref.address < address + size;
        };
        const Op op = static_cast<Op>(in.op);
        switch (ref.kind) {
            case kScalar:
                // The typed global instructions stand in the same order as the types, so the
                // distance from the first one gives the type. Changing either order would break
                // this and the loads below.
                if (op >= STORE_GLOBAL_BYTE && op <= STORE_GLOBAL_DOUBLE)
                    return store && overlaps(in.addr, op - STORE_GLOBAL_BYTE + T_BYTE);
                if (op >= LOAD_GLOBAL_BYTE && op <= LOAD_GLOBAL_DOUBLE)
                    return !store && overlaps(in.addr, op - LOAD_GLOBAL_BYTE + T_BYTE);
                if (op == (store ? STORE_LOCAL : LOAD_LOCAL)) return overlaps(in.addr, in.type);
                return false;
            case kElement:
                // Matches any element of the same array, because the index is worked out while
                // running and is not in the instruction. The answer may therefore refuse a write
                // to an element that would not have been touched.
                return op == (store ? ASTORE : ALOAD) && in.arg >= 0 &&
                       static_cast<size_t>(in.arg) < p.arrays.size() &&
                       p.arrays[static_cast<size_t>(in.arg)].address == ref.address;
            case kString: return op == (store ? STORE_STR : LOAD_STR) && in.addr == ref.address;
            default: return false;
        }
    }

    // Used both for a new write and for each recorded one on a replay, so the two have the same
    // effect. Only a value write can fail; the input kinds return no error.
    std::string apply(const Write& w) {
        Machine& m = *machine_;
        if (w.kind == Write::Kind::Value) return inspector_->write(m, w.ref, w.text);
        Stimulus s;
        // Stamped with the machine's present time, which on a replay is the time of the position
        // where the write was recorded.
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
        // Errors are dropped here, since a write is recorded only after it worked at this same
        // point of the run.
        timeline_.apply_here(*machine_, [this](const Write& w) { apply(w); });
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
            // Between slices there may be no current context; the place is then empty, as it is
            // for a context that has not reached a statement.
            const int id = RunState::current(*run_.machine_);
            const int at = id >= 0 && id < kContexts ? run_.statement_now_[static_cast<size_t>(id)] : -1;
            return at >= 0 ? run_.place_of(at) : Place{};
        }

    private:
        const ControlledRun& run_;
    };

    // Declared ahead of timeline_, which is built from its checkpoint setting; members are
    // initialised in the order they stand here.
    RunInputs inputs_;
    std::string world_start_;  // the provider's state before the run
    Loaded loaded_;
    std::vector<Stimulus> stimuli_;
    infofmt::InfoFile info_;
    std::unique_ptr<Inspector> inspector_;
    // Mutable because evaluate() is const for its callers while this object may change as it
    // works.
    mutable CompiledExpressions compiled_;
    // The machine and the breakpoints are handed this sink by reference. It is declared before
    // both, so it is destroyed after them.
    Relay relay_;
    View view_;
    std::unique_ptr<Machine> machine_;
    Position handled_at_;           // where the last error taken by ON ERROR GOTO happened
    bool exception_stopped_ = false;  // the last such stop, which going on passes
    Position exception_at_;
    bool has_statements_ = false;
    std::vector<bool> header_;                    // per code index: a function's or task's header
    std::array<int, kContexts> statement_now_{};  // per context: the statement it runs, -1 none yet
    int64_t instruction_stop_ = -1;

    // Asks a stretch of turns to come back early. It carries no reason; closed_stop() finds that
    // out and clears it.
    std::atomic<bool> interrupt_{false};
    std::atomic<bool> pause_requested_{false};
    Mode mode_ = Mode::Forward;
    Step step_;
    Goal goal_;
    Command last_command_;
    Stop last_stop_;
    bool stopped_by_observer_ = false;
    // wants_stop() leaves the reason and the breakpoint ids here, and observer_stop() turns them
    // into the stop once the slice has come back.
    StopReason pending_reason_ = StopReason::Step;
    std::vector<int> pending_ids_;
    // The last position a stop was made at or a replay ended at. It counts only while
    // have_observed_ is set.
    Position observed_at_;
    bool have_observed_ = false;

    std::unique_ptr<Breakpoints> breakpoints_;
    bool stop_on_unhandled_ = true, stop_on_handled_ = false;
    bool started_ = false;

    Timeline timeline_;

    // A backward search that can be spread over several commands. It goes through two phases:
    // replaying segments until one has a match, then, with final set, replaying to the target.
    struct BackJob {
        bool active = false;
        bool replaying = false;  // a checkpoint's segment is being replayed
        bool final = false;      // found: replaying to the target
        size_t next = 0;         // the checkpoints before this index are still to search
        Position segment_end, target;
    } back_;

    // What a recording replay looks for and the best find so far. The first fields are set by
    // back() and stay fixed during the search; found and the fields filled with it change at each
    // match.
    struct Record {
        bool active = false, reverse_continue = false, found = false;
        int thread = 0, context = 0;
        size_t depth = 0;
        Position before, last;
        std::vector<int> ids;
        StopReason reason = StopReason::Breakpoint;
        std::string error;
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
    // A negative address, meaning none, is shown as 0 rather than as a huge unsigned number.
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
    // Reached only by a value outside the enumeration, as every state above returns. The switch
    // has no default, so a compiler can warn when a new state is not handled.
    return "?";
}

// Gathers the errors of the stimuli and of the image before giving up, so a user sees them
// together. On any error the run pointer stays empty and the caller has to look at the errors
// first.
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
    // Notes are copied before this return, so they reach the caller even when the run cannot be
    // opened.
    if (!r.errors.empty()) return r;
    // The inputs are moved last because the loading above still points into them. The machine has
    // not begun yet, so the caller can add observers before the first event.
    r.run = std::make_unique<ControlledRun>(std::move(inputs), std::move(loaded), std::move(stimuli.stimuli), log);
    return r;
}

}  // namespace bsim
