/*
 * Turns the world model into signals for a waveform and into an SVG picture of the run.
 * WorldSignals asks the model for the pose, sensor values and line distances at a given time and
 * stores none of them. PathRecorder is fed events during the run and collects path points and
 * contact marks from the model's poses. fragment() then draws floor, walls, path, contacts and
 * robot in that order, so later items cover earlier ones, and document() wraps the result as a
 * complete SVG file.
 */
#include "picture.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace world {

namespace {

// Reaching this count thins the path instead of ending the recording, so the path's memory stays
// bounded however long the run is.
constexpr size_t kMaxPathPoints = 4096;
constexpr double kPictureWidth = 480;  // px for the arena's width
constexpr double kMargin = 20;
constexpr int kColourBands = 32;  // of the path, from the run's start to its end

// Values that round to zero are printed as plain 0, since -0.004 would otherwise come out as
// -0.00.
std::string num(double v) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::fabs(v) < 0.005 ? 0.0 : v);
    return text;
}

// Clamping comes first, so a value outside 0 to 1 still gives two hex digits per channel. A
// reflectance of 0.5 gives lround(127.5) = 128, thus #808080.
std::string grey(double reflectance) {
    const int g = static_cast<int>(std::lround(std::max(0.0, std::min(1.0, reflectance)) * 255));
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", g, g, g);
    return text;
}

// Blue at the start of the run, red at its end.
std::string band_colour(int band) {
    // Band 0 gives #283cff and band 31 gives #ff3c28. The test keeps a single band from dividing
    // by zero.
    const double f = kColourBands > 1 ? static_cast<double>(band) / (kColourBands - 1) : 0;
    char text[16];
    std::snprintf(text, sizeof text, "#%02x%02x%02x", static_cast<int>(std::lround(40 + 215 * f)), 60,
                  static_cast<int>(std::lround(255 - 215 * f)));
    return text;
}

}  // namespace

// The order is shared with values_at(), which fills its vector by position: pose, sensors, lines.
// Change both together.
std::vector<std::string> WorldSignals::signal_names() const {
    std::vector<std::string> names{"robot_x", "robot_y", "robot_heading"};
    for (const Sensor& s : model_.world().robot.sensors) names.push_back(s.name);
    for (const std::string& line : model_.line_names()) names.push_back("line_distance_" + line);
    return names;
}

void WorldSignals::values_at(bsim::Micros t, std::vector<double>& values) const {
    const Pose p = model_.pose_at(t);
    // fmod keeps the sign of the heading, so -90 degrees stays -90 here and becomes 270 below.
    double degrees = std::fmod(p.heading * (180 / kPi), 360.0);
    if (degrees < 0) degrees += 360;
    values = {p.x, p.y, degrees};  // exact: the waveform shows the poses to the last digit
    const auto& sensors = model_.world().robot.sensors;
    // A digital sensor still takes up a place, filled with NAN, so that the values after it stay
    // in step with their names.
    for (size_t i = 0; i < sensors.size(); ++i)
        values.push_back(sensors[i].analog ? model_.sensor_value_at(static_cast<int>(i), t) : NAN);
    for (const std::string& line : model_.line_names())
        values.push_back(std::round(model_.line_distance_at(line, t) * 1000) / 1000);
}

void PathRecorder::sample(bsim::Micros t) {
    // Both limits are inclusive, and a negative end means the window stays open.
    if (t < window_.from || (window_.to >= 0 && t > window_.to)) return;
    // Times strictly increase along the path, so a regular sample and events at the same instant
    // leave a single point.
    if (!path_.empty() && path_.back().t >= t) return;
    const Pose p = model_.pose_at(t);
    // Keeps points 0, 2, 4 and so on: 4096 become 2048, and the first thinning takes the step from
    // 10000 to 20000. Point 0 survives each time, so the path's start is not lost.
    if (path_.size() >= kMaxPathPoints) {
        std::vector<Point> kept;
        for (size_t i = 0; i < path_.size(); i += 2) kept.push_back(path_[i]);
        path_ = std::move(kept);
        step_ *= 2;
    }
    path_.push_back({t, p.x, p.y});
}

void PathRecorder::event(const bsim::Event& e) {
    // Catches up on the regular samples before this event. sample() may double step_ on the way,
    // and the next addition already uses the new step.
    while (next_ < e.time) {
        sample(next_);
        next_ += step_;
    }
    if (e.kind == bsim::EventKind::Motor || e.kind == bsim::EventKind::World || e.kind == bsim::EventKind::End)
        sample(e.time);
    // A contact is recognised by how the event's text begins, so this wording must agree with what
    // the model writes.
    if (e.kind == bsim::EventKind::World && e.text.rfind("robot touches", 0) == 0 && e.time >= window_.from &&
        (window_.to < 0 || e.time <= window_.to)) {
        const Pose p = model_.pose_at(e.time);
        contacts_.push_back({e.time, p.x, p.y});
    }
    // Moves on for events outside the window too, so the robot is drawn at the last event's time
    // even if the path stops earlier.
    end_ = std::max(end_, e.time);
}

bsim::SvgBeside PathRecorder::fragment() const {
    const World& w = model_.world();
    // One scale serves both axes, so shapes keep their proportions. A width of 1200 gives 0.4, and
    // x = 600 lands at 20 + 240 = 260.
    const double scale = kPictureWidth / w.width;
    auto X = [&](double x) { return num(kMargin + x * scale); };
    // SVG's y grows downwards and the arena's upwards, hence the flip: with height 800 and scale
    // 0.4, y = 0 lands at 340 and y = 800 at 20.
    auto Y = [&](double y) { return num(kMargin + (w.height - y) * scale); };
    auto L = [&](double l) { return num(l * scale); };
    std::ostringstream out;
    out << "<g class=\"world\">\n<rect x=\"" << X(0) << "\" y=\"" << Y(w.height) << "\" width=\"" << L(w.width)
        << "\" height=\"" << L(w.height) << "\" fill=\"" << grey(w.floor) << "\" stroke=\""
        << (w.open ? "#bbbbbb\" stroke-dasharray=\"4 3" : "#333333") << "\" stroke-width=\"2\"/>\n";
    for (const FloorShape& f : w.shapes) {
        const std::string fill = grey(f.reflectance);
        switch (f.kind) {
        case FloorKind::Line:
        case FloorKind::Polyline: {
            out << "<polyline fill=\"none\" stroke=\"" << fill << "\" stroke-width=\"" << L(f.width)
                << "\" stroke-linecap=\"round\" stroke-linejoin=\"round\" points=\"";
            for (Vec p : f.points) out << X(p.x) << "," << Y(p.y) << " ";
            if (f.closed && !f.points.empty()) out << X(f.points[0].x) << "," << Y(f.points[0].y);
            out << "\"/>\n";
            break;
        }
        case FloorKind::Arc: {
            // From 350 to 10 gives -340, then 20 after the correction: 4 parts of 5 degrees. Equal
            // angles give 0, which becomes a full circle of 72 parts.
            double sweep = std::fmod(f.to - f.from, 360.0);
            if (sweep <= 0) sweep += 360;
            const int parts = std::max(2, static_cast<int>(sweep / 5));
            out << "<polyline fill=\"none\" stroke=\"" << fill << "\" stroke-width=\"" << L(f.width)
                << "\" stroke-linecap=\"round\" points=\"";
            for (int i = 0; i <= parts; ++i) {
                const SinCos a = sin_cos(radians(f.from + sweep * i / parts));
                out << X(f.center.x + f.radius * a.cos) << "," << Y(f.center.y + f.radius * a.sin) << " ";
            }
            out << "\"/>\n";
            break;
        }
        case FloorKind::Rect:
            // SVG places a rectangle by its top left corner, which is the smallest x with the
            // largest y.
            out << "<rect x=\"" << X(f.points[0].x) << "\" y=\"" << Y(f.points[1].y) << "\" width=\""
                << L(f.points[1].x - f.points[0].x) << "\" height=\"" << L(f.points[1].y - f.points[0].y)
                << "\" fill=\"" << fill << "\"/>\n";
            break;
        case FloorKind::Circle:
            out << "<circle cx=\"" << X(f.center.x) << "\" cy=\"" << Y(f.center.y) << "\" r=\"" << L(f.radius)
                << "\" fill=\"" << fill << "\"/>\n";
            break;
        case FloorKind::Polygon:
            out << "<polygon fill=\"" << fill << "\" points=\"";
            for (Vec p : f.points) out << X(p.x) << "," << Y(p.y) << " ";
            out << "\"/>\n";
            break;
        }
    }
    for (const Wall& wall : w.walls) {
        if (wall.kind == WallKind::Segment)
            out << "<line x1=\"" << X(wall.a.x) << "\" y1=\"" << Y(wall.a.y) << "\" x2=\"" << X(wall.b.x) << "\" y2=\""
                << Y(wall.b.y) << "\" stroke=\"#8b4513\" stroke-width=\"" << num(std::max(2.0, wall.thickness * scale))
                << "\"/>\n";
        else if (wall.kind == WallKind::Rect)
            out << "<rect x=\"" << X(wall.a.x) << "\" y=\"" << Y(wall.b.y) << "\" width=\"" << L(wall.b.x - wall.a.x)
                << "\" height=\"" << L(wall.b.y - wall.a.y) << "\" fill=\"#8b4513\"/>\n";
        else
            out << "<circle cx=\"" << X(wall.center.x) << "\" cy=\"" << Y(wall.center.y) << "\" r=\"" << L(wall.radius)
                << "\" fill=\"#8b4513\"/>\n";
    }
    // The path in bands of time, each a polyline of its own colour.
    if (path_.size() > 1) {
        // The lower bound of 1 keeps the band formula from dividing by zero.
        const double t0 = static_cast<double>(path_.front().t), span = std::max(1.0, static_cast<double>(end_) - t0);
        size_t i = 0;
        while (i + 1 < path_.size()) {
            // A point at the very end would compute as band 32, so the result is capped at 31.
            const int band = std::min(kColourBands - 1, static_cast<int>((path_[i].t - t0) / span * kColourBands));
            out << "<polyline fill=\"none\" stroke=\"" << band_colour(band) << "\" stroke-width=\"1.5\" points=\"";
            out << X(path_[i].x) << "," << Y(path_[i].y);
            while (i + 1 < path_.size()) {
                // The first point of the next band is still added here and also starts the next
                // polyline, which leaves no gap between colours.
                ++i;
                out << " " << X(path_[i].x) << "," << Y(path_[i].y);
                if (std::min(kColourBands - 1, static_cast<int>((path_[i].t - t0) / span * kColourBands)) != band) break;
            }
            out << "\"/>\n";
        }
    }
    for (const Point& c : contacts_)
        out << "<circle cx=\"" << X(c.x) << "\" cy=\"" << Y(c.y) << "\" r=\"4\" fill=\"none\" stroke=\"#d00000\" "
            << "stroke-width=\"2\"><title>contact at " << bsim::format_ms(c.t) << " ms</title></circle>\n";
    // The robot where the run ended.
    const Pose p = model_.pose_at(end_);
    const Outline& o = w.robot.outline;
    const SinCos h = sin_cos(p.heading);
    if (o.circle) {
        out << "<circle cx=\"" << X(p.x) << "\" cy=\"" << Y(p.y) << "\" r=\"" << L(o.radius)
            << "\" fill=\"#3070c0\" fill-opacity=\"0.4\" stroke=\"#204080\"/>\n";
    } else {
        out << "<polygon fill=\"#3070c0\" fill-opacity=\"0.4\" stroke=\"#204080\" points=\"";
        for (Vec q : o.points) {
            const Vec a = to_arena(q, {p.x, p.y}, h);
            out << X(a.x) << "," << Y(a.y) << " ";
        }
        out << "\"/>\n";
    }
    // A polygon has no radius to use, so its heading line gets a fixed length in arena units.
    const double nose = o.circle ? o.radius : 20;
    out << "<line x1=\"" << X(p.x) << "\" y1=\"" << Y(p.y) << "\" x2=\"" << X(p.x + nose * h.cos) << "\" y2=\""
        << Y(p.y + nose * h.sin) << "\" stroke=\"#204080\" stroke-width=\"2\"/>\n</g>\n";
    bsim::SvgBeside b;
    b.body = out.str();
    b.width = kPictureWidth + 2 * kMargin;
    b.height = w.height * scale + 2 * kMargin;
    return b;
}

std::string PathRecorder::document() const {
    const bsim::SvgBeside b = fragment();
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" +
           num(b.width) + "\" height=\"" + num(b.height) + "\" viewBox=\"0 0 " + num(b.width) + " " + num(b.height) +
           "\">\n<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n" + b.body + "</svg>\n";
}

}  // namespace world
