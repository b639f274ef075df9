// The state between two events holds over a span of virtual time; each
// span is looked at once ("settled") by the expectations whose times it
// touches, so that `at T` sees the state after every event at T.
#include "check.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "evaluate.h"
#include "stimuli.h"
#include "writers.h"

namespace btest {

namespace {

// Drops blanks and tabs as well as case, so "Task Blink" becomes "taskblink". Every map key here
// goes through this, which is what lets differently written names meet.
std::string lower(const std::string& s) {
    std::string out;
    for (char c : s)
        if (c != ' ' && c != '\t') out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Builds the key that lower() gives for the written call: "Buf" with 1 and 2 gives "buf(1,2)", the
// same as lower("Buf(1, 2)"). Without arguments it is the name alone.
std::string key_of(const std::string& word, const std::vector<int>& args) {
    std::string k = lower(word);
    if (args.empty()) return k;
    k += "(";
    for (size_t i = 0; i < args.size(); ++i) k += (i ? "," : "") + std::to_string(args[i]);
    return k + ")";
}

// A watch's value as PRINT writes it: a number, or a quoted string.
bsim::NameValue parse_value(const std::string& text, int64_t integer) {
    bsim::NameValue v;
    if (!text.empty() && text.front() == '"') {
        std::string out;
        // Starts after the opening quote and stops before the last character, which is taken as
        // the closing quote.
        for (size_t i = 1; i + 1 < text.size(); ++i) {
            // A backslash directly before the closing quote has nothing to escape and is kept as a
            // character.
            if (text[i] != '\\' || i + 2 >= text.size()) {
                out += text[i];
                continue;
            }
            const char c = text[++i];
            if (c == 'n') out += '\n';
            else if (c == 'r') out += '\r';
            else if (c == 't') out += '\t';
            else if (c == 'x' && i + 2 < text.size()) {
                // Two hex digits make one byte, so \x41 gives 'A'; the index then moves past both
                // digits.
                out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
                i += 2;
            } else out += c;
        }
        v.text = out;
    } else if (text.find_first_of(".eEnN") != std::string::npos) {
        // A point or an exponent marks a floating-point number, and the letter n also catches
        // "nan" and "inf", which have neither.
        v.number = bsim::double_value(std::strtod(text.c_str(), nullptr));
    } else {
        // Whole numbers come from the event's own integer, not from the text, and are narrowed to
        // 32 bits.
        v.number = bsim::int_value(static_cast<int32_t>(integer));
    }
    return v;
}

// The time part of an expectation's text. A negative `to` means no end was given, so a During from
// 0 without an end reads "all through the run".
std::string when_text(const Expectation& x) {
    auto ms = [](Micros t) { return bsim::format_ms(t) + " ms"; };
    switch (x.timing) {
        case Timing::At: return " at " + ms(x.to);
        case Timing::By: return x.to < 0 ? " by the end of the run" : " by " + ms(x.to);
        case Timing::During: return x.to < 0 && x.from == 0 ? " all through the run" : " from " + ms(x.from) + " to " +
                                                                                          (x.to < 0 ? std::string("the end") : ms(x.to));
        case Timing::Never: return x.to < 0 && x.from == 0 ? " at no time" : " at no time from " + ms(x.from) + " to " +
                                                                                (x.to < 0 ? std::string("the end") : ms(x.to));
    }
    return "";
}

const char* end_name(EndKind k) {
    switch (k) {
        case EndKind::Main: return "the end of the main program";
        case EndKind::Error: return "a run-time error";
        case EndKind::Stalled: return "every task waiting for input that never comes";
        case EndKind::Running: return "the program still running";
    }
    return "";
}

}  // namespace

// Holds the state since the last event time and answers the evaluator's questions about names.
// Expressions passed to evaluate_names() come back through value(), which reads the board, the
// variables or the world's model. Board and variables are as of `now`, but ramps and model signals
// are read at `eval_time`, so that has to be set before holds() or actual() is called.
struct Checker::Impl : bsim::NameSource {
    struct Name {
        std::optional<Signal> signal;  // else a world's signal by `model`, else a variable by `key`
        std::string key;
        int model = -1;
    };
    // Only a reference: the Test must outlive the Checker. The settings and the program's names
    // are copies.
    const Test& test;
    Resolved settings;
    ProgramNames program;
    BoardState board;
    std::map<std::string, bsim::NameValue> variables;  // by key, from the watches
    std::map<std::string, Name> names;                  // every name the test reads, by key
    Micros now = 0;                                     // the time of the state held
    Micros eval_time = 0;                               // the time a ramp is read at
    // Copied into a verdict when it fails. Spans are settled before the next event is counted, so
    // the event that closes a span is not included.
    uint64_t events = 0;
    bool ended = false;
    bsim::RunResult result;
    Micros end_time = -1;
    // A name's position here is its index into the model's values, so the order of signal_names()
    // must be kept.
    std::vector<std::string> model_names;      // lower case
    mutable std::vector<double> model_values;  // at model_time
    // Differs from the first eval_time of 0, so the first read fills the cache.
    mutable Micros model_time = -1;

    // Asks the model once for each new eval_time and serves further signals of that moment from
    // the cache. It needs a model; an index outside the values reads as 0.
    double model_value(int index) const {
        if (model_time != eval_time) {
            program.model->values_at(eval_time, model_values);
            model_time = eval_time;
        }
        return static_cast<size_t>(index) < model_values.size() ? model_values[static_cast<size_t>(index)] : 0;
    }
    // Values that change between events: analog ramps, a world's signals.
    bool continuous(const Condition& c) const {
        for (const NameUse& u : c.names) {
            const auto it = names.find(lower(u.name));
            if (it != names.end() && (it->second.model >= 0 || (it->second.signal && it->second.signal->kind == SignalKind::Analog)))
                return true;
        }
        return false;
    }

    Impl(const Test& t, const Resolved& s, const ProgramNames& p) : test(t), settings(s), program(p) {}

    // Finds a name by key among those the constructor recorded, and otherwise tries it as a board
    // call, since an expression can ask for a call that was not recorded under that key. If
    // neither fits, `why` is set and nothing is returned.
    std::optional<bsim::NameValue> value(const std::string& word, const std::vector<int>& args,
                                         std::string& why) const override {
        const std::string key = key_of(word, args);
        const auto it = names.find(key);
        std::optional<Signal> call = find_call(word, args);
        if (it == names.end() && !call) {
            why = "unknown name '" + word + "'";
            return std::nullopt;
        }
        const Name n = it != names.end() ? it->second : Name{call, key};
        bsim::NameValue v;
        if (n.model >= 0) {
            v.number = bsim::double_value(model_value(n.model));
            return v;
        }
        if (n.signal) {
            v.number = bsim::int_value(static_cast<int32_t>(board.number(*n.signal, eval_time)));
            return v;
        }
        const auto var = variables.find(n.key);
        if (var != variables.end()) return var->second;
        return v;  // not changed yet: memory starts at zero
    }

    // The text a text condition compares.
    std::string subject_text(const Condition& c) const {
        // at() throws for a subject without an entry, and the constructor makes none for a name it
        // reports as a fault, so a test with faults must not be run.
        const Name& n = names.at(lower(c.subject));
        if (n.signal) return board.text(*n.signal);
        const auto var = variables.find(n.key);
        if (var == variables.end()) return "";
        return var->second.text ? *var->second.text : bsim::format_number(var->second.number);
    }

    // Judges a condition on the state held now, at the eval_time the caller has set.
    bool holds(const Condition& c) const {
        switch (c.kind) {
            case ConditionKind::Number: return bsim::is_true(bsim::evaluate_names(c.text, *this));
            case ConditionKind::TextEquals: return subject_text(c) == c.value;
            case ConditionKind::TextDiffers: return subject_text(c) != c.value;
            case ConditionKind::Contains:
                // On serial output, Contains searches all of serial_sent(), while the equality
                // kinds compare only what board.text() gives.
                return (names.at(lower(c.subject)).signal &&
                                names.at(lower(c.subject)).signal->kind == SignalKind::SerialOut
                            ? board.serial_sent()
                            : subject_text(c))
                           .find(c.value) != std::string::npos;
            case ConditionKind::SerialLine: return board.sent_line(c.value);
            // The limit is inclusive: a robot at 30, 40 is 50 mm from 0, 0 and counts as within
            // 50.
            case ConditionKind::Near: return distance(c) <= c.within;
        }
        return false;
    }

    double distance(const Condition& c) const {
        const double dx = model_value(names.at("robot_x").model) - c.x, dy = model_value(names.at("robot_y").model) - c.y;
        return std::sqrt(dx * dx + dy * dy);
    }

    // What was there: each name's value, or the expression's.
    std::string actual(const Condition& c) const {
        if (c.kind == ConditionKind::SerialLine)
            return board.serial_sent().empty() ? "no line sent"
                                               : "last line sent " + bsim::quoted(board.text(Signal{SignalKind::SerialOut, 0, ""}));
        if (c.kind == ConditionKind::Near) {
            char text[128];
            std::snprintf(text, sizeof text, "robot at %.1f, %.1f, %.1f mm away", model_value(names.at("robot_x").model),
                          model_value(names.at("robot_y").model), distance(c));
            return text;
        }
        // Text conditions show the subject's text even for Contains on serial output, where the
        // search itself covered more.
        if (c.kind != ConditionKind::Number) return c.subject + " = " + bsim::quoted(subject_text(c));
        std::string out;
        std::vector<std::string> seen;
        // Each name is evaluated by itself and shown once, however often and in whatever case the
        // expression uses it: "x > 1 and X < 5" gives a single entry for x.
        for (const NameUse& u : c.names) {
            const std::string key = lower(u.name);
            if (std::find(seen.begin(), seen.end(), key) != seen.end()) continue;
            seen.push_back(key);
            const bsim::EvalResult r = bsim::evaluate_names(u.name, *this);
            out += (out.empty() ? "" : ", ") + u.name + " = " + (r.ok ? r.value : r.error);
        }
        if (!out.empty()) return out;
        // An expression without names, such as one of constants, shows its own value instead.
        const bsim::EvalResult r = bsim::evaluate_names(c.text, *this);
        return r.ok ? r.value : r.error;
    }
};

// Resolves the names of the test before the run: first as a world's signal, then as a task or
// board signal, else as a variable. Names that cannot be used become faults instead of entries.
// Each expectation gets a verdict at the same index, and event() and finish() pair the two lists
// by that index.
Checker::Checker(const Test& test, const Resolved& settings, const ProgramNames& program)
    : impl_(std::make_unique<Impl>(test, settings, program)) {
    Impl& m = *impl_;
    if (program.model)
        for (const std::string& n : program.model->signal_names()) m.model_names.push_back(lower(n));
    // Both board signals and globals are offered when a misspelt name is reported.
    std::vector<std::string> suggestions = board_signal_names();
    suggestions.insert(suggestions.end(), program.globals.begin(), program.globals.end());
    auto is_global = [&](const std::string& name) {
        return std::any_of(program.globals.begin(), program.globals.end(),
                           [&](const std::string& g) { return lower(g) == lower(name); });
    };
    for (const Expectation& x : test.expectations) {
        Verdict v;
        v.expected = x.kind == Expectation::Kind::End
                         ? end_name(x.end) + (x.end_text.empty() ? "" : " containing " + bsim::quoted(x.end_text)) +
                               (x.to >= 0 ? " by " + bsim::format_ms(x.to) + " ms" : "")
                         : x.condition.text + (x.kind == Expectation::Kind::Condition ? when_text(x) : "");
        // The board is told before the run which lines sent_line() will be asked for.
        if (x.kind == Expectation::Kind::Condition && x.condition.kind == ConditionKind::SerialLine)
            m.board.want_line(x.condition.value);
        verdicts_.push_back(v);
        for (const NameUse& u : x.condition.names) {
            const std::string key = lower(u.name);
            // A name with an entry is not checked again. One that was faulted has no entry, so it
            // is reported at each further use.
            if (m.names.count(key)) continue;
            Impl::Name n;
            n.key = key;
            const auto model = std::find(m.model_names.begin(), m.model_names.end(), key);
            if (model != m.model_names.end()) {
                // A world's signal wins over a board signal or variable of the same name and skips
                // the check for ambiguity below.
                n.model = static_cast<int>(model - m.model_names.begin());
                m.names[key] = n;
                continue;
            }
            if (x.condition.kind == ConditionKind::Near) {
                faults_.push_back({x.line, u.column, "'robot within' needs a world: add a line 'world FILE'"});
                // One missing world would otherwise be reported for each of the condition's names.
                break;
            }
            // The blank is looked for in the name as written, because the key has lost it: "task
            // blink" asks for a task, while "task1" goes on as a signal or variable.
            if (key.rfind("task", 0) == 0 && u.name.find(' ') != std::string::npos) {
                const std::string task = u.name.substr(u.name.find(' ') + 1);
                n.signal = find_task(task, program.contexts);
                if (!n.signal) {
                    const std::string near = closest_name(task, program.contexts);
                    faults_.push_back({x.line, u.column, "the program has no task '" + task + "'" +
                                                             (near.empty() ? "" : "; did you mean '" + near + "'?")});
                    continue;
                }
            } else {
                n.signal = find_signal(u.name);
                // The prefix "board." settles the ambiguity, so a qualified name passes even if a
                // global has the same name.
                const bool qualified = key.rfind("board.", 0) == 0;
                if (n.signal && !qualified && is_global(u.name)) {
                    faults_.push_back({x.line, u.column, "'" + u.name + "' is a signal of the board and a variable of the "
                                                         "program: write 'board." + u.name + "' for the board's"});
                    continue;
                }
                if (!n.signal) {
                    // What is no signal must be a variable. An empty answer accepts it, and
                    // without a variable_error function it is accepted unchecked.
                    const std::string why = program.variable_error ? program.variable_error(u.name) : "";
                    if (!why.empty()) {
                        // Suggestions compare the bare name: "foo(3)" is looked up as "foo".
                        const std::string plain = u.name.substr(0, u.name.find('('));
                        const std::string near = closest_name(plain, suggestions);
                        const bool signal_like = near.empty() || !is_global(near);
                        faults_.push_back({x.line, u.column,
                                           near.empty() ? "unknown signal or variable '" + plain + "': " + why
                                                        : std::string("unknown ") + (signal_like ? "signal" : "variable") +
                                                              " '" + plain + "'; did you mean '" + near + "'?"});
                        continue;
                    }
                }
            }
            m.names[key] = n;
        }
    }
}

Checker::~Checker() = default;

// The keys are in the form lower() makes. event() stores a watch under lower() of its name too, so
// the values arrive where value() looks for them.
std::vector<std::string> Checker::watches() const {
    std::vector<std::string> out;
    for (const auto& [key, n] : impl_->names)
        if (!n.signal) out.push_back(key);
    return out;
}

namespace {

// Settles one expectation over a span [from, to) of one state (to < 0: to the end).
void settle(const Expectation& x, Verdict& v, Checker::Impl& m, Micros from, Micros to) {
    // A verdict is decided once and later spans leave it alone. End expectations are left for
    // finish().
    if (v.state != Verdict::State::Pending || x.kind != Expectation::Kind::Condition) return;
    // Without an end time the window reaches to the run's set length.
    const Micros end = x.to < 0 ? m.settings.run : x.to;
    auto fail = [&](Micros t) {
        // Set first, so the text of what was there is read at the moment of the failure and not at
        // an earlier sample.
        m.eval_time = t;
        v.state = Verdict::State::Failed;
        v.time = t;
        v.events = m.events;
        v.actual = m.actual(x.condition);
    };
    // The span is half open: [10, 20) holds 10 but not 20. A check at 20 therefore waits for the
    // next span, whose state includes the events at 20.
    auto inside = [&](Micros t) { return t >= from && (to < 0 || t < to); };
    switch (x.timing) {
        case Timing::At:
            if (!inside(end)) return;
            m.eval_time = end;
            if (m.holds(x.condition)) v.state = Verdict::State::Passed;
            else fail(end);
            return;
        case Timing::By: {
            if (from > end) return;
            // The last moment of this state that still counts. For the span [1000, 5000) a
            // deadline of 3000 gives 3000, and one of 9000 gives 4999.
            const Micros last = to < 0 || to > end ? end : to - 1;
            // Steps through the span for values that change inside it; min() makes sure the last
            // moment is looked at too.
            for (Micros t = from;; t = std::min(last, t + bsim::kModelSampleStep)) {
                m.eval_time = t;
                if (m.holds(x.condition)) {
                    v.state = Verdict::State::Passed;
                    return;
                }
                // A state without ramps or model signals is the same all through the span, so one
                // look is enough.
                if (t >= last || !m.continuous(x.condition)) break;
            }
            // Only the span that holds the deadline may fail the expectation; before that it stays
            // pending, since a later event can still fulfil it.
            if (inside(end)) {
                m.eval_time = end;
                if (m.holds(x.condition)) v.state = Verdict::State::Passed;
                else fail(end);
            }
            return;
        }
        case Timing::During:
        case Timing::Never: {
            const Micros first = std::max(from, x.from);
            // Skips spans wholly after the window or wholly before it; `to` is exclusive, so a
            // span that ends at x.from does not touch it.
            if (first > end || (to >= 0 && to <= x.from)) return;
            const bool want = x.timing == Timing::During;
            const Micros last = to < 0 ? end : std::min(end, to - 1);
            // The state holds over the span; what changes inside it (a ramp, the
            // robot) is looked at every sample step.
            const bool sampled = m.continuous(x.condition);
            for (Micros t = first;; t = sampled ? std::min(last, t + bsim::kModelSampleStep) : last) {
                m.eval_time = t;
                // The first moment that breaks the rule decides: a false condition for During, a
                // true one for Never.
                if (m.holds(x.condition) != want) return fail(t);
                if (t >= last) break;
            }
            // Passing needs a span that reaches past the window's end. With an end of 3000, a span
            // up to 3000 leaves it pending, because events at 3000 may still change the state; one
            // up to 3001 passes.
            if (to < 0 || to > end) v.state = Verdict::State::Passed;
            return;
        }
    }
}

}  // namespace

// When time moves on, the old state is settled over [now, e.time) before the event changes it.
// Events with the same time are applied together without settling between them. This relies on
// events arriving in order of time.
void Checker::event(const bsim::Event& e) {
    Impl& m = *impl_;
    if (e.time > m.now) {
        for (size_t k = 0; k < verdicts_.size(); ++k) settle(m.test.expectations[k], verdicts_[k], m, m.now, e.time);
        m.now = e.time;
    }
    ++m.events;
    if (e.kind == bsim::EventKind::Watch) {
        // Splits at the first " = ", so a string value that contains the same characters stays
        // whole. Watch events count as events but do not reach the board.
        const size_t eq = e.text.find(" = ");
        if (eq != std::string::npos) m.variables[lower(e.text.substr(0, eq))] = parse_value(e.text.substr(eq + 3), e.value);
        return;
    }
    if (e.kind == bsim::EventKind::End) m.end_time = e.time;
    m.board.apply(e);
}

// To be called once, after the last event: the state then held is settled with no upper end, so an
// At time later than the run's end is judged on the final state.
void Checker::finish(const bsim::RunResult& result) {
    Impl& m = *impl_;
    m.result = result;
    for (size_t k = 0; k < verdicts_.size(); ++k) settle(m.test.expectations[k], verdicts_[k], m, m.now, -1);
    for (size_t k = 0; k < verdicts_.size(); ++k) {
        const Expectation& x = m.test.expectations[k];
        Verdict& v = verdicts_[k];
        if (x.kind != Expectation::Kind::End) continue;
        bool kind_ok = false;
        switch (x.end) {
            case EndKind::Main: kind_ok = result.reason == bsim::EndReason::MainEnded; break;
            case EndKind::Error:
                // The end text only has to occur somewhere in the last line, so an empty one
                // accepts any run-time error.
                kind_ok = result.reason == bsim::EndReason::Error && result.last_line.find(x.end_text) != std::string::npos;
                break;
            case EndKind::Stalled: kind_ok = result.reason == bsim::EndReason::Stalled; break;
            case EndKind::Running: kind_ok = result.reason == bsim::EndReason::Until; break;
        }
        // Ending exactly at the given time is still in time.
        const bool in_time = x.to < 0 || result.time <= x.to;
        if (kind_ok && in_time) {
            v.state = Verdict::State::Passed;
            continue;
        }
        v.state = Verdict::State::Failed;
        // The right end that came too late is reported at its deadline, a wrong one at the time it
        // happened. With a limit of 100 ms and the main program ending at 150 ms, the verdict's
        // time is 100 ms while the text below says 150.
        v.time = kind_ok ? x.to : result.time;
        v.events = m.events;
        v.actual = (result.reason == bsim::EndReason::Until ? std::string("still running at ") +
                                                                  bsim::format_ms(result.time) + " ms"
                                                            : result.last_line + " at " + bsim::format_ms(result.time) + " ms");
    }
}

}  // namespace btest
