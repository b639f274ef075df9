// Task definitions (entry slots, local area, closing byte, local list) and the
// START, STOP and KILL statements, with every refusal and the task limit.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// Entry address of a task, read from the image high byte first. Each slot is two bytes from offset
// 7, so task 0 uses bytes 7 and 8 and task 9 bytes 25 and 26.
int slot(const Compiled& r, int task) {
    const Bytes& img = r.image();
    return img[static_cast<size_t>(7 + 2 * task)] << 8 | img[static_cast<size_t>(8 + 2 * task)];
}

}  // namespace

// The entry 99 02 claims two bytes for n, the assignment takes 9 bytes from 82, and the closing 90
// stands at 91, which leaves main at 92.
TEST(Task, BlinkFromAddress80) {
    // Five array descriptors put the task's entry at 80.
    Compiled r = compile_source(numbered("dim a#(1) byte", 1, 5) + "task blink\nvar n int\nn = 1\nend\nmain:\nstart blink\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.info(),
                         "L:6:80\nTask: blink 80\nVL: n 32768 I 80\nL:8:82\nL:9:91\n 91\nL:10:92\nL:11:92\nmain 92\n"))
        << r.info();
    EXPECT_EQ(slot(r, 0), 80);
    EXPECT_TRUE(contains(r.console(), "\nn 32768 \n"));
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x02}), lng(1), b({0x3D}), ins(0xD5, 0x8000), b({0x90, 0x91, 0x00})})));
}

// Even with no locals the entry keeps its 99, with a count of zero. The task is 10 bytes long, and
// a bare main: reports 53, hence the 63 here.
TEST(Task, WithoutLocalsClaimsNothingAndListsNothing) {
    Compiled r = compile_source("task t\nprint 1\nend\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x99, 0x00}), lng(1), b({0x3D, 0x95, 0x90})})));
    EXPECT_EQ(slot(r, 0), 50);
    // The console holds nothing between the credits line and the byte count.
    EXPECT_TRUE(contains(r.console(), "\nEnd of compiling63 Bytes Code\n")) << r.console();
}

// Locals are packed without padding: a takes one byte at 32768, b four from 32769 and c two from
// 32773, and their sum of 7 is the count after 99.
TEST(Task, EveryLocalIsListedOnTheConsole) {
    Compiled r = compile_source("task t\nvar a byte\nvar b long\nvar c int\nend\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.console(), "\na 32768 \nb 32769 \nc 32773 \n")) << r.console();
    EXPECT_EQ(hex(r.code()), "99 07 90");
}

// Tasks are numbered in order of definition, a as 0 and b as 1, and the number follows 91 for
// start, 92 for stop and 94 for kill. Task a is three bytes long, so b begins at 53; the slot of a
// third task stays zero.
TEST(Task, StartStopKillNameTheTaskIndex) {
    Compiled r = compile_source("task a\nend\ntask b\nstop a\nend\nmain:\nstart b\nstop b\nkill a\nstart a\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(hex(r.code()), "99 00 90 99 00 92 00 90 91 01 92 01 94 00 91 00");
    EXPECT_EQ(slot(r, 0), 50);
    EXPECT_EQ(slot(r, 1), 53);
    EXPECT_EQ(slot(r, 2), 0);
}

// Each empty task is the three bytes 99 00 90, so the entries step by 3 from 50 and the last one
// is 77.
TEST(Task, TenTasksFillTheSlotsAndTheEleventhIsRefused) {
    Compiled ten = compile_source(numbered("task t#\nend", 0, 9) + "main:\nkill t9\n");
    ASSERT_EQ(ten.status(), 0) << ten.error_line();
    for (int k = 0; k < 10; ++k) EXPECT_EQ(slot(ten, k), 50 + 3 * k) << k;
    EXPECT_EQ(ten.image()[25], 0);
    EXPECT_EQ(ten.image()[26], 50 + 27);
    EXPECT_TRUE(contains(hex(ten.code()), "94 09"));

    Compiled eleven = compile_source(numbered("task t#\nend", 0, 10) + "main:\n");
    EXPECT_EQ(eleven.status(), 1);
    EXPECT_EQ(eleven.error_line(), "too many tasks error at line 21 ");
    EXPECT_EQ(eleven.image()[27], 0);  // the fixed pairs after the slots are untouched
    EXPECT_EQ(eleven.image()[29], 1);
}

// Both places cut the 31 characters to the same 29, so start still finds task 0. The warnings
// quote the full name, the info file the cut one.
TEST(Task, LongNameIsWarnedAndCutInDefinitionAndStart) {
    const std::string name(31, 't');
    Compiled r = compile_source("task " + name + "\nend\nmain:\nstart " + name + "\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 1 (" + name + ")\n"));
    EXPECT_TRUE(contains(r.console(), "\nWarning! Name-Size exceeded in line 4 (" + name + ")\n"));
    EXPECT_TRUE(contains(r.info(), "Task: " + std::string(29, 't') + " 50\n"));
    EXPECT_EQ(hex(r.code()), "99 00 90 91 00");
}

TEST(Task, Traces) {
    Compiled level1 = compile_source("task blink\nend\nmain:\nstart blink\n", {"p", "0", "1"});
    ASSERT_EQ(level1.status(), 0);
    EXPECT_TRUE(contains(level1.console(), "task: blink\n"));
    EXPECT_TRUE(contains(level1.console(), "start task blink 0\n"));
    // An unknown task shows as index 255 in the trace. The compile itself is refused, so only the
    // trace text is checked here.
    Compiled missing = compile_source("main:\nstop ghost\n", {"p", "0", "1"});
    EXPECT_TRUE(contains(missing.console(), "stop task ghost 255\n"));

    Compiled level2 = compile_source("task blink\nvar n int\nn = 1\nend\nmain:\n", {"p", "0", "2"});
    ASSERT_EQ(level2.status(), 0);
    EXPECT_TRUE(contains(level2.console(), "\nSubVarTable: 1\nn 32768 \n"));
    EXPECT_TRUE(contains(level2.console(), "\n Aktuelles Token: *n* "));
    EXPECT_TRUE(contains(level2.console(), "\nToken bevor block *n* "));
    // The look-ahead of the trace does not change the code.
    EXPECT_EQ(hex(level2.code()), hex(cat({b({0x99, 0x02}), lng(1), b({0x3D}), ins(0xD5, 0x8000), b({0x90})})));
}

class TaskRefused : public ::testing::TestWithParam<Refusal> {};

TEST_P(TaskRefused, ReportsErrorAndLine) {
    Compiled r = compile_source(GetParam().source);
    expect_refused(r, error_of(r), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Errors, TaskRefused,
    ::testing::Values(
        Refusal{"DefinedTwice", "task t\nend\ntask t\nend\nmain:\n", "duplicate task error at line 3 "},
        Refusal{"StopBeforeDefinition", "main:\nstop ghost\ntask ghost\nend\n", "taskname not found error at line 2 "},
        Refusal{"StartUnknown", "task t\nend\nmain:\nstart u\n", "taskname not found error at line 4 "},
        Refusal{"KillUnknown", "main:\nkill t\n", "taskname not found error at line 2 "},
        Refusal{"NameIsANumber", "task 5\nend\nmain:\n", "5 reserved name error at line 1 "},
        Refusal{"NameIsAKeyword", "task print\nend\nmain:\n", "print reserved name error at line 1 "},
        Refusal{"BodyEndsWithText", "task t\nprint 1\n", "syntax error at line 3 "},
        Refusal{"BodyEndsWithCase", "task t\ncase 1\nend\nmain:\n", "syntax error at line 2 "},
        Refusal{"BodyEndsWithDefault", "task t\ndefault\nend\nmain:\n", "syntax error at line 2 "},
        Refusal{"ReturnInBody", "task t\nreturn\nend\nmain:\n", "RETURN without FUNCTION error at line 2 "},
        Refusal{"InsideIf", "main:\nif 1\ntask t\nend\nend\n", "syntax error at line 3 "},
        Refusal{"InsideTask", "task a\ntask b\nend\nend\nmain:\n", "syntax error at line 2 "},
        Refusal{"InsideFunction", "function f()\ntask b\nend\nreturn\nmain:\n", "syntax error at line 2 "}),
    case_name);
