// The world model: motion in closed form against a numerical integration,
// contacts without tunnelling, sensors, and its state as bytes.
#include <cmath>
#include <cstring>

#include "world_helper.h"

namespace {

using world::Micros;
using world::Model;
using world::Pose;
using worldtest::base_world;
using worldtest::drive;
using worldtest::json;

// Drives a world model with given wheel speeds and checks where the robot goes, what it touches,
// what its sensors read and whether its state can be saved and restored. A test builds a world as
// JSON, reads it into a Model, sets speeds with drive at a given time, and then moves time on with
// advance, which appends the events met on the way. Expected values come from a separate numerical
// integration or from simple geometry. The robot of the base world starts at (500, 500) with
// heading 0, a radius of 50 mm and a wheel base of 100 mm.
constexpr Micros kSecond = 1000000;

// The same motion integrated with the library's sin and cos, Runge-Kutta at 10 us.
Pose integrate(Pose p, double vl, double vr, double base, double seconds) {
    // The mean of the wheel speeds moves the robot and their difference turns it: 120 and 260 on a
    // base of 100 give 190 mm/s and 1.4 rad/s.
    const double v = (vl + vr) / 2, w = (vr - vl) / base, h = 1e-5;
    auto f = [&](const Pose& q) { return Pose{v * std::cos(q.heading), v * std::sin(q.heading), w}; };
    // Rounds because the quotient may fall just below a whole number, and cutting it off would
    // lose a step.
    const long steps = std::lround(seconds / h);
    for (long i = 0; i < steps; ++i) {
        const Pose k1 = f(p);
        const Pose k2 = f({p.x + h / 2 * k1.x, p.y + h / 2 * k1.y, p.heading + h / 2 * k1.heading});
        const Pose k3 = f({p.x + h / 2 * k2.x, p.y + h / 2 * k2.y, p.heading + h / 2 * k2.heading});
        const Pose k4 = f({p.x + h * k3.x, p.y + h * k3.y, p.heading + h * k3.heading});
        // The four slopes are weighted 1, 2, 2, 1, and so divided by 6.
        p.x += h / 6 * (k1.x + 2 * k2.x + 2 * k3.x + k4.x);
        p.y += h / 6 * (k1.y + 2 * k2.y + 2 * k3.y + k4.y);
        p.heading += h / 6 * (k1.heading + 2 * k2.heading + 2 * k3.heading + k4.heading);
    }
    return p;
}

json open_arena() {
    json j = base_world();
    j["arena"] = {{"width", 100000}, {"height", 100000}, {"open", true}};
    // Starts in the middle of a 100 m square. The longest drive below is 200 mm/s for 7 s, or 1.4
    // m, so no edge can disturb the motion.
    j["robot"]["start"] = {{"x", 50000}, {"y", 50000}, {"heading", 30}};
    return j;
}

TEST(Motion, ClosedFormMatchesAFineIntegration) {
    struct Case {
        const char* name;
        double left, right;
    } cases[] = {{"straight", 200, 200}, {"arc", 120, 260}, {"spin in place", -150, 150}, {"backwards arc", -90, -40}};
    for (const Case& c : cases) {
        Model m(worldtest::read(open_arena()));
        drive(m, c.left, c.right, 0);
        // Must repeat the start in open_arena, with the heading turned from degrees into radians.
        const Pose start{50000, 50000, 30 * world::kPi / 180};
        for (double s : {0.5, 2.0, 7.0}) {
            const Pose want = integrate(start, c.left, c.right, 100, s);
            const Pose got = m.pose_at(static_cast<Micros>(s * kSecond));
            EXPECT_NEAR(got.x, want.x, 0.01) << c.name << " at " << s << " s";
            EXPECT_NEAR(got.y, want.y, 0.01) << c.name << " at " << s << " s";
            // The heading is not wrapped to one turn: the spin makes 3 rad/s, so after 7 s it is
            // 21 rad past its start.
            EXPECT_NEAR(got.heading, want.heading, 1e-6) << c.name << " at " << s << " s";
        }
    }
}

TEST(Motion, OwnSineAndCosineAgreeWithTheLibrary) {
    for (double a = -40; a <= 40; a += 0.0173) {
        const world::SinCos sc = world::sin_cos(a);
        // The tolerance grows with the angle, as the rounding error of reducing it does: about
        // 1.6e-14 at 40 rad.
        EXPECT_NEAR(sc.sin, std::sin(a), 4e-16 * (1 + std::fabs(a))) << a;
        EXPECT_NEAR(sc.cos, std::cos(a), 4e-16 * (1 + std::fabs(a))) << a;
    }
}

bool same_bits(const Pose& a, const Pose& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

TEST(Motion, PosesDoNotDependOnHowOftenTheModelIsAsked) {
    // The second model is a copy of the first, so both begin from the same state.
    Model often(worldtest::read(base_world())), once(often);
    std::vector<world::WorldEvent> events_often, events_once;
    drive(often, 150, 180, 0);
    drive(once, 150, 180, 0);
    // 997 does not divide 3 s: the last call is at 2999973, and the change of speed comes 27 us
    // after it. That must not matter either.
    for (Micros t = 0; t <= 3 * kSecond; t += 997) often.advance(t, events_often);
    once.advance(3 * kSecond, events_once);
    drive(often, 200, -100, 3 * kSecond);
    drive(once, 200, -100, 3 * kSecond);
    for (Micros t = 3 * kSecond; t <= 9 * kSecond; t += 1009) often.advance(t, events_often);
    // The loop stops short of 9 s, so this call brings both models to the same instant before they
    // are compared.
    often.advance(9 * kSecond, events_often);
    once.advance(9 * kSecond, events_once);
    // Bits must match, so a pose summed up from many small advances, with its rounding errors,
    // would fail.
    EXPECT_TRUE(same_bits(often.pose(), once.pose()));
    ASSERT_EQ(events_often.size(), events_once.size());
    for (size_t i = 0; i < events_once.size(); ++i) {
        EXPECT_EQ(events_often[i].time, events_once[i].time);
        EXPECT_EQ(events_often[i].text, events_once[i].text);
    }
}

// ---- contacts ----

TEST(Contact, NoTunnellingThroughAThinWallAtAnySpeed) {
    // At 10000 mm/s the robot covers 1 mm in 0.1 ms, so a check of overlap at fixed time steps
    // could miss the wall altogether.
    struct Case {
        const char* name;
        double thickness, speed, left_extra;  // left_extra: an arc
    } cases[] = {{"1 mm wall at top speed", 1, 10000, 0},
                 {"line wall at top speed", 0, 10000, 0},
                 {"1 mm wall, slow", 1, 37, 0},
                 {"1 mm wall on an arc", 1, 6000, 300}};
    for (const Case& c : cases) {
        json j = base_world();
        j["walls"] = json::array({{{"type", "segment"}, {"from", {1000, 0}}, {"to", {1000, 1000}}, {"thickness", c.thickness}}});
        Model m(worldtest::read(j));
        drive(m, c.speed + c.left_extra, c.speed, 0);
        std::vector<world::WorldEvent> events;
        // Long enough for the slowest case: 449.5 mm to the contact at 37 mm/s takes about 12.1 s.
        m.advance(20 * kSecond, events);
        const Pose p = m.pose();
        // The side the robot meets: 999.5 for a wall 1 mm thick, 1000 for one without thickness.
        const double face = 1000 - c.thickness / 2;
        EXPECT_LE(p.x + 50, face) << c.name;
        EXPECT_GT(p.x + 50, face - 0.01) << c.name << ": stops at the contact";
        ASSERT_FALSE(events.empty()) << c.name;
        // Checks the start of the text only, since the point of contact differs between the cases.
        EXPECT_EQ(events[0].text.rfind("robot touches walls[0] at (", 0), 0u) << c.name << ": " << events[0].text;
        EXPECT_TRUE(m.touching()) << c.name;
    }
}

TEST(Contact, ThePoseHoldsWhileTheWheelsPushAndMovesWhenTheyDoNot) {
    json j = base_world();
    j["walls"] = json::array({{{"type", "circle"}, {"center", {800, 500}}, {"radius", 40}}});
    Model m(worldtest::read(j));
    drive(m, 300, 300, 0);
    std::vector<world::WorldEvent> events;
    m.advance(2 * kSecond, events);
    const Pose held = m.pose();
    // The centres stay the two radii apart, 40 + 50 mm, so the robot stops at x = 710 after 0.7 s.
    EXPECT_NEAR(held.x, 800 - 90, 0.01);
    drive(m, 300, 250, 2 * kSecond);  // still into the wall
    m.advance(3 * kSecond, events);
    EXPECT_NEAR(m.pose().x, held.x, 1e-6);
    EXPECT_NEAR(m.pose().y, held.y, 1e-6);
    drive(m, -100, -100, 3 * kSecond);  // away from it
    m.advance(4 * kSecond, events);
    // Also shows that the heading was held. Had the unequal wheels turned the robot by 0.5 rad
    // during the push, backing off 100 mm would change x by only about 88.
    EXPECT_NEAR(m.pose().x, held.x - 100, 0.01);
    EXPECT_FALSE(m.touching());
    drive(m, -100, 100, 4 * kSecond);  // a round robot turns in place freely
    m.advance(5 * kSecond, events);
    // 200 mm/s between the wheels on a base of 100 mm is 2 rad/s, for one second from heading 0.
    EXPECT_NEAR(m.pose().heading, 2.0, 1e-9);
    size_t touches = 0;
    for (const auto& e : events) touches += e.text.rfind("robot touches", 0) == 0;
    // The list has gathered the events since the start, so a second report after the change of
    // speed at 2 s would show here.
    EXPECT_EQ(touches, 1u) << "one contact, however long the wheels push";
}

TEST(Contact, TheArenaEdgeIsAWallUnlessItIsOpen) {
    for (bool open : {false, true}) {
        json j = base_world();
        j["arena"]["open"] = open;
        Model m(worldtest::read(j));
        drive(m, -200, -200, 0);
        std::vector<world::WorldEvent> events;
        m.advance(5 * kSecond, events);
        ASSERT_EQ(events.size(), 1u) << open;
        // An open arena is left when the robot's centre crosses the edge, 500 mm at 200 mm/s; a
        // closed one stops it earlier, with its rim at the edge and its centre at x = 50.
        if (open) {
            EXPECT_EQ(events[0].text, "robot leaves the arena at (0.000, 500.000)");
            EXPECT_EQ(events[0].time, 2500001) << "the first microsecond with x below 0";
        } else {
            EXPECT_NEAR(m.pose().x, 50, 0.01);
            EXPECT_EQ(events[0].text.rfind("robot touches the arena's edge", 0), 0u);
        }
    }
}

// ---- sensors ----

json sensor_world() {
    json j = base_world();
    // The track runs under the robot's start, covering y from 490 to 510. The second line crosses
    // its way at x = 1000.
    j["floor"] = json::parse(R"([
      {"type": "line", "from": [0, 500], "to": [2000, 500], "width": 20, "reflectance": 0, "name": "track"},
      {"type": "line", "from": [1000, 0], "to": [1000, 1000], "width": 10, "reflectance": 0.2}
    ])");
    // The near face at x = 1500 stops the robot's centre at 1450.
    j["walls"] = json::parse(R"([{"type": "rect", "min": [1500, 0], "max": [1600, 1000]}])");
    // Sensor positions are relative to the robot, x pointing ahead. The tests address sensors by
    // their index in this list, so a new one belongs at the end.
    j["robot"]["sensors"] = json::parse(R"([
      {"name": "left", "type": "line", "input": "analog3", "at": [40, 10], "radius": 5,
       "curve": [[0, 100], [1, 900]]},
      {"name": "mark", "type": "line", "input": "in5", "at": [40, -30], "threshold": 0.5},
      {"name": "front", "type": "distance", "input": "analog4", "at": [50, 0], "range": 800,
       "curve": [[0, 0], [800, 800]]},
      {"name": "bump", "type": "bumper", "input": "in2", "from": -45, "to": 45},
      {"name": "back", "type": "bumper", "input": "in3", "from": 135, "to": 225}
    ])");
    return j;
}

TEST(Sensors, ReadTheFloorAndTheWalls) {
    Model m(worldtest::read(sensor_world()));
    // The disc's centre lies on the line's edge: half of it sees black.
    EXPECT_EQ(m.sensor_value(0), 500);
    // The curve maps the mean reflectance 0.5 to the middle between 100 and 900.
    EXPECT_EQ(m.sensor_value(1), 0);                 // white under "mark"
    EXPECT_EQ(m.sensor_value(2), 800);               // the wall is 950 mm ahead: beyond the range
    // The first argument selects analog or digital inputs: analog4 belongs to sensor 2, while no
    // sensor drives in4.
    EXPECT_EQ(m.sensor_on(true, 4), 2);
    EXPECT_EQ(m.sensor_on(false, 4), -1);
    EXPECT_DOUBLE_EQ(m.line_distance("track"), 0);
    // An unknown name gives -1, which cannot be mistaken for 0, the distance on the line itself.
    EXPECT_DOUBLE_EQ(m.line_distance("nothing"), -1);
}

TEST(Sensors, DigitalLevelsChangeAtTheirTimesAsEvents) {
    Model m(worldtest::read(sensor_world()));
    drive(m, 100, 100, 0);
    std::vector<world::WorldEvent> events;
    // "mark" at x + 40 enters the cross line (x 995..1005) when x = 955:
    // 4.55 s at 100 mm/s, and leaves it 0.1 s later.
    const Micros first = m.next_event(0);
    EXPECT_GT(first, 0);
    // Covers the wall too: 950 mm at 100 mm/s puts the contact at 9.5 s.
    m.advance(10 * kSecond, events);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[0].text, "sensor mark (in5) 1");
    // Two microseconds at this speed are 0.0002 mm, so the crossing must be computed, not found by
    // sampling.
    EXPECT_NEAR(static_cast<double>(events[0].time), 4.55e6, 2);
    EXPECT_EQ(events[1].text, "sensor mark (in5) 0");
    EXPECT_NEAR(static_cast<double>(events[1].time), 4.65e6, 2);
    // Then the wall: the front bumper is pressed at the contact, not the back one.
    EXPECT_EQ(events[2].text, "sensor bump (in2) 1");
    // Sensor changes come before the contact report when both happen at the same contact.
    EXPECT_EQ(events[3].text.rfind("robot touches walls[0]", 0), 0u);
    EXPECT_EQ(m.sensor_value(3), 1);
    EXPECT_EQ(m.sensor_value(4), 0);
    // -1 means that no change lies ahead, so a caller must not take it for a time.
    EXPECT_EQ(m.next_event(10 * kSecond), -1) << "nothing changes against the wall";
}

TEST(Sensors, NoiseIsSeededAndRepeatable) {
    json j = sensor_world();
    j["noise"] = {{"seed", 42}, {"amplitude", 20}};
    Model a(worldtest::read(j)), b(worldtest::read(j));
    int differs = 0;
    // The robot stands still, so the reading without noise stays 500 and a difference comes from
    // the noise alone.
    for (Micros t = 0; t < 100000; t += 1000) {
        std::vector<world::WorldEvent> ignored;
        a.advance(t, ignored);
        b.advance(t, ignored);
        EXPECT_EQ(a.sensor_value(0), b.sensor_value(0));
        EXPECT_LE(std::abs(a.sensor_value(0) - 500), 20);
        differs += a.sensor_value(0) != 500;
    }
    // More than half of the 100 readings must differ from 500, so noise that is rarely applied
    // fails.
    EXPECT_GT(differs, 50);
}

// ---- state ----

TEST(State, RestoreGivesTheSameFutureByteForByte) {
    Model m(worldtest::read(sensor_world()));
    drive(m, 100, 120, 0);
    std::vector<world::WorldEvent> first, second;
    m.advance(3 * kSecond, first);
    const std::string saved = m.save();
    auto future = [&](std::vector<world::WorldEvent>& events) {
        // The new speeds come one second after the save. A restored model must first cover 3 s to
        // 4 s at the old ones, so these have to be part of the saved bytes.
        drive(m, 140, 100, 4 * kSecond);
        m.advance(12 * kSecond, events);
        return std::make_pair(m.save(), m.pose());
    };
    // Taken before future() appends to the same list, so that only the later events are compared.
    const size_t past = first.size();
    const auto a = future(first);
    // Restores into the model that has already run to 12 s, so whatever that run changed must be
    // overwritten.
    ASSERT_TRUE(m.restore(saved));
    const auto b = future(second);
    EXPECT_EQ(a.first, b.first);
    EXPECT_TRUE(same_bits(a.second, b.second));
    ASSERT_EQ(first.size() - past, second.size());
    for (size_t i = 0; i < second.size(); ++i) EXPECT_EQ(first[past + i].text, second[i].text);
    EXPECT_FALSE(m.restore("nonsense"));
    // One byte short must be refused as well, not read as far as it goes.
    EXPECT_FALSE(m.restore(saved.substr(0, saved.size() - 1)));
}

}  // namespace
