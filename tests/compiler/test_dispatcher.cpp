// The statement dispatcher: separators, tokens that start no statement,
// keywords without a statement, closing keywords in the wrong body, nested
// definitions, and the line-number records of every closing keyword.
#include <gtest/gtest.h>

#include <sstream>

#include "statement_bytes.h"

using namespace stmt;

namespace {

// The "L:" lines of the information file, in order.
std::vector<std::string> line_entries(const Compiled& r) {
    std::vector<std::string> out;
    std::istringstream in(r.info());
    // Searching with rfind from position 0 can match only at the start of the line, so this keeps
    // the "L:" lines and drops those for variables and for main.
    for (std::string line; std::getline(in, line);)
        if (line.rfind("L:", 0) == 0) out.push_back(line);
    return out;
}

// These 9 bytes enter the jump targets worked out in the cases below.
const Bytes kAssignX1 = cat({lng(1), b({0x3D}), ins(0xD6, 0)});  // x = 1, x a long at 0

TEST(Dispatcher, SeparatorsAndSkippedTokens) {
    const CodeCase cases[] = {
        {"empty lines and ':' only", "main:\n\n:\n  :  :\n\n", {}},
        {"':' between statements", "main:\nprint 1 : print 2:print 3\n",
         cat({print_lng(1), print_lng(2), print_lng(3)})},
        {"a number starts a line", "main:\n10 print 1\n20 print 2\n", cat({print_lng(1), print_lng(2)})},
        {"a number gets no line record", "main:\n10 print 1\n", cat({rec(1), rec(2), print_lng(1)}), true},
        {"a named constant passes", "main:\n#up\nprint 1\n", print_lng(1)},
        {"a keyword without a statement, then a statement", "main:\nsin print 1\n",
         cat({rec(1), rec(2), rec(2), print_lng(1)}), true},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(Dispatcher, KeywordsWithoutAStatementCompileToTheirLineRecord) {
    // With records on, each of these keywords leaves exactly one record for its line; with records
    // off it leaves no bytes at all. Both are checked, so a stray opcode shows up either way.
    for (const char* keyword :
         {"int", "byte", "long", "float", "double", "string", "dim", "in", "analog", "error", "ir", "get", "sysvar",
          "sin", "atan", "len", "left", "mid", "str", "chr", "val"}) {
        const std::string source = std::string("main:\n") + keyword + "\n";
        expect_code({keyword, source, cat({rec(1), rec(2)}), true});
        expect_code({keyword, source, {}, false});
    }
}

TEST(Dispatcher, KeywordRightAfterAnAssignmentIsCompiledOnce) {
    // The assignment has to read the next token to know that its expression is over. That token
    // must then be dispatched once, neither lost nor compiled twice. With IF, ELSE and END on one
    // line the IF head fills 50 to 56 and the first assignment ends at 66; the jump over the ELSE
    // part takes 3 bytes, so the false branch starts at 69 and ends at 69 + 9 = 78.
    const CodeCase cases[] = {
        {"PRINT", "var x long\nmain:\nx = 1 print 2\n", cat({kAssignX1, print_lng(2)})},
        {"PRINT, records", "var x long\nmain:\nx = 1 print 2\n",
         cat({rec(2), rec(3), kAssignX1, rec(3), print_lng(2)}), true},
        {"LCDINIT", "var x long\nmain:\nx = 1 lcdinit\n", cat({kAssignX1, b({0xA6})})},
        {"keyword in capitals", "var x long\nmain:\nx = 1 PRINT 2\n", cat({kAssignX1, print_lng(2)})},
        {"keyword without a statement", "var x long\nmain:\nx = 1 int\n", cat({rec(2), rec(3), kAssignX1, rec(3)}),
         true},
        {"END of an IF", "var x long\nmain:\nif x\nx = 1 end\nprint 2\n",
         cat({ins(0xD1, 0), b({0x3D}), ins(0x87, 66), kAssignX1, print_lng(2)})},
        {"IF, ELSE and END on one line", "var x long\nmain:\nif x x = 1 else x = 2 end\n",
         cat({ins(0xD1, 0), b({0x3D}), ins(0x87, 69), kAssignX1, ins(0x82, 78), lng(2), b({0x3D}), ins(0xD6, 0)})},
        {"after an array element", "dim a(3) int\nmain:\na(1) = 2 print 3\n",
         cat({lng(2), b({0x3D}), lng(1), b({0x3D}), ins(0xDA, 0), print_lng(3)})},
    };
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(Dispatcher, FunctionInsideAForBody) {
    // FOR start 50..58, top 59; the function's entry 59, 99 00, 99 00 8A; tail from 64.
    expect_code({"function in FOR", "var i int\nmain:\nfor i = 1 to 2\nfunction f()\nreturn\nnext\n",
                 cat({lng(1), b({0x3D}), ins(0xD5, 0), b({0x99, 0x00, 0x99, 0x00, 0x8A}),
                      for_tail(0xD0, 0xD5, 0, lng(1), lng(2), 108, 124, 59)})});
}

TEST(Dispatcher, Errors) {
    // A closing keyword is matched against the innermost open body only. NEXT inside an IF is
    // refused even though a FOR is open further out, and RETURN and UNTIL behave the same way.
    // TASK is refused inside WHILE, FOR and a function. The line is that of the refused keyword or
    // character.
    const ErrorCase cases[] = {
        {"TO", "main:\nto\n", "syntax", 2},
        {"STEP", "main:\nstep 1\n", "syntax", 2},
        {"NEXT in main", "main:\nnext\n", "NEXT without FOR", 2},
        {"NEXT inside IF inside FOR", "var i int\nvar x long\nmain:\nfor i = 1 to 2\nif x\nnext\nend\nnext\n",
         "NEXT without FOR", 6},
        {"ELSE in main", "main:\nelse\n", "ELSE without IF", 2},
        {"ELSE in WHILE", "var x long\nmain:\nwhile x\nelse\nend\n", "ELSE without IF", 4},
        {"END in main", "main:\nend\n", "syntax", 2},
        {"RETURN in main", "main:\nreturn\n", "RETURN without FUNCTION", 2},
        {"RETURN inside IF inside a function", "var x long\nfunction f()\nif x\nreturn\nend\nreturn\nmain:\n",
         "RETURN without FUNCTION", 4},
        {"RETURN in a task", "task t\nreturn\nend\nmain:\n", "RETURN without FUNCTION", 2},
        {"UNTIL in main", "main:\nuntil x\n", "UNTIL expected", 2},
        {"UNTIL inside IF inside REPEAT", "var x long\nmain:\nrepeat\nif x\nuntil x\nend\nuntil x\n",
         "UNTIL expected", 5},
        {"CASE in main", "main:\ncase 1\n", "SELECT-CASE", 2},
        {"DEFAULT in main", "main:\ndefault\n", "SELECT-CASE", 2},
        {"VAR among statements", "main:\nvar y int\n", "declaration not allowed", 2},
        {"TASK inside WHILE", "var x long\nmain:\nwhile x\ntask t\nend\nend\n", "syntax", 4},
        {"TASK inside FOR", "var i int\nmain:\nfor i = 1 to 2\ntask t\nend\nnext\n", "syntax", 4},
        {"TASK inside a function", "function f()\ntask t\nend\nreturn\nmain:\n", "syntax", 2},
        {"',' starts a statement", "main:\n, print 1\n", "syntax", 2},
        {"';' starts a statement", "main:\n;\n", "syntax", 2},
        {"')' starts a statement", "main:\n)\n", "syntax", 2},
        {"a character that starts no token", "main:\n@\n", "syntax", 2},
        {"a delimiter after a statement", "main:\nprint 1 )\n", "syntax", 2},
        {"PRINT with two values", "main:\nprint 1, 2\n", "syntax", 2},
    };
    for (const ErrorCase& c : cases) expect_error(c);
}

TEST(LineRecords, ClosingKeywordsGetTheirOwnRecord) {
    // Each record takes 3 bytes, which shifts every target. The record of a closing keyword is
    // emitted before the address behind that keyword is fixed: in the IF case END's record fills
    // 89 to 91 and the jump from the first branch goes to 92, past it. WHILE jumps back to 56,
    // behind its own record, so the record is not run again on each pass; REPEAT does the same. In
    // the SELECT case every CASE loads x afresh, and both finished branches jump to 127.
    const CodeCase cases[] = {
        {"FOR ... NEXT", "var i int\nmain:\nfor i = 1 to 3\nprint i\nnext\n",
         cat({rec(2), rec(3), lng(1), b({0x3D}), ins(0xD5, 0), rec(4), ins(0xD0, 0), b({0x3D, 0x95}), rec(5),
              for_tail(0xD0, 0xD5, 0, lng(1), lng(3), 120, 136, 65)}),
         true},
        {"IF ... ELSE ... END", "var x long\nmain:\nif x\nprint 1\nelse\nprint 2\nend\nprint 3\n",
         cat({rec(2), rec(3), ins(0xD1, 0), b({0x3D}), ins(0x87, 79), rec(4), print_lng(1), rec(5), ins(0x82, 92),
              rec(6), print_lng(2), rec(7), rec(8), print_lng(3)}),
         true},
        {"WHILE ... END", "var x long\nmain:\nwhile x\nprint 1\nend\n",
         cat({rec(2), rec(3), ins(0xD1, 0), b({0x3D}), ins(0x87, 79), rec(4), print_lng(1), rec(5), ins(0x82, 56)}),
         true},
        {"REPEAT ... UNTIL", "var x long\nmain:\nrepeat\nprint 1\nuntil x\n",
         cat({rec(2), rec(3), rec(4), print_lng(1), rec(5), ins(0xD1, 0), b({0x3D}), ins(0x87, 56)}), true},
        {"FUNCTION ... RETURN", "function f()\nprint 1\nreturn\nmain:\n",
         cat({rec(1), b({0x99, 0x00}), rec(2), print_lng(1), rec(3), b({0x99, 0x00, 0x8A}), rec(4)}), true},
        {"TASK ... END", "task t\nprint 1\nend\nmain:\n",
         cat({rec(1), b({0x99, 0x00}), rec(2), print_lng(1), rec(3), b({0x90}), rec(4)}), true},
        {"SELECT ... CASE ... DEFAULT ... END",
         "var x long\nmain:\nselect x\ncase 1\nprint 1\ncase 2\nprint 2\ndefault\nprint 0\nend\n",
         // The first CASE is read by SELECT itself and has no record.
         cat({rec(2), rec(3), ins(0xD1, 0), lng(1), b({0x3A, 0x3D}), ins(0x87, 85), rec(5), print_lng(1), rec(6),
              ins(0x82, 127), ins(0xD1, 0), lng(2), b({0x3A, 0x3D}), ins(0x87, 114), rec(7), print_lng(2), rec(8),
              ins(0x82, 127), rec(9), print_lng(0), rec(10)}),
         true},
    };
    // Every case here has records on, so each expected code starts with the record of the
    // program's first label or definition.
    for (const CodeCase& c : cases) expect_code(c);
}

TEST(LineRecords, HeaderAndInformationFile) {
    const char* source = "var x long\nmain:\nif x\nprint 1\nelse\nprint 2\nend\nprint 3\n";
    Compiled on = compile(source, true);
    ASSERT_EQ(on.status(), 0) << on.console();
    // The record for the main: line fills 50 to 52, and the entry address points behind it.
    EXPECT_EQ(main_address(on), 53);
    EXPECT_EQ(line_entries(on), (std::vector<std::string>{"L:2:53", "L:3:56", "L:4:66", "L:5:76", "L:6:82",
                                                          "L:7:92", "L:8:95"}));
    Compiled off = compile(source, false);
    ASSERT_EQ(off.status(), 0) << off.console();
    EXPECT_EQ(line_entries(off), (std::vector<std::string>{"L:2:50", "L:3:50", "L:4:57", "L:5:64", "L:6:67",
                                                           "L:7:74", "L:8:74"}));
}

TEST(LineRecords, TaskEntryFollowsItsLineRecord) {
    Compiled r = compile("task t\nprint 1\nend\nmain:\n", true);
    ASSERT_EQ(r.status(), 0) << r.console();
    // Header bytes 7 and 8 hold the entry of the first task, high byte first. The task's record
    // takes 50 to 52, so the entry is 53.
    EXPECT_EQ(r.image()[7], 0x00);
    EXPECT_EQ(r.image()[8], 53);
    // From 53: 2 bytes of task entry, a record, 7 bytes of PRINT, a record, the closing 90 and the
    // record of the main: line give 53 + 2 + 3 + 7 + 3 + 1 + 3 = 72.
    EXPECT_EQ(main_address(r), 72);
}

}  // namespace
