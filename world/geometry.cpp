/*
 * Computes angles, distances and ray hits from plain arithmetic. sin_cos folds a finite angle to
 * within an eighth of a turn of zero and evaluates two series there; arc_tangent folds its
 * argument in a similar way and feeds disc_share_exact, whose values fill the table behind
 * disc_share. segments_closest first asks segments_cross, as its comparison of end points holds
 * only for segments that do not meet. The only state kept is that table, and regrouping an
 * expression can change the last bits of a result.
 */
#include "geometry.h"

#include <algorithm>
#include <cmath>

namespace world {


namespace {

// pi/2 in three parts whose products with a small whole number are exact.
constexpr double kHalfPi1 = 1.57079632673412561417e+00;
constexpr double kHalfPi2 = 6.07710050650619224932e-11;
constexpr double kHalfPi3 = 2.02226624879595063154e-21;

// Taylor series on |r| <= pi/4, to the term of degree 19 and 20: the next
// term is below 1e-20.
// The series' terms to leave out for a small |r|: below 1/8 those past
// degree 12 are under 1e-21, below 1/128 those past degree 8 under 1e-24.
constexpr double kSmall = 0.125, kTiny = 1.0 / 128;
// Index of the first coefficient to use, the highest degrees standing first: 4 starts at degree 11
// (sin) or 12 (cos), 6 at degree 7 or 8. Both series tables must keep this layout.
size_t first_term(double r2) { return r2 < kTiny * kTiny ? 6 : r2 < kSmall * kSmall ? 4 : 0; }

double sin_series(double r) {
    // Horner form: sin r = r (1 - r2/(2*3) (1 - r2/(4*5) (1 - ...))), the
    // factors' reciprocals folded at compile time (correctly rounded).
    static constexpr double k[] = {1.0 / (19 * 18), 1.0 / (17 * 16), 1.0 / (15 * 14), 1.0 / (13 * 12), 1.0 / (11 * 10),
                                   1.0 / (9 * 8),   1.0 / (7 * 6),   1.0 / (5 * 4),   1.0 / (3 * 2)};
    const double r2 = r * r;
    double s = 1.0;
    for (size_t i = first_term(r2); i < sizeof k / sizeof k[0]; ++i) s = 1.0 - r2 * k[i] * s;
    return r * s;
}

double cos_series(double r) {
    static constexpr double k[] = {1.0 / (20 * 19), 1.0 / (18 * 17), 1.0 / (16 * 15), 1.0 / (14 * 13), 1.0 / (12 * 11),
                                   1.0 / (10 * 9),  1.0 / (8 * 7),   1.0 / (6 * 5),   1.0 / (4 * 3),   1.0 / (2 * 1)};
    const double r2 = r * r;
    double s = 1.0;
    for (size_t i = first_term(r2); i < sizeof k / sizeof k[0]; ++i) s = 1.0 - r2 * k[i] * s;
    return s;
}

}  // namespace

SinCos sin_cos(double angle) {
    if (!std::isfinite(angle)) return {NAN, NAN};
    if (std::fabs(angle) < kSmall) return {sin_series(angle), cos_series(angle)};
    // k is the nearest whole number of quarter turns and r the rest. For angle 2, k = 1 and r =
    // 0.4292, so sin 2 = cos r = 0.909 and cos 2 = -sin r = -0.416.
    const double k = std::floor(angle * (2 / kPi) + 0.5);
    const double r = ((angle - k * kHalfPi1) - k * kHalfPi2) - k * kHalfPi3;
    const double s = sin_series(r), c = cos_series(r);
    // floor keeps this in 0..3 for negative k too: -1 gives 3.
    const double quadrant = k - 4 * std::floor(k / 4);
    if (quadrant == 0) return {s, c};
    if (quadrant == 1) return {c, -s};
    if (quadrant == 2) return {-s, -c};
    return {-c, s};
}

double arc_tangent(double x) {
    if (x < 0) return -arc_tangent(-x);
    if (x > 1) return kPi / 2 - arc_tangent(1 / x);
    constexpr double kTan15 = 0.26794919243112270;  // 2 - sqrt(3)
    constexpr double kSqrt3 = 1.73205080756887729;
    // Turns back by 30 degrees, which leaves at most about tan 15 degrees in size: 0.5 becomes
    // -0.060, and pi/6 - 0.0599 = 0.4636.
    if (x > kTan15) return kPi / 6 + arc_tangent((kSqrt3 * x - 1) / (kSqrt3 + x));
    // Series to the term of degree 23 on |x| <= tan 15 degrees.
    const double x2 = x * x;
    double s = 1.0 / 23;
    for (int n = 21; n >= 1; n -= 2) s = 1.0 / n - x2 * s;
    return x * s;
}

double disc_share_exact(double u) {
    if (u <= -1) return 0;
    if (u >= 1) return 1;
    const double root = std::sqrt(1 - u * u);
    // The half-angle form of asin; its divisor is at least 1, so u near -1 or 1 is no special
    // case.
    const double asin = 2 * arc_tangent(u / (1 + root));
    return 0.5 + (u * root + asin) / kPi;
}

namespace {

constexpr int kShareSteps = 1024;

struct ShareTable {
    double at[kShareSteps + 1];
    ShareTable() {
        for (int i = 0; i <= kShareSteps; ++i) at[i] = disc_share_exact(-1 + 2.0 * i / kShareSteps);
    }
};

}  // namespace

double disc_share(double u) {
    if (u <= -1) return 0;
    if (u >= 1) return 1;
    static const ShareTable table;
    const double x = (u + 1) * (kShareSteps / 2.0);
    // For u just below 1, u + 1 can round to 2 and x to 1024; the cap keeps i + 1 inside the
    // table, and f = 1 then gives the last entry.
    const int i = std::min(kShareSteps - 1, static_cast<int>(x));
    const double f = x - i;
    return table.at[i] + (table.at[i + 1] - table.at[i]) * f;
}

bool segments_cross(Vec a, Vec b, Vec c, Vec d) {
    const double d1 = cross(b - a, c - a), d2 = cross(b - a, d - a);
    const double d3 = cross(d - c, a - c), d4 = cross(d - c, b - c);
    if (((d1 > 0 && d2 < 0) || (d1 < 0 && d2 > 0)) && ((d3 > 0 && d4 < 0) || (d3 < 0 && d4 > 0))) return true;
    // Touching or collinear cases count as crossing when a point lies on the other.
    auto on = [](Vec p, Vec q, Vec r) { return segment_distance(r, p, q) == 0; };
    return on(a, b, c) || on(a, b, d) || on(c, d, a) || on(c, d, b);
}

Closest segments_closest(Vec a, Vec b, Vec c, Vec d) {
    if (segments_cross(a, b, c, d)) {
        // The crossing point on a-b.
        const double den = cross(b - a, d - c);
        // Parallel or zero-length segments that touch have no single crossing to solve for, so the
        // point of a-b closest to c stands in.
        if (den == 0) return {0, closest_on_segment(c, a, b)};
        const double t = cross(c - a, d - c) / den;
        return {0, a + (b - a) * t};
    }
    // Segments that do not meet are closest at an end point of one of them, so four candidates are
    // enough. The point returned lies on a-b even when the end point belongs to c-d.
    Closest best{segment_distance(a, c, d), a};
    auto consider = [&](double dist, Vec p) {
        if (dist < best.distance) best = {dist, p};
    };
    consider(segment_distance(b, c, d), b);
    const Vec pc = closest_on_segment(c, a, b), pd = closest_on_segment(d, a, b);
    consider(length(c - pc), pc);
    consider(length(d - pd), pd);
    return best;
}

bool inside_polygon(Vec p, const std::vector<Vec>& poly) {
    bool inside = false;
    for (size_t i = 0, j = poly.size() - 1; i < poly.size(); j = i++) {
        const Vec a = poly[i], b = poly[j];
        // Counts the edges to the right of p. The uneven > test counts a vertex shared by two
        // edges once and skips level edges, which would divide by zero.
        if ((a.y > p.y) != (b.y > p.y) && p.x < (b.x - a.x) * (p.y - a.y) / (b.y - a.y) + a.x) inside = !inside;
    }
    return inside;
}

bool within_sweep(Vec u, Vec from, Vec to, double sweep) {
    if (sweep >= 360) return true;
    if (sweep <= 180) return cross(from, u) >= 0 && cross(u, to) >= 0;
    // Past half a turn the two signs no longer suffice, so the gap from `to` round to `from` is
    // tested instead. Only signs matter, so u may have any length but zero.
    return !(cross(to, u) > 0 && cross(u, from) > 0);
}

double ray_segment(Vec o, Vec u, Vec a, Vec b) {
    const Vec e = b - a;
    const double den = cross(u, e);
    if (den == 0) return -1;
    const double t = cross(a - o, e) / den;
    const double s = cross(a - o, u) / den;
    if (t < 0 || s < 0 || s > 1) return -1;
    return t;
}

double ray_circle(Vec o, Vec u, Vec c, double r) {
    const Vec oc = c - o;
    const double b = dot(oc, u);
    const double q = dot(oc, oc) - r * r;
    if (q <= 0) return 0;
    // With c 5 ahead and r = 2: b = 5, q = 21, disc = 4, so the near side is hit at 3. This needs
    // u of length 1.
    const double disc = b * b - q;
    if (disc < 0 || b < 0) return -1;
    return b - std::sqrt(disc);
}

double curve_at(const std::vector<Vec>& p, double x) {
    if (p.empty()) return 0;
    if (x <= p.front().x) return p.front().y;
    for (size_t i = 1; i < p.size(); ++i) {
        // The first point at or past x ends the piece to interpolate: (0, 100) and (10, 200) give
        // 125 at x = 2.5.
        if (x <= p[i].x) {
            const double span = p[i].x - p[i - 1].x;
            if (span == 0) return p[i].y;
            return p[i - 1].y + (p[i].y - p[i - 1].y) * ((x - p[i - 1].x) / span);
        }
    }
    return p.back().y;
}

}  // namespace world
