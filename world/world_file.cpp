// The one reader of world files: JSON through nlohmann-json, checked field by
// field into the plain structure of world_file.h.
#include "world_file.h"

#include "model.h"

#include <cmath>
#include <functional>
#include <map>
#include <nlohmann/json.hpp>
#include <set>

namespace world {

namespace {

using nlohmann::json;

// Messages beyond this number are only counted, so a badly broken file still gives a short report.
constexpr size_t kMaxErrors = 20;

// Collects the errors of one file, so that reading can go on after a fault and report several at
// once. The reading functions hand back defaults or even the faulty value after an error, so their
// results may be used only while failed() is false.
class Reader {
public:
    explicit Reader(std::string file) : file_(std::move(file)) {}
    void error(const std::string& path, const std::string& message) {
        if (errors_.size() < kMaxErrors) errors_.push_back(file_ + ": " + (path.empty() ? "" : path + ": ") + message);
        else ++more_;
    }
    // Moves the list out, so it is to be called once, at the end. After 23 errors it gives 20
    // messages and a line saying "3 more errors".
    std::vector<std::string> take_errors() {
        if (more_ > 0) errors_.push_back(file_ + ": " + std::to_string(more_) + " more errors");
        return std::move(errors_);
    }
    bool failed() const { return !errors_.empty(); }

private:
    std::string file_;
    std::vector<std::string> errors_;
    size_t more_ = 0;
};

std::string kind_of(const json& j) {
    if (j.is_number()) return "a number";
    if (j.is_string()) return "a string";
    if (j.is_boolean()) return "a boolean";
    if (j.is_array()) return "an array";
    if (j.is_object()) return "an object";
    return "null";
}

// Decides only whether a missing field is an error; a field that is present with the wrong type is
// an error either way.
enum class Need { Optional, Required };
// Zero passes NotNegative but fails Positive.
enum class Sign { Any, Positive, NotNegative };

// One JSON object: its fields are taken by name; finish() reports the others.
class Fields {
public:
    // Keeps references to the JSON value and the reader, so both must outlive this object. A value
    // that is not an object is reported once here, and get() then returns null without adding a
    // message per field.
    Fields(const json& j, std::string path, Reader& r) : j_(j), path_(std::move(path)), r_(r) {
        ok_ = j.is_object();
        if (!ok_) r_.error(path_, "expected an object, not " + kind_of(j));
    }
    // Reports the keys that were not asked for, which catches misspelt names. It runs at each exit
    // from a reading function, early returns included, so a known key must have gone through get()
    // by then.
    ~Fields() {
        if (!ok_) return;
        for (auto it = j_.begin(); it != j_.end(); ++it)
            if (!taken_.count(it.key())) r_.error(at(it.key()), "unknown field");
    }
    bool ok() const { return ok_; }
    // The top level has an empty path, so its fields appear as "arena", while deeper ones read
    // like "robot.drive.left.gain".
    std::string at(const std::string& key) const { return path_.empty() ? key : path_ + "." + key; }

    // Marks the key as taken even when it is absent or its value turns out bad, so one fault does
    // not also appear as an unknown field. The pointer leads into the parsed document and is valid
    // only as long as that is.
    const json* get(const std::string& key, Need need) {
        taken_.insert(key);
        if (!ok_) return nullptr;
        auto it = j_.find(key);
        if (it == j_.end()) {
            if (need == Need::Required) r_.error(path_, "missing field '" + key + "'");
            return nullptr;
        }
        return &*it;
    }
    // Unlike get(), this does not mark the key as taken, so a field that is only tested here still
    // ends up as unknown.
    bool has(const std::string& key) const { return ok_ && j_.contains(key); }

    // A missing or non-numeric field gives the fallback. A number with the wrong sign is reported
    // but still returned, since the recorded error fails the whole file anyway.
    double number(const std::string& key, Need need, double fallback, Sign sign = Sign::Any) {
        const json* v = get(key, need);
        if (!v) return fallback;
        if (!v->is_number()) {
            r_.error(at(key), "expected a number, not " + kind_of(*v));
            return fallback;
        }
        const double x = v->get<double>();
        if (!std::isfinite(x)) r_.error(at(key), "expected a finite number");
        else if (sign == Sign::Positive && !(x > 0)) r_.error(at(key), "must be greater than 0, not " + text(*v));
        else if (sign == Sign::NotNegative && x < 0) r_.error(at(key), "may not be negative, not " + text(*v));
        return x;
    }
    bool boolean(const std::string& key, bool fallback) {
        const json* v = get(key, Need::Optional);
        if (!v) return fallback;
        if (!v->is_boolean()) {
            r_.error(at(key), "expected true or false, not " + kind_of(*v));
            return fallback;
        }
        return v->get<bool>();
    }
    std::string string(const std::string& key, Need need) {
        const json* v = get(key, need);
        if (!v) return "";
        if (!v->is_string()) {
            r_.error(at(key), "expected a string, not " + kind_of(*v));
            return "";
        }
        return v->get<std::string>();
    }
    // Gives 0 after any failure. The number must be written as an integer, so 3.0 is refused.
    // `what` names the thing in the message, as in "motor port 9 does not exist".
    int integer(const std::string& key, Need need, int lo, int hi, const std::string& what) {
        const json* v = get(key, need);
        if (!v) return 0;
        if (!v->is_number_integer()) {
            r_.error(at(key), "expected a whole number, not " + kind_of(*v));
            return 0;
        }
        const int64_t n = v->get<int64_t>();
        if (n < lo || n > hi) {
            r_.error(at(key), what + " " + std::to_string(n) + " does not exist");
            return 0;
        }
        return static_cast<int>(n);
    }
    Vec point(const std::string& key, Need need) {
        const json* v = get(key, need);
        return v ? point_of(*v, at(key), r_) : Vec{};
    }
    // Each element of an array field, with its path.
    void each(const std::string& key, Need need, const std::function<void(const json&, const std::string&)>& f) {
        const json* v = get(key, need);
        if (!v) return;
        if (!v->is_array()) {
            r_.error(at(key), "expected an array, not " + kind_of(*v));
            return;
        }
        // The index goes into the path, so the third sensor's errors start with "sensors[2]" below
        // the robot's own path.
        for (size_t i = 0; i < v->size(); ++i) f((*v)[i], at(key) + "[" + std::to_string(i) + "]");
    }
    // A malformed point still adds an entry to the result, so at_least counts the elements written
    // in the file and a bad point does not also cause a message about too few.
    std::vector<Vec> points(const std::string& key, Need need, size_t at_least) {
        std::vector<Vec> out;
        each(key, need, [&](const json& e, const std::string& p) { out.push_back(point_of(e, p, r_)); });
        // Stays silent for an absent field and for one that is not an array, because each() has
        // already dealt with both. The has() test also makes it certain that get() does not return
        // null here.
        if (has(key) && get(key, need)->is_array() && out.size() < at_least)
            r_.error(at(key), "needs at least " + std::to_string(at_least) + " points");
        return out;
    }

    // Static, because array elements are checked through it without a Fields object of their own.
    static Vec point_of(const json& v, const std::string& path, Reader& r) {
        if (!v.is_array() || v.size() != 2 || !v[0].is_number() || !v[1].is_number()) {
            r.error(path, "expected a point [x, y], not " + (v.is_array() ? "an array of " + std::to_string(v.size()) : kind_of(v)));
            return {};
        }
        return {v[0].get<double>(), v[1].get<double>()};
    }

private:
    static std::string text(const json& v) { return v.dump(); }
    const json& j_;
    std::string path_;
    Reader& r_;
    bool ok_ = false;
    std::set<std::string> taken_;
};

// The present value of out serves as the fallback, so an absent optional field leaves the caller's
// default in place, as for the arena's floor.
void reflectance(Fields& f, const std::string& key, Need need, double& out, Reader& r) {
    out = f.number(key, need, out);
    if (f.has(key) && (out < 0 || out > 1)) r.error(f.at(key), "a reflectance is between 0 and 1");
}

// Each type asks only for the fields it uses, so a radius given to a line shape is reported as an
// unknown field when f is destroyed.
FloorShape read_shape(const json& j, const std::string& path, Reader& r) {
    FloorShape s;
    Fields f(j, path, r);
    if (!f.ok()) return s;
    const std::string type = f.string("type", Need::Required);
    reflectance(f, "reflectance", Need::Required, s.reflectance, r);
    s.name = f.string("name", Need::Optional);
    const bool stroke = type == "line" || type == "polyline" || type == "arc";
    // Only shapes drawn as a stroke have a width; asking for it here for the others would let a
    // meaningless field pass.
    if (stroke) s.width = f.number("width", Need::Required, 0, Sign::Positive);
    if (type == "line") {
        s.kind = FloorKind::Line;
        s.points = {f.point("from", Need::Required), f.point("to", Need::Required)};
    } else if (type == "polyline") {
        s.kind = FloorKind::Polyline;
        s.points = f.points("points", Need::Required, 2);
        s.closed = f.boolean("closed", false);
    } else if (type == "arc") {
        s.kind = FloorKind::Arc;
        s.center = f.point("center", Need::Required);
        s.radius = f.number("radius", Need::Required, 0, Sign::Positive);
        s.from = f.number("from", Need::Required, 0);
        s.to = f.number("to", Need::Required, 0);
    } else if (type == "rect") {
        s.kind = FloorKind::Rect;
        // The order matters to later users: points[0] is the lower left corner and points[1] the
        // upper right.
        s.points = {f.point("min", Need::Required), f.point("max", Need::Required)};
    } else if (type == "circle") {
        s.kind = FloorKind::Circle;
        s.center = f.point("center", Need::Required);
        s.radius = f.number("radius", Need::Required, 0, Sign::Positive);
    } else if (type == "polygon") {
        s.kind = FloorKind::Polygon;
        s.points = f.points("points", Need::Required, 3);
    } else if (!type.empty()) {
        r.error(f.at("type"), "unknown shape '" + type + "' (line, polyline, arc, rect, circle, polygon)");
    }
    // The strict comparison also refuses a rectangle without width or height. The size test comes
    // first because it guards the indexing.
    if (s.kind == FloorKind::Rect && s.points.size() == 2 &&
        !(s.points[1].x > s.points[0].x && s.points[1].y > s.points[0].y))
        r.error(path, "max must lie above and right of min");
    return s;
}

// Works like read_shape(): the type decides which fields are taken, and the rest are reported as
// unknown. For a rect, a is the lower left corner and b the upper right.
Wall read_wall(const json& j, const std::string& path, Reader& r) {
    Wall w;
    Fields f(j, path, r);
    if (!f.ok()) return w;
    const std::string type = f.string("type", Need::Required);
    if (type == "segment") {
        w.kind = WallKind::Segment;
        w.a = f.point("from", Need::Required);
        w.b = f.point("to", Need::Required);
        // Thickness may be left out or 0, which makes the wall a bare line segment.
        w.thickness = f.number("thickness", Need::Optional, 0, Sign::NotNegative);
    } else if (type == "rect") {
        w.kind = WallKind::Rect;
        w.a = f.point("min", Need::Required);
        w.b = f.point("max", Need::Required);
        if (!(w.b.x > w.a.x && w.b.y > w.a.y)) r.error(path, "max must lie above and right of min");
    } else if (type == "circle") {
        w.kind = WallKind::Circle;
        w.center = f.point("center", Need::Required);
        w.radius = f.number("radius", Need::Required, 0, Sign::Positive);
    } else if (!type.empty()) {
        r.error(f.at("type"), "unknown wall '" + type + "' (segment, rect, circle)");
    }
    return w;
}

// Both wheels are read through this, with the path telling left from right in the messages.
Wheel read_wheel(const json& j, const std::string& path, Reader& r) {
    Wheel w;
    Fields f(j, path, r);
    if (!f.ok()) return w;
    w.gain = f.number("gain", Need::Required, 0);
    w.port = f.integer("port", Need::Required, 1, kBoardMotors, "motor port");
    // The two ports come as a pair: giving either one makes both required. With neither, the
    // defaults of Wheel stand.
    if (f.has("forward") || f.has("backward")) {
        w.forward = f.integer("forward", Need::Required, 1, kBoardMotors, "motor port");
        w.backward = f.integer("backward", Need::Required, 1, kBoardMotors, "motor port");
    }
    return w;
}

// "analog3" or "in5".
void read_input(Fields& f, Sensor& s, Reader& r) {
    // For "analog3" the prefix takes 6 characters and leaves "3"; for "in5" it takes 2 and leaves
    // "5".
    const std::string text = f.string("input", Need::Required);
    // string() has already reported the missing field, so a second message about its form would
    // only repeat it.
    if (text.empty() && !f.has("input")) return;
    const bool analog = text.rfind("analog", 0) == 0;
    const bool digital = text.rfind("in", 0) == 0;
    const std::string digits = text.substr(analog ? 6 : digital ? 2 : 0);
    // The limit of four digits keeps std::stoi within an int, as the largest number is then 9999.
    if ((!analog && !digital) || digits.empty() || digits.size() > 4 ||
        digits.find_first_not_of("0123456789") != std::string::npos) {
        r.error(f.at("input"), "expected a board input such as analog3 or in5, not '" + text + "'");
        return;
    }
    s.analog = analog;
    // Stored even when it is too large for the board; read_sensors() relies on this to leave such
    // an input out of its check for double binding.
    s.input = std::stoi(digits);
    if (s.input >= kBoardInputs)
        r.error(f.at("input"), std::string(analog ? "analog channel " : "digital input ") + digits + " does not exist");
}

// Compares against plain character ranges, so the result does not depend on the locale. "left_2"
// passes, while "Left", "2left" and "_left" do not.
bool valid_name(const std::string& n) {
    if (n.empty() || n[0] < 'a' || n[0] > 'z') return false;
    for (char c : n)
        if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
    return true;
}

// Equal neighbours are allowed, so a curve may step at one x: 10, 10, 20 passes and 10, 9 does
// not. Checking stops at the first fall, which keeps one misplaced point from filling the report.
std::vector<Vec> read_curve(Fields& f, Reader& r) {
    std::vector<Vec> c = f.points("curve", Need::Required, 1);
    for (size_t i = 1; i < c.size(); ++i)
        if (c[i].x < c[i - 1].x) {
            r.error(f.at("curve") + "[" + std::to_string(i) + "]", "the curve's x values must not decrease");
            break;
        }
    return c;
}

Sensor read_sensor(const json& j, const std::string& path, Reader& r) {
    Sensor s;
    Fields f(j, path, r);
    if (!f.ok()) return s;
    s.name = f.string("name", Need::Required);
    // The has() test keeps a missing name, already reported, from also being called malformed.
    if (f.has("name") && !valid_name(s.name))
        r.error(f.at("name"), "a sensor name is a lower-case letter, then letters, digits or _, not '" + s.name + "'");
    const std::string type = f.string("type", Need::Required);
    // Read before the type's own fields, because s.analog decides below whether a curve or a
    // threshold is wanted.
    read_input(f, s, r);
    if (type == "line") {
        s.kind = SensorKind::Line;
        s.at = f.point("at", Need::Required);
        s.radius = f.number("radius", Need::Optional, 0, Sign::NotNegative);
    } else if (type == "distance") {
        s.kind = SensorKind::Distance;
        s.at = f.point("at", Need::Required);
        s.angle = f.number("angle", Need::Optional, 0);
        s.range = f.number("range", Need::Required, 0, Sign::Positive);
    } else if (type == "bumper") {
        s.kind = SensorKind::Bumper;
        s.from = f.number("from", Need::Required, 0);
        s.to = f.number("to", Need::Required, 0);
        // A bumper returns on both ways out, since it takes neither curve nor threshold; if the
        // file gives one, it is reported as an unknown field.
        if (!s.analog) return s;
        r.error(f.at("input"), "a bumper is a digital input (inN)");
        return s;
    } else if (!type.empty()) {
        r.error(f.at("type"), "unknown sensor '" + type + "' (line, distance, bumper)");
        return s;
    }
    // An analog sensor needs a curve and a digital one a threshold, and the one that does not
    // apply is never asked for.
    if (s.analog) {
        s.curve = read_curve(f, r);
    } else {
        s.threshold = f.number("threshold", Need::Required, 0);
        const std::string active = f.string("active", Need::Optional);
        // Without 'active' the default of Sensor stands. For any other kind than a line sensor,
        // giving it is an error.
        if (s.kind == SensorKind::Line && !active.empty()) {
            if (active != "dark" && active != "light") r.error(f.at("active"), "expected \"dark\" or \"light\"");
            s.active_dark = active != "light";
        } else if (!active.empty()) {
            r.error(f.at("active"), "only a digital line sensor has 'active'");
        }
    }
    return s;
}

// Makes the checks that need the whole list: no two sensors may share a name or a board input.
void read_sensors(Fields& f, Robot& robot, Reader& r) {
    std::map<std::string, std::string> bound;  // "analog3" -> sensor name
    std::set<std::string> names;
    f.each("sensors", Need::Optional, [&](const json& j, const std::string& path) {
        Sensor s = read_sensor(j, path, r);
        // Empty names are left out, or two sensors with missing names would also be reported as
        // duplicates of each other.
        if (!s.name.empty() && !names.insert(s.name).second)
            r.error(path + ".name", "another sensor is named '" + s.name + "'");
        if (j.is_object() && j.contains("input") && s.input < kBoardInputs) {
            // The name is rebuilt from the parsed number, so "in05" and "in5" give the same key,
            // while "in3" and "analog3" stay apart.
            const std::string in = input_name(s);
            // emplace() leaves an existing entry alone, so the message names the sensor that took
            // the input first.
            auto [it, fresh] = bound.emplace(in, s.name);
            if (!fresh) r.error(path + ".input", in + " is already bound to sensor '" + it->second + "'");
        }
        robot.sensors.push_back(std::move(s));
    });
}

// Each section gets a Fields object in its own block, so its unknown fields are reported at the
// block's end. A missing section is reported and the others are still read.
Robot read_robot(const json& j, const std::string& path, Reader& r) {
    Robot robot;
    Fields f(j, path, r);
    if (!f.ok()) return robot;
    if (const json* start = f.get("start", Need::Required)) {
        Fields s(*start, f.at("start"), r);
        robot.start = {s.number("x", Need::Required, 0), s.number("y", Need::Required, 0)};
        robot.heading = s.number("heading", Need::Optional, 0);
    }
    if (const json* outline = f.get("outline", Need::Required)) {
        Fields o(*outline, f.at("outline"), r);
        const std::string type = o.string("type", Need::Required);
        if (type == "circle") {
            // Only the polygon branch sets the circle flag, so this one relies on Outline starting
            // out as a circle.
            robot.outline.radius = o.number("radius", Need::Required, 0, Sign::Positive);
        } else if (type == "polygon") {
            robot.outline.circle = false;
            robot.outline.points = o.points("points", Need::Required, 3);
        } else if (!type.empty()) {
            r.error(o.at("type"), "unknown outline '" + type + "' (circle, polygon)");
        }
    }
    if (const json* drive = f.get("drive", Need::Required)) {
        Fields d(*drive, f.at("drive"), r);
        robot.wheel_base = d.number("wheel_base", Need::Required, 0, Sign::Positive);
        robot.top_speed = d.number("top_speed", Need::Required, 0, Sign::Positive);
        if (const json* w = d.get("left", Need::Required)) robot.left = read_wheel(*w, d.at("left"), r);
        if (const json* w = d.get("right", Need::Required)) robot.right = read_wheel(*w, d.at("right"), r);
    }
    read_sensors(f, robot, r);
    return robot;
}

// The mere presence of the object turns noise on, even with an amplitude of 0. Without it the
// world's defaults stand.
void read_noise(Fields& f, World& w, Reader& r) {
    const json* n = f.get("noise", Need::Optional);
    if (!n) return;
    Fields nf(*n, f.at("noise"), r);
    w.noise = true;
    const double seed = nf.number("seed", Need::Required, 0, Sign::NotNegative);
    // The limit is 2 to the power 53, up to which a double holds each whole number exactly; beyond
    // it a seed could silently change into its neighbour.
    if (seed != std::floor(seed) || seed > 9007199254740992.0) r.error(nf.at("seed"), "expected a whole number");
    // A seed out of range has been reported by now, but the conversion still runs. Converting a
    // double that does not fit is undefined in C++, so 0 stands in.
    w.seed = static_cast<uint64_t>(seed >= 0 && seed <= 9007199254740992.0 ? seed : 0);
    w.noise_amplitude = nf.number("amplitude", Need::Required, 0, Sign::NotNegative);
}

// Reads on after errors in one section, so a single report can cover several sections.
void read_top(const json& j, World& w, Reader& r) {
    Fields f(j, "", r);
    if (!f.ok()) return;
    // Another version is an error but does not stop the reading, so complaints about individual
    // fields may follow it.
    if (const json* v = f.get("version", Need::Required)) {
        if (!v->is_number_integer() || v->get<int64_t>() != kWorldVersion)
            r.error("version", "this reader knows world files of version " + std::to_string(kWorldVersion) + ", not " +
                                   v->dump());
    }
    if (const json* a = f.get("arena", Need::Required)) {
        Fields af(*a, "arena", r);
        w.width = af.number("width", Need::Required, 0, Sign::Positive);
        w.height = af.number("height", Need::Required, 0, Sign::Positive);
        w.open = af.boolean("open", false);
        reflectance(af, "floor", Need::Optional, w.floor, r);
    }
    f.each("floor", Need::Optional,
           [&](const json& e, const std::string& p) { w.shapes.push_back(read_shape(e, p, r)); });
    f.each("walls", Need::Optional, [&](const json& e, const std::string& p) { w.walls.push_back(read_wall(e, p, r)); });
    if (const json* robot = f.get("robot", Need::Required)) w.robot = read_robot(*robot, "robot", r);
    read_noise(f, w, r);
}

// "line 3, column 14: syntax error ..." from the library's message, as FILE:3:14: ...
std::string syntax_error(const std::string& file, std::string_view text, const json::parse_error& e) {
    size_t line = 1, column = 1;
    for (size_t i = 0; i + 1 < e.byte && i < text.size(); ++i) {
        if (text[i] == '\n') ++line, column = 1;
        else ++column;
    }
    std::string what = e.what();
    // Cuts off the library's own position, which the prefix already gives. If the text has no such
    // part, the whole message is kept.
    const size_t colon = what.find(": ", what.find("column"));
    if (colon != std::string::npos) what = what.substr(colon + 2);
    return file + ":" + std::to_string(line) + ":" + std::to_string(column) + ": not valid JSON: " + what;
}

}  // namespace

// The reverse of read_input(), except that leading zeros are gone.
std::string input_name(const Sensor& s) { return (s.analog ? "analog" : "in") + std::to_string(s.input); }

// Works in stages, each resting on the one before: parse the text, check the fields, then check
// where the robot stands. A failing stage returns its errors at once, and out.world is set only
// when all have passed.
WorldFile read_world(std::string_view text, const std::string& file_name) {
    WorldFile out;
    json j;
    try {
        j = json::parse(text.begin(), text.end());
    } catch (const json::parse_error& e) {
        // This handler must stand before the general one, as parse_error derives from
        // json::exception and would otherwise lose its line and column.
        out.errors.push_back(syntax_error(file_name, text, e));
        return out;
    } catch (const json::exception& e) {  // a number beyond a double's range
        std::string what = e.what();
        // The library puts an identifier in square brackets before its message; only what follows
        // it is kept.
        const size_t bracket = what.find("] ");
        if (bracket != std::string::npos) what = what.substr(bracket + 2);
        out.errors.push_back(file_name + ": not valid JSON: " + what);
        return out;
    }
    Reader r(file_name);
    World w;
    read_top(j, w, r);
    if (r.failed()) {
        out.errors = r.take_errors();
        return out;
    }
    // Where the robot stands: inside the arena, clear of the walls.
    const Vec s = w.robot.start;
    // Standing exactly on the edge counts as outside, so x = 0 is refused. Only the start point is
    // tested, and an open arena skips the test.
    if (!w.open && (s.x <= 0 || s.y <= 0 || s.x >= w.width || s.y >= w.height)) {
        out.errors.push_back(file_name + ": robot.start: the robot stands outside the arena");
        return out;
    }
    // The model is built only now, so it gets a world whose fields have passed the checks. An
    // empty result means no overlap; otherwise it names the obstacle for the message.
    const std::string wall = Model(w).start_overlap();
    if (!wall.empty()) {
        out.errors.push_back(file_name + ": robot.start: the robot's outline overlaps " + wall);
        return out;
    }
    // Moving comes last, because the checks above still read w.
    out.world = std::move(w);
    return out;
}

}  // namespace world
