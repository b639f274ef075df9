// The SVG plot of the whole board over virtual time: a lane per motor, output
// port, digital and analog input that changed and per context that ran, the
// LCD's rows as text blocks, the serial lines as marks, a time axis below.
// Every lane keeps a bounded number of points (kMaxTracePoints); only what
// falls inside the window is kept, with the value each lane had at its start.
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

// Pixels. The lanes span x from 100 to 936; the left margin holds their labels and scales, the top
// one the title.
constexpr double kWidth = 960, kLeft = 100, kRight = 24, kTop = 44;
constexpr double kStepLane = 70, kDigitalLane = 30, kTextLane = 30, kGap = 10, kAxis = 44;
constexpr double kCharWidth = 6.6;  // of the 11 px text in blocks and marks
constexpr size_t kMarkText = 40;    // characters of a serial line a mark keeps
const char* const kColours[] = {"#1f77b4", "#d62728", "#2ca02c", "#9467bd", "#ff7f0e", "#17becf", "#8c564b"};

// At a point's time the value moves through low to high and stays at `value`
// until the next point; a ramp point is reached by a straight line instead.
struct Point {
    Micros time;
    int64_t value, low, high;
    bool ramp;
};

// Halves a full list by merging neighbours two by two.
template <typename T, typename Merge>
void halve(std::vector<T>& items, Merge merge) {
    // Works in place: `kept` never runs ahead of k, so no item is overwritten before it is read.
    // An odd last item is carried over alone, so five items become three.
    size_t kept = 0;
    for (size_t k = 0; k + 1 < items.size(); k += 2) items[kept++] = merge(items[k], items[k + 1]);
    if (items.size() % 2) items[kept++] = items.back();
    items.resize(kept);
}

enum class LaneKind { Steps, Digital, Text, Marks };

// What one row of the plot has gathered. Events fill it in time order through add() and
// add_item(), and Plot reads it when the picture is rendered.
struct Lane {
    std::string label;
    LaneKind kind = LaneKind::Steps;
    // Used as a flag: any value but 0 puts zero at the bottom of the lane.
    int64_t low_end = 0;   // a Steps lane from 0 up (analog inputs) instead of around 0
    // Kept up to date by events ahead of the window, so the trace starts at the right height even
    // if nothing changes inside it.
    int64_t before = 0;    // the value at the start of the window
    std::string before_text;
    std::vector<Point> points;
    struct Item {  // a text block from its time on (LCD), or a mark at its time (serial)
        Micros time;
        std::string text;
        int count;  // the changes or lines it stands for
    };
    std::vector<Item> items;

    double height() const { return kind == LaneKind::Steps ? kStepLane : kind == LaneKind::Digital ? kDigitalLane : kTextLane; }

    void add(Micros t, int64_t v, bool ramp = false) {
        if (points.size() >= kMaxTracePoints)
            halve(points, [](const Point& a, const Point& b) {
                // Changes to 100 and then back to 0 merge into one point at the first one's time
                // with value 0, low 0 and high 100, so the spike still shows as a vertical stroke.
                // A merged ramp point loses its slope for the same stroke.
                return Point{a.time, b.value, std::min({a.low, b.low, a.value}), std::max({a.high, b.high, a.value}), false};
            });
        points.push_back(Point{t, v, v, v, ramp});
    }
    void add_item(Micros t, std::string text) {
        // The merged item starts at the first one's time, shows the second one's text and adds up
        // the counts, so the plot can say how many changes it stands for.
        if (items.size() >= kMaxTracePoints)
            halve(items, [](const Item& a, const Item& b) { return Item{a.time, b.text, a.count + b.count}; });
        items.push_back(Item{t, std::move(text), 1});
    }
};

// Each byte outside printable ASCII becomes a ?, which keeps the document valid XML and UTF-8
// whatever bytes the program sent. A character of two bytes in UTF-8 therefore shows as two
// question marks.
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

// The lowest int64_t is raised by one first, as negating it would overflow.
int64_t magnitude(int64_t v) { return v < 0 ? -std::max<int64_t>(v, -INT64_MAX) : v; }

// A tick spacing of 1, 2 or 5 times a power of ten giving about eight ticks.
Micros tick_step(Micros span) {
    // A span of 1 s gives raw = 125000 and step = 100000; 1 * step is too small, so the result is
    // 200000, a tick every 200 ms. The max() keeps the logarithm from going below 0 and the step
    // from becoming 0.
    const double raw = static_cast<double>(span) / 8;
    double step = std::pow(10.0, std::floor(std::log10(std::max(raw, 1.0))));
    for (double f : {1.0, 2.0, 5.0, 10.0})
        if (step * f >= raw) return static_cast<Micros>(step * f);
    return static_cast<Micros>(step * 10);
}

// The unit follows the step, so that the labels of one axis agree: with ticks every 500 ms, one
// second is written "1000 ms".
std::string time_label(Micros t, Micros step) {
    if (step >= 1000000 && t % 1000000 == 0) return std::to_string(t / 1000000) + " s";
    if (step >= 1000 && t % 1000 == 0) return std::to_string(t / 1000) + " ms";
    return std::to_string(t) + " us";
}

// Text cut to the room between two x positions.
std::string fitted(const std::string& text, double room) {
    // A room of 60 px holds floor(56 / 6.6) = 8 characters; a longer text keeps its first 7 and a
    // ~ for the rest. Where only the ~ would fit, nothing is written.
    const double fits = std::floor((room - 4) / kCharWidth);
    if (fits < 1) return "";
    if (static_cast<double>(text.size()) <= fits) return text;
    return fits < 2 ? "" : text.substr(0, static_cast<size_t>(fits - 1)) + "~";
}

// Writes the SVG elements of one picture to `out`. from and to must be set first, with to above
// from, since x() divides by their difference.
struct Plot {
    std::ostringstream out;
    Micros from, to;
    double x(Micros t) const {
        // Times outside the window land on its edges, so nothing is drawn past the lane's ends.
        const Micros c = std::clamp(t, from, to);
        return kLeft + (kWidth - kLeft - kRight) * static_cast<double>(c - from) / static_cast<double>(to - from);
    }

    void label(const std::string& text, double y, const char* cls = nullptr) {
        out << "<text x=\"" << num(kLeft - 8) << "\" y=\"" << num(y) << "\" text-anchor=\"end\""
            << (cls ? std::string(" class=\"") + cls + "\"" : "") << ">" << xml_escape(text) << "</text>\n";
    }

    void steps(const Lane& lane, double top, double height, const char* colour) {
        const bool digital = lane.kind == LaneKind::Digital;
        int64_t range = 1;
        for (const Point& p : lane.points) range = std::max({range, magnitude(p.low), magnitude(p.high)});
        // The least range a lane is scaled to, so that small values look small: a motor that never
        // passes 40 is drawn against 100, not blown up to the full height.
        range = std::max({range, magnitude(lane.before), digital ? int64_t{1} : lane.low_end ? int64_t{1023} : int64_t{100}});
        const bool from_zero = digital || lane.low_end;
        // SVG's y grows downwards, hence the subtractions. Four pixels stay free at the top and
        // bottom. In a motor lane 70 high, zero lies in the middle and the full range is 31 px
        // away from it.
        auto y = [&](int64_t v) {
            if (digital) return top + height - 4 - (height - 8) * (v != 0 ? 1 : 0);
            if (from_zero) return top + height - 4 - (height - 8) * static_cast<double>(v) / static_cast<double>(range);
            return top + height / 2 - (height / 2 - 4) * static_cast<double>(v) / static_cast<double>(range);
        };
        label(lane.label, top + height / 2 + 4);
        if (!digital) {  // the scale in the margin, clear of the trace
            label(std::to_string(range), top + 9, "scale");
            label(from_zero ? "0" : std::to_string(-range), top + height - 1, "scale");
        }
        out << "<line x1=\"" << num(kLeft) << "\" y1=\"" << num(y(0)) << "\" x2=\"" << num(x(to)) << "\" y2=\""
            << num(y(0)) << "\" stroke=\"#cccccc\"/>\n";
        // The path starts at the window's left edge with the value from before it, and each point
        // then continues from where the last one ended.
        out << "<path fill=\"none\" stroke=\"" << colour << "\" stroke-width=\"1.5\" d=\"M" << num(x(from)) << " "
            << num(y(lane.before));
        for (const Point& p : lane.points) {
            if (p.ramp) {
                out << " L" << num(x(p.time)) << " " << num(y(p.value));
                continue;
            }
            // Holds the old value up to this time, then moves up or down. For a merged point the
            // stroke first covers low to high and then settles at the last value.
            out << " H" << num(x(p.time));
            if (p.low != p.high) out << " V" << num(y(p.low)) << " V" << num(y(p.high));
            out << " V" << num(y(p.value));
        }
        // The last value holds to the end of the window.
        out << " H" << num(x(to)) << "\"/>\n";
    }

    void blocks(const Lane& lane, double top, double height) {
        label(lane.label, top + height / 2 + 4);
        std::vector<Lane::Item> items;
        // The text shown when the window opens gets a block of its own, which ends at the first
        // change.
        items.push_back(Lane::Item{from, lane.before_text, 1});
        items.insert(items.end(), lane.items.begin(), lane.items.end());
        for (size_t k = 0; k < items.size(); ++k) {
            const double x0 = x(items[k].time), x1 = k + 1 < items.size() ? x(items[k + 1].time) : x(to);
            // A text replaced at the same x has no width to show and is left out; this also drops
            // the opening block when a change falls right on the window's start.
            if (x1 <= x0) continue;
            const bool merged = items[k].count > 1;
            out << "<rect x=\"" << num(x0) << "\" y=\"" << num(top + 3) << "\" width=\"" << num(x1 - x0)
                << "\" height=\"" << num(height - 6) << "\" fill=\"" << (merged ? "#dddddd" : k % 2 ? "#e8f0fa" : "#f4f8fd")
                << "\" stroke=\"#9bb8d9\" stroke-width=\"0.5\"><title>"
                << xml_escape(merged ? std::to_string(items[k].count) + " changes, the last: " + items[k].text : items[k].text)
                << "</title></rect>\n";
            const std::string& text = items[k].text;
            // Trailing blanks are cut before fitting, so they do not cause a ~. For a row of
            // blanks find_last_not_of gives npos, and npos + 1 wraps to 0, an empty text. The
            // tooltip keeps the row whole.
            const std::string shown = fitted(text.substr(0, text.find_last_not_of(' ') + 1), x1 - x0);
            if (!shown.empty())
                out << "<text x=\"" << num(x0 + 2) << "\" y=\"" << num(top + height / 2 + 4)
                    << "\" class=\"block\" xml:space=\"preserve\">" << xml_escape(shown) << "</text>\n";
        }
    }

    void marks(const Lane& lane, double top, double height, const char* colour) {
        label(lane.label, top + height / 2 + 4);
        for (size_t k = 0; k < lane.items.size(); ++k) {
            const Lane::Item& m = lane.items[k];
            const double x0 = x(m.time);
            // A mark's text may run up to the next mark, and the last one's into the right margin.
            const double next = k + 1 < lane.items.size() ? x(lane.items[k + 1].time) : x(to) + kRight;
            const std::string text = m.count > 1 ? std::to_string(m.count) + " lines, the last: " + m.text : m.text;
            out << "<line x1=\"" << num(x0) << "\" y1=\"" << num(top + 3) << "\" x2=\"" << num(x0) << "\" y2=\""
                << num(top + height - 3) << "\" stroke=\"" << colour << "\" stroke-width=\"" << (m.count > 1 ? "3" : "1.5")
                << "\"><title>" << xml_escape(text) << "</title></line>\n";
            // A merged mark shows only the number of lines; the last line's text is in its
            // tooltip.
            const std::string shown = fitted(m.count > 1 ? std::to_string(m.count) + " lines" : m.text, next - x0 - 2);
            if (!shown.empty())
                out << "<text x=\"" << num(x0 + 3) << "\" y=\"" << num(top + height / 2 + 4)
                    << "\" class=\"block\" xml:space=\"preserve\">" << xml_escape(shown) << "</text>\n";
        }
    }

    void axis(double top) {
        const Micros step = tick_step(to - from);
        out << "<line x1=\"" << num(kLeft) << "\" y1=\"" << num(top) << "\" x2=\"" << num(x(to)) << "\" y2=\""
            << num(top) << "\" stroke=\"#333333\"/>\n";
        // Starts at the first multiple of the step inside the window: from 1500 with a step of
        // 1000, the first tick is at 2000.
        for (Micros t = (from + step - 1) / step * step; t <= to; t += step) {
            out << "<line x1=\"" << num(x(t)) << "\" y1=\"" << num(top) << "\" x2=\"" << num(x(t)) << "\" y2=\""
                << num(top + 5) << "\" stroke=\"#333333\"/>\n";
            out << "<text x=\"" << num(x(t)) << "\" y=\"" << num(top + 18) << "\" text-anchor=\"middle\">"
                << time_label(t, step) << "</text>\n";
        }
    }
};

}  // namespace

// All that is gathered between the constructor and render(). Events are sorted into lanes as they
// come and are not kept themselves, so memory stays bounded by the lanes' limits.
struct SvgWriter::State {
    std::string title;
    ContextNames names;
    Window window;
    // The latest time of any event, drawn or not; it ends the plot when the window has no end.
    Micros end = 0;
    // Keyed by group, then channel, so that the lanes come in a fixed order.
    enum Group { kMotor, kOut, kIn, kAnalog, kRun, kLcd, kSerialOut, kSerialIn };
    std::map<std::pair<int, int>, Lane> lanes;
    // The context whose run lane is now at 1, or -1 for none.
    int running = -1;

    bool before(Micros t) const { return t < window.from; }
    // A negative `to` means the window has no end. Both edges belong to the window: an event right
    // at from or to is drawn.
    bool after(Micros t) const { return window.to >= 0 && t > window.to; }

    // Makes the lane at its first use. An empty label marks a new one, so `label` must not be
    // empty, and the label and kind of the first call stay. Callers drop events after the window
    // first, so those never open a lane.
    Lane& lane(Group g, int channel, const std::string& label, LaneKind kind) {
        Lane& l = lanes[{g, channel}];
        if (l.label.empty()) {
            l.label = label;
            l.kind = kind;
        }
        return l;
    }

    void step(Group g, int channel, const std::string& label, LaneKind kind, Micros t, int64_t v) {
        if (after(t)) return;
        Lane& l = lane(g, channel, label, kind);
        if (before(t)) l.before = v;
        else l.add(t, v);
    }

    // A ramp from value2 at its time to value over its duration, clipped to the window.
    void analog(const Event& e) {
        if (after(e.time)) return;
        Lane& l = lane(kAnalog, e.channel, "analog " + std::to_string(e.channel), LaneKind::Steps);
        l.low_end = 1;
        const Micros t1 = e.time + e.duration;
        auto at = [&](Micros t) {
            // Also takes the case of no duration, where the division below would be by zero.
            if (t >= t1) return e.value;
            const double f = static_cast<double>(t - e.time) / static_cast<double>(e.duration);
            return static_cast<int64_t>(std::lround(static_cast<double>(e.value2) + static_cast<double>(e.value - e.value2) * f));
        };
        // Over before the window opens: only the final value matters.
        if (before(t1)) {
            l.before = e.value;
            return;
        }
        // A change within a ramp cuts it short there, at the value it had.
        Point* last = l.points.empty() ? nullptr : &l.points.back();
        // The last point is the end of a ramp still under way. With a ramp from 100 to 200 ms cut
        // at 150 ms, its end moves back to 150 and to this event's value2; left at 200, the path
        // would run backwards in time.
        if (last && last->ramp && last->time > e.time) *last = Point{e.time, e.value2, e.value2, e.value2, true};
        // The ramp crosses the window's start, so the trace begins at the value reached there:
        // from 0 to 1000 over 100 ms, with 25 ms gone, that is 250.
        if (before(e.time)) l.before = at(window.from);
        else l.add(e.time, e.duration > 0 ? e.value2 : e.value);
        if (e.duration > 0) {
            // A ramp that goes on past the window ends at its edge with the value it has there,
            // which keeps the slope right.
            const Micros stop = window.to >= 0 ? std::min(t1, window.to) : t1;
            l.add(stop, at(stop), true);
        }
    }

    // Takes the old context's lane down and the new one's up at the same time. `running` is
    // followed outside the window too, or the first change inside it would lower the wrong lane. A
    // channel of 0 or more must be a valid index into names.
    void running_changed(const Event& e) {
        if (running >= 0) step(kRun, running, "run " + names[static_cast<size_t>(running)], LaneKind::Digital, e.time, 0);
        running = e.channel;
        if (running >= 0) step(kRun, running, "run " + names[static_cast<size_t>(running)], LaneKind::Digital, e.time, 1);
    }

    void text(Group g, int channel, const std::string& label, LaneKind kind, Micros t, std::string value) {
        if (after(t)) return;
        Lane& l = lane(g, channel, label, kind);
        if (before(t)) {
            // An LCD text from before the window is still on show when it opens, so it is
            // remembered; a serial line is over at once and leaves no mark.
            if (kind == LaneKind::Text) l.before_text = std::move(value);
            return;
        }
        l.add_item(t, std::move(value));
    }

    void lcd(const Event& e) {
        size_t from = 0;
        for (int row = 0; row < kLcdRows; ++row) {
            // The event carries all rows at once with a newline between them, which the text must
            // have; the last row ends at the end of the text.
            const size_t to = std::min(e.text.find('\n', from), e.text.size());
            std::string shown = e.text.substr(from, to - from);
            from = to + 1;
            // Looked up with find(), since [] would create the lane and hide whether the row has
            // been seen.
            auto it = lanes.find({kLcd, row});
            const std::string& last = it == lanes.end() ? std::string()
                                      : it->second.items.empty() ? it->second.before_text
                                                                 : it->second.items.back().text;
            // One event repeats the rows that did not change, and these must not start a new
            // block. A row seen for the first time is taken even when it is empty.
            if (it != lanes.end() && shown == last) continue;
            text(kLcd, row, "lcd row " + std::to_string(row + 1), LaneKind::Text, e.time, std::move(shown));
        }
    }
};

SvgWriter::SvgWriter(std::string title, const ContextNames& names, Window window) : state_(std::make_unique<State>()) {
    state_->title = std::move(title);
    state_->names = names;
    state_->window = window;
}

// Defined here, where State is complete, because the unique_ptr needs that to delete it.
SvgWriter::~SvgWriter() = default;

void SvgWriter::event(const Event& e) {
    State& w = *state_;
    // Events of kinds that are not drawn count as well, so the plot covers the whole run.
    w.end = std::max(w.end, e.time);
    const std::string ch = std::to_string(e.channel);
    switch (e.kind) {
        case EventKind::Motor: w.step(State::kMotor, e.channel, "motor " + ch, LaneKind::Steps, e.time, e.value); break;
        case EventKind::Out: w.step(State::kOut, e.channel, "out " + ch, LaneKind::Digital, e.time, e.value); break;
        case EventKind::In: w.step(State::kIn, e.channel, "in " + ch, LaneKind::Digital, e.time, e.value); break;
        case EventKind::Analog: w.analog(e); break;
        case EventKind::Running: w.running_changed(e); break;
        case EventKind::Lcd: w.lcd(e); break;
        case EventKind::SerialOut:
            w.text(State::kSerialOut, 0, "serial out", LaneKind::Marks, e.time, e.text.substr(0, kMarkText));
            break;
        case EventKind::SerialIn:
            w.text(State::kSerialIn, 0, "serial in", LaneKind::Marks, e.time, e.text.substr(0, kMarkText));
            break;
        default: break;
    }
}

std::string SvgWriter::render(const SvgBeside* beside) const {
    const State& w = *state_;
    Plot plot;
    plot.from = w.window.from;
    // An end set beyond the last event is pulled back to it, but not to before the window's start.
    plot.to = w.window.to >= 0 ? std::min(w.window.to, std::max(w.end, w.window.from)) : w.end;
    // At least 1 ms wide, so that x() does not divide by zero for an empty run. It also mends a
    // window that starts after the last event.
    if (plot.to - plot.from < 1000) plot.to = plot.from + 1000;
    double height = kTop + kAxis;
    // The same sum the drawing loop makes with `top`, so the two must change together or the axis
    // leaves the picture.
    for (const auto& l : w.lanes) height += l.second.height() + kGap;
    double width = kWidth;
    if (beside) {
        width += beside->width;
        // The part beside the plot is moved down by kTop when it is written, so that much is added
        // to its height.
        height = std::max(height, beside->height + kTop);
    }
    std::ostringstream& out = plot.out;
    std::string span = format_ms(w.end) + " ms";
    // A windowed plot names its own stretch and then the length of the whole run.
    if (w.window.from > 0 || w.window.to >= 0) span = format_ms(plot.from) + " to " + format_ms(plot.to) + " ms of " + span;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        << "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" << num(width) << "\" height=\"" << num(height)
        << "\" viewBox=\"0 0 " << num(width) << " " << num(height) << "\" font-family=\"sans-serif\" font-size=\"12\">\n"
        << "<style>.scale { fill: #888888; font-size: 10px; } .block { font-family: monospace; font-size: 11px; }</style>\n"
        << "<rect width=\"100%\" height=\"100%\" fill=\"white\"/>\n"
        << "<text x=\"" << num(kLeft) << "\" y=\"24\" font-size=\"15\">" << xml_escape(w.title) << " - " << span
        << "</text>\n";
    double top = kTop;
    size_t colour = 0;
    for (const auto& entry : w.lanes) {
        const Lane& lane = entry.second;
        const double h = lane.height();
        // After the last colour the first comes again. Text lanes use up a colour too, although
        // blocks() takes none.
        const char* c = kColours[colour++ % (sizeof kColours / sizeof kColours[0])];
        if (lane.kind == LaneKind::Text) plot.blocks(lane, top, h);
        else if (lane.kind == LaneKind::Marks) plot.marks(lane, top, h, c);
        else plot.steps(lane, top, h, c);
        top += h + kGap;
    }
    plot.axis(top);
    // The body goes in unescaped, so it must be finished SVG, drawn from its own origin at 0, 0.
    if (beside) out << "<g transform=\"translate(" << num(kWidth) << " " << num(kTop) << ")\">\n" << beside->body << "</g>\n";
    out << "</svg>\n";
    return out.str();
}

}  // namespace bsim
