// bsim's outputs against hostile paths and long runs: the VCD and SVG go
// through the compilers' write path, to standard output with "-", keep their
// memory bounded, and are finished when the run is interrupted.
#include <signal.h>
#include <sys/sysmacros.h>

#include <chrono>
#include <thread>

#include "external_tool.h"
#include "sim_helper.h"
#include "workspace.h"

namespace {

using filetest::contains;
using filetest::Outcome;
using filetest::Workspace;
namespace fs = std::filesystem;

// Has no end of its own: a run of it stops at a step limit or by a signal. The waits pass in
// virtual time, so many steps take little real time.
const char* const kWaitForever = "main:\nrepeat\nwaitms 1000\nuntil 0\n";

// bsim is started in this folder without naming a program, so these three file names are the ones
// it looks for.
void compile_into(const Workspace& ws, const std::string& source) {
    simtest::Compiled c = simtest::compile(source);
    // Built from the iterator range, which keeps zero bytes in the image that a C string would end
    // at.
    ws.write("output.kvo", std::string(c.result.image.begin(), c.result.image.end()));
    ws.write("info.kvo", c.result.info);
    ws.write("source.kvb", *c.result.source);
}

// A VCD that ends after its values at time 0 and some changes, with a last
// time line, loads in the converter.
void expect_whole_vcd(const Workspace& ws, const std::string& name) {
    const std::string vcd = ws.read(name);
    EXPECT_TRUE(contains(vcd, "$enddefinitions $end\n#0\n$dumpvars\n")) << name;
    // Finds the last time line. The newline in the pattern ties the "#" to the start of a line,
    // since the character may also occur within one.
    const size_t last = vcd.rfind("\n#");
    ASSERT_NE(last, std::string::npos);
    EXPECT_EQ(vcd.back(), '\n');
    // The converter is optional: without it the text checks above still count.
    if (externaltool::vcd2fst(VCD2FST_PATH)) {
        EXPECT_EQ(ws.run("/bin/sh", {"-c", std::string("'") + VCD2FST_PATH + "' " + name + " w.fst"}).status, 0);
    }
}

// The messages are those of the compilers' write path; the node stays as it was.
TEST(OutputPaths, RefuseWhatIsNotARegularFileBeforeTheRun) {
    struct Case {
        const char* option;
        // Selects which node is made under the name x before bsim runs.
        const char* make;  // fifo, dir, link-to-fifo
        const char* reason;
    };
    const Case cases[] = {
        {"--vcd", "fifo", "is a FIFO, not a regular file"},
        {"--svg", "fifo", "is a FIFO, not a regular file"},
        {"--vcd", "dir", "is a directory"},
        {"--svg", "link-to-fifo", "is a FIFO, not a regular file"},
    };
    // A new folder for each case, so a node left by one cannot affect the next.
    for (const Case& c : cases) {
        Workspace ws;
        compile_into(ws, kWaitForever);
        const std::string make = c.make;
        if (make == "fifo") ws.fifo("x");
        if (make == "dir") fs::create_directory(ws / "x");
        // The message must name the path as given, x, but describe what the link leads to.
        if (make == "link-to-fifo") {
            ws.fifo("f");
            ws.link("f", "x");
        }
        const Outcome r = ws.run(BSIM_PATH, {c.option, "x"});
        EXPECT_EQ(r.status, 1) << c.option << " " << make;
        EXPECT_EQ(r.err, std::string("bsim: cannot write 'x': ") + c.reason + "\n") << c.option << " " << make;
        EXPECT_TRUE(r.out.empty()) << "nothing runs";
        // symlink_status does not follow links, so this fails if x itself, even as a link, was
        // replaced by a regular file.
        EXPECT_NE(fs::symlink_status(ws / "x").type(), fs::file_type::regular) << c.option << " " << make;
    }
}

// A character device made in the scratch folder (the numbers of the null
// device), never the system's own.
TEST(OutputPaths, RefuseADeviceNode) {
    if (::geteuid() != 0) GTEST_SKIP() << "mknod needs root; the device case is not run";
    Workspace ws;
    compile_into(ws, kWaitForever);
    ASSERT_EQ(::mknod((ws / "null").c_str(), S_IFCHR | 0666, makedev(1, 3)), 0);
    ws.link("null", "to-null");
    // Tried directly and through a link, as the check must look at the node a link leads to.
    for (const char* name : {"null", "to-null"}) {
        const Outcome r = ws.run(BSIM_PATH, {"--vcd", name});
        EXPECT_EQ(r.status, 1) << name;
        EXPECT_EQ(r.err, std::string("bsim: cannot write '") + name + "': is a character device, not a regular file\n");
    }
    EXPECT_EQ(fs::status(ws / "null").type(), fs::file_type::character);
}

TEST(OutputPaths, WriteThroughALinkAndKeepTheOlderFileOnFailure) {
    Workspace ws;
    compile_into(ws, kWaitForever);
    fs::create_directory(ws / "plots");
    ws.write("plots/w.vcd", "old");
    ws.link("plots/w.vcd", "w.vcd");
    // The program has no end, so status 4 is that of the step limit, and the waveform is still
    // completed.
    const Outcome linked = ws.run(BSIM_PATH, {"-q", "--max-steps", "1000", "--vcd", "w.vcd"});
    EXPECT_EQ(linked.status, 4) << linked.err;
    // The link must survive: replacing the path as given would turn w.vcd into a regular file and
    // leave the old text in plots.
    EXPECT_TRUE(fs::is_symlink(ws / "w.vcd"));
    expect_whole_vcd(ws, "plots/w.vcd");

    ws.write("big.vcd", "the older file");
    filetest::RunOptions limited;
    // Small enough for this run's waveform to exceed it, so the write fails midway, after the
    // output has been started.
    limited.file_size_limit = 5000;
    const Outcome r = ws.run(BSIM_PATH, {"-q", "--max-steps", "100000", "--vcd", "big.vcd"}, limited);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "bsim: cannot write 'big.vcd': File too large\n")) << r.err;
    EXPECT_EQ(ws.read("big.vcd"), "the older file");
    // Names that begin with a dot are taken as temporary files, which a failed write has to
    // remove.
    for (const std::string& name : ws.listing()) EXPECT_NE(name[0], '.') << "a temporary file was left: " << name;
}

TEST(OutputPaths, DashIsStandardOutputAndTheLogGoesToStandardError) {
    Workspace ws;
    compile_into(ws, "main:\nmotor 1, 50\nwaitms 5\n");
    const Outcome vcd = ws.run(BSIM_PATH, {"--vcd", "-"});
    EXPECT_EQ(vcd.status, 0);
    // The waveform has to be the very first thing on standard output; a log line before it would
    // spoil the file for a reader.
    EXPECT_EQ(vcd.out.rfind("$version bsim $end\n", 0), 0u) << vcd.out;
    EXPECT_TRUE(contains(vcd.err, "main       motor1   50\n")) << vcd.err;
    const Outcome svg = ws.run(BSIM_PATH, {"--svg", "-", "-q"});
    EXPECT_EQ(svg.out.rfind("<?xml", 0), 0u);
    EXPECT_TRUE(contains(svg.out, "</svg>\n"));
    EXPECT_TRUE(contains(svg.err, "end of the main program"));
    // Two documents in one stream could not be told apart, so this is refused as a usage error
    // with status 2.
    const Outcome both = ws.run(BSIM_PATH, {"--vcd", "-", "--svg", "-"});
    EXPECT_EQ(both.status, 2);
    EXPECT_EQ(both.err.rfind("bsim: --vcd - and --svg - cannot both go to standard output\n", 0), 0u) << both.err;
}

#if !defined(__SANITIZE_ADDRESS__)
// Ten tasks and main, each recursing with two copies of a 30000-byte string
// pending at every level.
const std::string& recursing_tasks() {
    // Static, because the table of cases keeps a pointer to its characters; a temporary string
    // would leave that pointer dangling.
    static const std::string source = [] {
        std::string s = "dim s(30000) string\nvar i int\nfunction f(n int) int\nvar r int\nif n < 250\n"
                        "print s + s + str(f(n + 1))\nend\nreturn r\n";
        for (int k = 1; k <= 10; ++k) s += "task t" + std::to_string(k) + "\nvar k int\nk = f(0)\nend\n";
        // 3000 rounds of 10 characters fill s to exactly its 30000. Two copies over 250 levels are
        // about 15 MB for one task, and some 165 MB for the ten tasks and main together, well
        // above the 64 MiB limit.
        s += "main:\nfor i = 1 to 3000\ns = s + \"0123456789\"\nnext\n";
        for (int k = 1; k <= 10; ++k) s += "start t" + std::to_string(k) + "\n";
        return s + "i = f(0)\nwaitms 100\n";
    }();
    return source;
}

// Under a 64 MiB address-space limit (the sanitizers reserve far more, so
// their build checks the writers' own bounds instead, test_limits.cpp). Each
// of these took more than the limit before the writers streamed.
TEST(Memory, LongRunsStayUnderTheLimit) {
    struct Case {
        const char* what;
        const char* source;
        std::vector<std::string> options;
        // Status 4, the step limit, unless the row says otherwise; the recursing tasks expect 1, a
        // run-time error.
        int status = 4;
    };
    const Case cases[] = {
        {"endless wait", kWaitForever, {"--vcd", "w.vcd", "--svg", "p.svg", "--max-steps", "3000000"}},
        {"two spinning tasks", "task a\nrepeat\nuntil 0\nend\ntask b\nrepeat\nuntil 0\nend\nmain:\nstart a\nstart b\n"
                               "repeat\nuntil 0\n",
         {"--slice", "1", "--vcd", "w.vcd", "--svg", "p.svg", "--max-steps", "3000000"}},
        {"open serial line", "main:\nrepeat\nprint \"0123456789012345678901234567890123456789\";\nuntil 0\n",
         {"--max-steps", "5000000"}},
        {"ten tasks recursing with strings pending", recursing_tasks().c_str(), {"--slice", "5"}, 1},
    };
    for (const Case& c : cases) {
        Workspace ws;
        compile_into(ws, c.source);
        // ulimit -v counts in KiB, so 65536 is 64 MiB. exec replaces the shell with bsim, so the
        // limit applies to it and its exit status comes back directly.
        std::string command = "ulimit -v 65536 && exec '" + std::string(BSIM_PATH) + "' -q";
        // Options are joined without quotes, so none in the table may contain spaces or shell
        // characters.
        for (const std::string& o : c.options) command += " " + o;
        const Outcome r = ws.run("/bin/sh", {"-c", command});
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.err;
        EXPECT_TRUE(contains(r.out, c.status == 4 ? "stopped: --max-steps reached" : "value stack overflow")) << c.what;
    }
}
#endif

// Starts bsim in the folder, stops it with `signal` once it has run a while.
int interrupt(const Workspace& ws, const std::vector<std::string>& args, int signal) {
    const pid_t child = ::fork();
    if (child == 0) {
        // The child leaves through _exit, so it does not run the exit handlers or flush the
        // buffers it inherited from the test process.
        if (::chdir(ws.dir().c_str()) != 0) ::_exit(127);
        const int out = ::open("out.txt", O_WRONLY | O_CREAT | O_TRUNC, 0644);
        ::dup2(out, 1);
        // execv needs a list that starts with the program and ends with a null pointer. The casts
        // only satisfy its signature; it does not change the strings.
        std::vector<char*> argv{const_cast<char*>(BSIM_PATH)};
        for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        ::execv(BSIM_PATH, argv.data());
        ::_exit(127);
    }
    // Gives bsim time to start and set up its signal handling. A signal that came earlier would
    // kill it by default, and the result would be negative.
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ::kill(child, signal);
    int raw = 0;
    ::waitpid(child, &raw, 0);
    // Separates the two endings by sign: leaving with 130 after SIGINT returns 130, while being
    // killed by it returns -2.
    return WIFEXITED(raw) ? WEXITSTATUS(raw) : -WTERMSIG(raw);
}

TEST(Interrupted, RunsFinishTheirOutputsAndEndWith128PlusTheSignal) {
    for (int signal : {SIGINT, SIGTERM}) {
        Workspace ws;
        compile_into(ws, kWaitForever);
        // The step limit is far beyond what 300 ms can reach, so the signal is what ends the run.
        const int status =
            interrupt(ws, {"--max-steps", "100000000000000", "--vcd", "w.vcd", "--svg", "p.svg", "-q"}, signal);
        EXPECT_EQ(status, 128 + signal);
        const std::string last = ws.read("out.txt");
        EXPECT_TRUE(contains(last, signal == SIGINT ? "stopped by SIGINT (" : "stopped by SIGTERM (")) << last;
        // An interrupted run must leave files as complete as those of a normal one: the waveform
        // ends on a full line and the plot has its closing tag.
        expect_whole_vcd(ws, "w.vcd");
        EXPECT_TRUE(contains(ws.read("p.svg"), "</svg>\n"));
        if (externaltool::xmllint(XMLLINT_PATH)) {
            EXPECT_EQ(ws.run(XMLLINT_PATH, {"--noout", "p.svg"}).status, 0);
        }
    }
}

TEST(Interrupted, AClosedStandardOutputEndsTheRunWithItsFilesWritten) {
    Workspace ws;
    // Prints without end, so the closed output is met soon and the run cannot finish before
    // noticing it.
    compile_into(ws, "var i long\nmain:\nrepeat\ni = i + 1\nprint i\nuntil 0\n");
    filetest::RunOptions closed;
    closed.console_closed = true;
    const Outcome r = ws.run(BSIM_PATH, {"--max-steps", "100000000000000", "--vcd", "w.vcd", "--svg", "p.svg"}, closed);
    // The failed write gives status 1 and a message, yet both files must still be finished.
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.err, "bsim: cannot write to standard output")) << r.err;
    expect_whole_vcd(ws, "w.vcd");
    EXPECT_TRUE(contains(ws.read("p.svg"), "</svg>\n"));
}

}  // namespace
