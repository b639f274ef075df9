// The page's simulator session: one run-control run (sim/run_control.h) of
// the files the last compile left in the memory file system, with its events
// collected for the page. Every answer is JSON text of ASCII characters only
// (bytes from 0x80 on written as \u00XX), so that ISO-8859-1 text crosses to
// JavaScript unchanged.
#include "page_run.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

#include "writers.h"

namespace playground {

namespace {

// Returns nothing when the file cannot be opened and an empty string when it is there but empty,
// so a caller can tell the two apart. Binary mode keeps the bytes unchanged, which the compiled
// image needs.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Gives the "kind" text of each event that event() writes. The switch has no default, so a
// compiler can warn when an enumerator is added without a name; until then such a kind comes out
// as "other".
const char* kind_name(bsim::EventKind kind) {
    using K = bsim::EventKind;
    switch (kind) {
        case K::Motor: return "motor";
        case K::Out: return "out";
        case K::In: return "in";
        case K::Analog: return "analog";
        case K::Ir: return "ir";
        case K::SerialIn: return "serialIn";
        case K::SerialOut: return "serialOut";
        case K::Lcd: return "lcd";
        case K::Baud: return "baud";
        case K::Task: return "task";
        case K::Running: return "running";
        case K::Trace: return "trace";
        case K::Error: return "error";
        case K::Note: return "note";
        case K::Watch: return "watch";
        case K::Log: return "log";
        case K::World: return "world";
        case K::End: return "end";
    }
    return "other";
}

// The "reason" text in stop_json(). "none", which resume() and restart() answer without a run, is
// not among these names, so the page can tell it from a real stop.
const char* reason_name(bsim::StopReason reason) {
    using R = bsim::StopReason;
    switch (reason) {
        case R::Entry: return "entry";
        case R::Breakpoint: return "breakpoint";
        case R::Data: return "data";
        case R::Step: return "step";
        case R::Pause: return "pause";
        case R::Time: return "time";
        case R::Count: return "count";
        case R::Budget: return "budget";
        case R::Exception: return "exception";
        case R::Limit: return "limit";
        case R::Stalled: return "stalled";
        case R::Ended: return "ended";
        case R::Start: return "start";
    }
    return "other";
}

// The page's run actions by name: the one list the page's buttons and
// keys name (web/src/sim.js passes these names).
struct NamedAction {
    const char* name;
    bsim::Action action;
};
// Read by both find_action() and action_names(), so a new entry is accepted and listed at once.
// The order here is the order in which the page receives the names.
constexpr NamedAction kActions[] = {
    {"continue", bsim::Action::Continue},
    {"over", bsim::Action::StepOver},
    {"in", bsim::Action::StepIn},
    {"out", bsim::Action::StepOut},
    {"instruction", bsim::Action::StepInstruction},
    {"back", bsim::Action::StepBack},
    {"backInstruction", bsim::Action::StepBackInstruction},
    {"reverse", bsim::Action::ReverseContinue},
    {"time", bsim::Action::RunToTime},
    {"count", bsim::Action::RunInstructions},
};

// The match is exact and case-sensitive. The pointer leads into the constant table and so stays
// valid; null means an unknown name.
const NamedAction* find_action(const std::string& name) {
    for (const NamedAction& a : kActions)
        if (name == a.name) return &a;
    return nullptr;
}

// The statement a wait for an input comes from, by what run control says it waits for.
std::string wait_text(const std::string& waiting_for) {
    if (waiting_for == "a serial line") return "INPUT (a serial line)";
    // "an edge on in3" would become "EDGE (an edge on in3)". A text that matches neither form
    // passes through unchanged.
    if (waiting_for.rfind("an edge on ", 0) == 0) return "EDGE (" + waiting_for + ")";
    return waiting_for;
}

}  // namespace

// ---- JSON text ----

void Json::text(const std::string& s) {
    static const char hex[] = "0123456789abcdef";
    out_ += '"';
    for (unsigned char c : s) {
        if (c == '"' || c == '\\') {
            out_ += '\\';
            out_ += static_cast<char>(c);
        } else if (c < 0x20 || c >= 0x7F) {
            out_ += "\\u00";
            out_ += hex[c >> 4];
            out_ += hex[c & 15];
        } else {
            out_ += static_cast<char>(c);
        }
    }
    out_ += '"';
}

// The name is written without escaping, so it must hold no quote, backslash or control character.
// Setting fresh_ afterwards keeps the value that follows from putting a comma between the colon
// and itself.
void Json::key(const char* name) {
    comma();
    out_ += '"';
    out_ += name;
    out_ += "\":";
    fresh_ = true;
}

// fresh_ means that no separator is due: just after an opening bracket or a key. Each item asks
// here first and thereby marks the place as used, so [1,2] gets its comma only before the 2.
void Json::comma() {
    if (!fresh_) out_ += ',';
    fresh_ = false;
}

// A bracket counts as an item of the enclosing list, so it may need a comma before it, while the
// first item inside it does not.
Json& Json::open(char bracket) {
    comma();
    out_ += bracket;
    fresh_ = true;
    return *this;
}

// The bracket is not checked against the one opened; the caller must pass its partner. Clearing
// fresh_ matters after an empty list, where it is still set and the next sibling would otherwise
// lose its comma.
Json& Json::close(char bracket) {
    out_ += bracket;
    fresh_ = false;
    return *this;
}

// text() leaves fresh_ alone, so it is cleared here by hand after key() has set it; otherwise the
// next field would follow without a comma.
Json& Json::field(const char* name, const std::string& value) { key(name); text(value); fresh_ = false; return *this; }
// Needed because a char pointer would otherwise prefer the built-in conversion to bool over the
// one to std::string, and the text would be written as true.
Json& Json::field(const char* name, const char* value) { return field(name, std::string(value)); }
// Callers cast other integer types to int64_t, since a plain int converts equally well to int64_t
// and to bool and the call would be ambiguous.
Json& Json::field(const char* name, int64_t value) { key(name); out_ += std::to_string(value); fresh_ = false; return *this; }
Json& Json::field(const char* name, bool value) { key(name); out_ += value ? "true" : "false"; fresh_ = false; return *this; }
Json& Json::value(const std::string& s) { comma(); text(s); return *this; }
Json& Json::value(int64_t v) { comma(); out_ += std::to_string(v); return *this; }
Json& Json::number(double v) {
    comma();
    char text[32];
    // Takes the fewest digits that read back as the same double; 17 are enough for any finite one.
    // 0.1 needs one digit, and 2000 comes out as 2e+03, which is valid JSON for the same value.
    for (int digits = 1; digits <= 17; ++digits) {
        std::snprintf(text, sizeof text, "%.*g", digits, v);
        if (std::strtod(text, nullptr) == v) break;
    }
    // JSON has no infinity or NaN, so both are written as 0. A NaN equals nothing, not even
    // itself, and so runs through all 17 rounds first.
    out_ += std::isfinite(v) ? text : "0";
    return *this;
}
Json& Json::number(const char* name, double v) { key(name); fresh_ = true; return number(v); }
Json& Json::open_field(const char* name, char bracket) { key(name); out_ += bracket; fresh_ = true; return *this; }

// ---- the session ----

void PageRun::event(const bsim::Event& e) {
    // In this mode an event becomes only a line of text for take_log(); neither the event list nor
    // the path grows.
    if (log_only_) {
        log_ += bsim::EventLog::line(e, names_);
        return;
    }
    if (provider_ && (e.kind == bsim::EventKind::Motor || e.kind == bsim::EventKind::World)) {
        constexpr size_t kPathKeep = 100000;
        // Keeps the path bounded when the page does not fetch it: at 100000 points the oldest
        // 50000 go, and with the new one 50001 remain. Dropping half at a time avoids shifting the
        // points on each event.
        if (path_.size() >= kPathKeep) path_.erase(path_.begin(), path_.begin() + kPathKeep / 2);
        const world::Pose p = provider_->model().pose_at(e.time);
        path_.push_back({static_cast<double>(e.time), p.x, p.y});
    }
    // events_ is an array left open between calls: open() and take_events() write its opening
    // bracket, and only take_events() closes it.
    events_.open('{')
        .field("t", static_cast<int64_t>(e.time))
        .field("task", static_cast<int64_t>(e.task))
        .field("kind", kind_name(e.kind))
        .field("ch", static_cast<int64_t>(e.channel))
        .field("v", e.value)
        .field("v2", e.value2)
        .field("dur", static_cast<int64_t>(e.duration))
        .field("text", e.text)
        .field("line", bsim::EventLog::line(e, names_))
        .close('}');
}

std::string PageRun::open(const std::string& dir, const std::string& stimuli) {
    // The old run goes first, so an open that fails leaves no run and the other methods answer as
    // they do without one. The references in refs_ belonged to that run and go with it.
    run_.reset();
    refs_.clear();
    events_ = Json();
    // The array must be open before open_run() is called, because that call receives this object
    // as the receiver of events.
    events_.open('[');
    bsim::RunInputs inputs;
    Json j;
    j.open('{');
    auto image = read_file(dir + "/output.kvo");
    // Only the image is required. The three files read below stay empty optionals when they cannot
    // be opened, and open_run() gets them that way.
    if (!image) return j.field("ok", false).open_field("errors", '[').value("no output.kvo: compile first").close(']').close('}').str();
    inputs.image.assign(image->begin(), image->end());
    inputs.info = read_file(dir + "/info.kvo");
    inputs.source = read_file(dir + "/source.kvb");
    inputs.map = read_file(dir + "/debug.kvo");
    inputs.stimuli = stimuli;
    inputs.stimuli_name = "stimuli";
    // A program that waits for an input waits for the user: run control
    // stops there (Stalled) and goes on once an input is given.
    inputs.pause_at_limits = true;
    provider_.reset();
    path_.clear();
    // Each open makes a new provider, shared between the run and this session so that event() and
    // world_state() can ask its model for poses. A world given to set_world() therefore takes
    // effect at the next open, not in the run that is going on.
    if (world_) inputs.provider = provider_ = std::make_shared<world::WorldProvider>(*world_);
    bsim::OpenResult opened = bsim::open_run(std::move(inputs), *this);
    // Success is judged by the run alone; errors and notes are passed on in either case.
    j.field("ok", opened.run != nullptr);
    j.open_field("errors", '[');
    for (const std::string& e : opened.errors) j.value(e);
    j.close(']').open_field("notes", '[');
    for (const std::string& n : opened.notes) j.value(n);
    j.close(']').field("failedCompilation", opened.failed_compilation);
    if (opened.run) {
        run_ = std::move(opened.run);
        // event() needs these names to format its lines, so they are kept here as a copy.
        names_ = run_->contexts().names;
        j.open_field("names", '[');
        for (const std::string& n : names_) j.value(n);
        j.close(']');
    }
    return j.close('}').str();
}

std::string PageRun::set_world(const std::string& text) {
    Json j;
    j.open('{');
    // The old world is dropped before the new text is read, so a text with errors leaves no world
    // at all, not the previous one. An empty text is the way to remove the world and counts as
    // success.
    world_.reset();
    if (text.empty()) return j.field("ok", true).close('}').str();
    world::WorldFile file = world::read_world(text, "world.json");
    j.field("ok", file.world.has_value()).open_field("errors", '[');
    for (const std::string& e : file.errors) j.value(e);
    j.close(']');
    world_ = std::move(file.world);
    return j.close('}').str();
}

std::string PageRun::world_state() const {
    Json j;
    j.open('{');
    // An empty object tells the page that there is no world or no run to show.
    if (!provider_ || !run_) return j.close('}').str();
    const world::Model& m = provider_->model();
    const bsim::Micros t = run_->time();
    const world::Pose p = m.pose_at(t);
    // fmod keeps the sign of its first argument, hence the correction after it: a heading of -90
    // degrees becomes 270, and 450 becomes 90.
    double degrees = std::fmod(p.heading * 180 / world::kPi, 360.0);
    if (degrees < 0) degrees += 360;
    char pose[96];
    std::snprintf(pose, sizeof pose, "%.3f %.3f %.3f", p.x, p.y, degrees);
    j.field("pose", std::string(pose)).field("touching", m.touching()).open_field("sensors", '{');
    const auto& sensors = m.world().robot.sensors;
    // The index into the robot's sensor list is also the model's sensor number, so the two must
    // keep the same order. The name becomes an unescaped key, which works because the reader
    // admits only letters, digits and _ in it.
    for (size_t i = 0; i < sensors.size(); ++i)
        j.field(sensors[i].name.c_str(), static_cast<int64_t>(m.sensor_value_at(static_cast<int>(i), t)));
    return j.close('}').close('}').str();
}

namespace {

// Writes a point as [x,y]. It can follow key() or stand in an array, since open() settles the
// comma in both places.
void vec_json(Json& j, const world::Vec& v) { j.open('[').number(v.x).number(v.y).close(']'); }

void points_json(Json& j, const char* name, const std::vector<world::Vec>& points) {
    j.open_field(name, '[');
    for (const world::Vec& p : points) vec_json(j, p);
    j.close(']');
}

const char* floor_kind(world::FloorKind k) {
    using K = world::FloorKind;
    switch (k) {
        case K::Line: return "line";
        case K::Polyline: return "polyline";
        case K::Arc: return "arc";
        case K::Rect: return "rect";
        case K::Circle: return "circle";
        case K::Polygon: return "polygon";
    }
    return "line";
}

const char* sensor_kind(world::SensorKind k) {
    return k == world::SensorKind::Line ? "line" : k == world::SensorKind::Distance ? "distance" : "bumper";
}

// Writes the same fields for each kind of shape, whether or not that kind uses them, so the page
// must go by "kind" to choose which to read.
void shape_json(Json& j, const world::FloorShape& s) {
    j.open('{').field("kind", floor_kind(s.kind));
    points_json(j, "points", s.points);
    j.field("closed", s.closed).key("center");
    vec_json(j, s.center);
    j.number("radius", s.radius).number("from", s.from).number("to", s.to).number("width", s.width)
        .number("reflectance", s.reflectance).field("name", s.name).close('}');
}

void wall_json(Json& j, const world::Wall& w) {
    const char* kind = w.kind == world::WallKind::Segment ? "segment" : w.kind == world::WallKind::Rect ? "rect" : "circle";
    j.open('{').field("kind", kind).key("a");
    vec_json(j, w.a);
    j.key("b");
    vec_json(j, w.b);
    j.key("center");
    vec_json(j, w.center);
    j.number("thickness", w.thickness).number("radius", w.radius).close('}');
}

// Adds a "robot" field to an object that the caller has already opened and closes only what it
// opened itself.
void robot_json(Json& j, const world::Robot& r) {
    j.open_field("robot", '{').key("start");
    vec_json(j, r.start);
    j.number("heading", r.heading).open_field("outline", '{').field("circle", r.outline.circle)
        .number("radius", r.outline.radius);
    points_json(j, "points", r.outline.points);
    j.close('}').number("wheelBase", r.wheel_base).open_field("sensors", '[');
    // The array keeps the order of the world file, and each input is given twice: as a bare number
    // beside the analog flag, and as the name input_name() makes of it.
    for (const world::Sensor& s : r.sensors) {
        j.open('{').field("name", s.name).field("kind", sensor_kind(s.kind)).field("analog", s.analog)
            .field("input", static_cast<int64_t>(s.input)).field("inputName", world::input_name(s)).key("at");
        vec_json(j, s.at);
        j.number("radius", s.radius).number("angle", s.angle).number("range", s.range).number("from", s.from)
            .number("to", s.to).close('}');
    }
    j.close(']').close('}');
}

}  // namespace

// Needs no session: it reads the text afresh and returns the geometry for drawing, without
// changing the world a run would use. When the text has errors the "world" field is left out, so
// the page must look at "ok" first.
std::string world_shape(const std::string& text, const std::string& file_name) {
    const world::WorldFile file = world::read_world(text, file_name);
    Json j;
    j.open('{').field("ok", file.world.has_value()).open_field("errors", '[');
    for (const std::string& e : file.errors) j.value(e);
    j.close(']');
    if (file.world) {
        const world::World& w = *file.world;
        j.open_field("world", '{').number("width", w.width).number("height", w.height).field("open", w.open)
            .number("floor", w.floor).open_field("shapes", '[');
        for (const world::FloorShape& s : w.shapes) shape_json(j, s);
        j.close(']').open_field("walls", '[');
        for (const world::Wall& wall : w.walls) wall_json(j, wall);
        j.close(']');
        robot_json(j, w.robot);
        j.close('}');
    }
    return j.close('}').str();
}

// Each point is [time, x, y]. Clearing the list hands out each point once, so the page has to
// append what it gets to what it already has.
std::string PageRun::take_path() {
    Json j;
    j.open('[');
    for (const auto& p : path_) j.open('[').number(p[0]).number(p[1]).number(p[2]).close(']');
    path_.clear();
    return j.close(']').str();
}

std::string PageRun::stop_json(const bsim::Stop& stop) const {
    Json j;
    j.open('{')
        .field("reason", reason_name(stop.reason))
        .field("thread", static_cast<int64_t>(stop.thread))
        .field("description", stop.description)
        .field("error", stop.error)
        .field("ended", stop.ended)
        .field("time", static_cast<int64_t>(run_ ? run_->time() : 0))
        .field("status", static_cast<int64_t>(stop.result.status))
        .field("lastLine", stop.result.last_line);
    // A negative thread means that the stop belongs to none. "where" is the place of the first
    // frame on the thread's stack, and is left out when the stack is empty or the place is
    // unknown.
    if (run_ && stop.thread >= 0) {
        const std::vector<bsim::FrameInfo> frames = run_->stack(stop.thread);
        if (!frames.empty() && frames.front().place.known()) j.field("where", bsim::place_text(frames.front().place));
    }
    return j.close('}').str();
}

std::string PageRun::resume(const std::string& action, int thread, double time, double count, double budget) {
    const NamedAction* named = find_action(action);
    // Checked before the run, so a misspelt action is refused even when nothing is open.
    if (!named) return Json().open('{').field("refused", "unknown action '" + action + "'").close('}').str();
    if (!run_) return "{\"reason\":\"none\",\"ended\":true}";
    bsim::Command c;
    c.action = named->action;
    // All the arguments are passed on whatever the action is. The numbers come in as doubles and
    // the casts cut off any fraction, so a time of 1500.9 becomes 1500.
    c.thread = thread;
    c.time = static_cast<bsim::Micros>(time);
    c.count = static_cast<int64_t>(count);
    c.budget = static_cast<int64_t>(budget);
    return stop_json(run_->resume(c));
}

std::string PageRun::action_names() {
    Json j;
    j.open('[');
    for (const NamedAction& a : kActions) j.value(std::string(a.name));
    return j.close(']').str();
}

// Works on the run that is already open and reads no files; a new compile is picked up only by
// open().
std::string PageRun::restart() {
    if (!run_) return "{\"reason\":\"none\",\"ended\":true}";
    return stop_json(run_->restart());
}

std::string PageRun::take_log() {
    Json j;
    // The answer is one bare JSON string, not an object or array. It holds what event() gathered
    // in log-only mode since the last call.
    j.value(log_);
    log_.clear();
    return j.str();
}

// Answers with a text only when each thread that is still alive waits for an input; an empty
// string means that there is no run, that it has ended, or that the program can go on without the
// user.
std::string PageRun::waiting() const {
    if (!run_ || run_->ended()) return "";
    std::string text;
    for (const bsim::ThreadInfo& t : run_->threads()) {
        if (t.state == bsim::TaskState::Ended || t.state == bsim::TaskState::NotStarted ||
            t.state == bsim::TaskState::Stopped)
            continue;
        // One thread that is running, or waiting for time to pass, is enough to keep the program
        // going, so whatever was gathered from earlier threads is dropped.
        if (t.state != bsim::TaskState::Waiting || t.waiting_for.rfind("time", 0) == 0) return "";
        if (!text.empty()) text += "; ";
        // A main program waiting for a serial line gives "INPUT (a serial line) in main"; further
        // threads are joined to it with "; ".
        text += wait_text(t.waiting_for) + (t.id == bsim::kMainContext ? " in main" : " in task " + t.name);
    }
    return text;
}

std::string PageRun::board() const {
    Json j;
    j.open('{');
    if (!run_) return j.close('}').str();
    const bsim::BoardView b = run_->board();
    // The element type is left open so that one helper serves all four lists, whatever integer
    // type each holds; the cast picks the int64_t overload.
    auto list = [&j](const char* name, const auto& values) {
        j.open_field(name, '[');
        for (auto v : values) j.value(static_cast<int64_t>(v));
        j.close(']');
    };
    list("motors", b.motors);
    list("outputs", b.outputs);
    list("inputs", b.inputs);
    list("analog", b.analog);
    j.field("ir", static_cast<int64_t>(b.ir));
    j.open_field("lcd", '[').value(b.lcd[0]).value(b.lcd[1]).close(']');
    return j.close('}').str();
}

std::string PageRun::take_events() {
    // With no new events this yields "[]". The text is taken before the object is replaced, and
    // the new array is opened at once so that the next event lands inside it.
    events_.close(']');
    std::string text = events_.str();
    events_ = Json();
    events_.open('[');
    return text;
}

namespace {

// Adds three fields to the object that is already open; the caller writes the braces.
void place_fields(Json& j, const bsim::Place& p) {
    j.field("file", p.file).field("line", static_cast<int64_t>(p.line)).field("column", static_cast<int64_t>(p.column));
}

}  // namespace

// Each variable with {name, type, value, children}, and a `ref` for
// children() where it has elements.
void PageRun::variables_json(Json& j, const std::vector<bsim::VarInfo>& vars) const {
    j.open('[');
    for (const bsim::VarInfo& v : vars) {
        j.open('{').field("name", v.name).field("type", v.type).field("value", v.value).field("children", v.children);
        if (v.children > 0) {
            // The reference is the position the entry is about to take, so it must be written
            // before the push: with three entries stored, the variable gets 3 and lands in
            // refs_[3]. Only one level is written, and the page asks children() for the next.
            j.field("ref", static_cast<int64_t>(refs_.size()));
            refs_.push_back(v.ref);
        }
        j.close('}');
    }
    j.close(']');
}

std::string PageRun::children(int ref) const {
    Json j;
    // A reference that is negative or beyond the list gives an empty array. Expanding a variable
    // adds its children's references at the end, so those handed out earlier keep their meaning.
    if (!run_ || ref < 0 || static_cast<size_t>(ref) >= refs_.size()) return j.open('[').close(']').str();
    variables_json(j, run_->children(refs_[static_cast<size_t>(ref)], 0, 0));
    return j.str();
}

// Threads with their places and stacks, and the variables of each scope:
// globals, each thread's locals, the frames of each thread's calls.
std::string PageRun::state() const {
    Json j;
    j.open('{');
    // Starts the numbering again at 0, so references from an earlier answer must not be used after
    // this call: the same number may now stand for another variable.
    refs_.clear();
    if (!run_) return j.close('}').str();
    j.field("time", static_cast<int64_t>(run_->time())).field("ended", run_->ended());
    j.key("globals");
    variables_json(j, run_->variables(bsim::Scope::Globals, bsim::kMainContext, 0));
    j.open_field("threads", '[');
    for (const bsim::ThreadInfo& t : run_->threads()) {
        j.open('{').field("id", static_cast<int64_t>(t.id)).field("name", t.name)
            .field("state", bsim::task_state_name(t.state)).field("waitingFor", t.waiting_for);
        place_fields(j, t.place);
        j.open_field("frames", '[');
        for (const bsim::FrameInfo& f : run_->stack(t.id)) {
            j.open('{').field("function", f.function);
            place_fields(j, f.place);
            j.key("locals");
            // Locals are looked up by thread and by the frame's own index, so calls of the same
            // function on one stack each show their own values.
            variables_json(j, run_->variables(bsim::Scope::Locals, t.id, f.index));
            j.close('}');
        }
        j.close(']').close('}');
    }
    return j.close(']').close('}').str();
}

std::string PageRun::set_breakpoints(const std::string& file, const std::string& lines) {
    Json j;
    j.open('[');
    // Nothing is remembered without a run, so the page has to send its breakpoints after open().
    if (!run_) return j.close(']').str();
    std::vector<bsim::LineBreakpoint> wanted;
    std::istringstream in(lines);
    // Reads "12,15" as 12, skips the comma and then reads 15. Spaces also separate numbers, and
    // the loop ends at the first thing that is not a number, keeping the lines read so far.
    for (int line; in >> line;) {
        bsim::LineBreakpoint s;
        s.file = file;
        s.line = line;
        wanted.push_back(s);
        if (in.peek() == ',') in.get();
    }
    // The answer comes from run control's own states, not from the request: each has an id,
    // whether it could be verified, and the place it was given.
    for (const bsim::BreakpointState& b : run_->set_breakpoints(file, wanted)) {
        j.open('{').field("id", static_cast<int64_t>(b.id)).field("verified", b.verified).field("message", b.message);
        place_fields(j, b.place);
        j.close('}');
    }
    return j.close(']').str();
}

// This and the next three return run control's answer as plain text, not through Json, and "no
// run" when nothing is open.
std::string PageRun::set_input(int port, int level) { return run_ ? run_->set_input(port, level) : "no run"; }
std::string PageRun::set_analog(int channel, int value) { return run_ ? run_->set_analog(channel, value) : "no run"; }
std::string PageRun::set_ir(int code) { return run_ ? run_->set_ir(code) : "no run"; }
std::string PageRun::send_serial(const std::string& text) { return run_ ? run_->send_serial(text) : "no run"; }
// Time and both counters leave as doubles, the number type of JavaScript, which holds whole
// numbers exactly up to 2 to the power of 53.
double PageRun::time() const { return run_ ? static_cast<double>(run_->time()) : 0; }
double PageRun::instructions() const { return run_ ? static_cast<double>(run_->instructions()) : 0; }
double PageRun::event_count() const { return run_ ? static_cast<double>(run_->events()) : 0; }

}  // namespace playground
