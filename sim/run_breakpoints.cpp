// Breakpoints, data breakpoints, watches and log points of a controlled run.
#include "run_breakpoints.h"

#include <algorithm>

#include "board_reading.h"
#include "evaluate.h"
#include "storage.h"

namespace bsim {

namespace {

// Shown as the message of a breakpoint whose hit condition parse_hit() refuses.
const char kHitSyntax[] = "a hit condition is N, hit >= N, >= N, > N, == N or % N (N at least 1)";

// "N", "hit >= N", ">= N", "> N", "== N", "% N"; "" for every hit.
bool parse_hit(std::string text, HitCondition& hit) {
    // With the spaces gone first, "hit >= 3", "hit>=3" and ">= 3" all read alike.
    text.erase(std::remove(text.begin(), text.end(), ' '), text.end());
    hit = HitCondition{};
    if (text.empty()) return true;
    if (text.rfind("hit", 0) == 0) text = text.substr(3);
    HitCondition::Op op = HitCondition::Op::AtLeast;  // a bare number: from the N-th hit on
    // The order matters: ">=" and "==" must be tried before ">" and "=". Otherwise ">=3" would
    // match ">" and leave "=3", which the digit test refuses.
    for (auto [prefix, o] : {std::pair<const char*, HitCondition::Op>{">=", HitCondition::Op::AtLeast},
                             {"==", HitCondition::Op::Equal}, {">", HitCondition::Op::Above},
                             {"%", HitCondition::Op::Every}, {"=", HitCondition::Op::Equal}}) {
        if (text.rfind(prefix, 0) == 0) {
            op = o;
            text = text.substr(std::string(prefix).size());
            break;
        }
    }
    // Only digits may be left, so a sign is refused too. The limit of 15 digits keeps std::stoll
    // from overflowing and throwing.
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    hit.op = op;
    hit.n = std::stoll(text);
    // "% 0" is refused, as no hit could ever meet it.
    return op != HitCondition::Op::Every || hit.n > 0;
}

// Why a breakpoint's condition or hit condition cannot hold, "" when both read.
std::string condition_problem(const std::string& condition, const std::string& hit_condition, HitCondition& hit) {
    // The hit condition is read first because hit has to be filled even when there is no
    // condition. If both are bad, the hit condition is the one reported.
    if (!parse_hit(hit_condition, hit)) return kHitSyntax;
    if (condition.empty()) return "";
    // The check gets the text alone. Values come in only when holds() evaluates the condition at a
    // statement.
    const std::string why = expression_syntax_error(condition);
    return why.empty() ? "" : "the condition is no expression: " + why;
}

}  // namespace

// The current hit is already in the count when stops_at() and data_stops() ask, so the first one
// is 1. With n = 3, AtLeast is met from the third hit on, Above from the fourth, Equal at the
// third only, and Every at the third, sixth, ninth and so on.
bool HitCondition::met(int64_t hits) const {
    switch (op) {
        case Op::Any: return true;
        case Op::AtLeast: return hits >= n;
        case Op::Above: return hits > n;
        case Op::Equal: return hits == n;
        case Op::Every: return n > 0 && hits % n == 0;
    }
    return true;
}

// There is one flag per code index, and rebuild() sets them by index, so code_size has to cover
// each index that a breakpoint can get.
Breakpoints::Breakpoints(const Inspector& inspector, size_t code_size, Evaluate evaluate, EventSink& log)
    : inspector_(inspector), evaluate_(std::move(evaluate)), log_(log), breakpoint_at_(code_size, 0) {}

// ---- setting ----

std::vector<BreakpointState> Breakpoints::set_lines(const std::string& file, const std::string& shown_file,
                                                    const std::vector<LineBreakpoint>& wanted,
                                                    const std::function<std::optional<int>(int, int)>& resolve) {
    // Replaces the breakpoints of this one file and leaves those of other files alone; an empty
    // list removes them. The result has one state per wanted breakpoint, in the same order,
    // whether it could be placed or not.
    std::vector<BreakpointState> out;
    std::vector<Breakpoint>& set = line_breakpoints_[file];
    set.clear();
    for (const LineBreakpoint& s : wanted) {
        BreakpointState st;
        // The id is taken before the checks, so a refused breakpoint uses one up, and setting the
        // same breakpoint again gives it a new id.
        st.id = next_id_++;
        Breakpoint b;
        b.id = st.id;
        b.condition = s.condition;
        b.log = s.log_message;
        // This call also fills b.hit, so it has to come before b is stored.
        if (const std::string problem = condition_problem(s.condition, s.hit_condition, b.hit); !problem.empty()) {
            st.message = problem;
        } else if (const std::optional<int> at = resolve(s.line, s.column)) {
            b.code_index = *at;
            st.verified = true;
            st.place = inspector_.place_of(*at);
            set.push_back(b);
        } else {
            st.message = "no statement on or after line " + std::to_string(s.line) + " of " + shown_file;
        }
        out.push_back(std::move(st));
    }
    rebuild();
    return out;
}

// Replaces all function breakpoints at once. They get no log message, so they are handled by
// stops_at() and not by visit(). From entry, -1 means an unknown name, 0 or more is a code index,
// and another negative value means a function without a statement.
std::vector<BreakpointState> Breakpoints::set_functions(const std::vector<FunctionBreakpoint>& wanted,
                                                        const std::function<int(const std::string&)>& entry) {
    std::vector<BreakpointState> out;
    function_breakpoints_.clear();
    for (const FunctionBreakpoint& s : wanted) {
        BreakpointState st;
        st.id = next_id_++;
        Breakpoint b;
        b.id = st.id;
        b.function = true;
        b.condition = s.condition;
        const int at = entry(s.name);
        if (const std::string problem = condition_problem(s.condition, s.hit_condition, b.hit); !problem.empty()) {
            st.message = problem;
        } else if (at == -1) {
            st.message = "no function or task '" + s.name + "'";
        } else if (at >= 0) {
            b.code_index = at;
            st.verified = true;
            st.place = inspector_.place_of(at);
            function_breakpoints_.push_back(b);
        } else {
            st.message = "'" + s.name + "' has no statement";
        }
        out.push_back(std::move(st));
    }
    rebuild();
    return out;
}

std::vector<BreakpointState> Breakpoints::set_data(const Machine& m, const std::vector<DataBreakpoint>& wanted) {
    std::vector<BreakpointState> out;
    // Data breakpoints and watches share watches_ and are told apart by the stops flag, so only
    // the former are replaced here.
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
        const std::optional<VarRef> ref = inspector_.find(m, s.name, kMainContext, 0, why);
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
    // The values in seen_ go by position in watches_, so a change to the list needs them read
    // anew. The present values become the base, and only later changes count.
    reset_values(m);
    return out;
}

// Replaces the watches and keeps the data breakpoints. A name that can't be found doesn't end the
// loop: the others are still watched, and the first error is returned.
std::string Breakpoints::set_watches(const Machine& m, const std::vector<std::string>& names) {
    watches_.erase(std::remove_if(watches_.begin(), watches_.end(), [](const Watch& w) { return !w.stops; }),
                   watches_.end());
    std::string error;
    int number = 0;
    for (const std::string& name : names) {
        std::string why;
        std::optional<VarRef> ref = inspector_.find(m, name, kMainContext, 0, why);
        const BoardName* board = find_board_name(name);
        if (!ref && board && board->item != BoardItem::SerialOut) {  // a board item no variable hides
            ref = VarRef{};
            ref->kind = kBoardItem;
            ref->index = board_item_index(*board);
        } else if (!ref && board) {
            why = "serial_out is not watched: the log has each line the program sends";
        }
        if (!ref) {
            if (error.empty()) error = why;
            continue;
        }
        Watch w;
        // Watches count down from -1, apart from the breakpoint ids of next_id_. Only names that
        // were found take a number, and log_watch() turns it into the event's channel.
        w.id = -(++number);
        w.name = name;
        w.ref = *ref;
        w.logs = true;
        watches_.push_back(w);
    }
    reset_values(m);
    return error;
}

// Merges the lists into breakpoints_, the copy that stops_at() and visit() work on. Hits are
// counted in that copy alone, so each rebuild starts the counts anew, also for breakpoints that
// were not touched.
void Breakpoints::rebuild() {
    breakpoints_.clear();
    for (auto& [file, list] : line_breakpoints_) breakpoints_.insert(breakpoints_.end(), list.begin(), list.end());
    breakpoints_.insert(breakpoints_.end(), function_breakpoints_.begin(), function_breakpoints_.end());
    std::fill(breakpoint_at_.begin(), breakpoint_at_.end(), 0);
    for (const Breakpoint& b : breakpoints_) breakpoint_at_[static_cast<size_t>(b.code_index)] = 1;
}

bool Breakpoints::has_log_points() const {
    return std::any_of(breakpoints_.begin(), breakpoints_.end(), [](const Breakpoint& b) { return !b.log.empty(); });
}

bool Breakpoints::has_data_stops() const {
    return std::any_of(watches_.begin(), watches_.end(), [](const Watch& w) { return w.stops; });
}

void Breakpoints::reset_hits() {
    for (Breakpoint& b : breakpoints_) b.hits = 0;
}

// ---- at a statement ----

bool Breakpoints::holds(const std::string& condition, int thread) const {
    // The condition is evaluated afresh on each call, for the thread that reached the statement.
    return condition.empty() || is_true(evaluate_(condition, thread));
}

// Each call counts a hit, so it should be made once per arrival at a statement; would_stop_at()
// asks without counting. Breakpoints with a log message are left to visit().
std::vector<int> Breakpoints::stops_at(int thread, int code_index) {
    std::vector<int> ids;
    if (!at(code_index)) return ids;
    for (Breakpoint& b : breakpoints_) {
        // The condition is tested before the hit is counted. With the condition i > 5 and "== 3",
        // the stop comes the third time that i > 5 holds here, not at the third arrival.
        if (b.code_index != code_index || !b.log.empty() || !holds(b.condition, thread)) continue;
        if (b.hit.met(++b.hits)) ids.push_back(b.id);
    }
    return ids;
}

// Changes no counter and leaves the hit condition out, so it can name a breakpoint whose count is
// not reached yet.
std::vector<int> Breakpoints::would_stop_at(int thread, int code_index) const {
    std::vector<int> ids;
    if (!at(code_index)) return ids;
    for (const Breakpoint& b : breakpoints_)
        if (b.code_index == code_index && b.log.empty() && holds(b.condition, thread)) ids.push_back(b.id);
    return ids;
}

// Compares the present values with seen_ but does not update it; log_changes() does that. It
// therefore has to run before visit() at the same statement, or the change is already gone.
std::vector<int> Breakpoints::data_stops(const Machine& m, int thread) {
    std::vector<int> ids;
    for (size_t k = 0; k < watches_.size(); ++k) {
        Watch& w = watches_[k];
        if (!w.stops) continue;
        for (int ctx = 0; ctx < kContexts; ++ctx) {
            const std::optional<std::string>& last = seen_.values[k][static_cast<size_t>(ctx)];
            const std::optional<std::string> now = watch_value(m, w, ctx);
            if (!now || !last || now == last) continue;  // unchanged, or came to life: not a write
            if (!holds(w.condition, thread)) continue;
            if (w.hit.met(++w.hits)) {
                // One id per watch is enough, even if the variable changed in several contexts.
                ids.push_back(w.id);
                break;
            }
        }
    }
    return ids;
}

// The same comparison as in data_stops(), but without counting and without the hit condition.
std::vector<int> Breakpoints::would_data_stop(const Machine& m, int thread) const {
    std::vector<int> ids;
    for (size_t k = 0; k < watches_.size(); ++k) {
        const Watch& w = watches_[k];
        if (!w.stops) continue;
        for (int ctx = 0; ctx < kContexts; ++ctx) {
            const std::optional<std::string>& last = seen_.values[k][static_cast<size_t>(ctx)];
            const std::optional<std::string> now = watch_value(m, w, ctx);
            if (!now || !last || now == last || !holds(w.condition, thread)) continue;
            ids.push_back(w.id);
            break;
        }
    }
    return ids;
}

void Breakpoints::visit(const Machine& m, int thread, int code_index, bool count_hits) {
    // The changes were made by the statement before, so they are logged while
    // last_statement_context_ still names its thread. With these two lines swapped they would be
    // put down to the wrong task. Both run before the early return, so changes are noticed at
    // statements without a breakpoint too.
    log_changes(m);
    last_statement_context_ = thread;
    if (!at(code_index)) return;
    for (Breakpoint& b : breakpoints_) {
        if (b.code_index != code_index || b.log.empty() || !holds(b.condition, thread)) continue;
        // Without count_hits the message depends on the count as it stands.
        if (count_hits) ++b.hits;
        if (!b.hit.met(b.hits)) continue;
        Event e;
        e.time = m.now();
        e.task = thread;
        e.kind = EventKind::Log;
        e.text = interpolate(b.log, thread);
        log_.event(e);
    }
}

// "{name}" and "{expression}" replaced by their values.
std::string Breakpoints::interpolate(const std::string& message, int thread) const {
    std::string out;
    for (size_t i = 0; i < message.size(); ++i) {
        // A brace pairs with the next closing one, and one that is never closed is copied as it
        // is. With i at 5, "i is {i}" becomes "i is 5", while "i is {i" stays unchanged. A failed
        // expression leaves its error in braces.
        const size_t close = message[i] == '{' ? message.find('}', i) : std::string::npos;
        if (close == std::string::npos) {
            out += message[i];
            continue;
        }
        const EvalResult r = evaluate_(message.substr(i + 1, close - i - 1), thread);
        out += r.ok ? r.value : "{" + r.error + "}";
        // Leaves i on the closing brace, and the loop's own step moves past it.
        i = close;
    }
    return out;
}

// ---- watched values ----

void Breakpoints::reset_values(const Machine& m) {
    // A new generation marks values saved earlier as belonging to another list of watches;
    // restore_seen() checks for that.
    ++seen_.generation;
    seen_.values.assign(watches_.size(), {});
    for (size_t k = 0; k < watches_.size(); ++k)
        for (int id = 0; id < kContexts; ++id) seen_.values[k][static_cast<size_t>(id)] = watch_value(m, watches_[k], id);
}

// Saved values fit only as long as the list is the same, since they go by position. Otherwise the
// values of m become the new base, and earlier changes are not reported.
void Breakpoints::restore_seen(const WatchesSeen& seen, const Machine& m) {
    if (seen.generation == seen_.generation) seen_ = seen;
    else reset_values(m);
}

// A global is looked at once (slot 0); a local in each context.
std::optional<std::string> Breakpoints::watch_value(const Machine& m, const Watch& w, int id) const {
    if (w.ref.kind == kBoardItem) {
        const BoardName* board = board_name_at(w.ref.index);
        if (!board || id != 0) return std::nullopt;
        return board_value_text(read_board_item(m, *board));
    }
    // An array element counts as global here whatever its address, so it is looked at in slot 0
    // only.
    const bool local = w.ref.address >= static_cast<int>(imagefmt::kTaskLocalBase) && w.ref.kind != kElement;
    if (!local && id != 0) return std::nullopt;
    VarRef r = w.ref;
    // A frame of -2 makes the local be read in each context in turn. Another local belongs to the
    // one thread in its reference, and the other slots stay empty.
    if (local && r.frame == -2) r.thread = id;
    else if (local && r.thread != id) return std::nullopt;
    return inspector_.raw(m, r);
}

// The watched values the statement before changed, stamped now with its task.
void Breakpoints::log_changes(const Machine& m) {
    // Data breakpoints are walked as well, although only watches write a line: seen_ has to move
    // on for both, or data_stops() would report the same change again.
    for (size_t k = 0; k < watches_.size(); ++k) {
        const Watch& w = watches_[k];
        for (int ctx = 0; ctx < kContexts; ++ctx) {
            std::optional<std::string> now = watch_value(m, w, ctx);
            std::optional<std::string>& last = seen_.values[k][static_cast<size_t>(ctx)];
            if (now == last) continue;
            // The old value is moved out before it is replaced, because log_elements() needs both.
            const std::optional<std::string> before = std::move(last);
            last = std::move(now);
            // A value that came to life or ended becomes the new base without a line in the log.
            if (!before || !last || !w.logs) continue;
            if (w.ref.kind == kArray) log_elements(m, w, *before, *last);
            else log_watch(m, w, ctx, last_statement_context_);
        }
    }
}

// A whole array: one line per element that changed, in index order ("tab(1, 2) = 5").
void Breakpoints::log_elements(const Machine& m, const Watch& w, const std::string& before, const std::string& now) {
    // A size2 of 0 stands for one index and counts as 1: size1 10 alone gives 10 elements, 3 by 4
    // gives 12.
    const int count = w.ref.size1 * std::max(w.ref.size2, 1);
    const size_t size = w.ref.type <= T_DOUBLE ? static_cast<size_t>(kTypeSize[w.ref.type]) : 0;
    const size_t at = kArrayElementsAt;
    // Elements can be compared one by one only if both values have the same length and hold all
    // elements behind kArrayElementsAt. Otherwise the array is logged as one line, which also
    // keeps compare() below within both strings.
    if (size == 0 || count <= 0 || now.size() != before.size() || now.size() < at + size * static_cast<size_t>(count)) {
        log_watch(m, w, 0, last_statement_context_);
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
        // The last index runs fastest: with size2 at 4, element 6 is shown as "1, 2".
        const std::string index =
            w.ref.size2 > 0 ? std::to_string(i / w.ref.size2) + ", " + std::to_string(i % w.ref.size2) : std::to_string(i);
        log_watch(m, w, 0, last_statement_context_, &r, name + "(" + index + ")");
    }
}

void Breakpoints::log_watch(const Machine& m, const Watch& w, int ctx, int task, const VarRef* element,
                            const std::string& shown) {
    VarRef r = element ? *element : w.ref;
    // A local has to be read in the context whose slot changed. An element already has its full
    // reference.
    if (!element && (r.frame == -2 || r.address >= static_cast<int>(imagefmt::kTaskLocalBase))) r.thread = ctx;
    const std::string name = element ? shown : w.name;
    Event e;
    e.time = m.now();
    e.task = task;
    e.kind = EventKind::Watch;
    // Turns the ids -1, -2, -3 into the channels 0, 1, 2.
    e.channel = -w.id - 1;
    if (const BoardName* board = r.kind == kBoardItem ? board_name_at(r.index) : nullptr) {
        const BoardReading now = read_board_item(m, *board);
        e.value = now.number;
        e.text = name + " = " + board_value_text(now);
    } else {
        const std::optional<Value> x = inspector_.number(m, r);
        // The event's number is whole, so 2.75 is stored as 2, and a value that is no number as 0.
        // The text has the value as describe() gives it.
        e.value = x ? (x->kind == Kind::Int ? x->i : static_cast<int64_t>(x->d)) : 0;
        e.text = name + " = " + inspector_.describe(m, name, r).value;
    }
    log_.event(e);
}

}  // namespace bsim
