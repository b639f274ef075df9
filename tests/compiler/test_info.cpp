// The symbol information file "info.kvo" on success and after an error, and
// the symbol-table and image dump printed at trace level 2.
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "compile_helper.h"

using namespace bctest;

namespace {

// The seven-line program: a global, a task with one local, the main label.
const char* const kSevenLines = "var count int\ntask t1\nvar n byte\nstop t1\nend\nmain:\nstart t1\n";

}  // namespace

TEST(Info, SevenLineProgramWholeFileAndImage) {
    Compiled r = compile_source(kSevenLines);
    ASSERT_EQ(r.status(), 0) << r.console();
    // Globals count from 0, while locals of a task count from 32768. The line that holds only an
    // address marks the end of the task.
    EXPECT_EQ(r.info(),
              "VG: count 0 I 50\n"
              "L:2:50\n"
              "Task: t1 50\n"
              "VL: n 32768 B 50\n"
              "L:4:52\n"
              "L:5:54\n"
              " 54\n"
              "L:6:55\n"
              "L:7:55\n"
              "main 55\n");
    // The two header values are the address of main, 55, and that of t1, 50. Four zero bytes close
    // the image.
    EXPECT_EQ(hex(r.image()), hex(cat({header(55, 50), b({0x99, 0x01, 0x92, 0x00, 0x90, 0x91, 0x00}),
                                       b({0, 0, 0, 0})})));
    EXPECT_TRUE(contains(r.console(), "\nn 32768 \n"));
}

TEST(Info, LineRecordComesBeforeTheStatementAddress) {
    // The argument "1" switches on line records: 0x6F and a two-byte line number before the code
    // of each line.
    Compiled r = compile_source("main:\nprint 1\n", {"p", "1"});
    ASSERT_EQ(r.status(), 0) << r.console();
    // Records at 50 and 53; each line's address is that of its first instruction.
    EXPECT_EQ(r.info(), "L:1:53\nL:2:56\nmain 53\n");
    EXPECT_EQ(hex(r.code()), hex(cat({b({0x6F, 0x00, 0x01, 0x6F, 0x00, 0x02}), lng(1), b({0x3D, 0x95})})));
}

TEST(Info, TwoTasksAgreeWithTheirSlots) {
    // Local addresses start again at 32768 in each task, so x and y share one number without
    // sharing storage.
    Compiled r = compile_source("task a\nvar x long\nend\ntask b\nvar y int\nstart a\nend\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(r.info(),
              "L:1:50\nTask: a 50\nVL: x 32768 L 50\nL:3:52\n 52\n"
              "L:4:53\nTask: b 53\nVL: y 32768 I 53\nL:6:55\nL:7:57\n 57\n"
              "L:8:58\nmain 58\n");
    // The task slots start at byte 7 of the image with two bytes each: 0x0032 is 50 for a and
    // 0x0035 is 53 for b, the same addresses as in the Task lines.
    EXPECT_EQ(hex(Bytes(r.image().begin() + 7, r.image().begin() + 11)), "00 32 00 35");
    EXPECT_EQ(hex(r.code()), "99 04 90 99 02 91 00 90");
}

// Parameters and locals share one run of addresses: a takes 8 bytes from 49152, b one byte at
// 49160, and c follows at 49161. The function's entry code fills 50 to 55, so c is recorded at 56.
TEST(Info, FunctionAddressesFrom49152) {
    Compiled r = compile_source("function f(a double, b byte) int\nvar c long\nreturn b\nmain:\n");
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_EQ(r.info(), "L:1:50\nVL: a 49152 D 50\nVL: b 49160 B 50\nVL: c 49161 L 56\nL:3:58\n 58\nL:4:65\nmain 65\n");
}

TEST(Info, WithoutMainThereIsNoLabelLine) {
    Compiled r = compile_source("var x int\nprint x\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.error_line(), "undefined label error at line 0 ");
    EXPECT_EQ(r.info(), "VG: x 0 I 50\nL:2:50\n");
}

// An entry is written in two steps, the name and address first, the type and code position once
// the declaration is accepted. The second x gets as far as address 2, behind the two bytes of the
// first, and its line is never finished.
TEST(Info, BegunLineStaysOpenAfterAnError) {
    Compiled global = compile_source("var x int\nvar x byte\nmain:\n");
    EXPECT_EQ(global.status(), 1);
    EXPECT_EQ(global.info(), "VG: x 0 I 50\nVG: x 2");

    // With main already defined its line follows the open line directly.
    Compiled local = compile_source("main:\ntask t\nvar n int\nvar n byte\nend\n");
    EXPECT_EQ(local.status(), 1);
    EXPECT_EQ(local.info(), "L:1:50\nL:2:50\nTask: t 50\nVL: n 32768 I 50\nVL: n 32770main 50\n");

    // The type after the dimension is wrong, so the array line also stops after its address.
    Compiled array = compile_source("dim a(3) print\nmain:\n");
    EXPECT_EQ(array.status(), 1);
    EXPECT_EQ(array.info(), "AG: a 0");
}

TEST(InfoDump, ShapeOfTheTraceLevel2Summary) {
    Compiled r = compile_source(
        "var count int\ndim buf(10) byte\nfunction f(a int) int\nreturn a\n" + std::string("task t1\nend\nmain:\nprint f(1)\n"),
        {"p", "0", "2"});
    ASSERT_EQ(r.status(), 0) << r.console();
    const std::string& c = r.console();
    // Bytes 0 and 1 hold count, and buf takes 14 bytes from address 2, which gives varadr 16. A
    // function gets a label of its own, f_f_, and the jump table lists the places to patch: 5 in
    // the header for main, and 78, inside the call in main.
    const std::string expected_tables =
        "vartable:   1   Typ Adr \n"
        "          count  2     0\n"
        "arraytable:   1 Typ Adr  D1  D2\n"
        "            buf  1     2 10  0\n"
        "varadr = 16 \n"
        "labeltable: 2\n"
        "f_f_ 56 \n"
        "main 71 \n"
        "labeltargets: 2\n"
        "000 main 5 \n"
        "001 f_f_ 78 \n"
        "tasks: 1\n"
        "t1 68\n"
        "functions: 1\n"
        "f   2   2   0   0   0 \n"
        "Bytes: 86\n";
    size_t at = c.find(expected_tables);
    // The search position is needed below, so this must stop the test: adding to npos would wrap
    // round.
    ASSERT_NE(at, std::string::npos) << c;
    // Every byte as a signed number: 0xFC is -4 and 0x82 is -126; no line end after the last.
    const size_t dump = at + expected_tables.size();
    const size_t count = c.find("85 Bytes Code\n", dump);
    ASSERT_NE(count, std::string::npos) << c;
    const std::string bytes = c.substr(dump, count - dump);
    // Each number is padded to three characters and followed by a blank. -126 needs four, so the
    // first six numbers take 25 characters instead of 24.
    EXPECT_EQ(bytes.compare(0, 25, " -4   0   1   8 -126   0 "), 0) << bytes;
    std::istringstream numbers(bytes);
    std::vector<int> values;
    for (int v; numbers >> v;) values.push_back(v);
    // Must hold before the fixed indexes below are read.
    ASSERT_EQ(values.size(), 86u) << bytes;
    EXPECT_EQ(values[49], 1);     // the array count
    EXPECT_EQ(values[56], -43);   // 0xD5, the store of a
    EXPECT_EQ(values[85], 0);
    // Four fields of four characters: the zero bytes that end the image.
    EXPECT_EQ(bytes.substr(bytes.size() - 16), "  0   0   0   0 ");
    EXPECT_TRUE(contains(r.info(), "main 71\n"));
}

TEST(InfoDump, AfterAnErrorShowsTheTablesAsFarAsCompiled) {
    Compiled r = compile_source("main:\ntask t\nvar n int\nprint y\nend\n", {"p", "0", "2"});
    EXPECT_EQ(r.status(), 1);
    const std::string& c = r.console();
    size_t error = c.find("undefined variable error at line 4 \n");
    // The local n does not move varadr, which counts global storage only.
    size_t tables = c.find("vartable:   0   Typ Adr \narraytable:   0 Typ Adr  D1  D2\nvaradr = 0 \nlabeltable: 1\nmain 50 \n");
    size_t tail = c.find("labeltargets: 1\n000 main 5 \ntasks: 1\nt 50\nfunctions: 0\nBytes: 52\n");
    ASSERT_NE(error, std::string::npos) << c;
    ASSERT_NE(tables, std::string::npos) << c;
    ASSERT_NE(tail, std::string::npos) << c;
    EXPECT_TRUE(error < tables && tables < tail);
    // After the error the jump to main still holds zeros in bytes 5 and 6, although main is
    // defined: pending jumps have not been patched. The task slot in bytes 7 and 8 already holds
    // 50, as it is filled during compiling.
    EXPECT_TRUE(contains(c.substr(tail), "Bytes: 52\n -4   0   1   8 -126   0   0   0  50 ")) << c.substr(tail);
    EXPECT_EQ(r.info(), "L:1:50\nL:2:50\nTask: t 50\nVL: n 32768 I 50\nL:4:52\nmain 50\n");
}

TEST(InfoDump, NoSummaryBelowLevel2) {
    // Level 1 is the highest level that must stay without the summary.
    Compiled r = compile_source(kSevenLines, {"p", "0", "1"});
    ASSERT_EQ(r.status(), 0);
    for (const char* text : {"vartable:", "arraytable:", "varadr = ", "labeltable:", "labeltargets:", "Bytes: "})
        EXPECT_FALSE(contains(r.console(), text)) << text;
}
