// The source loader: counts, comments, '#' words, include directives, the
// echo file "source.kvb" and the limits of the program buffer.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// Runs the loader alone on the file "p.kvb" with `files` readable by name.
struct Loaded {
    int end = -1;
    std::string console;
    std::string text;  // the buffer up to the first zero byte
    std::string echo;  // "source.kvb"
    bool echo_written = false;
};

Loaded load(const std::string& main_text, std::map<std::string, std::string> files = {}) {
    files["p.kvb"] = main_text;
    bc::FileReader reader = reader_over(std::move(files));
    bc::Compiler compiler(reader);
    Loaded out;
    out.end = compiler.load_program(0, "p.kvb", 0);
    out.console = compiler.console;
    out.text = std::string(compiler.lex.program_buffer().data());
    out.echo = compiler.source_echo;
    out.echo_written = compiler.source_written;
    return out;
}

}  // namespace

TEST(Loader, CountsAndTerminators) {
    struct Case {
        std::string file;
        std::string text;
        int count;
    };
    const Case cases[] = {
        {"", "", 1},
        {"main:\r\n", "main:\r\n", 8},
        {"a = 1 / 2\r\n", "a = 1 / 2\r\n", 12},  // a lone '/' is kept
        {"x = 1 // remark\r\n", "x = 1 \r\n", 10},
        {"//\r\n", "\r\n", 4},
        {"#up\r\n", "#up\r\n", 1},  // characters after '#' are not counted
    };
    for (const Case& c : cases) {
        Loaded l = load(c.file);
        EXPECT_EQ(l.text, c.text) << c.file;
        EXPECT_TRUE(contains(l.console, "loading p.kvb\n" + std::to_string(c.count) + " bytes read\n"))
            << c.file << " -> " << l.console;
        EXPECT_EQ(l.end, static_cast<int>(c.text.size()) + 1) << "position of the second zero byte";
        EXPECT_EQ(l.echo, c.text + std::string(1, '\0'));
    }
}

TEST(Loader, CommentStartsEvenInsideAString) {
    Loaded l = load("print \"a//b\"\r\nmain:\r\n");
    EXPECT_EQ(l.text, "print \"a\r\nmain:\r\n");
}

TEST(Loader, FileEndingInACommentWithoutLineEnd) {
    Loaded l = load("main:\r\nprint 1 // last");
    EXPECT_EQ(l.text, "main:\r\nprint 1 ");
    Compiled r = compile_source("main:\nprint 1 // last\n");
    EXPECT_EQ(r.status(), 0) << r.console();
    Compiled last = compile_source("main:\n// only a comment");
    EXPECT_EQ(last.status(), 0) << last.console();
    EXPECT_EQ(*last.result.source, std::string("main:\r\n\0", 8));
}

TEST(Loader, HashWordsStayAsWritten) {
    const std::string cases[] = {
        "main:\r\nmotor #m1r, #up",   // '#' word at the end, fewer than eight characters follow
        "x = #on",                    // ends the file
        "#",                          // a '#' as the last character
        "#Include lib\r\nmain:\r\n",  // capital letter: no include
        "#include\tlib\r\nmain:\r\n", // tab: no include
        "#includes lib\r\n",
    };
    for (const std::string& file : cases) {
        Loaded l = load(file, {{"lib.kvb", "INCLUDED\r\n"}});
        EXPECT_EQ(l.text, file) << file;
        EXPECT_FALSE(contains(l.console, "Include")) << file;
    }
    Compiled r = compile_source("main:\nmotor #m1r, #up");
    EXPECT_EQ(r.status(), 0) << r.console();
}

TEST(Loader, IncludeIsSplicedInPlace) {
    Loaded l = load("print 1\r\n#include lib\r\nmain:\r\n", {{"lib.kvb", "var x int\r\n"}});
    EXPECT_EQ(l.text, "print 1\r\nvar x int\r\nmain:\r\n");
    EXPECT_EQ(l.console,
              "loading p.kvb\n"
              "\nInclude lib.kvb\n"
              "loading lib.kvb\n"
              "12 bytes read\n"
              "18 bytes read\n");
    EXPECT_EQ(l.echo, l.text + std::string(1, '\0'));
}

TEST(Loader, NestedIncludes) {
    Loaded l = load("#include a\r\nmain:\r\n", {{"a.kvb", "var x int\r\n#include b\r\nx = 1\r\n"},
                                                 {"b.kvb", "var y int\r\n"}});
    EXPECT_EQ(l.text, "var x int\r\nvar y int\r\nx = 1\r\nmain:\r\n");
    EXPECT_EQ(l.console,
              "loading p.kvb\n"
              "\nInclude a.kvb\n"
              "loading a.kvb\n"
              "\nInclude b.kvb\n"
              "loading b.kvb\n"
              "12 bytes read\n"
              "20 bytes read\n"
              "9 bytes read\n");

    Compiled r = compile_source("#include a\nmain:\nprint x + y\n",
                                {"p"}, {{"a.kvb", "var x int\r\n#include b\r\n"}, {"b.kvb", "var y int\r\n"}});
    ASSERT_EQ(r.status(), 0) << r.console();
    EXPECT_TRUE(contains(r.info(), "VG: x 0 I 50\nVG: y 2 I 50\n"));
}

TEST(Loader, EmptyIncludedFile) {
    Loaded start = load("#include e\r\nmain:\r\n", {{"e.kvb", ""}});
    EXPECT_EQ(start.text, "main:\r\n");
    Loaded middle = load("x\r\n#include e\r\nmain:\r\n", {{"e.kvb", ""}});
    EXPECT_EQ(middle.text, "x\r\nmain:\r\n");
}

TEST(Loader, IncludeNameWithTwoBlanksFails) {
    Compiled r = compile_source("#include  lib\nmain:\n", {"p"}, {{"lib.kvb", "\r\n"}});
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.console(), "\nInclude  lib.kvb\nloading  lib.kvb\nFile open Error")) << r.console();
    EXPECT_TRUE(contains(r.console(), "File open ErrorError loading include"));
    EXPECT_FALSE(r.result.outputs_created);
}

TEST(Loader, MissingIncludeFile) {
    Compiled r = compile_source("main:\n#include gone\n");
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.console(), "\nInclude gone.kvb\nloading gone.kvb\nFile open ErrorError loading include"))
        << r.console();
    EXPECT_FALSE(contains(r.console(), "bytes read"));
    EXPECT_FALSE(r.result.outputs_created);
    EXPECT_FALSE(r.result.hex);

    Loaded nested = load("#include a\r\n", {{"a.kvb", "#include gone\r\n"}});
    EXPECT_EQ(nested.end, -1);
    EXPECT_EQ(std::count(nested.console.begin(), nested.console.end(), 'E'), 3)
        << "File open Error, then Error loading include from each level: " << nested.console;
}

TEST(Loader, IncludeOnTheLastLineWithoutLineEnd) {
    Loaded l = load("main:\r\n#include lib", {{"lib.kvb", "print 1\r\n"}});
    EXPECT_TRUE(contains(l.console, "\nInclude lib.kvb\n")) << l.console;
    EXPECT_EQ(l.text, "main:\r\nprint 1\r\n");
    Loaded bare = load("#include lib", {{"lib.kvb", "main:"}});
    EXPECT_EQ(bare.text, "main:") << "the included text keeps its last character";
    Loaded lf = load("#include lib\nmain:\r\n", {{"lib.kvb", "print 1\r\n"}});
    EXPECT_EQ(lf.text, "print 1\r\nmain:\r\n") << "a line ended by LF alone keeps its whole name";
}

TEST(Loader, IncludeNameLength) {
    const std::string name45(45, 'f');
    Loaded ok = load("#include " + name45 + "\r\n", {{name45 + ".kvb", "main:\r\n"}});
    EXPECT_EQ(ok.text, "main:\r\n");

    const std::string name46(46, 'f');
    Loaded bad = load("#include " + name46 + "\r\n", {{name46 + ".kvb", "main:\r\n"}});
    EXPECT_EQ(bad.end, -1);
    EXPECT_TRUE(contains(bad.console, "Include file name too long")) << bad.console;
    EXPECT_TRUE(contains(bad.console, "Error loading include"));
    EXPECT_FALSE(contains(bad.console, "loading " + name46));
}

TEST(Loader, CircularIncludesAreRefused) {
    Loaded self = load("#include p\r\n");
    EXPECT_EQ(self.end, -1);
    EXPECT_TRUE(contains(self.console, "Circular include: p.kvb")) << self.console;
    EXPECT_TRUE(contains(self.console, "Error loading include"));

    Loaded loop = load("#include a\r\n", {{"a.kvb", "#include b\r\n"}, {"b.kvb", "#include a\r\n"}});
    EXPECT_EQ(loop.end, -1);
    EXPECT_TRUE(contains(loop.console, "Circular include: a.kvb")) << loop.console;

    // The same file included twice one after the other is no circle.
    Loaded twice = load("#include a\r\n#include a\r\nmain:\r\n", {{"a.kvb", "x = 1\r\n"}});
    EXPECT_EQ(twice.text, "x = 1\r\nx = 1\r\nmain:\r\n");
}

TEST(Loader, RunawayIncludeChainIsRefused) {
    std::map<std::string, std::string> files;
    for (int i = 0; i < 40; ++i) files["f" + std::to_string(i) + ".kvb"] = "#include f" + std::to_string(i + 1) + "\r\n";
    Loaded l = load("#include f0\r\n", files);
    EXPECT_EQ(l.end, -1);
    EXPECT_TRUE(contains(l.console, "Includes nested too deep")) << l.console;

    std::map<std::string, std::string> short_chain;
    for (int i = 0; i < 5; ++i) short_chain["f" + std::to_string(i) + ".kvb"] = "#include f" + std::to_string(i + 1) + "\r\n";
    short_chain["f5.kvb"] = "main:\r\n";
    EXPECT_EQ(load("#include f0\r\n", short_chain).text, "main:\r\n");
}

TEST(Loader, EveryCountedCharacterIsKeptOrTheFileIsRefused) {
    struct Case {
        std::string file;
        bool loads;
    };
    const std::string comment = "// " + std::string(5000, 'c') + "\r\n";
    const Case cases[] = {
        {std::string(9999, 'b'), true},  // with its end, the largest count
        {std::string(10000, 'b'), false},
        {std::string(12000, 'a'), false},
        {comment + std::string(9990, 'b') + comment, true},  // comments do not count
    };
    for (const Case& c : cases) {
        Loaded l = load(c.file);
        EXPECT_EQ(l.end >= 0, c.loads) << c.file.size();
        if (c.loads) {
            EXPECT_TRUE(contains(l.console, "10000 bytes read\n") || c.file.size() != 9999) << l.console;
            continue;
        }
        EXPECT_TRUE(contains(l.console, "\nSource too long: p.kvb has more than 9999 characters outside comments\n"));
        EXPECT_FALSE(contains(l.console, "bytes read"));
    }
    Compiled cut = compile_source(std::string(9990, ' ') + "main:\nmotor 1, 0\n");
    EXPECT_EQ(cut.status(), 1) << "the last line would be lost";
    EXPECT_FALSE(cut.result.outputs_created);
    ASSERT_EQ(cut.result.diagnostics.size(), 1u);
    EXPECT_EQ(bc::format_diagnostic(cut.result.diagnostics[0], cut.result.source_map).substr(0, 17),
              "p.kvb:2:3: error:") << "the first character that would be lost";
}

TEST(Loader, ExpandedTextThatDoesNotFitIsRefused) {
    const std::string part(6000, ' ');
    Compiled r = compile_source("#include a\n#include a\nmain:\n", {"p"}, {{"a.kvb", part + "\r\n"}});
    EXPECT_EQ(r.status(), 1);
    EXPECT_TRUE(contains(r.console(), "Source too long")) << r.console().substr(0, 300);
    EXPECT_FALSE(r.result.outputs_created);

    // Two parts that fit together load normally.
    Compiled fits = compile_source("#include a\n#include a\nmain:\n", {"p"}, {{"a.kvb", std::string(4000, ' ') + "\r\n"}});
    EXPECT_EQ(fits.status(), 0) << fits.console().substr(0, 300);
}

TEST(Loader, EchoFileHoldsTheExpandedText) {
    Compiled r = compile_source("#include lib\nmain: // entry\nprint 1\n", {"p"}, {{"lib.kvb", "var q byte\r\n"}});
    ASSERT_EQ(r.status(), 0) << r.console();
    ASSERT_TRUE(r.result.source);
    EXPECT_EQ(*r.result.source, std::string("var q byte\r\nmain: \r\nprint 1\r\n\0", 30));
}
