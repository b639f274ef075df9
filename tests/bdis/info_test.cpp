// Reading "info.kvo" and "source.kvb", and the data-memory map built from them.
#include <gtest/gtest.h>

#include "bdis.h"
#include "image_builder.h"

namespace {

using bdis_test::kSmallInfo;

TEST(ParseInfo, EveryLineKind) {
    bdis::InfoFile info = bdis::parse_info(kSmallInfo);
    EXPECT_TRUE(info.warnings.empty());
    // The sizes are checked with ASSERT because the next lines index the vector: on a wrong size
    // the test ends here instead of reading past the end.
    ASSERT_EQ(info.globals.size(), 1u);
    EXPECT_EQ(info.globals[0].name, "count");
    EXPECT_EQ(info.globals[0].address, 0);
    EXPECT_EQ(info.globals[0].type, 'I');
    EXPECT_EQ(info.globals[0].pc, 50);
    ASSERT_EQ(info.lines.size(), 5u);
    EXPECT_EQ(info.lines[1].line, 4);
    EXPECT_EQ(info.lines[1].pc, 52);
    ASSERT_EQ(info.tasks.size(), 1u);
    EXPECT_EQ(info.tasks[0].name, "t1");
    EXPECT_EQ(info.tasks[0].entry, 50);
    ASSERT_EQ(info.scopes.size(), 1u);
    EXPECT_EQ(info.scopes[0].kind, bdis::Scope::Kind::Task);
    EXPECT_EQ(info.scopes[0].line, 2);
    // The end is the address of the last instruction of the body, not the one after it: the task
    // runs 50, 52, 54 and TASK_END sits at 54.
    EXPECT_EQ(info.scopes[0].end, 54);
    ASSERT_EQ(info.locals.size(), 1u);
    EXPECT_EQ(info.locals[0].address, 32768);
    EXPECT_EQ(info.locals[0].scope, 0);
    EXPECT_EQ(info.main_address, 55);
}

TEST(ParseInfo, ArraysWithAndWithoutTypeLetter) {
    bdis::InfoFile info = bdis::parse_info(
        "AG: buf 0 B 10 0 50\n"
        "AG: grid 14 I 3 4 56\n"
        "AG: s 42 S 20 0 62\n"
        "AG: odd 65 40000 0 68\n");  // untyped; a size above 32767 reads back negative
    EXPECT_TRUE(info.warnings.empty());
    ASSERT_EQ(info.arrays.size(), 4u);
    // Storage is the element bytes plus a fixed extra: 10 * 1 + 4 = 14 for ten bytes, 2 * 12 + 4 =
    // 28 for three by four ints, and 20 + 3 = 23 for the string of 20. A second size of 0 stands
    // for a single dimension.
    EXPECT_EQ(info.arrays[0].storage(), 14);
    EXPECT_EQ(info.arrays[1].storage(), 2 * 3 * 4 + 4);
    EXPECT_TRUE(info.arrays[2].is_string());
    EXPECT_EQ(info.arrays[2].storage(), 23);
    EXPECT_EQ(info.arrays[3].type, 0);
    // Sizes are read as signed 16-bit numbers, so 40000 becomes -25536. With no type letter the
    // type stays 0, and the storage is reported as 0 instead of a guess.
    EXPECT_EQ(info.arrays[3].size1, 40000 - 65536);
    EXPECT_EQ(info.arrays[3].storage(), 0);
    // The lookup goes by the declared type and not just by a known address: 42 holds the string s,
    // while 0 is also an array start but holds bytes.
    EXPECT_TRUE(info.is_string_address(42));
    EXPECT_FALSE(info.is_string_address(0));
}

// Locals are found in the definition that contains the instruction: two tasks
// both have an "n" at 32768, a function its parameters from 49152.
TEST(ParseInfo, LocalsBelongToTheirDefinition) {
    // A function has no tag of its own. The definition that ends at " 90" has no Task line, so it
    // is taken as a function that starts at the line record 9:71. Its second parameter is at 74
    // because the three-byte store of the first one comes before it.
    bdis::InfoFile info = bdis::parse_info(
        "L:1:50\n"
        "Task: a 50\n"
        "VL: n 32768 B 50\n"
        " 60\n"
        "L:5:61\n"
        "Task: b 61\n"
        "VL: n 32768 I 61\n"
        " 70\n"
        "L:9:71\n"
        "VL: x 49152 I 71\n"
        "VL: y 49154 D 74\n"
        " 90\n");
    EXPECT_TRUE(info.warnings.empty());
    ASSERT_EQ(info.scopes.size(), 3u);
    EXPECT_EQ(info.scopes[2].kind, bdis::Scope::Kind::Function);
    EXPECT_EQ(info.scopes[2].line, 9);
    EXPECT_EQ(info.scopes[2].start, 71);
    // Both tasks use address 32768, so the instruction address decides: 55 lies in 50-60 and finds
    // the byte, 65 lies in 61-70 and finds the int.
    EXPECT_EQ(info.local_at(32768, 55)->type, 'B');
    EXPECT_EQ(info.local_at(32768, 65)->type, 'I');
    EXPECT_EQ(info.local_at(49154, 95)->name, "y");  // the return sequence follows the " pc" line
    // The first miss has a parameter address but an instruction inside task a; the second is one
    // past the byte n, which takes up 32768 alone.
    EXPECT_EQ(info.local_at(49152, 55), nullptr);
    EXPECT_EQ(info.local_at(32769, 55), nullptr);
}

// The writer's pieces give the small program's file byte for byte, and an
// array line and a begun line read back as the compiler meant them.
TEST(InfoWriter, WritesWhatTheParserReads) {
    // Each call appends to the end of the string, so the calls have to follow the order of the
    // file. Tagged lines are put together piece by piece and closed with end_line; line records,
    // body ends and the main line bring their own newline.
    std::string info;
    infofmt::append_tag(info, infofmt::kGlobalTag, "count");
    infofmt::append_number(info, 0);
    infofmt::append_letter(info, 'I');
    infofmt::append_number(info, 50);
    infofmt::end_line(info);
    infofmt::append_line_record(info, 2, 50);
    infofmt::append_tag(info, infofmt::kTaskTag, "t1");
    infofmt::append_number(info, 50);
    infofmt::end_line(info);
    infofmt::append_tag(info, infofmt::kLocalTag, "n");
    infofmt::append_number(info, 0x8000);
    infofmt::append_letter(info, 'B');
    infofmt::append_number(info, 50);
    infofmt::end_line(info);
    infofmt::append_line_record(info, 4, 52);
    infofmt::append_line_record(info, 5, 54);
    infofmt::append_body_end(info, 54);
    infofmt::append_line_record(info, 6, 55);
    infofmt::append_line_record(info, 7, 55);
    infofmt::append_main(info, 55);
    EXPECT_EQ(info, kSmallInfo);

    std::string more;
    infofmt::append_tag(more, infofmt::kArrayTag, "grid");
    infofmt::append_number(more, 10);
    infofmt::append_letter(more, 'D');
    infofmt::append_number(more, -1);  // written as its low 16 bits
    infofmt::append_number(more, 0);
    infofmt::append_number(more, 56);
    infofmt::end_line(more);
    infofmt::append_tag(more, infofmt::kGlobalTag, "late");  // a line an error cut short
    infofmt::append_number(more, 2);
    EXPECT_EQ(more, "AG: grid 10 D 65535 0 56\nVG: late 2");
    // Reading back undoes the 16-bit cut: 65535 becomes -1 again. The unfinished last line lacks
    // its letter and address, so it costs one warning and leaves the array before it intact.
    const bdis::InfoFile parsed = bdis::parse_info(more);
    ASSERT_EQ(parsed.arrays.size(), 1u);
    EXPECT_EQ(parsed.arrays[0].size1, -1);
    EXPECT_EQ(parsed.arrays[0].type, 'D');
    EXPECT_EQ(parsed.warnings.size(), 1u);
}

TEST(InfoWriter, NumbersAtEveryDigitCountAndSign) {
    struct Case {
        int line, pc;
        const char* record;  // append_line_record
        const char* number;  // append_number of pc: its low 16 bits, unsigned
    };
    // The rows sit on both sides of a change in digit count (9 and 10, 99 and 100) and at the ends
    // of the int range. The two functions differ: a line record keeps the full signed value, while
    // append_number wraps, so 65536 gives 0 and -5 gives 65531. The smallest int is written as a
    // subtraction because 2147483648 does not fit an int literal.
    const Case cases[] = {
        {0, 0, "L:0:0\n", " 0"},
        {9, 10, "L:9:10\n", " 10"},
        {99, 100, "L:99:100\n", " 100"},
        {1009, 12345, "L:1009:12345\n", " 12345"},
        {-1, 65535, "L:-1:65535\n", " 65535"},
        {-32768, 65536, "L:-32768:65536\n", " 0"},
        {-2147483647 - 1, 2147483647, "L:-2147483648:2147483647\n", " 65535"},
        {32767, -5, "L:32767:-5\n", " 65531"},
    };
    for (const Case& c : cases) {
        // The string starts with text in it, which shows that the function appends and leaves what
        // is there alone.
        std::string record = "x";
        infofmt::append_line_record(record, c.line, c.pc);
        EXPECT_EQ(record, std::string("x") + c.record) << c.line << " " << c.pc;
        std::string number = "VG: n";
        infofmt::append_number(number, c.pc);
        EXPECT_EQ(number, std::string("VG: n") + c.number) << c.pc;
    }
}

TEST(ParseInfo, MalformedLinesAreReportedAndSkipped) {
    // After a compile error a begun line runs straight into the label line.
    bdis::InfoFile info = bdis::parse_info(
        "VG: a 0 I 50\n"
        "VG: a 2main 50\n"
        "VG: b 70000 I 50\n"
        "L:x:50\n"
        "Task: t\n"
        "nonsense here\n"
        "\n"
        "main 50\n");
    EXPECT_EQ(info.globals.size(), 1u);
    EXPECT_EQ(info.main_address, 50);
    ASSERT_EQ(info.warnings.size(), 5u);
    EXPECT_EQ(info.warnings[0], "line 2: not understood: VG: a 2main 50");
    EXPECT_EQ(info.warnings[4], "line 6: not understood: nonsense here");
}

// Image addresses are written as 16-bit numbers: one beyond them is refused,
// never shown cut to its low bits (70000 as 0x1170).
TEST(ParseInfo, NumbersOutsideTheirRangeAreRefused) {
    for (const char* line : {"main 70000", "main -1", "Task: t 70000", "L:3:70000", "L:40000:50",
                             "VL: n 32768 B 70000", "VG: g 0 I 65536", "AG: a 0 I 2 0 70000"}) {
        // The valid task in front gives the refused line something it could spoil: the task count
        // has to stay 1 and the open definition must not get an end.
        const bdis::InfoFile info = bdis::parse_info(std::string("Task: t0 50\n") + line + "\n");
        EXPECT_EQ(info.warnings.size(), 1u) << line;
        EXPECT_EQ(info.main_address, -1) << line;
        EXPECT_EQ(info.tasks.size(), 1u) << line;
        EXPECT_EQ(info.scopes[0].end, -1) << line;
        EXPECT_TRUE(info.lines.empty() && info.locals.empty() && info.globals.empty() && info.arrays.empty()) << line;
    }
    // The limits themselves are accepted: 65535 for an address, and -32768 for a line number,
    // which is signed.
    const bdis::InfoFile edge = bdis::parse_info("main 65535\nL:-32768:0\n");
    EXPECT_TRUE(edge.warnings.empty());
    EXPECT_EQ(edge.main_address, 65535);
    EXPECT_EQ(edge.lines[0].line, -32768);
}

TEST(Source, SplitsLinesUpToTheTerminatingZero) {
    std::string text = "var a int\r\n\r\nx = 1 \r\nlast";
    // The zero is added on its own because a string made from a literal would stop at it and lose
    // the text behind it.
    text += '\0';
    text += "junk";
    EXPECT_EQ(bdis::split_source(text), (std::vector<std::string>{"var a int", "", "x = 1 ", "last"}));
    // A final line break closes the last line and does not start an empty third one.
    EXPECT_EQ(bdis::split_source("a\r\nb\r\n"), (std::vector<std::string>{"a", "b"}));
    EXPECT_TRUE(bdis::split_source("").empty());
}

TEST(Source, FunctionNameInDefinitionLine) {
    EXPECT_EQ(bdis::function_name_in("function add(a int, b int) int"), "add");
    EXPECT_EQ(bdis::function_name_in("  FUNCTION Blink_2()"), "blink_2");
    EXPECT_EQ(bdis::function_name_in("function f"), "f");
    // The keyword must stand alone at the start of the line; otherwise the result is an empty
    // string, the same as for a missing name.
    EXPECT_EQ(bdis::function_name_in("functionx()"), "");
    EXPECT_EQ(bdis::function_name_in("x = function"), "");
    EXPECT_EQ(bdis::function_name_in("function"), "");
    // The name has 30 characters and is cut to the first 26.
    EXPECT_EQ(bdis::function_name_in("function abcdefghijklmnopqrstuvwxyz0123()"), "abcdefghijklmnopqrstuvwxyz");
}

TEST(DataMap, GlobalsArraysStringsLocalsAndTotals) {
    bdis::InfoFile info = bdis::parse_info(
        "VG: speed 0 I 50\n"
        "VG: ratio 2 D 50\n"
        "AG: grid 10 I 3 4 50\n"
        "AG: name 38 S 20 0 56\n"
        "L:6:62\n"
        "Task: blink 62\n"
        "VL: n 32768 I 62\n"
        " 70\n"
        "L:9:71\n"
        "VL: w 49152 I 71\n"
        "VL: h 49154 D 74\n"
        " 90\n"
        "L:14:95\n"
        "L:15:97\n"
        " 99\n");
    std::vector<std::string> source(15);
    source[8] = "function area(w int, h double) int";
    source[13] = "function beep()";
    const std::string map = bdis::data_map(info, &source);
    // The rows follow from the declarations: grid starts at 10 and takes 28 bytes, hence
    // 000A-0025, and name follows at 38 with 23 bytes, hence 0026-003C. The total is 10 + 28 + 23
    // = 61. The function beep declares no locals and still gets its own entry with 0 bytes.
    for (const char* row : {"  0000-0001      2  speed                int\n",
                            "  0002-0009      8  ratio                double\n",
                            "  000A-0025     28  grid(3,4)            int\n",
                            "  0026-003C     23  name(20)             string\n",
                            "global data: 61 bytes (globals 10, arrays 28, strings 23)\n",
                            "local area of task blink: 2 bytes from 8000\n",
                            "    8000-8001      2  n                    int\n",
                            "local area of function area: 10 bytes from C000\n",
                            "    C002-C009      8  h                    double\n",
                            "local area of function beep: 0 bytes\n",
                            "largest local area: task 2 bytes, function 10 bytes\n"})
        EXPECT_NE(map.find(row), std::string::npos) << row << "\n" << map;
    // Without the source a function is known by its line only.
    EXPECT_NE(bdis::data_map(info, nullptr).find("local area of function at line 9: 10 bytes"), std::string::npos);
}

}  // namespace
