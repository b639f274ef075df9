// The world file's reader: a whole file read into the structure, and each
// kind of fault reported at its place.
#include "world_helper.h"

namespace {

using worldtest::base_world;
using worldtest::json;

// Extends the base world with four sensors, two floor shapes and one wall, and has to read without
// errors itself. The fault cases address these entries by position: /robot/sensors/2 is "front"
// and /walls/0 the only wall, so reordering or inserting an entry changes what the cases hit and
// the indices in their messages.
json with_sensors() {
    json j = base_world();
    j["robot"]["sensors"] = json::parse(R"([
      {"name": "left", "type": "line", "input": "analog3", "at": [60, 10], "radius": 5,
       "curve": [[0, 100], [1, 900]]},
      {"name": "mark", "type": "line", "input": "in5", "at": [60, 0], "threshold": 0.5},
      {"name": "front", "type": "distance", "input": "analog4", "at": [50, 0], "range": 400,
       "curve": [[0, 1000], [400, 0]]},
      {"name": "bump", "type": "bumper", "input": "in2", "from": -45, "to": 45}
    ])");
    j["floor"] = json::parse(R"([
      {"type": "line", "from": [0, 500], "to": [2000, 500], "width": 20, "reflectance": 0, "name": "track"},
      {"type": "arc", "center": [1000, 500], "radius": 300, "from": 0, "to": 180, "width": 20, "reflectance": 0.1}
    ])");
    j["walls"] = json::parse(R"([{"type": "segment", "from": [1500, 0], "to": [1500, 400], "thickness": 4}])");
    return j;
}

TEST(Reader, ReadsEveryPartOfAWorld) {
    // worldtest::read already expects an empty error list and hands back a default World on
    // failure, so the size assertions below must stop the test before anything is indexed.
    const world::World w = worldtest::read(with_sensors());
    EXPECT_EQ(w.width, 2000);
    ASSERT_EQ(w.shapes.size(), 2u);
    EXPECT_EQ(w.shapes[0].name, "track");
    EXPECT_EQ(w.shapes[1].kind, world::FloorKind::Arc);
    ASSERT_EQ(w.walls.size(), 1u);
    EXPECT_EQ(w.walls[0].thickness, 4);
    ASSERT_EQ(w.robot.sensors.size(), 4u);
    const world::Sensor& mark = w.robot.sensors[1];
    // The text "in5" is split into a kind and a number: analog becomes false and input becomes 5.
    // The JSON says nothing of active_dark, so the check two lines down pins the value the reader
    // supplies by itself.
    EXPECT_FALSE(mark.analog);
    EXPECT_EQ(mark.input, 5);
    EXPECT_TRUE(mark.active_dark);
    EXPECT_EQ(w.robot.sensors[0].curve.size(), 2u);
    EXPECT_EQ(w.robot.sensors[3].kind, world::SensorKind::Bumper);
    EXPECT_EQ(w.robot.left.port, 1);
    EXPECT_FALSE(w.noise);
}

// One edit to a valid world and the exact text of the first error it must cause. The pointer uses
// slashes and the message dots and brackets: /robot/sensors/2/input is reported as
// robot.sensors[2].input.
struct Fault {
    const char* name;
    const char* pointer;  // where the case writes its value; "" removes nothing
    json value;
    const char* message;
};

TEST(Reader, EachFaultIsReportedAtItsPlace) {
    const Fault faults[] = {
        {"unknown field", "/arena/colour", "red", "world.json: arena.colour: unknown field"},
        {"wrong type", "/robot/drive/wheel_base", "wide",
         "world.json: robot.drive.wheel_base: expected a number, not a string"},
        {"bound twice", "/robot/sensors/2/input", "analog3",
         "world.json: robot.sensors[2].input: analog3 is already bound to sensor 'left'"},
        {"negative size", "/arena/width", -5, "world.json: arena.width: must be greater than 0, not -5"},
        {"analog outside the board", "/robot/sensors/2/input", "analog16",
         "world.json: robot.sensors[2].input: analog channel 16 does not exist"},
        {"digital outside the board", "/robot/sensors/1/input", "in16",
         "world.json: robot.sensors[1].input: digital input 16 does not exist"},
        {"no such motor", "/robot/drive/left/port", 11, "world.json: robot.drive.left.port: motor port 11 does not exist"},
        {"not an input", "/robot/sensors/0/input", "adc3",
         "world.json: robot.sensors[0].input: expected a board input such as analog3 or in5, not 'adc3'"},
        {"bad name", "/robot/sensors/0/name", "Left",
         "world.json: robot.sensors[0].name: a sensor name is a lower-case letter, then letters, digits or _, not 'Left'"},
        {"unknown shape", "/floor/0/type", "star",
         "world.json: floor[0].type: unknown shape 'star' (line, polyline, arc, rect, circle, polygon)"},
        {"reflectance", "/floor/1/reflectance", 2, "world.json: floor[1].reflectance: a reflectance is between 0 and 1"},
        {"negative thickness", "/walls/0/thickness", -1, "world.json: walls[0].thickness: may not be negative, not -1"},
        {"falling curve", "/robot/sensors/0/curve", json::parse("[[0, 1], [1, 2], [0.5, 3]]"),
         "world.json: robot.sensors[0].curve[2]: the curve's x values must not decrease"},
        {"version", "/version", 2, "world.json: version: this reader knows world files of version 1, not 2"},
        {"not a point", "/robot/sensors/0/at", json::parse("[1]"),
         "world.json: robot.sensors[0].at: expected a point [x, y], not an array of 1"},
        {"analog bumper", "/robot/sensors/3/input", "analog7", "world.json: robot.sensors[3].input: a bumper is a digital input (inN)"},
    };
    for (const Fault& f : faults) {
        // A fresh copy for each case keeps one fault from showing up in the next.
        json j = with_sensors();
        // Indexing by a JSON pointer creates a last member that does not exist yet, so
        // /arena/colour adds a field while the other pointers overwrite one.
        j[json::json_pointer(f.pointer)] = f.value;
        const world::WorldFile file = world::read_world(j.dump(), "world.json");
        EXPECT_FALSE(file.world) << f.name;
        // The assertion guards front() on an empty list. When it fails it leaves the whole test,
        // so the cases after it do not run.
        ASSERT_FALSE(file.errors.empty()) << f.name;
        // Only the first error is compared, which leaves room for a fault to cause further ones.
        EXPECT_EQ(file.errors.front(), f.message) << f.name;
    }
}

TEST(Reader, MissingFieldsAndBadJsonAreLocated) {
    json j = base_world();
    // An absent field has no place of its own, so the error is expected at its parent, robot, and
    // names the field in the message.
    j["robot"].erase("drive");
    world::WorldFile f = world::read_world(j.dump(), "w.json");
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0], "w.json: robot: missing field 'drive'");

    // The stray comma is on the third line: two spaces, "arena" in quotes up to column 9, the
    // colon at 10, a space, the brace at 12 and the comma at 13, hence 3:13.
    f = world::read_world("{\n  \"version\": 1,\n  \"arena\": {,}\n}", "w.json");
    ASSERT_EQ(f.errors.size(), 1u);
    // rfind with position 0 can match only at the start, so this compares a prefix and leaves the
    // JSON library's own wording after it open.
    EXPECT_EQ(f.errors[0].rfind("w.json:3:13: not valid JSON: ", 0), 0u) << f.errors[0];

    // 1e999 is well-formed JSON but too large for a double; this error is expected without a line
    // and column.
    f = world::read_world("{\"version\": 1e999}", "w.json");
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0].rfind("w.json: not valid JSON: number overflow", 0), 0u) << f.errors[0];

    f = world::read_world("[1, 2]", "w.json");
    ASSERT_EQ(f.errors.size(), 1u);
    EXPECT_EQ(f.errors[0], "w.json: expected an object, not an array");
}

// The outline has radius 50. At x 500 it reaches to 550 and covers the post, which spans 510 to
// 530; at x 30 it reaches to -20, past the edge at 0; and 2500 lies beyond the width of 2000.
TEST(Reader, TheRobotMustStandFreeInsideTheArena) {
    struct Case {
        const char* name;
        json walls;
        double x;
        const char* message;
    } cases[] = {
        {"in a post", json::parse(R"([{"type": "circle", "center": [520, 500], "radius": 10}])"), 500,
         "world.json: robot.start: the robot's outline overlaps walls[0]"},
        {"across the edge", json::array(), 30, "world.json: robot.start: the robot's outline overlaps the arena's edge"},
        {"outside", json::array(), 2500, "world.json: robot.start: the robot stands outside the arena"},
    };
    for (const Case& c : cases) {
        json j = base_world();
        j["walls"] = c.walls;
        j["robot"]["start"]["x"] = c.x;
        const world::WorldFile f = world::read_world(j.dump(), "world.json");
        // Exactly one error is allowed, so a robot outside the arena must not be reported as
        // overlapping the edge as well.
        ASSERT_EQ(f.errors.size(), 1u) << c.name;
        EXPECT_EQ(f.errors[0], c.message) << c.name;
    }
}

TEST(Reader, EveryFaultOfAFileIsListed) {
    json j = with_sensors();
    j["arena"]["height"] = 0;
    j["robot"]["sensors"][1]["input"] = "in99";
    j["walls"][0]["colour"] = 1;
    const world::WorldFile f = world::read_world(j.dump(), "world.json");
    // The order is arena, walls, robot. It is not that of the text, since dump() writes an
    // object's keys sorted and so puts robot before walls. Three errors also means that the height
    // of 0 brings no further complaint about where the robot stands.
    ASSERT_EQ(f.errors.size(), 3u);
    EXPECT_EQ(f.errors[0], "world.json: arena.height: must be greater than 0, not 0");
    EXPECT_EQ(f.errors[1], "world.json: walls[0].colour: unknown field");
    EXPECT_EQ(f.errors[2], "world.json: robot.sensors[1].input: digital input 99 does not exist");
}

}  // namespace
