#include "runner.h"

#include <algorithm>
#include <deque>

#include "check.h"
#include "compile.h"
#include "diagnostics.h"
#include "fileio.h"
#include "run_control.h"
#include "stimuli.h"
#include "writers.h"

namespace btest {

namespace {

constexpr size_t kMaxInput = 1 << 22;
constexpr size_t kMaxGoldenLog = 64u << 20;
constexpr size_t kContextLines = 5;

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
        if (text.size() + line.size() > kMaxGoldenLog) {
            overflow = true;
            return;
        }
        text += line;
    }
    std::string text;
    bool overflow = false;

private:
    const bsim::ContextNames& names_;
};

// The log lines around given event counts, for a second identical run.
class AroundSink : public bsim::EventSink {
public:
    AroundSink(const bsim::ContextNames& names, std::vector<Failure>& failures, const std::vector<uint64_t>& at)
        : names_(names), failures_(failures), at_(at) {}
    void event(const bsim::Event& e) override {
        const uint64_t index = count_++;
        if (e.kind == bsim::EventKind::Watch) return;
        std::string line = bsim::EventLog::line(e, names_);
        if (line.empty()) return;
        if (!line.empty() && line.back() == '\n') line.pop_back();
        last_task_ = e.task;
        recent_.push_back(line);
        if (recent_.size() > kContextLines) recent_.pop_front();
        for (size_t k = 0; k < at_.size(); ++k) {
            if (index < at_[k]) failures_[k].log_before.assign(recent_.begin(), recent_.end());
            if (index >= at_[k] && failures_[k].log_after.size() < kContextLines) failures_[k].log_after.push_back(line);
        }
    }
    int last_task_ = bsim::kNoTask;

private:
    const bsim::ContextNames& names_;
    std::vector<Failure>& failures_;
    const std::vector<uint64_t>& at_;
    uint64_t count_ = 0;
    std::deque<std::string> recent_;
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

std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

std::string join_path(const std::string& folder, const std::string& path) {
    if (path.empty() || path.front() == '/' || folder.empty()) return path;
    return folder + path;
}

struct Runner::Compiled {
    bool ok = false;
    std::string message;  // why not
    bsim::RunInputs inputs;
};

const Runner::Compiled& Runner::compile(const std::string& program, int lines) {
    const std::string key = program + "\n" + std::to_string(lines);
    auto found = compiled_.find(key);
    if (found != compiled_.end()) return *found->second;
    auto c = std::make_shared<Compiled>();
    const std::string folder = folder_of(program);
    std::string name = program.substr(folder.size());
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
    return *compiled_.emplace(key, c).first->second;
}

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
    out.program = options_.program_override.empty() ? join_path(folder, settings.program) : options_.program_override;
    out.stimuli_file = settings.stimuli_file.empty() ? "" : join_path(folder, settings.stimuli_file);
    out.inline_inputs = settings.inputs;
    auto error = [&](const std::string& message) {
        out.status = Status::Error;
        out.message = message;
        return out;
    };
    if (!settings.world.empty()) return error("a world is not supported by this build of btest");
    const Compiled& compiled = compile(out.program, settings.lines);
    if (!compiled.ok) return error(compiled.message);

    bsim::RunInputs inputs = compiled.inputs;
    if (!out.stimuli_file.empty()) {
        fileio::ReadResult text = fileio::read_file(out.stimuli_file, kMaxInput);
        if (!text.ok()) return error("cannot read the stimuli file " + out.stimuli_file + ": " + text.reason);
        inputs.stimuli = std::move(text.bytes);
        inputs.stimuli_name = out.stimuli_file;
    } else {
        inputs.stimuli = settings.inputs;
        inputs.stimuli_name = path;
    }
    inputs.options.until = settings.run;
    const bsim::RunInputs second = inputs;

    bsim::FanOut sinks;
    bsim::OpenResult opened = bsim::open_run(std::move(inputs), sinks);
    if (!opened.run) return error(opened.errors.empty() ? "the program cannot run" : opened.errors.front());
    bsim::RunControl& control = *opened.run;
    control.set_exception_stops(false, false);
    const bsim::ContextNames names = bsim::context_names(control.program());

    ProgramNames program;
    program.contexts.assign(names.begin(), names.end());
    for (int k = 0; k < bsim::kContexts; ++k)
        if (control.program().entry[k] < 0) program.contexts[static_cast<size_t>(k)].clear();
    for (const bsim::VarInfo& v : control.variables(bsim::Scope::Globals, bsim::kMainContext, 0))
        program.globals.push_back(v.name);
    program.variable_error = [&](const std::string& name) { return control.set_watches({name}); };
    Checker checker(test, settings, program);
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
    control.set_watches(checker.watches());

    LogLines log(names);
    const bool wants_log = std::any_of(test.expectations.begin(), test.expectations.end(),
                                       [](const Expectation& x) { return x.kind == Expectation::Kind::Log; });
    if (wants_log) sinks.add(&log);
    sinks.add(&checker);
    bsim::Command go;
    const bsim::Stop stop = control.resume(go);
    checker.finish(stop.result);

    std::vector<uint64_t> at;
    for (size_t k = 0; k < test.expectations.size(); ++k) {
        const Expectation& x = test.expectations[k];
        const Verdict& v = checker.verdicts()[k];
        Failure f;
        f.line = x.line;
        f.column = x.column;
        f.expectation = x.text;
        if (x.kind == Expectation::Kind::Log) {
            const std::string golden_path = join_path(folder, x.log_file);
            if (log.overflow) {
                f.expected = "the log of " + golden_path;
                f.actual = "a log of more than 64 MiB";
            } else if (options_.update) {
                const std::string why = fileio::write_file(golden_path, log.text);
                if (why.empty()) continue;
                f.expected = "to write " + golden_path;
                f.actual = why;
            } else {
                fileio::ReadResult golden = fileio::read_file(golden_path, kMaxGoldenLog);
                if (golden.ok() && golden.bytes == log.text) continue;
                f.expected = "the log of " + golden_path + (golden.ok() ? "" : " (" + golden.reason + "; btest --update writes it)");
                if (golden.ok()) {
                    // the first line that differs
                    size_t a = 0, line = 1;
                    while (a < golden.bytes.size() && a < log.text.size() && golden.bytes[a] == log.text[a]) {
                        if (golden.bytes[a] == '\n') ++line;
                        ++a;
                    }
                    auto line_at = [&](const std::string& s) {
                        const size_t begin = s.rfind('\n', a == 0 ? 0 : a - 1);
                        const size_t from = begin == std::string::npos || a == 0 ? 0 : begin + 1;
                        const size_t end = s.find('\n', from);
                        return from >= s.size() ? std::string("(the end of the log)") : s.substr(from, end - from);
                    };
                    f.expected += ", line " + std::to_string(line) + ": " + line_at(golden.bytes);
                    f.actual = line_at(log.text);
                } else {
                    f.actual = "no golden log";
                }
            }
            out.failures.push_back(f);
            continue;
        }
        if (v.state != Verdict::State::Failed) continue;
        f.time = v.time;
        f.expected = v.expected;
        f.actual = v.actual;
        out.failures.push_back(f);
        at.push_back(v.events);
    }
    if (!at.empty()) {
        // The failures with a time: a second run stops at each time for the place
        // and the instruction count, and keeps the log lines around it.
        std::vector<Failure*> timed;
        for (Failure& f : out.failures)
            if (f.time >= 0) timed.push_back(&f);
        std::vector<Failure> around(timed.size());
        AroundSink sink(names, around, at);
        bsim::OpenResult again = bsim::open_run(second, sink);
        if (again.run) {
            again.run->set_exception_stops(false, false);
            again.run->set_watches(checker.watches());
            std::vector<size_t> order(timed.size());
            for (size_t k = 0; k < order.size(); ++k) order[k] = k;
            std::stable_sort(order.begin(), order.end(), [&](size_t a, size_t b) { return timed[a]->time < timed[b]->time; });
            for (size_t k : order) {
                Failure& f = *timed[k];
                bsim::Command to;
                to.action = bsim::Action::RunToTime;
                to.time = f.time;
                if (!again.run->ended()) again.run->resume(to);
                f.instruction = again.run->instructions();
                const std::vector<bsim::ThreadInfo> threads = again.run->threads();
                const bsim::ThreadInfo* running = nullptr;
                for (const bsim::ThreadInfo& t : threads)
                    if (t.state == bsim::TaskState::Running) running = &t;
                if (!running)
                    for (const bsim::ThreadInfo& t : threads)
                        if (t.id == (sink.last_task_ >= 0 ? sink.last_task_ : 0)) running = &t;
                if (running && running->place.known()) {
                    f.place = running->place.file + ":" + std::to_string(running->place.line);
                    f.task = running->name;
                    f.running = running->state == bsim::TaskState::Running;
                }
            }
            if (!again.run->ended()) again.run->resume(go);
        }
        for (size_t k = 0; k < timed.size(); ++k) {
            timed[k]->log_before = std::move(around[k].log_before);
            timed[k]->log_after = std::move(around[k].log_after);
        }
    }
    out.status = out.failures.empty() ? Status::Passed : Status::Failed;
    out.points = out.failures.empty() ? out.max_points : 0;
    return out;
}

}  // namespace btest
