/*
 * Takes one test from its settings to an Outcome. Runner::run gets the compiled program, opens a
 * run with the test's inputs, has a Checker compare the names, then resumes once and turns failed
 * verdicts into Failure records. During the run, Watcher feeds the checker and keeps the point and
 * log lines around a failure, LogLines collects the log for golden files, and NamedLanes filters
 * what the plot receives. Trouble before the run starts gives Status::Error, a failed expectation
 * Status::Failed.
 */
#include "runner.h"

#include <algorithm>
#include <deque>
#include <set>

#include "check.h"
#include "signals.h"
#include "compile.h"
#include "diagnostics.h"
#include "fileio.h"
#include "run_control.h"
#include "stimuli.h"
#include "writers.h"
#ifdef BTEST_WORLD
#include "picture.h"
#include "provider.h"
#include "world_file.h"
#endif

namespace btest {

namespace {

// 4 MiB, for a stimuli file and for a world file.
constexpr size_t kMaxInput = 1 << 22;
// Limits both the log held in memory and the golden file read for comparison.
constexpr size_t kMaxGoldenLog = 64u << 20;
// Counts for each side of a failure: up to 5 lines before it and 5 after.
constexpr size_t kContextLines = 5;

// Returns the first line with "error:" at once. A line with just "error" is only remembered, and
// serves when no line has the colon form.
std::string first_error(const std::string& text) {
    size_t at = 0;
    std::string first_line;
    while (at < text.size()) {
        size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        const std::string line = text.substr(at, end - at);
        if (line.find("error:") != std::string::npos) return line;
        if (first_line.empty() && line.find("error") != std::string::npos) first_line = line;
        at = end + 1;
    }
    return first_line.empty() ? "the compiler gave no reason" : first_line;
}

bool ends_with(const std::string& s, const std::string& end) {
    return s.size() >= end.size() && s.compare(s.size() - end.size(), end.size(), end) == 0;
}

// The log's lines as bsim writes them (watch events are the checker's, not the log's).
class LogLines : public bsim::EventSink {
public:
    explicit LogLines(const bsim::ContextNames& names) : names_(names) {}
    void event(const bsim::Event& e) override {
        if (e.kind == bsim::EventKind::Watch) return;
        const std::string line = bsim::EventLog::line(e, names_);
        if (line.empty()) return;
        // A line that does not fit is dropped whole, yet a shorter one may still be added later.
        // Once overflow is set the text may have gaps, so overflow must be tested before the text
        // is used.
        if (text.size() + line.size() > kMaxGoldenLog) {
            overflow = true;
            return;
        }
        text += line;
    }
    std::string text;
    bool overflow = false;

private:
    // Only a reference, so the names must outlive the sink; in Runner::run the local `contexts`
    // holds them.
    const bsim::ContextNames& names_;
};

// Sees every event of the run with the run's state: feeds the checker and
// notes, for each expectation that fails, the point where its failing state
// began (the instruction count and statement after the event before) and the
// log lines around it.
class Watcher : public bsim::RunObserver {
public:
    // points_ has one slot for each expectation and is indexed by the checker's verdicts, so there
    // must be no more verdicts than slots.
    Watcher(const bsim::ContextNames& names, Checker& checker, size_t expectations)
        : names_(names), checker_(checker), points_(expectations) {}

    // The order matters. The checker judges the event first, and a new failure takes last_, still
    // the point after the previous event. Only then is the event logged, which puts its line among
    // those after the failure, and last_ moved on.
    void observe(const bsim::Event& e, const bsim::RunView& run) override {
        checker_.event(e);
        note_failures();
        if (e.kind != bsim::EventKind::Watch) log(e);
        // A switch of the processor is no statement of a task: the task stays the one that ran last.
        const int task = e.kind == bsim::EventKind::Running || e.task < 0 ? last_.task : e.task;
        // The task is read from the old point above, before this reset clears it.
        last_ = Point();
        last_.known = true;
        last_.instructions = run.instructions();
        last_.place = run.place();
        last_.task = task;
    }
    // Some expectations can be judged only at the end. A failure found here takes the point after
    // the last event and gets no lines after it.
    void finish(const bsim::RunResult& result) {
        checker_.finish(result);
        note_failures();
    }

    struct Point {
        bool known = false;
        int64_t instructions = 0;
        bsim::Place place;
        int task = bsim::kMainContext;
        std::vector<std::string> before, after;
        bool failed = false;
    };
    const std::vector<Point>& points() const { return points_; }

private:
    // Scans all verdicts after each event and records a failure once: the `failed` flag keeps a
    // later event from replacing its first point.
    void note_failures() {
        const std::vector<Verdict>& v = checker_.verdicts();
        for (size_t k = 0; k < v.size(); ++k) {
            if (points_[k].failed || v[k].state != Verdict::State::Failed) continue;
            Point p = last_;
            p.failed = true;
            // recent_ does not yet hold the current event's line, so these are strictly the lines
            // before it.
            p.before.assign(recent_.begin(), recent_.end());
            points_[k] = std::move(p);
            open_.push_back(k);
        }
    }
    void log(const bsim::Event& e) {
        std::string line = bsim::EventLog::line(e, names_);
        if (line.empty()) return;
        if (line.back() == '\n') line.pop_back();
        // One line can go to several failures at once, as each open one collects its own 5. Full
        // ones are then dropped from open_, so later events no longer visit them.
        for (size_t k : open_)
            if (points_[k].after.size() < kContextLines) points_[k].after.push_back(line);
        open_.erase(std::remove_if(open_.begin(), open_.end(),
                                   [&](size_t k) { return points_[k].after.size() >= kContextLines; }),
                    open_.end());
        // The line is moved last, after the open failures have copied it.
        recent_.push_back(std::move(line));
        if (recent_.size() > kContextLines) recent_.pop_front();
    }

    const bsim::ContextNames& names_;
    Checker& checker_;
    std::vector<Point> points_;
    std::vector<size_t> open_;  // failures still taking the lines after them
    std::deque<std::string> recent_;
    Point last_;
};

// An `expect log`: the run's log against the golden file (or written to it
// with --update); false with the first line that differs.
bool log_matches(const Expectation& x, const std::string& folder, const LogLines& log, bool update, Failure& f) {
    const std::string golden_path = join_path(folder, x.log_file);
    // Tested before the update branch, so that a log with gaps never becomes a golden file.
    if (log.overflow) {
        f.expected = "the log of " + golden_path;
        f.actual = "a log of more than 64 MiB";
        return false;
    }
    // With update on nothing is compared. write_file's reason is empty on success, so only a
    // failed write makes the expectation fail.
    if (update) {
        const std::string why = fileio::write_file(golden_path, log.text);
        f.expected = "to write " + golden_path;
        f.actual = why;
        return why.empty();
    }
    fileio::ReadResult golden = fileio::read_file(golden_path, kMaxGoldenLog);
    if (golden.ok() && golden.bytes == log.text) return true;
    f.expected = "the log of " + golden_path;
    if (!golden.ok()) {
        f.expected += " (" + golden.reason + "; btest --update writes it)";
        f.actual = "no golden log";
        return false;
    }
    size_t at = 0, line = 1;
    while (at < golden.bytes.size() && at < log.text.size() && golden.bytes[at] == log.text[at]) {
        if (golden.bytes[at] == '\n') ++line;
        ++at;
    }
    // Both texts are equal before `at`, so the line starts at the same index in each. In the
    // example the newline at index 1 gives a start of 2, hence "bc" and "bd". A text that ends
    // where the line would start gives the end marker.
    auto line_at = [&](const std::string& s) {
        // The search starts at at - 1 because the differing byte may itself be a newline, which
        // ends this line and does not start it. At 0 there is nothing before it to search.
        const size_t begin = at == 0 ? 0 : s.rfind('\n', at - 1);
        const size_t from = begin == std::string::npos || at == 0 ? 0 : begin + 1;
        if (from >= s.size()) return std::string("(the end of the log)");
        return s.substr(from, s.find('\n', from) - from);
    };
    f.expected += ", line " + std::to_string(line) + ": " + line_at(golden.bytes);
    f.actual = line_at(log.text);
    return false;
}

// Hands the plot only the lanes a test names: the events of the signals and
// tasks its expectations read (all of them when it reads only variables).
class NamedLanes : public bsim::EventSink {
public:
    NamedLanes(const Test& test, const std::vector<std::string>& contexts, bsim::EventSink& plot) : plot_(plot) {
        for (const Expectation& x : test.expectations)
            for (const NameUse& u : x.condition.names) {
                std::optional<Signal> s = find_signal(u.name);
                // The five characters of "task " are cut off and the rest is looked up among the
                // contexts.
                if (!s && u.name.rfind("task ", 0) == 0) s = find_task(u.name.substr(5), contexts);
                // LCD signals all share number 0, because lane() gives every LCD event that
                // number.
                if (s) wanted_.insert({static_cast<int>(s->kind), s->kind == SignalKind::Lcd ? 0 : s->number});
            }
    }
    // An empty set lets everything through. The End event passes in any case, so the plot is told
    // of the end whatever lanes were chosen.
    void event(const bsim::Event& e) override {
        if (wanted_.empty() || e.kind == bsim::EventKind::End || wanted_.count(lane(e))) plot_.event(e);
    }

private:
    // Gives an event the same kind and number pair as the constructor stores. Task and Running
    // events share a task's lane; a kind without a lane gets -1.
    static std::pair<int, int> lane(const bsim::Event& e) {
        using bsim::EventKind;
        auto of = [](SignalKind k, int n) { return std::pair<int, int>(static_cast<int>(k), n); };
        switch (e.kind) {
            case EventKind::Motor: return of(SignalKind::Motor, e.channel);
            case EventKind::Out: return of(SignalKind::Out, e.channel);
            case EventKind::In: return of(SignalKind::In, e.channel);
            case EventKind::Analog: return of(SignalKind::Analog, e.channel);
            case EventKind::Ir: return of(SignalKind::Ir, 0);
            case EventKind::Lcd: return of(SignalKind::Lcd, 0);
            case EventKind::SerialOut: return of(SignalKind::SerialOut, 0);
            case EventKind::SerialIn: return of(SignalKind::SerialIn, 0);
            case EventKind::Task: return of(SignalKind::Task, e.channel);
            case EventKind::Running: return of(SignalKind::Task, e.channel);
            default: return {-1, 0};
        }
    }
    bsim::EventSink& plot_;
    std::set<std::pair<int, int>> wanted_;
};

}  // namespace

const char* status_name(Status s) {
    switch (s) {
        case Status::Passed: return "passed";
        case Status::Failed: return "failed";
        case Status::Error: return "error";
    }
    return "";
}

// Keeps the slash, so that join_path can simply append: "tests/blink.kvt" gives "tests/", and
// "blink.kvt" gives "".
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// Only a relative path gets the folder: "tests/" and "a.kvb" give "tests/a.kvb", while "/x/a.kvb"
// stays as it is.
std::string join_path(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || folder.empty()) return path;
    return folder + path;
}

// One cached compilation. `inputs` is filled only when `ok` is true; otherwise `message` says why.
struct Runner::Compiled {
    bool ok = false;
    std::string message;  // why not
    bsim::RunInputs inputs;
};

// Compiles once for each pair of program and line count, and keeps failures too, so many tests of
// one broken program cost one compilation. A source changed after that is not read again through
// this cache.
const Runner::Compiled& Runner::compile(const std::string& program, int lines) {
    const std::string key = program + "\n" + std::to_string(lines);
    auto found = compiled_.find(key);
    if (found != compiled_.end()) return *found->second;
    auto c = std::make_shared<Compiled>();
    const std::string folder = folder_of(program);
    std::string name = program.substr(folder.size());
    // The compiler is given the name without folder and extension: "dir/blink.kvb" becomes
    // "blink", and the reader below puts the folder back.
    if (ends_with(name, ".kvb")) name.resize(name.size() - 4);
    const bc::FileReader reader = [&](const std::string& file) {
        fileio::ReadResult text = fileio::read_file(join_path(folder, file), bc::kMaxSourceFileBytes);
        if (!text.ok()) return bc::FileText::failure(text.reason);
        return bc::FileText(std::move(text.bytes));
    };
    bc::CompileOptions options;
    options.keep_uses = false;
    options.debug_map = true;
    if (!folder.empty()) options.includes_from = folder + ", the program's folder";
    const bc::CompileResult r = bc::compile({name, std::to_string(lines)}, reader, options);
    // A zero status is not enough: the outputs must have been created as well.
    if (r.status != 0 || !r.outputs_created) {
        c->message = "does not compile: " + first_error(bc::format_diagnostics(r.diagnostics, r.source_map, r.console) +
                                                        "\n" + r.console);
    } else {
        c->ok = true;
        c->inputs.image = r.image;
        c->inputs.info = r.info;
        c->inputs.source = r.source;
        c->inputs.map = r.debug_map;
        c->inputs.checkpoints = false;
    }
    // The map holds a shared pointer, so the reference stays good while the entry is in the cache.
    return *compiled_.emplace(key, c).first->second;
}

// Every early return hands back `out` as filled so far, so even a test that could not run reports
// its file, name, line and program.
Outcome Runner::run(const std::string& path, const Test& test) {
    const Resolved settings = resolve(test, path);
    const std::string folder = folder_of(path);
    Outcome out;
    out.file = path;
    out.name = test.name;
    out.line = test.line;
    out.max_points = settings.points;
    out.lines = settings.lines;
    out.run = settings.run;
    out.world = settings.world;
    // An override is used as given, not joined to the test's folder.
    out.program = options_.program_override.empty() ? join_path(folder, settings.program) : options_.program_override;
    out.stimuli_file = settings.stimuli_file.empty() ? "" : join_path(folder, settings.stimuli_file);
    out.inline_inputs = settings.inputs;
    auto error = [&](const std::string& message) {
        out.status = Status::Error;
        out.message = message;
        return out;
    };
#ifndef BTEST_WORLD
    if (!settings.world.empty()) return error("a world needs a build of btest with worlds (they need nlohmann-json)");
#endif
    const Compiled& compiled = compile(out.program, settings.lines);
    if (!compiled.ok) return error(compiled.message);

    // A copy, since the cached inputs serve other tests and this one adds its own stimuli and
    // options before moving them away.
    bsim::RunInputs inputs = compiled.inputs;
    if (!out.stimuli_file.empty()) {
        fileio::ReadResult text = fileio::read_file(out.stimuli_file, kMaxInput);
        if (!text.ok()) return error("cannot read the stimuli file " + out.stimuli_file + ": " + text.reason);
        inputs.stimuli = std::move(text.bytes);
        inputs.stimuli_name = out.stimuli_file;
    } else {
        // Inline inputs are named after the test file, as they were written there.
        inputs.stimuli = settings.inputs;
        inputs.stimuli_name = path;
    }
    inputs.options.until = settings.run;
#ifdef BTEST_WORLD
    std::shared_ptr<world::WorldProvider> provider;
    std::optional<world::WorldSignals> world_signals;
    if (!settings.world.empty()) {
        const std::string world_path = join_path(folder, settings.world);
        fileio::ReadResult text = fileio::read_file(world_path, kMaxInput);
        if (!text.ok()) return error("cannot read the world " + world_path + ": " + text.reason);
        world::WorldFile file = world::read_world(text.bytes, world_path);
        if (!file.world) return error(file.errors.empty() ? "the world " + world_path + " does not read" : file.errors.front());
        // Shared between the run's inputs and this function, which needs the model after the
        // inputs are moved away.
        provider = std::make_shared<world::WorldProvider>(std::move(*file.world));
        inputs.provider = provider;
        world_signals.emplace(provider->model());
    }
#endif

    bsim::FanOut sinks;
    bsim::OpenResult opened = bsim::open_run(std::move(inputs), sinks);
    if (!opened.run) return error(opened.errors.empty() ? "the program cannot run" : opened.errors.front());
    bsim::RunControl& control = *opened.run;
    // The run is resumed only once below, so exceptions must not stop it halfway.
    control.set_exception_stops(false, false);
    const bsim::Contexts contexts = control.contexts();
    const bsim::ContextNames& names = contexts.names;

    ProgramNames program;
    // Positions are context numbers, so the undefined ones are blanked and not erased.
    program.contexts.assign(names.begin(), names.end());
    for (int k = 0; k < bsim::kContexts; ++k)
        if (!contexts.defined[static_cast<size_t>(k)]) program.contexts[static_cast<size_t>(k)].clear();
    for (const bsim::VarInfo& v : control.variables(bsim::Scope::Globals, bsim::kMainContext, 0))
        program.globals.push_back(v.name);
    // The run itself judges a variable's name, by trying to watch it.
    program.variable_error = [&](const std::string& name) { return control.set_watches({name}); };
#ifdef BTEST_WORLD
    if (world_signals) program.model = &*world_signals;
#endif
    Checker checker(test, settings, program);
    // Name faults end the test before the program runs. They carry only a place and a text, with
    // no expected value.
    for (const NameFault& f : checker.faults()) {
        Failure failure;
        failure.line = f.line;
        failure.column = f.column;
        failure.actual = f.text;
        out.failures.push_back(failure);
    }
    if (!out.failures.empty()) {
        out.status = Status::Error;
        out.message = "the test reads names the program does not have";
        return out;
    }
    // Must follow the name checks, whose probes go through set_watches too, with single names.
    control.set_watches(checker.watches());

    LogLines log(names);
    const bool wants_log = std::any_of(test.expectations.begin(), test.expectations.end(),
                                       [](const Expectation& x) { return x.kind == Expectation::Kind::Log; });
    // The log is collected only for a test that compares it, which spares the others up to 64 MiB.
    if (wants_log) sinks.add(&log);
    std::unique_ptr<bsim::SvgWriter> plot;
    std::unique_ptr<NamedLanes> lanes;
    if (options_.plots) {
        const std::vector<std::string> files = control.files();
        // The title takes the first source file when the run has a map, otherwise the program's
        // path.
        plot = std::make_unique<bsim::SvgWriter>(
            (control.mapped() && !files.empty() ? files.front() : out.program) + ": " + test.name, names);
        lanes = std::make_unique<NamedLanes>(test, program.contexts, *plot);
        sinks.add(lanes.get());
    }
    // Log expectations are counted too, so that indexes agree with test.expectations.
    Watcher watcher(names, checker, test.expectations.size());
    control.add_observer(&watcher);
    bsim::Command go;
    // Sinks, observer and watches must be in place by now. The result of this one stop is final,
    // and finish() then settles what is still open.
    const bsim::Stop stop = control.resume(go);
    watcher.finish(stop.result);

    for (size_t k = 0; k < test.expectations.size(); ++k) {
        const Expectation& x = test.expectations[k];
        const Verdict& v = checker.verdicts()[k];
        Failure f;
        f.line = x.line;
        f.column = x.column;
        f.expectation = x.text;
        if (x.kind == Expectation::Kind::Log) {
            // A log expectation is judged by the whole text, not by the checker's verdict, so its
            // failure has no point or log lines.
            if (!log_matches(x, folder, log, options_.update, f)) out.failures.push_back(f);
            continue;
        }
        // After finish(), a verdict that is anything but Failed counts as met.
        if (v.state != Verdict::State::Failed) continue;
        f.time = v.time;
        f.expected = v.expected;
        f.actual = v.actual;
        const Watcher::Point& p = watcher.points()[k];
        // 0 tells launch_configuration that no point is known.
        f.instruction = p.known ? p.instructions : 0;
        if (p.place.known()) f.place = p.place.file + ":" + std::to_string(p.place.line);
        f.task = p.task >= 0 ? names[static_cast<size_t>(p.task)] : "main";
        f.log_before = p.before;
        f.log_after = p.after;
        out.failures.push_back(f);
    }
    // Rendered only for a failing test; a passing one leaves out.plot untouched.
    if (plot && !out.failures.empty()) out.plot = plot->render();
    out.status = out.failures.empty() ? Status::Passed : Status::Failed;
    // All or nothing: one failed expectation loses all the points.
    out.points = out.failures.empty() ? out.max_points : 0;
    return out;
}

}  // namespace btest
