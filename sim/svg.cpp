// The SVG plot: one lane per motor and per output port that changed, drawn as
// steps over virtual time, with a time axis below.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <map>
#include <sstream>

#include "board.h"
#include "stimuli.h"
#include "writers.h"

namespace bsim {

namespace {

constexpr double kWidth = 960, kLeft = 90, kRight = 24, kTop = 44;
constexpr double kMotorLane = 70, kOutLane = 34, kGap = 12, kAxis = 44;
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};

// The steps of one signal: at a point's time the value moves through low
// to high and stays at `value` until the next point.
struct Point {
    Micros time;
    int64_t value, low, high;
};

struct Lane {
    std::string label;
    bool digital = false;
    std::vector<Point> points;

    // At most kMaxTracePoints: when full, neighbours merge two by two.
    void add(Micros t, int64_t v) {
        if (points.size() >= kMaxTracePoints) {
            size_t kept = 0;
            for (size_t k = 0; k + 1 < points.size(); k += 2) {
                const Point& a = points[k];
                const Point& b = points[k + 1];
                points[kept++] = Point{a.time, b.value, std::min(a.low, b.low), std::max(a.high, b.high)};
            }
            if (points.size() % 2) points[kept++] = points.back();
            points.resize(kept);
        }
        points.push_back(Point{t, v, v, v});
    }
};

std::string xml_escape(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) >= 0x7F) out += '?';
        else out += c;
    }
    return out;
}

std::string num(double v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%.1f", v);
    return buf;
}

// A tick spacing of 1, 2 or 5 times a power of ten giving about eight ticks.
Micros tick_step(Micros end) {
    const double raw = static_cast<double>(end) / 8;
    double step = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (step * f >= raw) return static_cast<Micros>(step * f);
    return static_cast<Micros>(step * 10);
}

std::string time_label(Micros t, Micros step) {
    if (step >= 1000000 && t % 1000000 == 0) return std::to_string(t / 1000000) + " s";
    if (step >= 1000 && t % 1000 == 0) return std::to_string(t / 1000) + " ms";
    return std::to_string(t) + " us";
}

int64_t magnitude(int64_t v) { return v < 0 ? -std::max<int64_t>(v, -INT64_MAX) : v; }

struct Plot {
    std::ostringstream out;
    Micros end;
    double x(Micros t) const { return kLeft + (kWidth - kLeft - kRight) * static_cast<double>(t) / static_cast<double>(end); }

    void lane(const Lane& lane, double top, double height, const char* colour) {
        int64_t range = 1;
        for (const Point& p : lane.points) range = std::max({range, magnitude(p.low), magnitude(p.high)});
        if (!lane.digital) range = std::max<int64_t>(range, 100);
        auto y = [&](int64_t v) {
            if (lane.digital) return top + height - 4 - (height - 8) * (v != 0 ? 1 : 0);
            return top + height / 2 - (height / 2 - 4) * static_cast<double>(v) / static_cast<double>(range);
        };
        out << "<text x=\"" << num(kLeft - 10) << "\" y=\"" << num(top + height / 2 + 4)
            << "\" text-anchor=\"end\">" << xml_escape(lane.label) << "</text>\n";
        out << "<line x1=\"" << num(kLeft) << "\" y1=\"" << num(y(0)) << "\" x2=\"" << num(x(end)) << "\" y2=\""
            << num(y(0)) << "\" stroke=\"#cccccc\"/>\n";
        if (!lane.digital)
            out << "<text x=\"" << num(kLeft + 4) << "\" y=\"" << num(top + 10) << "\" class=\"scale\">" << range
                << "</text>\n<text x=\"" << num(kLeft + 4) << "\" y=\"" << num(top + height - 2)
                << "\" class=\"scale\">" << -range << "</text>\n";
        out << "<path fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" d=\"M" << num(x(0)) << " " << num(y(0));
        for (const Point& p : lane.points) {
            out << " H" << num(x(p.time));
            if (p.low != p.high) out << " V" << num(y(p.low)) << " V" << num(y(p.high));
            out << " V" << num(y(p.value));
        }
        out << " H" << num(x(end)) << "\"/>\n";
    }

    void axis(double top) {
        const Micros step = tick_step(end);
        out << "<line x1=\"" << num(kLeft) << "\" y1=\"" << num(top) << "\" x2=\"" << num(x(end)) << "\" y2=\""
            << num(top) << "\" stroke=\"#333333\"/>\n";
        for (Micros t = 0; t <= end; t += step) {
            out << "<line x1=\"" << num(x(t)) << "\" y1=\"" << num(top) << "\" x2=\"" << num(x(t)) << "\" y2=\""
                << num(top + 5) << "\" stroke=\"#333333\"/>\n";
            out << "<text x=\"" << num(x(t)) << "\" y=\"" << num(top + 18) << "\" text-anchor=\"middle\">"
                << time_label(t, step) << "</text>\n";
        }
    }
};

}  // namespace

struct SvgWriter::State {
    std::string title;
    std::map<int, Lane> motors, outs;
    Micros end = 0;
};

SvgWriter::SvgWriter(std::string title) : state_(std::make_unique<State>()) {
    state_->title = std::move(title);
}

SvgWriter::~SvgWriter() = default;

void SvgWriter::event(const Event& e) {
    State& w = *state_;
    w.end = std::max(w.end, e.time);
    if (e.kind == EventKind::Motor) {
        Lane& lane = w.motors[e.channel];
        lane.label = "motor " + std::to_string(e.channel);
        lane.add(e.time, e.value);
    }
    if (e.kind != EventKind::Out) return;
    Lane& lane = w.outs[e.channel];
    lane.label = "out " + std::to_string(e.channel);
    lane.digital = true;
    lane.add(e.time, e.value);
}

std::string SvgWriter::render() const {
    const State& w = *state_;
    std::vector<const Lane*> lanes;
    for (const auto& m : w.motors) lanes.push_back(&m.second);
    for (const auto& o : w.outs) lanes.push_back(&o.second);
    double height = kTop + kAxis;
    for (const Lane* l : lanes) height += (l->digital ? kOutLane : kMotorLane) + kGap;
    Plot plot;
    plot.end = std::max<Micros>(w.end, 1000);
    std::ostringstream& out = plot.out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(kWidth) << "\" height=\"" << num(height)
        << "\" viewBox=\"0 0 " << num(kWidth) << " " << num(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<style>.scale { fill: #888888; font-size: 10px; }</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << num(kLeft) << "\" y=\"24\" font-size=\"15\">" << xml_escape(w.title) << " - "
        << format_ms(w.end) << " ms</text>\n";
    double top = kTop;
    for (size_t k = 0; k < lanes.size(); ++k) {
        const double h = lanes[k]->digital ? kOutLane : kMotorLane;
        plot.lane(*lanes[k], top, h, kColours[k % (sizeof kColours / sizeof kColours[0])]);
        top += h + kGap;
    }
    plot.axis(top);
    out << "</svg>\n";
    return out.str();
}

}  // namespace bsim
