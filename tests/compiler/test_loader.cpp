// The source loader: counts, comments, '#' words, include directives, line
// ends from other editors, where each stored byte came from, the echo file
// "source.kvb", the limits of the program buffer and the refusals with their
// located messages.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// Runs the loader alone on the file "p.kvb" with `files` readable by name.
struct Loaded {
    // Stays at -1 when a load is refused, since the loader returns -1 then. A load that succeeds
    // gives the position of the second zero byte, so `end >= 0` means "loaded".
    int end = -1;
    std::string console;
    std::string text;  // the buffer up to the first zero byte
    std::string echo;  // "source.kvb"
    bool echo_written = false;
    bc::SourceMap map;
    std::string located;  // the located diagnostics as printed after the console
};

// Puts `main_text` in under "p.kvb", replacing an entry of that name in `files`, runs
// `load_program` from buffer position 0 and copies the results out before the local compiler is
// destroyed. Nothing is compiled, so text such as "x" or "INCLUDED" that is no valid program can
// be used to test the loader.
Loaded load(const std::string& main_text, std::map<std::string, std::string> files = {}) {
    files["p.kvb"] = main_text;
    bc::FileReader reader = reader_over(std::move(files));
    bc::Compiler compiler(reader);
    Loaded out;
    out.end = compiler.load_program(0, "p.kvb", 0);
    out.console = compiler.console;
    // Building the string from a bare pointer stops at the first zero byte, so neither of the two
    // closing zeros is part of `text`.
    out.text = std::string(compiler.lex.program_buffer().data());
    out.echo = compiler.source_echo;
    out.echo_written = compiler.source_written;
    // The formatter needs the console text to know whether its last line is still open: after
    // "File open Error" the result starts with a line feed, after a console that ends in one it
    // does not. The expected strings below depend on this.
    out.located = bc::format_diagnostics(compiler.diagnostics, compiler.source_map, compiler.console);
    out.map = compiler.source_map;
    return out;
}

// Compiles the files as they are, without turning "\n" into CR LF.
Compiled compile_raw(const std::map<std::string, std::string>& files, std::vector<std::string> args = {"p"},
                     const bc::CompileOptions& options = {}) {
    // The bytes reach the loader untouched, which the tests of LF, CR and NUL input need: a helper
    // that rewrites line ends would hide the difference they check.
    return Compiled{bc::compile(args, reader_over(files), options)};
}

// The counterpart of `Loaded::located` for a whole compile, with the same rule for the leading
// line feed.
std::string located(const Compiled& r) {
    return bc::format_diagnostics(r.result.diagnostics, r.result.source_map, r.console());
}

}  // namespace

TEST(Loader, CountsAndTerminators) {
    struct Case {
        std::string file;
        std::string text;
        int count;
    };
    // The count is the characters read plus one for the end of the file, so an empty file gives 1
    // and "main:\r\n" gives 7 + 1 = 8. A comment adds one however long it is: "x = 1 //
    // remark\r\n" gives 6 for "x = 1 ", 1 for the comment, 2 for CR LF and 1 for the end, which is
    // 10.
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
        // Matching the "loading" line together with the number stops a short count from being
        // found inside a longer one, such as 8 in 18.
        EXPECT_TRUE(contains(l.console, "loading p.kvb\n" + std::to_string(c.count) + " bytes read\n"))
            << c.file << " -> " << l.console;
        // The first zero stands at index `text.size()` and the second one behind it, so even the
        // empty file ends at 1. The echo takes over only the first of the two.
        EXPECT_EQ(l.end, static_cast<int>(c.text.size()) + 1) << "position of the second zero byte";
        EXPECT_EQ(l.echo, c.text + std::string(1, '\0'));
    }
}

// The loader knows nothing of string literals, so "//" cuts the line wherever it stands, here
// leaving an opening quote without its partner. The line end after the comment survives.
TEST(Loader, CommentStartsEvenInsideAString) {
    Loaded l = load("print \"a//b\"\r\nmain:\r\n");
    EXPECT_EQ(l.text, "print \"a\r\nmain:\r\n");
}

// With no line end to stop at, skipping the comment has to stop at the end of the file. What stood
// before the comment is kept, including the blank in front of it.
TEST(Loader, FileEndingInACommentWithoutLineEnd) {
    Loaded l = load("main:\r\nprint 1 // last");
    EXPECT_EQ(l.text, "main:\r\nprint 1 ");
    Compiled r = compile_source("main:\nprint 1 // last\n");
    EXPECT_EQ(r.status(), 0) << r.console();
    Compiled last = compile_source("main:\n// only a comment");
    EXPECT_EQ(last.status(), 0) << last.console();
    // The explicit length keeps the closing zero, which the constructor without a length would
    // drop: 5 for "main:", 2 for CR LF and 1 for the zero.
    EXPECT_EQ(*last.result.source, std::string("main:\r\n\0", 8));
}

// Only "#include" in small letters followed by a blank is a directive; other '#' words pass
// through unchanged. The short cases check that looking ahead for the word does not run past the
// end of the file.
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
        // "lib.kvb" exists on purpose: if one of these words were taken for a directive,
        // "INCLUDED" would turn up in the text instead of a mere open error.
        Loaded l = load(file, {{"lib.kvb", "INCLUDED\r\n"}});
        EXPECT_EQ(l.text, file) << file;
        EXPECT_FALSE(contains(l.console, "Include")) << file;
    }
    Compiled r = compile_source("main:\nmotor #m1r, #up");
    EXPECT_EQ(r.status(), 0) << r.console();
}

// The included text takes the place of the whole directive, its line end too, and the zero that
// ends the included file is not carried over. Otherwise a blank line or an early end of text would
// appear in the middle.
TEST(Loader, IncludeIsSplicedInPlace) {
    Loaded l = load("print 1\r\n#include lib\r\nmain:\r\n", {{"lib.kvb", "var x int\r\n"}});
    EXPECT_EQ(l.text, "print 1\r\nvar x int\r\nmain:\r\n");
    // The loader works through the included file before it goes on with the outer one, so the
    // inner count is printed first. The outer count leaves out the included text: 9 + 7
    // characters, 1 for the directive and 1 for the end give 18.
    EXPECT_EQ(l.console,
              "loading p.kvb\n"
              "\nInclude lib.kvb\n"
              "loading lib.kvb\n"
              "12 bytes read\n"
              "18 bytes read\n");
    EXPECT_EQ(l.echo, l.text + std::string(1, '\0'));
}

// A file goes on after its directive where it left off, so "x = 1" from a.kvb lands behind all of
// b.kvb. Its count of 20 is made of 11 + 7 characters, 1 for the directive and 1 for the end.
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
    // x at 0 and y at 2 show that variables are laid out in the order of the expanded text, across
    // the borders between files.
    EXPECT_TRUE(contains(r.info(), "VG: x 0 I 50\nVG: y 2 I 50\n"));
}

// An empty file still removes the directive and its line end, so no blank line is left behind,
// neither at the start of the buffer nor in the middle.
TEST(Loader, EmptyIncludedFile) {
    Loaded start = load("#include e\r\nmain:\r\n", {{"e.kvb", ""}});
    EXPECT_EQ(start.text, "main:\r\n");
    Loaded middle = load("x\r\n#include e\r\nmain:\r\n", {{"e.kvb", ""}});
    EXPECT_EQ(middle.text, "x\r\nmain:\r\n");
}

// One blank ends the word "#include"; a second one becomes part of the name. The loader therefore
// asks for " lib.kvb", which is not there although "lib.kvb" is.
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
    // The count is printed only when a file has been read to its end, so its absence shows that
    // the main file was given up as well.
    EXPECT_FALSE(contains(r.console(), "bytes read"));
    EXPECT_FALSE(r.result.outputs_created);
    EXPECT_FALSE(r.result.hex);

    Loaded nested = load("#include a\r\n", {{"a.kvb", "#include gone\r\n"}});
    EXPECT_EQ(nested.end, -1);
    // Counting capital E's is enough here, because the other console words hold none: one from
    // "File open Error" and one from "Error loading include" for each of a.kvb and p.kvb.
    EXPECT_EQ(std::count(nested.console.begin(), nested.console.end(), 'E'), 3)
        << "File open Error, then Error loading include from each level: " << nested.console;
}

// A directive may be ended by CR LF, by LF alone or by the end of the file. Taking off a fixed
// number of characters for the line end would cut the name or the included text in the last two
// cases.
TEST(Loader, IncludeOnTheLastLineWithoutLineEnd) {
    Loaded l = load("main:\r\n#include lib", {{"lib.kvb", "print 1\r\n"}});
    EXPECT_TRUE(contains(l.console, "\nInclude lib.kvb\n")) << l.console;
    EXPECT_EQ(l.text, "main:\r\nprint 1\r\n");
    Loaded bare = load("#include lib", {{"lib.kvb", "main:"}});
    EXPECT_EQ(bare.text, "main:") << "the included text keeps its last character";
    Loaded lf = load("#include lib\nmain:\r\n", {{"lib.kvb", "print 1\r\n"}});
    EXPECT_EQ(lf.text, "print 1\r\nmain:\r\n") << "a line ended by LF alone keeps its whole name";
}

// The limit applies to the name as written, before the extension is added: 45 letters pass
// although the full file name has 49.
TEST(Loader, IncludeNameLength) {
    const std::string name45(45, 'f');
    Loaded ok = load("#include " + name45 + "\r\n", {{name45 + ".kvb", "main:\r\n"}});
    EXPECT_EQ(ok.text, "main:\r\n");

    const std::string name46(46, 'f');
    Loaded bad = load("#include " + name46 + "\r\n", {{name46 + ".kvb", "main:\r\n"}});
    EXPECT_EQ(bad.end, -1);
    EXPECT_TRUE(contains(bad.console, "Include file name too long")) << bad.console;
    EXPECT_TRUE(contains(bad.console, "Error loading include"));
    // The name is refused before an attempt to open the file, which does exist here under the long
    // name.
    EXPECT_FALSE(contains(bad.console, "loading " + name46));
}

// A name is compared with the files still being loaded, the main file among them, and not with
// those already finished. That catches p in p and a, b, a, yet lets one file be included twice in
// a row.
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

// Each name is new, so the circle check cannot stop this chain; only the depth limit can. It has
// to act before f39.kvb asks for f40.kvb, which does not exist and would give an open error
// instead.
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

// The limit holds for what is counted, not for the size of the file: the last case has 5005 + 9990
// + 5005 = 20000 characters and loads, since its comments are dropped.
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
            // The count is demanded of the 9999-character file only, where 9999 plus one for the
            // end gives 10000. For other sizes the second half of the condition is true by itself.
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

// Each file stays well below its own limit, so only the check on the shared buffer can refuse
// this: 2 * 6002 = 12004 bytes are too many, while 2 * 4002 + 7 = 8011 fit.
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

// The echo shows what the lexer reads, not what the files hold: the directive and the comment are
// gone, while the blank before the comment stays. Its length is 12 + 8 + 9 + 1 = 30.
TEST(Loader, EchoFileHoldsTheExpandedText) {
    Compiled r = compile_source("#include lib\nmain: // entry\nprint 1\n", {"p"}, {{"lib.kvb", "var q byte\r\n"}});
    ASSERT_EQ(r.status(), 0) << r.console();
    ASSERT_TRUE(r.result.source);
    EXPECT_EQ(*r.result.source, std::string("var q byte\r\nmain: \r\nprint 1\r\n\0", 30));
}

// ---- line ends from other editors, byte-order marks ----

TEST(Loader, EveryLineEndIsStoredAsCrLf) {
    struct Case {
        std::string file;
        std::string text;
        int count;  // characters read from the file, not those put in
    };
    const Case cases[] = {
        {"main:\n", "main:\r\n", 7},
        {"main:\r", "main:\r\n", 7},
        {"a\n\nb", "a\r\n\r\nb", 5},
        {"a\r\rb", "a\r\n\r\nb", 5},
        {"a\r\n\nb\r\n", "a\r\n\r\nb\r\n", 8},
        {"x = 1 // c\nmotor 1, 100\n", "x = 1 \r\nmotor 1, 100\r\n", 23},
        {"x = 1 // c\rmotor", "x = 1 \r\nmotor", 14},
        {"x = 1 //\n", "x = 1 \r\n", 10},
        {"\xEF\xBB\xBFmain:\r\n", "main:\r\n", 8},  // a byte-order mark is skipped
        {"main:\xEF\xBB\xBF\r\n", "main:\xEF\xBB\xBF\r\n", 11},  // only at the start
    };
    for (const Case& c : cases) {
        Loaded l = load(c.file);
        EXPECT_EQ(l.text, c.text) << c.file;
        // The leading line feed pins the whole number, so an expected 7 does not match a printed
        // 17.
        EXPECT_TRUE(contains(l.console, "\n" + std::to_string(c.count) + " bytes read\n")) << c.file << l.console;
        EXPECT_EQ(l.echo, c.text + std::string(1, '\0')) << "source.kvb shows the stored text";
    }
    // The mark is skipped at the start of an included file as well, and its lone LF is completed
    // too. The third form checks that a mark before '#' does not hide the directive.
    for (const std::string directive : {"#include lib\n", "#include lib\r", "\xEF\xBB\xBF#include lib\r\n"}) {
        Loaded l = load(directive + "main:\n", {{"lib.kvb", "\xEF\xBB\xBFvar x int\n"}});
        EXPECT_EQ(l.text, "var x int\r\nmain:\r\n") << directive;
    }
}

TEST(Loader, ProgramsWithOtherLineEndsCompileAsTheirCrLfForm) {
    const std::string crlf_form = "var x byte\r\nmain:\r\nx = 1 // c\r\nmotor 1, 100\r\nprint q\r\n";
    const Compiled reference = compile_raw({{"p.kvb", crlf_form}});
    ASSERT_EQ(reference.error_line(), "undefined variable error at line 5 ");
    const std::string others[] = {
        "var x byte\nmain:\nx = 1 // c\nmotor 1, 100\nprint q\n",
        "var x byte\rmain:\rx = 1 // c\rmotor 1, 100\rprint q\r",
        "var x byte\r\nmain:\r\nx = 1 // c\nmotor 1, 100\r\nprint q\r\n",  // one LF after a comment
    };
    for (const std::string& file : others) {
        const Compiled r = compile_raw({{"p.kvb", file}});
        EXPECT_EQ(r.error_line(), reference.error_line()) << file;
        EXPECT_EQ(r.image(), reference.image()) << "nothing after the comment is swallowed";
        EXPECT_EQ(r.info(), reference.info()) << "line numbers count as in the CR LF file";
        // The expanded source is available although the compile fails, because the load before it
        // succeeded.
        EXPECT_EQ(*r.result.source, *reference.result.source);
    }
}

// ---- where each stored byte came from ----

TEST(Loader, SourceMapGivesEveryStoredByteItsFileLineAndColumn) {
    // Three things make stored offsets and file columns drift apart here: an include, a byte-order
    // mark and a dropped comment. The text holds 9 + 11 + 10 + 3 = 33 bytes, so offsets 33 and 34
    // are its two closing zeros.
    Loaded l = load("print 1\r\n#include lib\r\n  main: // c\nend",
                    {{"lib.kvb", "\xEF\xBB\xBFvar x int\r\n"}});
    ASSERT_EQ(l.text, "print 1\r\nvar x int\r\n  main: \r\nend");
    struct Case {
        size_t offset;
        const char* file;
        int line, col;
    };
    const Case cases[] = {
        {0, "p.kvb", 1, 1},    {6, "p.kvb", 1, 7},     {7, "p.kvb", 1, 8},  // '1' and its CR
        {9, "lib.kvb", 1, 1},  // the mark before it takes no column
        {18, "lib.kvb", 1, 10}, {19, "lib.kvb", 1, 11},
        {22, "p.kvb", 3, 3},   {28, "p.kvb", 3, 9},  // the comment's CR stands where the comment began
        {29, "p.kvb", 3, 13},  {30, "p.kvb", 4, 1},
        {33, "p.kvb", 4, 4},   {34, "p.kvb", 4, 4},  // the two zero bytes: the end of the file
    };
    for (const Case& c : cases) {
        const bc::SourcePos pos = l.map.at(c.offset);
        ASSERT_TRUE(pos.known()) << c.offset;
        EXPECT_EQ(l.map.file_name(pos.file), c.file) << c.offset;
        EXPECT_EQ(pos.line, c.line) << c.offset;
        EXPECT_EQ(pos.col, c.col) << c.offset;
    }
    ASSERT_EQ(l.map.file_count(), 2);
    // Files are numbered in the order they are loaded, so 0 is the main file and 1 the include.
    // The position recorded for an include is that of its '#'; the main file has none.
    const bc::SourcePos from = l.map.included_from(1);
    EXPECT_EQ(from.file, 0);
    EXPECT_EQ(from.line, 2);
    EXPECT_EQ(from.col, 1);
    EXPECT_FALSE(l.map.included_from(0).known());
    EXPECT_EQ(l.map.line_text(l.map.at(9)), "var x int");
}

// The map answers alike whatever the order of the questions (the lexer goes
// back for FOR and SELECT), and quotes each line as the file holds it.
TEST(Loader, SourceMapAnswersAlikeInAnyOrderAndQuotesEachLine) {
    Loaded l = load("x = 1 / 2\r\n#include lib\r\ny = 3 // c\rz = 4\nw = 5\r\n#include lib\r\nend",
                    {{"lib.kvb", "a = 1\r\nb = 2"}});
    ASSERT_EQ(l.text, "x = 1 / 2\r\na = 1\r\nb = 2y = 3 \r\nz = 4\r\nw = 5\r\na = 1\r\nb = 2end");
    const size_t size = l.text.size() + 2;  // the two zero bytes
    // A first pass in rising order sets the answers that the passes in other orders are held
    // against.
    std::vector<bc::SourcePos> in_order;
    for (size_t o = 0; o < size; ++o) in_order.push_back(l.map.at(o));
    auto same = [&](size_t o) {
        const bc::SourcePos pos = l.map.at(o);
        return pos.file == in_order[o].file && pos.line == in_order[o].line && pos.col == in_order[o].col;
    };
    // Testing before the decrement lets the unsigned counter reach 0 and stop there instead of
    // wrapping round.
    for (size_t o = size; o-- > 0;) EXPECT_TRUE(same(o)) << "backwards, byte " << o;
    // The size is 62, which shares no factor with 37, so the jumps reach each byte exactly once:
    // 0, 37, 12, 49 and so on.
    for (size_t k = 0; k < size; ++k) EXPECT_TRUE(same(k * 37 % size)) << "in jumps, byte " << k * 37 % size;

    struct Case {
        size_t offset;
        int file, line, col;
        const char* line_text;
    };
    const Case cases[] = {
        {6, 0, 1, 7, "x = 1 / 2"},    // a run broken by '/'
        {11, 1, 1, 1, "a = 1"},       // the first include
        {22, 1, 2, 5, "b = 2"},       // its last byte, without a line end after it
        {23, 0, 3, 1, "y = 3 // c"},  // the including file goes on right behind it
        {29, 0, 3, 7, "y = 3 // c"},  // the comment's CR stands where the comment began
        {30, 0, 3, 11, "y = 3 // c"}, // the LF put after a lone CR stands at the CR
        {31, 0, 4, 1, "z = 4"},
        {36, 0, 4, 6, "z = 4"},       // the CR put before a lone LF stands at the LF
        {45, 2, 1, 1, "a = 1"},       // the second include is registered again
        {57, 0, 7, 1, "end"},
        {size - 1, 0, 7, 4, "end"},   // the end of the text
    };
    for (const Case& c : cases) {
        const bc::SourcePos pos = l.map.at(c.offset);
        EXPECT_EQ(pos.file, c.file) << c.offset;
        EXPECT_EQ(pos.line, c.line) << c.offset;
        EXPECT_EQ(pos.col, c.col) << c.offset;
        EXPECT_EQ(l.map.line_text(pos), c.line_text) << c.offset;
    }
    // The loader hands over the line starts it met; a map that finds them itself quotes the same.
    bc::SourceMap scanned;
    // Adding the files in the same order gives them the same numbers, so positions taken from the
    // loader's map can be looked up in this one. The empty list stands for line starts that were
    // not handed over.
    for (int f = 0; f < l.map.file_count(); ++f) scanned.add_file(l.map.file_name(f), l.map.file_text(f), {});
    for (size_t o = 0; o < size; ++o) EXPECT_EQ(l.map.line_text(in_order[o]), scanned.line_text(in_order[o])) << o;
}

// ---- refusals and their located messages ----

TEST(Loader, RefusalsNameTheLineAndColumnAtFault) {
    struct Case {
        const char* what;
        std::string main;
        std::map<std::string, std::string> files;
        std::string console;  // the run's own line
        std::string located;  // the located diagnostic, with its source line and notes
    };
    const std::string long_name(46, 'f');
    // The strings with a NUL need their length spelled out, or they would end at it. Nested
    // failures add one "Error loading include" for each including file: two for the circle found
    // in a.kvb, none for the NUL in p.kvb itself. That last console ends its line, so its located
    // text starts without a line feed.
    const Case cases[] = {
        {"missing include", "main:\r\n#include gone\r\n", {},
         "\nInclude gone.kvb\nloading gone.kvb\nFile open ErrorError loading include",
         "\np.kvb:2:1: error: cannot read include file 'gone.kvb'; include names are read from the working directory\n #include gone\n ^\n"},
        {"circular include", "#include a\r\n", {{"a.kvb", "x\r\n#include p\r\n"}},
         "\nCircular include: p.kvb\nError loading includeError loading include",
         "\na.kvb:2:1: error: circular include: 'p.kvb' is already being loaded\n #include p\n ^\n"
         "p.kvb:1:1: note: included from here\n"},
        {"name too long", "x\n#include " + long_name + "\n", {},
         "\nInclude file name too long: " + long_name + ".kvb\nError loading include",
         "\np.kvb:2:1: error: include file name longer than 45 characters\n"},
        {"NUL byte in an include", "#include a\r\n", {{"a.kvb", std::string("ab\0c", 4)}},
         "\nNUL byte in the source: a.kvb\nError loading include",
         "\na.kvb:1:3: error: NUL byte in the source: a source file holds text only\n"},
        {"NUL byte after an LF line end", std::string("x = 1\n  \0motor 1, 100", 21), {},
         "\nNUL byte in the source: p.kvb\n", "p.kvb:2:3: error: NUL byte in the source"},
    };
    for (const Case& c : cases) {
        std::map<std::string, std::string> files = c.files;
        files["p.kvb"] = c.main;
        const Compiled r = compile_raw(files);
        EXPECT_EQ(r.status(), 1) << c.what;
        EXPECT_FALSE(r.result.outputs_created) << c.what;
        EXPECT_TRUE(contains(r.console(), c.console)) << c.what << ": " << r.console();
        // Only the beginning is compared, so a case may leave out the quoted source line and the
        // notes that follow.
        EXPECT_EQ(located(r).substr(0, c.located.size()), c.located) << c.what;
    }
}

// A reader returns either the text or a reason for the failure, and the reason is passed on in the
// message. A failed include is reported at its directive, while a failed main file has no position
// to name.
TEST(Loader, ReadFailuresReportTheirReason) {
    const bc::FileReader reader = [](const std::string& name) -> bc::FileText {
        if (name == "p.kvb") return std::string("#include dir\r\nmain:\r\n");
        if (name == "dir.kvb") return bc::FileText::failure("is a directory");
        // Two bytes over the size limit, and all of it comment: the count of characters outside
        // comments would not object, so the refusal must come from the size of the file.
        if (name == "big.kvb") return "//" + std::string(bc::kMaxSourceFileBytes, 'c');
        return bc::FileText::failure("Input/output error");
    };
    struct Case {
        std::string name;
        std::string located;
    };
    const Case cases[] = {
        {"p", "\np.kvb:1:1: error: cannot read include file 'dir.kvb': is a directory; include names are read from the working directory\n"},
        {"eio", "\nerror: cannot read 'eio.kvb': Input/output error\n"},
        {"big", "\nerror: cannot read 'big.kvb': is larger than 1048576 bytes\n"},
    };
    for (const Case& c : cases) {
        const Compiled r{bc::compile({c.name}, reader)};
        EXPECT_EQ(r.status(), 1) << c.name;
        EXPECT_TRUE(contains(r.console(), "File open Error")) << c.name;
        EXPECT_FALSE(r.result.outputs_created);
        EXPECT_EQ(located(r).substr(0, c.located.size()), c.located) << c.name;
    }
}

// Hints are given only when another reading of the name leads to a file that exists. The extension
// is added to the name on the command line, so "prog.kvb" is not found and the note offers the
// name without it.
TEST(Loader, HintsForANameGivenWithItsExtensionAndAnIncludeBesideItsFile) {
    const Compiled extension = compile_raw({{"prog.kvb", "main:\r\n"}}, {"prog.kvb"});
    EXPECT_EQ(extension.status(), 1);
    EXPECT_TRUE(contains(located(extension), "\nnote: did you mean `bcompile prog`?\n")) << located(extension);

    const std::map<std::string, std::string> files = {{"sub/use.kvb", "#include lib/x\r\nmain:\r\n"},
                                                      {"sub/lib/x.kvb", "var x byte\r\n"}};
    // Include names count from the working directory, not from the including file, so "lib/x"
    // misses "sub/lib/x.kvb". As the main file itself lies in "sub/", running there cures it
    // without touching the source.
    const Compiled beside = compile_raw(files, {"sub/use"});
    EXPECT_EQ(beside.status(), 1);
    EXPECT_TRUE(contains(located(beside), "sub/use.kvb:1:1: error: cannot read include file 'lib/x.kvb'; include "
                                          "names are read from the working directory\n"));
    EXPECT_TRUE(contains(located(beside), "\nnote: 'sub/lib/x.kvb' stands beside 'sub/use.kvb': run bcompile in 'sub/', "
                                          "since includes are read from the working directory: cd sub && bcompile use\n"))
        << located(beside);
    EXPECT_TRUE(beside.result.diagnostics.at(0).fixes.empty()) << "the source is right as it stands";

    // Beside an included file the directive names the file as the working directory sees it.
    const Compiled nested = compile_raw({{"p.kvb", "#include sub/use\r\n"}, {"sub/use.kvb", "#include lib/x\r\nmain:\r\n"},
                                         {"sub/lib/x.kvb", "var x byte\r\n"}},
                                        {"p"});
    EXPECT_TRUE(contains(located(nested), "\nnote: 'sub/lib/x.kvb' stands beside 'sub/use.kvb': write #include sub/lib/x\n"))
        << located(nested);
    // An absolute path gets the same advice as a relative one, with the directory given in full.
    const Compiled absolute = compile_raw({{"/home/r/work/use.kvb", "#include lib/x\r\nmain:\r\n"},
                                           {"/home/r/work/lib/x.kvb", "var x byte\r\n"}},
                                          {"/home/r/work/use"});
    EXPECT_TRUE(contains(located(absolute), "run bcompile in '/home/r/work/', since includes are read from the working "
                                            "directory: cd /home/r/work && bcompile use\n"))
        << located(absolute);

    const Compiled absent = compile_raw({{"sub/use.kvb", "#include lib/x\r\nmain:\r\n"}}, {"sub/use"});
    EXPECT_FALSE(contains(located(absent), "note:")) << "no hint without a file to point at";
}

// Each load counts, even of a file loaded before, and so does the main file. Neither the depth
// limit nor the buffer can stop this tree, which is two levels deep and holds no text.
TEST(Loader, FilesLoadedInOneRunAreBounded) {
    // 1 + 20 + 400 files: a tree of includes of an empty file.
    auto times = [](const std::string& line, int n) {
        std::string out;
        for (int i = 0; i < n; ++i) out += line;
        return out;
    };
    Loaded fan = load(times("#include b\r\n", 20), {{"b.kvb", times("#include e\r\n", 20)}, {"e.kvb", ""}});
    EXPECT_EQ(fan.end, -1);
    EXPECT_TRUE(contains(fan.console, "\nToo many files: e.kvb\nError loading include")) << fan.console.substr(0, 300);
    EXPECT_TRUE(contains(fan.located, "\nb.kvb:3:1: error: more than 256 files loaded in one run\n #include e\n ^\n"
                                      "p.kvb:13:1: note: included from here\n"))
        << fan.located;

    // 1 + 15 + 225 files load.
    Loaded fits = load(times("#include b\r\n", 15) + "main:\r\n",
                       {{"b.kvb", times("#include e\r\n", 15)}, {"e.kvb", ""}});
    EXPECT_EQ(fits.text, "main:\r\n");
}

// The echo is written between loading and compiling: a failed load never gets that far, and a
// failed write ends the run before anything is compiled.
TEST(Loader, EchoFileIsWrittenOnceLoadedOrTheRunFails) {
    std::vector<std::string> written;
    bc::CompileOptions options;
    // An empty string reports success; other text is the reason for the failure and ends up in the
    // located message.
    options.write_echo = [&](const std::string& text) {
        written.push_back(text);
        return std::string();
    };
    const Compiled ok = compile_raw({{"p.kvb", "#include a\r\nmain:\r\n"}, {"a.kvb", "x\r\n"}}, {"p"}, options);
    ASSERT_EQ(ok.status(), 1) << "x is no statement, but the load succeeded";
    ASSERT_EQ(written.size(), 1u) << "once, for the whole text";
    EXPECT_EQ(written[0], std::string("x\r\nmain:\r\n\0", 11));

    written.clear();
    compile_raw({{"p.kvb", "#include gone\r\n"}}, {"p"}, options);
    EXPECT_TRUE(written.empty()) << "a failed load writes no echo file";

    options.write_echo = [](const std::string&) { return std::string("Permission denied"); };
    const Compiled refused = compile_raw({{"p.kvb", "main:\r\n"}}, {"p"}, options);
    EXPECT_EQ(refused.status(), 1);
    EXPECT_FALSE(refused.result.outputs_created) << "nothing is compiled";
    const std::string last = "8 bytes read\n\nCannot write file source.kvb\n";
    // Comparing the end of the console shows that nothing is printed after the refusal. The count
    // before it proves that the load itself had succeeded.
    EXPECT_EQ(refused.console().substr(refused.console().size() - last.size()), last);
    EXPECT_EQ(located(refused), "error: cannot write 'source.kvb': Permission denied\n");
}
