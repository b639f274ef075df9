#include "model.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <cstdio>
#include <limits>

namespace world {

namespace {

// Seconds of a motion as whole microseconds, held inside the clock's range:
// a crawl at a tiny speed has a horizon of 1e30 s, which no Micros holds.
constexpr double kLongestMicros = 1e15;
Micros micros_of(double microseconds) {
    return static_cast<Micros>(std::fmax(0.0, std::fmin(microseconds, kLongestMicros)));
}

constexpr double kInfinity = std::numeric_limits<double>::infinity();
// A scan for contacts and level changes moves no point of the robot by more
// than this between two samples (mm).
constexpr double kScanStep = 0.5;
// Bisection of a contact time: to below a nanosecond.
constexpr int kContactBisections = 60;
// Samples at most of one contact search; past them the robot is taken to
// meet nothing (a motion that slides along a wall for kilometres).
constexpr int kMaxContactSamples = 1 << 20;
// Samples a lookahead (next_event) takes per call before it answers with
// the time it reached: a time at which nothing changes.
constexpr int kLookaheadSamples = 512;
// A motion takes the clearance at its start from the motion before, less
// what that one could move, while this leaves more than kCarriedClearance
// mm; nearer, it measures.
constexpr double kCarriedClearance = 30;


double normalized(double angle) { return angle - kTwoPi * std::floor((angle + kPi) / kTwoPi); }

std::string fixed(double v) {
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", std::fabs(v) < 0.0005 ? 0.0 : v);
    return text;
}

uint64_t mix(uint64_t x) {  // splitmix64's finaliser
    x += 0x9E3779B97F4A7C15ULL;
    x = (x ^ (x >> 30)) * 0xBF58476D1CE4E5B9ULL;
    x = (x ^ (x >> 27)) * 0x94D049BB133111EBULL;
    return x ^ (x >> 31);
}

}  // namespace

// A wall as the collision test sees it: a segment (no thickness), a polygon
// or a disc.
struct Solid {
    enum Kind { Segment, Polygon, Disc } kind = Segment;
    Vec a, b;
    std::vector<Vec> points;
    Vec center;
    double radius = 0;
    Vec bound_center;  // a circle around the solid, for the cheap test
    double bound_radius = 0;
    std::string name;
};

// The motion from t0 with constant wheel speeds, in closed form.
struct Motion {
    Micros t0 = 0;
    Pose p0;
    double vl = 0, vr = 0, v = 0, omega = 0;
    double speed_bound = 0;  // of any outline point, mm/s
    double horizon = 0;      // s: after it the motion meets nothing new
    // The contact search, extended on demand (the same samples whoever asks).
    // The outline's clearance at p0, or a bound below it carried over from
    // the motions before (the same whoever asks: it is part of the state).
    double start_clearance = -1;
    mutable bool started = false;
    mutable bool searched_all = false;
    mutable double searched = 0;   // s: no contact in [0, searched]
    mutable double clearance = 0;  // at `searched`
    mutable double contact = kInfinity;

    SinCos h0;  // of p0's heading

    bool moving() const { return v != 0 || omega != 0; }
    // The pose s seconds after t0, and the sine and cosine of its heading.
    Pose at(double s, SinCos* heading = nullptr) const {
        if (!moving() || s <= 0) {
            if (heading) *heading = h0;
            return p0;
        }
        if (omega == 0) {
            if (heading) *heading = h0;
            return {p0.x + v * s * h0.cos, p0.y + v * s * h0.sin, p0.heading};
        }
        const double half = omega * s / 2;
        // The middle heading's sine and cosine by turning p0's by `half`.
        const SinCos h = sin_cos(half);
        const SinCos mid{h0.sin * h.cos + h0.cos * h.sin, h0.cos * h.cos - h0.sin * h.sin};
        // chord = 2 R sin(half), with R = v / omega.
        const double chord = (v / omega) * 2 * h.sin;
        if (heading) *heading = {mid.sin * h.cos + mid.cos * h.sin, mid.cos * h.cos - mid.sin * h.sin};
        return {p0.x + chord * mid.cos, p0.y + chord * mid.sin, p0.heading + omega * s};
    }
};

// The next event of the current motion, as far as it has been looked for.
struct Scan {
    const Motion* motion = nullptr;
    Micros base = -1;
    Micros step = 1;
    Micros end = 0;       // the last sample time
    Micros scanned = 0;   // levels unchanged up to this sample
    bool done = false;    // found, or nothing until the end
    Micros found = -1;    // the event's time, -1 none
};

namespace {

// A floor shape with what its tests need at hand.
struct ArcEnds {
    Vec from, to;
    double sweep = 360;
};

ArcEnds arc_ends(const FloorShape& f) {
    const SinCos a = sin_cos(radians(f.from)), b = sin_cos(radians(f.to));
    double sweep = std::fmod(f.to - f.from, 360.0);
    if (sweep <= 0) sweep += 360;
    return {{a.cos, a.sin}, {b.cos, b.sin}, sweep};
}

double arc_distance(const FloorShape& f, const ArcEnds& e, Vec p) {
    const Vec d = p - f.center;
    if (within_sweep(d, e.from, e.to, e.sweep)) return std::fabs(length(d) - f.radius);
    return std::min(length(p - (f.center + e.from * f.radius)), length(p - (f.center + e.to * f.radius)));
}

}  // namespace

// A floor shape with what the line sensors' tests need at hand.
struct Paint {
    const FloorShape* shape = nullptr;
    Vec lo, hi;  // a box around what it covers
    ArcEnds ends;
};

namespace {

struct Placed {  // the outline at a pose
    Vec center;
    SinCos heading;
    bool circle = true;
    double radius = 0;
    std::vector<Vec> points;
};

struct Near {
    double distance = kInfinity;
    Vec point;      // on the robot's outline
    int solid = -1;
};

}  // namespace

namespace {

Near near_polygon_robot(const Placed& r, const std::vector<Vec>& poly, bool solid_polygon) {
    Near best;
    const size_t n = r.points.size(), m = poly.size();
    const size_t edges = solid_polygon ? m : 1;
    for (size_t i = 0; i < n; ++i) {
        const Vec a = r.points[i], b = r.points[(i + 1) % n];
        for (size_t j = 0; j < edges; ++j) {
            const Vec c = poly[j], d = poly[solid_polygon ? (j + 1) % m : 1];
            const Closest k = segments_closest(a, b, c, d);
            if (k.distance < best.distance) best = {k.distance, k.point, -1};
        }
    }
    if (solid_polygon && (inside_polygon(r.points[0], poly) || inside_polygon(poly[0], r.points))) best.distance = -1;
    if (!solid_polygon && inside_polygon(poly[0], r.points)) best.distance = -1;
    if (best.distance == 0) best.distance = -1;  // crossing edges
    return best;
}

Near near_disc_robot(const Placed& r, Vec q, double extra) {
    const Vec d = q - r.center;
    const double len = length(d);
    Near n;
    n.distance = len - r.radius - extra;
    n.point = len > 0 ? r.center + d * (r.radius / len) : r.center;
    return n;
}

}  // namespace

static Near nearest_wall(const std::vector<Solid>& solids, const Outline& o, double reach, const Pose& p,
                         double below = kInfinity);

Model::Model(World w) : world_(std::move(w)) {
    auto add = [&](Solid s) {
        if (s.kind == Solid::Segment) {
            s.bound_center = (s.a + s.b) * 0.5;
            s.bound_radius = length(s.b - s.a) / 2;
        } else if (s.kind == Solid::Disc) {
            s.bound_center = s.center;
            s.bound_radius = s.radius;
        } else {
            Vec lo = s.points[0], hi = s.points[0];
            for (Vec p : s.points) lo = {std::min(lo.x, p.x), std::min(lo.y, p.y)}, hi = {std::max(hi.x, p.x), std::max(hi.y, p.y)};
            s.bound_center = (lo + hi) * 0.5;
            s.bound_radius = length(hi - lo) / 2;
        }
        solids_.push_back(std::move(s));
    };
    for (size_t i = 0; i < world_.walls.size(); ++i) {
        const Wall& wall = world_.walls[i];
        Solid s;
        s.name = "walls[" + std::to_string(i) + "]";
        if (wall.kind == WallKind::Circle) {
            s.kind = Solid::Disc, s.center = wall.center, s.radius = wall.radius;
        } else if (wall.kind == WallKind::Rect) {
            s.kind = Solid::Polygon, s.points = {wall.a, {wall.b.x, wall.a.y}, wall.b, {wall.a.x, wall.b.y}};
        } else if (wall.thickness > 0 && length(wall.b - wall.a) > 0) {
            const Vec along = (wall.b - wall.a) * (1 / length(wall.b - wall.a));
            const Vec side = Vec{-along.y, along.x} * (wall.thickness / 2);
            s.kind = Solid::Polygon, s.points = {wall.a - side, wall.b - side, wall.b + side, wall.a + side};
        } else {
            s.kind = Solid::Segment, s.a = wall.a, s.b = wall.b;
        }
        add(std::move(s));
    }
    if (!world_.open) {
        const Vec c[4] = {{0, 0}, {world_.width, 0}, {world_.width, world_.height}, {0, world_.height}};
        for (int i = 0; i < 4; ++i) {
            Solid s;
            s.name = "the arena's edge";
            s.a = c[i], s.b = c[(i + 1) % 4];
            add(std::move(s));
        }
    }
    const Outline& o = world_.robot.outline;
    if (o.circle) reach_ = o.radius;
    for (Vec p : o.points) reach_ = std::max(reach_, length(p));
    sensor_reach_ = reach_;
    for (auto& row : bound_) row.fill(-1);
    for (size_t i = 0; i < world_.robot.sensors.size(); ++i) {
        const Sensor& s = world_.robot.sensors[i];
        sensor_reach_ = std::max(sensor_reach_, length(s.at) + s.radius);
        if (!s.analog) digital_.push_back(static_cast<int>(i));
        if (s.input >= 0 && s.input < kBoardInputs) bound_[s.analog][static_cast<size_t>(s.input)] = static_cast<int>(i);
    }
    box_min_ = {0, 0}, box_max_ = {world_.width, world_.height};
    auto grow = [&](Vec p, double r) {
        box_min_ = {std::min(box_min_.x, p.x - r), std::min(box_min_.y, p.y - r)};
        box_max_ = {std::max(box_max_.x, p.x + r), std::max(box_max_.y, p.y + r)};
    };
    for (const Solid& s : solids_) grow(s.bound_center, s.bound_radius);
    for (const FloorShape& f : world_.shapes) {
        for (Vec p : f.points) grow(p, f.width);
        if (f.kind == FloorKind::Arc || f.kind == FloorKind::Circle) grow(f.center, f.radius + f.width);
    }
    grow(world_.robot.start, sensor_reach_);
    for (const FloorShape& f : world_.shapes) {
        Paint p;
        p.shape = &f;
        const double pad = f.width / 2 + 1;
        if (f.kind == FloorKind::Arc || f.kind == FloorKind::Circle) {
            p.lo = f.center - Vec{f.radius + pad, f.radius + pad};
            p.hi = f.center + Vec{f.radius + pad, f.radius + pad};
        } else {
            p.lo = p.hi = f.points[0];
            for (Vec q : f.points) p.lo = {std::min(p.lo.x, q.x), std::min(p.lo.y, q.y)}, p.hi = {std::max(p.hi.x, q.x), std::max(p.hi.y, q.y)};
            p.lo = p.lo - Vec{pad, pad}, p.hi = p.hi + Vec{pad, pad};
        }
        if (f.kind == FloorKind::Arc) p.ends = arc_ends(f);
        paints_.push_back(p);
    }

    auto m = std::make_shared<Motion>();
    m->p0 = {world_.robot.start.x, world_.robot.start.y, normalized(radians(world_.robot.heading))};
    m->h0 = sin_cos(m->p0.heading);
    m->start_clearance = std::max(0.0, nearest_wall(solids_, world_.robot.outline, reach_, m->p0).distance);
    motions_.push_back(m);
    scan_ = std::make_unique<Scan>();
    levels_ = levels_at(0);
}

Model::~Model() = default;
Model::Model(const Model& o) { *this = o; }
Model& Model::operator=(const Model& o) {
    if (this == &o) return *this;
    world_ = o.world_;
    solids_ = o.solids_;
    paints_ = o.paints_;
    for (size_t i = 0; i < paints_.size(); ++i) paints_[i].shape = &world_.shapes[i];
    digital_ = o.digital_;
    bound_ = o.bound_;
    reach_ = o.reach_, sensor_reach_ = o.sensor_reach_;
    box_min_ = o.box_min_, box_max_ = o.box_max_;
    motors_ = o.motors_;
    now_ = o.now_, base_ = o.base_;
    levels_ = o.levels_;
    motions_.clear();
    for (const auto& m : o.motions_) motions_.push_back(std::make_shared<Motion>(*m));
    scan_ = std::make_unique<Scan>();
    return *this;
}

// ---- geometry of the robot against the walls ----

namespace {

Placed place(const Outline& o, const Pose& p) {
    Placed r;
    r.center = {p.x, p.y};
    r.circle = o.circle;
    if (!o.circle) r.heading = sin_cos(p.heading);
    r.radius = o.radius;
    for (Vec q : o.points) r.points.push_back(to_arena(q, r.center, r.heading));
    return r;
}

Near near_solid(const Placed& r, const Solid& s);

}  // namespace

namespace {

Near near_solid(const Placed& r, const Solid& s) {
    using S = Solid;
    if (r.circle) {
        if (s.kind == S::Segment) return near_disc_robot(r, closest_on_segment(r.center, s.a, s.b), 0);
        if (s.kind == S::Disc) return near_disc_robot(r, s.center, s.radius);
        Near best;
        for (size_t i = 0; i < s.points.size(); ++i) {
            const Near n =
                near_disc_robot(r, closest_on_segment(r.center, s.points[i], s.points[(i + 1) % s.points.size()]), 0);
            if (n.distance < best.distance) best = n;
        }
        if (inside_polygon(r.center, s.points)) best.distance = -1;
        return best;
    }
    if (s.kind == S::Segment) return near_polygon_robot(r, {s.a, s.b}, false);
    if (s.kind == S::Polygon) return near_polygon_robot(r, s.points, true);
    Near best;  // a disc against the polygon outline
    for (size_t i = 0; i < r.points.size(); ++i) {
        const Vec q = closest_on_segment(s.center, r.points[i], r.points[(i + 1) % r.points.size()]);
        const double d = length(s.center - q) - s.radius;
        if (d < best.distance) best = {d, q, -1};
    }
    if (inside_polygon(s.center, r.points)) best.distance = -1;
    return best;
}

}  // namespace

// The nearest wall to the outline at pose p; `below`: only walls nearer than it count.
static Near nearest_wall(const std::vector<Solid>& solids, const Outline& o, double reach, const Pose& p,
                         double below) {
    const Placed r = place(o, p);
    Near best;
    best.distance = below;
    for (size_t i = 0; i < solids.size(); ++i) {
        const Solid& s = solids[i];
        if (length(s.bound_center - r.center) - s.bound_radius - reach >= best.distance) continue;
        Near n = near_solid(r, s);
        if (n.distance < best.distance) {
            best = n;
            best.solid = static_cast<int>(i);
        }
    }
    return best;
}

// ---- motion ----

const Motion& Model::motion_at(Micros t) const {
    for (auto it = motions_.rbegin(); it != motions_.rend(); ++it)
        if ((*it)->t0 <= t) return **it;
    return *motions_.front();
}

namespace {

double wheel(const Wheel& w, const std::array<int32_t, kBoardMotors + 1>& motors, double top) {
    double speed = 0;
    if (w.forward == 0) {
        speed = w.gain * motors[w.port];
    } else {
        const bool ahead = motors[w.forward] != 0, back = motors[w.backward] != 0;
        const double magnitude = w.gain * std::fabs(static_cast<double>(motors[w.port]));
        speed = ahead && !back ? magnitude : back && !ahead ? -magnitude : 0;
    }
    return std::max(-top, std::min(top, speed));
}

}  // namespace

double Model::wheel_speed(bool left) const {
    const Robot& r = world_.robot;
    return wheel(left ? r.left : r.right, motors_, r.top_speed);
}

void Model::start_motion(Micros t) {
    const Motion& last = *motions_.back();
    const double vl = wheel_speed(true), vr = wheel_speed(false);
    if (vl == last.vl && vr == last.vr) return;
    auto m = std::make_shared<Motion>();
    m->t0 = t;
    m->p0 = pose_at(t);
    m->p0.heading = normalized(m->p0.heading);
    m->h0 = sin_cos(m->p0.heading);
    m->vl = vl, m->vr = vr;
    m->v = (vl + vr) / 2;
    m->omega = (vr - vl) / world_.robot.wheel_base;
    m->speed_bound = std::fabs(m->v) + std::fabs(m->omega) * sensor_reach_;
    // The wall can have come no nearer than the last motion's outline could move.
    const double moved = (std::fabs(last.v) + std::fabs(last.omega) * reach_) * static_cast<double>(t - last.t0) * 1e-6;
    const double carried = last.start_clearance - moved;
    m->start_clearance = last.start_clearance >= 0 && carried > kCarriedClearance
                             ? carried
                             : std::max(0.0, nearest_wall(solids_, world_.robot.outline, reach_, m->p0).distance);
    if (m->omega != 0) {
        m->horizon = kTwoPi / std::fabs(m->omega);
    } else if (m->v != 0) {
        const Vec c = (box_min_ + box_max_) * 0.5;
        const double span = length(Vec{m->p0.x, m->p0.y} - c) + length(box_max_ - box_min_) / 2 + sensor_reach_ + 1;
        m->horizon = span / std::fabs(m->v);
    }
    if (motions_.back()->t0 == t) motions_.pop_back();
    motions_.push_back(m);
    while (motions_.size() > 2) motions_.pop_front();
    base_ = t;
    *scan_ = Scan{};
}

// Extends the contact search of m up to s seconds (or to its end); the
// contact time, infinity when none before s.
static double search_contact(const Motion& m, double s, const std::vector<Solid>& solids,
                             const Outline& o, double reach) {
    if (!m.moving() || solids.empty()) return kInfinity;
    if (!m.started) {
        m.started = true;
        m.clearance = m.start_clearance >= 0 ? m.start_clearance : nearest_wall(solids, o, reach, m.p0).distance;
        if (m.clearance <= 0) {  // already against a wall it pushes into: held
            m.contact = 0;
            m.searched_all = true;
            return 0;
        }
    }
    int samples = 0;
    while (!m.searched_all && m.searched < s) {
        const double bound = std::fabs(m.v) + std::fabs(m.omega) * reach;
        const double step = std::max(m.clearance, kScanStep) / bound;
        const double next = std::min(m.searched + step, m.horizon);
        const double d = nearest_wall(solids, o, reach, m.at(next), m.clearance + kScanStep + 1).distance;
        if (d <= 0) {
            double lo = m.searched, hi = next;
            for (int i = 0; i < kContactBisections && lo < hi; ++i) {
                const double mid = lo + (hi - lo) / 2;
                if (mid <= lo || mid >= hi) break;
                if (nearest_wall(solids, o, reach, m.at(mid), kScanStep).distance <= 0) hi = mid;
                else lo = mid;
            }
            m.contact = lo;
            m.searched_all = true;
            break;
        }
        m.searched = next;
        m.clearance = d;
        if (next >= m.horizon || ++samples > kMaxContactSamples) m.searched_all = true;
    }
    return m.contact;
}

Pose Model::pose_at(Micros t, SinCos* heading) const {
    const Motion& m = motion_at(t);
    double s = static_cast<double>(t - m.t0) * 1e-6;
    s = std::min(s, search_contact(m, s, solids_, world_.robot.outline, reach_));
    return m.at(s, heading);
}

// ---- sensors ----

namespace {

// Distance from p to the shape's centre line (or its outline).
double shape_distance(const FloorShape& f, Vec p) {
    switch (f.kind) {
    case FloorKind::Line: return segment_distance(p, f.points[0], f.points[1]);
    case FloorKind::Polyline: {
        double best = kInfinity;
        const size_t n = f.points.size(), edges = f.closed ? n : n - 1;
        for (size_t i = 0; i < edges; ++i) best = std::min(best, segment_distance(p, f.points[i], f.points[(i + 1) % n]));
        return best;
    }
    case FloorKind::Arc: return arc_distance(f, arc_ends(f), p);
    case FloorKind::Circle: return std::fabs(length(p - f.center) - f.radius);
    case FloorKind::Rect: {
        const Vec lo = f.points[0], hi = f.points[1];
        const Vec c[4] = {lo, {hi.x, lo.y}, hi, {lo.x, hi.y}};
        double best = kInfinity;
        for (int i = 0; i < 4; ++i) best = std::min(best, segment_distance(p, c[i], c[(i + 1) % 4]));
        return best;
    }
    case FloorKind::Polygon: {
        double best = kInfinity;
        for (size_t i = 0; i < f.points.size(); ++i)
            best = std::min(best, segment_distance(p, f.points[i], f.points[(i + 1) % f.points.size()]));
        return best;
    }
    }
    return kInfinity;
}

}  // namespace

namespace {

// The signed distance from p into the shape: > 0 inside, < 0 outside.
double depth(const Paint& paint, Vec p) {
    const FloorShape& f = *paint.shape;
    switch (f.kind) {
    case FloorKind::Line: return f.width / 2 - segment_distance(p, f.points[0], f.points[1]);
    case FloorKind::Polyline: return f.width / 2 - shape_distance(f, p);
    case FloorKind::Arc: return f.width / 2 - arc_distance(f, paint.ends, p);
    case FloorKind::Circle: return f.radius - length(p - f.center);
    case FloorKind::Rect:
        return std::min(std::min(p.x - f.points[0].x, f.points[1].x - p.x), std::min(p.y - f.points[0].y, f.points[1].y - p.y));
    case FloorKind::Polygon: return inside_polygon(p, f.points) ? shape_distance(f, p) : -shape_distance(f, p);
    }
    return -kInfinity;
}

// The share of a disc (radius r > 0) at c that the shape covers: the area
// of the circular segments beyond its edges, exact for straight edges.
double coverage(const Paint& paint, Vec c, double r) {
    const FloorShape& f = *paint.shape;
    if (f.kind == FloorKind::Line || f.kind == FloorKind::Polyline || f.kind == FloorKind::Arc) {
        const double across = f.width / 2 - depth(paint, c);  // distance to the centre line
        return std::max(0.0, disc_share((f.width / 2 - across) / r) + disc_share((f.width / 2 + across) / r) - 1);
    }
    return disc_share(depth(paint, c) / r);
}

}  // namespace

double Model::reflectance(Vec c, double r) const {
    double value = world_.floor;
    for (const Paint& p : paints_) {
        if (c.x + r < p.lo.x || c.x - r > p.hi.x || c.y + r < p.lo.y || c.y - r > p.hi.y) continue;
        if (p.shape->kind == FloorKind::Arc) {  // outside the ring the arc lies on
            const Vec d = c - p.shape->center;
            const double d2 = dot(d, d), inner = p.shape->radius - p.shape->width / 2 - r,
                         outer = p.shape->radius + p.shape->width / 2 + r;
            if (d2 > outer * outer || (inner > 0 && d2 < inner * inner)) continue;
        }
        const double share = r > 0 ? coverage(p, c, r) : depth(p, c) >= 0 ? 1 : 0;
        // A shape on top covers its share of what lies below, as paint does.
        if (share > 0) value = value * (1 - share) + p.shape->reflectance * share;
    }
    return value;
}

// The distance a distance sensor sees: to the nearest wall along its ray, at most its range.
static double ray_reading(const std::vector<Solid>& solids, const Sensor& s, const Pose& pose) {
    const SinCos h = sin_cos(pose.heading);
    const Vec o = to_arena(s.at, {pose.x, pose.y}, h);
    const SinCos a = sin_cos(pose.heading + radians(s.angle));
    const Vec u{a.cos, a.sin};
    double best = s.range;
    for (const Solid& w : solids) {
        double d = -1;
        if (w.kind == Solid::Segment) {
            d = ray_segment(o, u, w.a, w.b);
        } else if (w.kind == Solid::Disc) {
            d = ray_circle(o, u, w.center, w.radius);
        } else if (inside_polygon(o, w.points)) {
            d = 0;
        } else {
            for (size_t i = 0; i < w.points.size(); ++i) {
                const double e = ray_segment(o, u, w.points[i], w.points[(i + 1) % w.points.size()]);
                if (e >= 0 && (d < 0 || e < d)) d = e;
            }
        }
        if (d >= 0 && d < best) best = d;
    }
    return best;
}

namespace {

bool bumper_pressed(const Sensor& s, const Near& n, const Pose& pose) {
    if (n.solid < 0 || n.distance > kTouchDistance) return false;
    if (n.distance < 0) return true;
    const Vec d = to_robot(n.point - Vec{pose.x, pose.y}, sin_cos(pose.heading));
    const SinCos a = sin_cos(radians(s.from)), b = sin_cos(radians(s.to));
    double sweep = std::fmod(s.to - s.from, 360.0);
    if (sweep <= 0) sweep += 360;
    return within_sweep(d, {a.cos, a.sin}, {b.cos, b.sin}, sweep);
}

int analog_value(const Sensor& s, double x, const World& w, Micros t) {
    double v = curve_at(s.curve, x);
    if (w.noise && w.noise_amplitude > 0) {
        const uint64_t bits = mix(w.seed ^ mix(static_cast<uint64_t>(t) * 32 + static_cast<uint64_t>(s.input)));
        const double u = static_cast<double>(bits >> 11) * (1.0 / 9007199254740992.0);
        v += w.noise_amplitude * (u * 2 - 1);
    }
    const double r = std::floor(v + 0.5);
    return static_cast<int>(std::max(0.0, std::min(1023.0, r)));
}

}  // namespace

// The level of a digital sensor, or the value of an analog one, at a pose.
static int reading(const Model& model, const std::vector<Solid>& solids, const Sensor& s, const Pose& pose,
                   SinCos heading, const Near& wall, Micros t) {
    const World& w = model.world();
    if (s.kind == SensorKind::Bumper) return bumper_pressed(s, wall, pose) ? 1 : 0;
    const double x = s.kind == SensorKind::Line
                         ? model.reflectance(to_arena(s.at, {pose.x, pose.y}, heading), s.radius)
                         : ray_reading(solids, s, pose);
    if (s.analog) return analog_value(s, x, w, t);
    if (s.kind == SensorKind::Distance) return x < s.threshold ? 1 : 0;
    return (x < s.threshold) == s.active_dark ? 1 : 0;
}

int Model::sensor_value_at(int i, Micros t) const {
    const Sensor& s = world_.robot.sensors[static_cast<size_t>(i)];
    if (!s.analog) {
        // The scheduled level: what the events said (the scan's steps decide it).
        for (size_t k = 0; k < digital_.size(); ++k)
            if (digital_[k] == i) return t >= now_ ? levels_[k] : levels_at(t)[k];
    }
    SinCos h;
    const Pose p = pose_at(t, &h);
    const Near wall = s.kind == SensorKind::Bumper ? nearest_wall(solids_, world_.robot.outline, reach_, p) : Near{};
    return reading(*this, solids_, s, p, h, wall, t);
}


std::vector<std::string> Model::line_names() const {
    std::vector<std::string> names;
    for (const FloorShape& f : world_.shapes)
        if (!f.name.empty() && std::find(names.begin(), names.end(), f.name) == names.end()) names.push_back(f.name);
    return names;
}

double Model::line_distance_at(const std::string& name, Micros t) const {
    const Pose p = pose_at(t);
    double best = -1;
    for (const FloorShape& f : world_.shapes) {
        if (f.name != name) continue;
        const double d = shape_distance(f, {p.x, p.y});
        if (best < 0 || d < best) best = d;
    }
    return best;
}

std::string Model::start_overlap() const {
    const Pose p = motions_.front()->p0;
    const Near n = nearest_wall(solids_, world_.robot.outline, reach_, p);
    if (n.solid < 0 || n.distance > 0) return "";
    return solids_[static_cast<size_t>(n.solid)].name;
}

bool Model::touching() const { return levels_[digital_.size()] != 0; }

// Each digital sensor's level, then touching a wall, then outside the arena.
std::vector<int> Model::levels_at(Micros t) const {
    SinCos h;
    const Pose p = pose_at(t, &h);
    const Near wall = nearest_wall(solids_, world_.robot.outline, reach_, p, 2 * kTouchDistance);
    std::vector<int> out;
    out.reserve(digital_.size() + 2);
    for (int i : digital_) out.push_back(reading(*this, solids_, world_.robot.sensors[static_cast<size_t>(i)], p, h, wall, t));
    out.push_back(wall.solid >= 0 && wall.distance <= kTouchDistance ? 1 : 0);
    const bool outside = world_.open && (p.x < 0 || p.y < 0 || p.x > world_.width || p.y > world_.height);
    out.push_back(outside ? 1 : 0);
    return out;
}

// ---- events ----

void Model::report(Micros t, const std::vector<int>& before, const std::vector<int>& after,
                   std::vector<WorldEvent>& events) const {
    const Pose p = pose_at(t);
    const std::string at = " at (" + fixed(p.x) + ", " + fixed(p.y) + ")";
    for (size_t k = 0; k < digital_.size(); ++k) {
        if (before[k] == after[k]) continue;
        const Sensor& s = world_.robot.sensors[static_cast<size_t>(digital_[k])];
        events.push_back({t, "sensor " + s.name + " (" + input_name(s) + ") " + std::to_string(after[k]), digital_[k], after[k]});
    }
    const size_t touch = digital_.size(), out = touch + 1;
    if (after[touch] && !before[touch]) {
        const Near n = nearest_wall(solids_, world_.robot.outline, reach_, p);
        const std::string wall = n.solid >= 0 ? solids_[static_cast<size_t>(n.solid)].name : "a wall";
        events.push_back({t, "robot touches " + wall + " at (" + fixed(n.point.x) + ", " + fixed(n.point.y) + ")"});
    }
    if (after[out] != before[out])
        events.push_back({t, after[out] ? "robot leaves the arena" + at : "robot is back in the arena" + at});
}

void Model::prepare_scan() const {
    Scan& scan = *scan_;
    const Motion& m = *motions_.back();
    if (scan.base == base_ && scan.motion == &m) return;
    scan = Scan{};
    scan.motion = &m;
    scan.base = scan.scanned = base_;
    if (!m.moving()) {
        scan.done = true;
        return;
    }
    scan.step = std::max<Micros>(1, micros_of(std::floor(kScanStep / m.speed_bound * 1e6)));
    double horizon = m.horizon;
    if (m.omega == 0) {
        const Pose p = pose_at(base_);
        const Vec c = (box_min_ + box_max_) * 0.5;
        horizon = (length(Vec{p.x, p.y} - c) + length(box_max_ - box_min_) / 2 + sensor_reach_ + 1) / std::fabs(m.v);
    }
    scan.end = base_ + micros_of(std::ceil(horizon * 1e6)) + 1;
}

void Model::extend_scan(Micros limit, int samples) const {
    Scan& scan = *scan_;
    // Without digital sensors and an open edge only a contact can change a
    // level: the contact search finds it, no scan is needed.
    if (!scan.done && digital_.empty() && !world_.open && levels_[0] == 0) {
        const Motion& m = *scan.motion;
        const double s = limit >= scan.end ? m.horizon : static_cast<double>(limit - m.t0) * 1e-6;
        const double contact = search_contact(m, s, solids_, world_.robot.outline, reach_);
        if (contact != kInfinity) {
            scan.found = std::max(base_ + 1, m.t0 + micros_of(std::ceil(contact * 1e6)));
            scan.done = true;
        } else if (m.searched_all) {
            scan.done = true;
            scan.scanned = std::numeric_limits<Micros>::max();
        } else {
            // No contact before the search's reach.
            const Micros reach = m.t0 + micros_of(std::floor(m.searched * 1e6));
            scan.scanned = std::max(scan.scanned, std::max(std::min(limit, scan.end), reach));
        }
        return;
    }
    while (!scan.done && scan.scanned < limit && samples-- > 0) {
        const Micros t = std::min(scan.scanned + scan.step, scan.end);
        if (levels_at(t) != levels_) {
            Micros lo = scan.scanned, hi = t;  // unchanged at lo, changed at hi
            while (hi - lo > 1) {
                const Micros mid = lo + (hi - lo) / 2;
                if (levels_at(mid) != levels_) hi = mid;
                else lo = mid;
            }
            scan.found = hi;
            scan.done = true;
            return;
        }
        scan.scanned = t;
        // After a contact the pose holds: nothing changes any more.
        const Motion& m = *scan.motion;
        const bool held = m.contact != kInfinity && static_cast<double>(t - m.t0) * 1e-6 >= m.contact;
        if (t >= scan.end || held) scan.done = true;
    }
}

Micros Model::next_event(Micros after) const {
    prepare_scan();
    extend_scan(after, std::numeric_limits<int>::max());
    extend_scan(std::numeric_limits<Micros>::max(), kLookaheadSamples);
    const Scan& scan = *scan_;
    if (scan.found >= 0) return std::max(scan.found, after + 1);
    if (scan.done) return -1;
    return std::max(scan.scanned, after + 1);  // nothing changes before; look again from there
}

void Model::advance(Micros t, std::vector<WorldEvent>& events) {
    if (t <= now_) return;
    const Scan& scan = *scan_;
    if (scan.base == base_ && scan.motion == motions_.back().get() && t <= scan.scanned) {
        now_ = t;  // the scan has seen nothing up to t
        return;
    }
    for (;;) {
        prepare_scan();
        extend_scan(t, std::numeric_limits<int>::max());
        const Micros at = scan_->found;
        if (at < 0 || at > t) break;
        std::vector<int> after = levels_at(at);
        report(at, levels_, after, events);
        levels_ = std::move(after);
        base_ = at;
        scan_->base = -1;
    }
    now_ = t;
}

void Model::motor_changed(int motor, int32_t value, Micros t) {
    if (motor < 1 || motor > kBoardMotors) return;
    if (t > now_) {
        std::vector<WorldEvent> ignored;
        advance(t, ignored);
    }
    motors_[static_cast<size_t>(motor)] = value;
    start_motion(t);
}

// ---- state as bytes ----

namespace {

constexpr char kStateTag[4] = {'W', 'S', '1', 0};

template <typename T>
void put(std::string& out, const T& v) {
    char bytes[sizeof v];
    std::memcpy(bytes, &v, sizeof v);
    out.append(bytes, sizeof v);
}

template <typename T>
bool take(const std::string& in, size_t& at, T& v) {
    if (in.size() - at < sizeof v) return false;
    std::memcpy(&v, in.data() + at, sizeof v);
    at += sizeof v;
    return true;
}

}  // namespace

std::string Model::save() const {
    std::string out(kStateTag, sizeof kStateTag);
    put(out, now_);
    put(out, base_);
    for (int32_t m : motors_) put(out, m);
    put(out, static_cast<uint32_t>(levels_.size()));
    for (int l : levels_) put(out, static_cast<int32_t>(l));
    put(out, static_cast<uint32_t>(motions_.size()));
    for (const auto& m : motions_) {
        put(out, m->t0);
        put(out, m->p0.x), put(out, m->p0.y), put(out, m->p0.heading);
        put(out, m->vl), put(out, m->vr), put(out, m->v), put(out, m->omega);
        put(out, m->speed_bound), put(out, m->horizon), put(out, m->start_clearance);
    }
    return out;
}

bool Model::restore(const std::string& in) {
    if (in.size() < sizeof kStateTag || std::memcmp(in.data(), kStateTag, sizeof kStateTag) != 0) return false;
    size_t at = sizeof kStateTag;
    Micros now = 0, base = 0;
    std::array<int32_t, kBoardMotors + 1> motors{};
    uint32_t count = 0;
    if (!take(in, at, now) || !take(in, at, base)) return false;
    for (int32_t& m : motors)
        if (!take(in, at, m)) return false;
    if (!take(in, at, count) || count != levels_.size()) return false;
    std::vector<int> levels(count);
    for (int& l : levels) {
        int32_t v = 0;
        if (!take(in, at, v)) return false;
        l = v;
    }
    if (!take(in, at, count) || count < 1 || count > 2) return false;
    std::deque<std::shared_ptr<Motion>> motions;
    for (uint32_t i = 0; i < count; ++i) {
        auto m = std::make_shared<Motion>();
        if (!take(in, at, m->t0) || !take(in, at, m->p0.x) || !take(in, at, m->p0.y) || !take(in, at, m->p0.heading) ||
            !take(in, at, m->vl) || !take(in, at, m->vr) || !take(in, at, m->v) || !take(in, at, m->omega) ||
            !take(in, at, m->speed_bound) || !take(in, at, m->horizon) || !take(in, at, m->start_clearance))
            return false;
        m->h0 = sin_cos(m->p0.heading);
        motions.push_back(std::move(m));
    }
    if (at != in.size()) return false;
    now_ = now, base_ = base, motors_ = motors, levels_ = std::move(levels), motions_ = std::move(motions);
    *scan_ = Scan{};
    return true;
}

}  // namespace world
