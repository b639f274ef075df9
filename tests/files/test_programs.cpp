// bcompile, linkcomp and bdis as the user runs them: inputs and outputs that
// are not regular files, the echo file named as a source, full disks, a
// console that goes away, and the options before NAME.
#include <gtest/gtest.h>
#include <sys/mount.h>

#include "workspace.h"

using namespace filetest;

namespace {

// The small program of the earlier, successful runs. Its "\n" line ends go through crlf before it
// is written.
const std::string kBlink = "main:\nout 1, 1\nwaitms 500\nout 1, 0\nwaitms 500\ngoto main\n";

// A program whose HEX file is about 11 KB, its image 4 KB, its other files less.
std::string larger_program() {
    // Size comes from repetition: 300 lines of 6 bytes plus 27 bytes around them are 1827 bytes,
    // or 2130 once the 303 line ends become CR LF. The source therefore stays well below the 8000
    // byte limit used later, which the HEX file exceeds.
    std::string text = "var x byte\nmain:\n";
    for (int i = 0; i < 300; ++i) text += "x=1.5\n";
    return text + "goto main\n";
}

// What a run of bcompile on p leaves behind. Just p.hex takes its name from the program; the other
// names are fixed, so a later run in the same directory replaces them.
const char* const kOutputs[] = {"output.kvo", "info.kvo", "source.kvb", "p.hex", "debug.kvo"};

}  // namespace

// Every row gets a fresh directory with valid inputs for both programs and then spoils one name.
// The run must end with status 1, say why, and leave a given output unwritten, which shows that it
// stopped before that step.
TEST(Programs, RefuseInputsAndOutputsThatAreNotRegularFilesOrTooLarge) {
    enum Odd { Fifo, Device, Sparse };  // a FIFO, a link to /dev/zero, a sparse 2 GB file
    struct Case {
        const char* what;
        const char* program;
        std::string odd;  // the name made odd
        Odd kind;
        std::string message;
        // Empty in the two HEX rows, where there is no output to check for absence.
        std::string unwritten;  // an output that must not appear
    };
    // Messages are matched as substrings, so a row may stop in the middle of a line. The
    // interpreter row splits its string after \xD6 because a hex escape takes in all hex digits
    // that follow and would swallow the "ff" of the next word.
    const Case cases[] = {
        {"source FIFO", BCOMPILE_PATH, "p.kvb", Fifo, "error: cannot read 'p.kvb': is a FIFO", "output.kvo"},
        {"source device", BCOMPILE_PATH, "p.kvb", Device, "error: cannot read 'p.kvb': is a character device", "info.kvo"},
        {"source too large", BCOMPILE_PATH, "p.kvb", Sparse, "error: cannot read 'p.kvb': is larger than 1048576 bytes",
         "output.kvo"},
        {"include FIFO", BCOMPILE_PATH, "lib.kvb", Fifo, "cannot read include file 'lib.kvb': is a FIFO", "output.kvo"},
        {"echo FIFO", BCOMPILE_PATH, "source.kvb", Fifo, "error: cannot write 'source.kvb': is a FIFO", "output.kvo"},
        {"image FIFO", BCOMPILE_PATH, "output.kvo", Fifo, "error: cannot write 'output.kvo': is a FIFO", "p.hex"},
        {"HEX FIFO", BCOMPILE_PATH, "p.hex", Fifo, "error: cannot write 'p.hex': is a FIFO", ""},
        {"legacy source FIFO", LINKCOMP_PATH, "p.bas", Fifo, "error: cannot read 'p.bas': is a FIFO", "output.kvb"},
        {"legacy source device", LINKCOMP_PATH, "p.bas", Device, "error: cannot read 'p.bas': is a character", "output.kvb"},
        {"legacy source too large", LINKCOMP_PATH, "p.bas", Sparse, "source file too long (more than 10000 bytes)\n",
         "output.kvb"},
        {"interpreter FIFO", LINKCOMP_PATH, "interpreter.ram", Fifo,
         "Fehler beim \xD6""ffnen der Interpreter-Datei\nerror: cannot read 'interpreter.ram': is a FIFO", "p.hex"},
        {"legacy image FIFO", LINKCOMP_PATH, "output.kvb", Fifo, "error: cannot write 'output.kvb': is a FIFO", "p.hex"},
        {"legacy HEX FIFO", LINKCOMP_PATH, "p.hex", Fifo, "error: cannot write 'p.hex': is a FIFO", ""},
    };
    for (const Case& c : cases) {
        Workspace ws;
        // The source has to include lib, or the row with a FIFO as lib.kvb would never reach it.
        ws.write("p.kvb", crlf("#include lib\nmain:\n"));
        ws.write("lib.kvb", crlf("var x byte\n"));
        ws.write("p.bas", crlf("main:\nEND\n"));
        ws.write("interpreter.ram", interpreter_image());
        // Clears the name first, because neither mkfifo nor create_symlink replaces an existing
        // entry. For an output such as p.hex there is nothing yet, and remove then just returns
        // false.
        std::filesystem::remove(ws / c.odd);
        if (c.kind == Fifo) ws.fifo(c.odd);
        if (c.kind == Device) ws.link("/dev/zero", c.odd);
        if (c.kind == Sparse) {
            // The file starts as valid source text and is then extended with a hole to
            // 2,000,000,000 bytes, which takes hardly any disk space. A program that read just the
            // beginning would find something to compile, so the refusal has to come from the size.
            ws.write(c.odd, "main:\r\n");
            fs::resize_file(ws / c.odd, 2000000000);
        }
        const Outcome r = ws.run(c.program, {"p"});
        // A program that blocks on the FIFO is ended by the alarm set in Workspace::run. Its
        // status is then -1, and the signal in the message tells this apart from a wrong exit
        // status.
        EXPECT_EQ(r.status, 1) << c.what << " (signal " << r.signal << ")";
        EXPECT_TRUE(contains(r.out, c.message)) << c.what << ":\n" << r.out;
        if (!c.unwritten.empty()) {
            EXPECT_FALSE(ws.exists(c.unwritten)) << c.what;
        }
    }
}

TEST(Programs, BdisRefusesAnImageThatIsNotARegularFile) {
    Workspace ws;
    ws.fifo("fifo.kvo");
    ws.link("/dev/zero", "zero.kvo");
    for (const std::string name : {"fifo.kvo", "zero.kvo"}) {
        // bdis takes the file name with its extension, unlike the other two programs, which are
        // given plain "p".
        const Outcome r = ws.run(BDIS_PATH, {"--no-info", name});
        EXPECT_EQ(r.status, 1) << name << " (signal " << r.signal << ")";
        // bdis reports on standard error, so the check looks at r.err, where the compiler tests
        // look at r.out.
        EXPECT_TRUE(contains(r.err, "bdis: cannot read " + name + ": is a ")) << r.err;
    }
}

TEST(Programs, TheEchoFileIsNeverCompiledAsASource) {
    // The comment is there to be lost: had the run overwritten the user's file with its own text,
    // the byte comparison at the end would show it.
    const std::string text = crlf("main: // the user's comment\n");
    struct Case {
        const char* what;
        std::vector<std::string> args;
        // Selects how prog.kvb comes to be source.kvb: as a symbolic link, as a hard link, or, for
        // "include", as a separate file that includes it. With nullptr no prog.kvb is made and the
        // argument names the file itself.
        const char* link;  // a second name for source.kvb
    };
    const Case cases[] = {
        {"its own name", {"source"}, nullptr},
        {"another path", {"./source"}, nullptr},
        {"a symbolic link", {"prog"}, "symlink"},
        {"a hard link", {"prog"}, "hardlink"},
        {"an include", {"prog"}, "include"},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("source.kvb", text);
        if (c.link && std::string(c.link) == "symlink") ws.link("source.kvb", "prog.kvb");
        // A hard link has no target to follow and shares no part of its name with source.kvb, so a
        // comparison of paths cannot find it; the two names have just the file itself in common.
        if (c.link && std::string(c.link) == "hardlink") fs::create_hard_link(ws / "source.kvb", ws / "prog.kvb");
        if (c.link && std::string(c.link) == "include") ws.write("prog.kvb", crlf("#include source\n"));
        const Outcome r = ws.run(BCOMPILE_PATH, c.args);
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_TRUE(contains(r.out, "File open Error")) << c.what << ": " << r.out;
        EXPECT_TRUE(contains(r.out, "which this run overwrites with the expanded text")) << c.what << ": " << r.out;
        // The refusal must come before the echo file is opened for writing, or the user's source
        // would already be gone.
        EXPECT_EQ(ws.read("source.kvb"), text) << c.what;
        EXPECT_FALSE(ws.exists("output.kvo")) << c.what;
    }
}

namespace {

// Compiles blink as p, then the larger program as p with `options`: the
// second run fails to write, and every output is either the first run's or
// a complete one of the second, never cut.
void expect_full_disk_keeps_the_older_files(const Workspace& ws, RunOptions options, const std::string& reason) {
    // The older files come from a run without limits. A failed ASSERT in this helper returns from
    // the helper, not from the test that called it.
    ws.write("p.kvb", crlf(kBlink));
    ASSERT_EQ(ws.run(BCOMPILE_PATH, {"p"}).status, 0);
    std::map<std::string, std::string> first;
    for (const char* name : kOutputs) first[name] = ws.read(name);

    // The second run's files, written where there is room.
    Workspace room;
    // A second workspace without limits supplies the complete outputs of the larger program, so
    // that a file replaced in the limited run can be compared byte for byte.
    room.write("p.kvb", crlf(larger_program()));
    ASSERT_EQ(room.run(BCOMPILE_PATH, {"p"}).status, 0);

    ws.write("p.kvb", crlf(larger_program()));
    // The options apply to this run alone; the two before it have to succeed.
    const Outcome r = ws.run(BCOMPILE_PATH, {"p"}, options);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "\nCannot write file p.hex\n")) << r.out;
    EXPECT_TRUE(contains(r.out, ": " + reason + "\n")) << r.out;
    EXPECT_TRUE(contains(r.out, "\nnote: 'p.hex' from an earlier run was left unchanged")) << r.out;
    // p.hex is the file that does not fit, so it has to be the first run's. The loop below allows
    // the others to be either version, as smaller files may have been replaced before the failure.
    EXPECT_EQ(ws.read("p.hex"), first["p.hex"]);
    for (const char* name : kOutputs) {
        const std::string now = ws.read(name);
        EXPECT_TRUE(now == first[name] || now == room.read(name)) << name << " is cut: " << now.size() << " bytes";
    }
    std::vector<std::string> names = ws.listing();
    // The full disk test keeps its filler in this directory. Where there is none, the erase
    // removes nothing.
    names.erase(std::remove(names.begin(), names.end(), "filler"), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"debug.kvo", "info.kvo", "output.kvo", "p.hex", "p.kvb", "source.kvb"}))
        << "no temporary file is left";
}

}  // namespace

TEST(Programs, AFileSizeLimitKeepsTheOlderFiles) {
    Workspace ws;
    // Above every output of the larger program but its HEX file.
    expect_full_disk_keeps_the_older_files(ws, {false, 8000}, "File too large");
}

TEST(Programs, AFullDiskKeepsTheOlderFiles) {
    Workspace ws;
    // Mounting needs privileges, so a refusal skips the test. The mount covers the working
    // directory alone; the captured console files lie one level above it and still have room when
    // this disk is full.
    if (::mount("tmpfs", ws.dir().c_str(), "tmpfs", 0, "size=64k") != 0)
        GTEST_SKIP() << "no tmpfs can be mounted here; the file size limit test covers the same";
    // Declared after ws and so destroyed before it: the disk is unmounted before Workspace removes
    // the tree, also when an ASSERT leaves the test early.
    struct Unmount {
        const Workspace& ws;
        ~Unmount() { ::umount(ws.dir().c_str()); }
    } unmount{ws};
    // Fill the disk but for one page: enough for each small output in turn
    // (the older one is freed when the new one is renamed over it), too little
    // for the new HEX file.
    ws.write("p.kvb", crlf(kBlink));
    // The first run's outputs must be on the disk before the filler takes the rest, so that the
    // space they occupy is not counted as free.
    ASSERT_EQ(ws.run(BCOMPILE_PATH, {"p"}).status, 0);
    {
        std::ofstream filler(ws / "filler", std::ios::binary);
        const std::string page(4096, 'f');
        while (filler.write(page.data(), static_cast<std::streamsize>(page.size()))) {
        }
    }
    const auto full = fs::file_size(ws / "filler");
    // Rounds down to whole pages and drops one more. A filler of 41000 bytes holds 10 full pages
    // and is cut to 9, or 36864 bytes; one of at most 4096 bytes is emptied, which avoids a
    // negative size.
    fs::resize_file(ws / "filler", full > 4096 ? (full / 4096 - 1) * 4096 : 0);
    // No file size limit here: the failure has to come from the disk, with its own reason.
    expect_full_disk_keeps_the_older_files(ws, {}, "No space left on device");
}

TEST(Programs, LinkcompUnderAFileSizeLimitKeepsTheOlderHexFile) {
    Workspace ws;
    ws.write("interpreter.ram", interpreter_image());
    ws.write("p.bas", crlf("main:\nEND\n"));
    ASSERT_EQ(ws.run(LINKCOMP_PATH, {"p"}).status, 0);
    const std::string first = ws.read("p.hex");

    // A hundred assignments make the program grow. HEX text spells each image byte with two
    // characters, so p.hex passes 1000 bytes long before the image does.
    std::string larger = "VAR A LONG\nmain:\n";
    for (int i = 0; i < 100; ++i) larger += "A = 12345\n";
    ws.write("p.bas", crlf(larger + "END\n"));
    const Outcome r = ws.run(LINKCOMP_PATH, {"p"}, {false, 1000});
    EXPECT_EQ(r.status, 1);
    // One unbroken match: the failure follows directly on "ready.", so the compilation itself had
    // succeeded and the HEX file was what could not be written.
    EXPECT_TRUE(contains(r.out, "ready.\nCannot write file p.hex\nerror: cannot write 'p.hex': File too large\n"))
        << r.out;
    EXPECT_EQ(ws.read("p.hex"), first);
}

TEST(Programs, AClosedConsoleCostsNoFiles) {
    Workspace ws;
    ws.write("p.kvb", crlf(kBlink));
    ws.write("p.bas", crlf("main:\nEND\n"));
    ws.write("interpreter.ram", interpreter_image());
    // Standard output is a pipe without a reader, and run gives SIGPIPE its default action. A
    // program that does nothing about it is killed at its first write, which would show as a
    // signal here.
    const Outcome compiled = ws.run(BCOMPILE_PATH, {"p", "0", "2"}, {true, -1});
    EXPECT_EQ(compiled.signal, 0);
    EXPECT_EQ(compiled.status, 0) << "the compilation succeeded";
    for (const char* name : kOutputs) EXPECT_TRUE(ws.exists(name)) << name;

    // Both programs write p.hex. Without this removal the check below would be satisfied by the
    // file bcompile left.
    fs::remove(ws / "p.hex");
    const Outcome linked = ws.run(LINKCOMP_PATH, {"p", "0", "2"}, {true, -1});
    EXPECT_EQ(linked.signal, 0);
    EXPECT_EQ(linked.status, 0);
    EXPECT_TRUE(ws.exists("p.hex"));
    EXPECT_TRUE(ws.exists("output.kvb"));

    // Lists the image of the bcompile run above, so that run has to come first.
    const Outcome listed = ws.run(BDIS_PATH, {"output.kvo"}, {true, -1});
    EXPECT_EQ(listed.signal, 0);
    EXPECT_EQ(listed.status, 1) << "the listing is bdis's output: a lost one is a failure";
    EXPECT_TRUE(contains(listed.err, "bdis: cannot write to standard output")) << listed.err;
}

TEST(Programs, OptionsComeBeforeTheName) {
    Workspace ws;
    ws.write("p.kvb", crlf(kBlink));
    ws.write("p.bas", crlf("main:\nEND\n"));
    ws.write("interpreter.ram", interpreter_image());
    struct Case {
        const char* program;
        std::vector<std::string> args;
        int status;
        // Compared as a prefix, so a row can stop after the part that matters, such as the first
        // line of the usage text.
        std::string out;  // the start of standard output
    };
    // The rows share one directory. A bare "-w" is taken as an option and leaves no name, while
    // "-w" after the name is accepted as an argument. linkcomp knows -w but rejects the -Wno- form
    // that bcompile takes.
    const Case cases[] = {
        {BCOMPILE_PATH, {"--help"}, 0, "usage: bcompile [options] NAME [LINES [TRACE]]\n"},
        {BCOMPILE_PATH, {"-h", "p"}, 0, "usage: bcompile"},
        {BCOMPILE_PATH, {"--version"}, 0, "bcompile 1.0\n"},
        {BCOMPILE_PATH, {"-w", "p"}, 0, "loading p.kvb\n"},
        {BCOMPILE_PATH, {"--no-warnings", "p", "1"}, 0, "loading p.kvb\n"},
        {BCOMPILE_PATH, {"--bogus", "p"}, 1, "bcompile: unknown option '--bogus'\nusage: bcompile"},
        {BCOMPILE_PATH, {"-w"}, 1, "Name des Sorce-Codes fehlt"},
        {BCOMPILE_PATH, {"p", "-w"}, 0, "loading p.kvb\n"},  // after NAME: the line-number switch, 0
        {BCOMPILE_PATH, {"-Wno-unused", "-Wparentheses", "-Wall", "p"}, 0, "loading p.kvb\n"},
        {BCOMPILE_PATH, {"-Wunused-variable", "p"}, 1, "bcompile: unknown warning '-Wunused-variable'\nusage: bcompile"},
        {BCOMPILE_PATH, {"-Wno-", "p"}, 1, "bcompile: unknown warning '-Wno-'\n"},
        {LINKCOMP_PATH, {"--help"}, 0, "usage: linkcomp [options] NAME [LINES [TRACE]]\n"},
        {LINKCOMP_PATH, {"--version"}, 0, "linkcomp 1.0\n"},
        {LINKCOMP_PATH, {"-w", "p"}, 0, "linkcomp - "},
        {LINKCOMP_PATH, {"-x"}, 1, "linkcomp: unknown option '-x'\n"},
        {LINKCOMP_PATH, {"-Wno-unused", "p"}, 1, "linkcomp: unknown warning '-Wno-unused'\n"},
    };
    for (const Case& c : cases) {
        const Outcome r = ws.run(c.program, c.args);
        EXPECT_EQ(r.status, c.status) << c.program << " " << c.args[0];
        // When the output is shorter than expected, substr returns what there is, and the
        // comparison fails with both texts shown.
        EXPECT_EQ(r.out.substr(0, c.out.size()), c.out) << c.program << " " << c.args[0];
    }
}

TEST(Programs, HintsAndLocatedLinesFollowTheConsoleText) {
    Workspace ws;
    // The include exists beside the source but not under the directory the program is run in. That
    // is the situation the note is written for: "lib/x" is looked up as lib/x.kvb from the working
    // directory, where nothing of that name stands.
    fs::create_directories(ws / "proj/lib");
    ws.write("proj/use.kvb", crlf("#include lib/x\nmain:\n"));
    ws.write("proj/lib/x.kvb", crlf("var x byte\n"));
    ws.write("prog.bas", crlf("main:\nEND\n"));
    const Outcome include = ws.run(BCOMPILE_PATH, {"proj/use"});
    EXPECT_EQ(include.status, 1);
    // Matched as one piece, which fixes the order: console text first, then the located error with
    // its source line and caret, then the note.
    EXPECT_TRUE(contains(include.out, "loading lib/x.kvb\nFile open ErrorError loading include\n"
                                      "proj/use.kvb:1:1: error: cannot read include file 'lib/x.kvb': "
                                      "No such file or directory; include names are read from the working directory\n"
                                      " #include lib/x\n ^\n"
                                      "note: 'proj/lib/x.kvb' stands beside 'proj/use.kvb': run bcompile in 'proj/', since includes "
                                      "are read from the working directory: cd proj && bcompile use\n"))
        << include.out;

    // The extension is added to whatever name is given, so "prog.bas" becomes "prog.bas.bas". The
    // note can suggest "prog" because prog.bas does exist.
    const Outcome legacy = ws.run(LINKCOMP_PATH, {"prog.bas"});
    EXPECT_EQ(legacy.status, 1);
    EXPECT_EQ(legacy.out, "error: cannot read 'prog.bas.bas': No such file or directory\n"
                          "note: did you mean `linkcomp prog`?\n");
}

// A load that fails on an include leaves "source.kvb" as the completed loads
// left it: empty when no file was loaded whole, else the last whole file's text.
TEST(Programs, AFailedIncludeLeavesTheEchoOfTheLastFileLoadedWhole) {
    struct Case {
        const char* what;
        std::string program;
        std::string echo;
    };
    // In the first row p fails on its include and so is never loaded whole. In the second, lib is
    // complete before the next include fails, so its text and a closing zero byte remain. The byte
    // is built with std::string(1, '\0') because a "\0" literal would convert to an empty string.
    const Case cases[] = {
        {"missing include", crlf("main:\n#include nothere\n"), ""},
        {"missing include after a whole one", crlf("#include lib\n#include nothere\nmain:\n"),
         crlf("var x byte\n") + std::string(1, '\0')},
    };
    for (const Case& c : cases) {
        Workspace ws;
        ws.write("p.kvb", c.program);
        ws.write("lib.kvb", crlf("var x byte\n"));
        // Older content makes an emptied file distinguishable from one the run never touched.
        ws.write("source.kvb", "older echo");
        const Outcome r = ws.run(BCOMPILE_PATH, {"p"});
        EXPECT_EQ(r.status, 1) << c.what;
        EXPECT_EQ(ws.read("source.kvb"), c.echo) << c.what;
    }
}
