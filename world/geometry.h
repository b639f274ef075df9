// Plane geometry for the world model, in millimetres. Every routine uses
// only the operations IEEE 754 rounds exactly (+ - * / sqrt floor), never a
// library's sin or cos: the native program and the WebAssembly module give
// the same poses bit for bit. The library is compiled with
// -ffp-contract=off so that no multiply-add is fused.
#pragma once

#include <cmath>
#include <vector>

namespace world {

struct Vec {
    double x = 0, y = 0;
};

inline Vec operator+(Vec a, Vec b) { return {a.x + b.x, a.y + b.y}; }
inline Vec operator-(Vec a, Vec b) { return {a.x - b.x, a.y - b.y}; }
inline Vec operator*(Vec a, double k) { return {a.x * k, a.y * k}; }
inline double dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }
inline double cross(Vec a, Vec b) { return a.x * b.y - a.y * b.x; }
inline double length(Vec a) { return std::sqrt(a.x * a.x + a.y * a.y); }

constexpr double kPi = 3.14159265358979323846;
constexpr double kTwoPi = 2 * kPi;
inline double radians(double degrees) { return degrees * (kPi / 180); }

// sin and cos of the same angle, to about one unit in the last place.
struct SinCos {
    double sin = 0, cos = 1;
};
SinCos sin_cos(double angle);

// atan to about one unit in the last place, and the share of a disc of
// radius 1 that lies at x <= u (the area of a circular segment over pi),
// exact and as interpolated in a table of 1024 steps (within 1e-6).
double arc_tangent(double x);
double disc_share_exact(double u);
double disc_share(double u);

// A point of the robot's frame (x ahead, y to the left) in the arena.
inline Vec to_arena(Vec local, Vec position, SinCos h) {
    return {position.x + (local.x * h.cos - local.y * h.sin), position.y + (local.x * h.sin + local.y * h.cos)};
}
// A direction of the arena in the robot's frame.
inline Vec to_robot(Vec d, SinCos h) { return {d.x * h.cos + d.y * h.sin, d.y * h.cos - d.x * h.sin}; }

// The closest point of segment a-b to p.
inline Vec closest_on_segment(Vec p, Vec a, Vec b) {
    const Vec ab = b - a;
    const double len2 = dot(ab, ab);
    if (len2 == 0) return a;
    double t = dot(p - a, ab) / len2;
    t = t < 0 ? 0 : t > 1 ? 1 : t;
    return a + ab * t;
}
inline double segment_distance(Vec p, Vec a, Vec b) { return length(p - closest_on_segment(p, a, b)); }
bool segments_cross(Vec a, Vec b, Vec c, Vec d);
// Distance between segments a-b and c-d (0 when they cross), and the point of
// a-b where it is reached.
struct Closest {
    double distance = 0;
    Vec point;
};
Closest segments_closest(Vec a, Vec b, Vec c, Vec d);
bool inside_polygon(Vec p, const std::vector<Vec>& polygon);  // even-odd rule
// Whether direction u lies on the counterclockwise sweep from `from` to `to`
// (unit directions; a sweep of `sweep_degrees`, 0 < sweep <= 360).
bool within_sweep(Vec u, Vec from, Vec to, double sweep_degrees);
// Distance along the ray from o in unit direction u to segment a-b; -1 when
// it misses.
double ray_segment(Vec o, Vec u, Vec a, Vec b);
double ray_circle(Vec o, Vec u, Vec c, double r);  // -1 when it misses; 0 from inside

// A curve through points of increasing x, clamped at its ends.
double curve_at(const std::vector<Vec>& points, double x);

}  // namespace world
