// btest: runs the tests of .kvt files against their programs in virtual
// time; with --programs the same tests against every program of a class.
#include <fnmatch.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>

#include "class_run.h"
#include "fileio.h"
#include "report.h"
#include "runner.h"

namespace {

// Reads the command line and takes one of several paths: merge goes straight to merge_main,
// --programs hands the loaded tests to run_class, and otherwise each chosen test runs here in
// turn. Test files are all loaded before anything runs, and one that does not parse ends the
// command with status 2. Outcomes are gathered in a vector, from which the TAP, JSON, JUnit or
// summary text is made at the end. Reports go to standard output and complaints to standard error,
// so machine-readable output stays unmixed.
const char* kUsage =
    "usage: btest [options] FILE.kvt...\n"
    "       btest --programs 'GLOB' [options] FILE.kvt...\n"
    "       btest merge [--out DIR] RESULTS.json...\n"
    "\n"
    "Runs the tests of each test file against its program (docs/testing.md):\n"
    "one line per test, the details of each failure after it.\n"
    "\n"
    "options:\n"
    "  --tap               TAP on standard output instead of the lines\n"
    "  --junit FILE        also write JUnit XML to FILE\n"
    "  --json              JSON on standard output: each test, each failure with\n"
    "                      a launch configuration for bsim-dap\n"
    "  --list              list the tests and run none\n"
    "  --filter PATTERN    only the tests whose name matches PATTERN (a glob;\n"
    "                      a word without * ? [ matches names containing it)\n"
    "  --update            write the golden logs of 'expect log' instead of comparing\n"
    "  --debug NAME        run test NAME and print a launch.json entry that stops\n"
    "                      the debugger where it first failed\n"
    "  --timings           real times in the JUnit XML (else 0, the same bytes each run)\n"
    "a whole class:\n"
    "  --programs GLOB     run the tests on every program GLOB names, each in a\n"
    "                      process of its own\n"
    "  -j N                N programs at a time (default 1)\n"
    "  --out DIR           where results.json, grades.csv and report.html go (default .)\n"
    "  --strict            exit 1 when a test failed (else 0 once the results are written)\n"
    "  --shard K/N         only the K-th of N parts of the programs\n"
    "  --cpu-seconds N     CPU time a program may use (default 60)\n"
    "  --memory-mb N       memory a program may use (default 512)\n"
    "  -h, --help          this text\n"
    "\n"
    "exit status: 0 all passed, 1 a test failed, 2 wrong usage or a test file\n"
    "that does not parse\n";

// Thrown anywhere in parse and caught in main, which prints the message with a short usage line
// and returns 2.
struct UsageError {
    std::string message;
};

struct CommandLine {
    std::vector<std::string> files;
    bool tap = false, json = false, list = false, update = false, timings = false, strict = false;
    std::string junit, filter, debug;
    // A nonempty programs in here is what switches the command to a whole class; the other fields
    // keep the defaults of ClassOptions unless an option sets them.
    btest::ClassOptions klass;
    bool help = false;
};

// Reads the arguments first and checks their combinations afterwards, so options may come in any
// order. An option given twice keeps its last value. A lone "-" counts as a file name.
CommandLine parse(int argc, char** argv) {
    CommandLine cl;
    // Takes both forms: "--out=DIR" gives the text after the sign, "--out DIR" the next argument.
    // In the second form it moves i forward, hence the reference, so that the loop does not read
    // the value as a file.
    auto value = [&](int& i, const std::string& name) {
        const std::string arg = argv[i];
        if (arg.size() > name.size() && arg[name.size()] == '=') return arg.substr(name.size() + 1);
        if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
        return std::string(argv[++i]);
    };
    // The "=" is part of the comparison, so an option that merely starts with the same letters
    // does not match.
    auto is = [&](int i, const std::string& name) {
        const std::string arg = argv[i];
        return arg == name || arg.rfind(name + "=", 0) == 0;
    };
    auto number = [](const std::string& text, const std::string& name, long low, long high) {
        char* end = nullptr;
        const long n = std::strtol(text.c_str(), &end, 10);
        // *end is nonzero when something follows the digits, so "4x" is refused. A number too
        // large for long comes back from strtol as the largest long, which the upper bound then
        // refuses.
        if (text.empty() || *end || n < low || n > high)
            throw UsageError{name + " takes a whole number from " + std::to_string(low) + " to " + std::to_string(high)};
        return n;
    };
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") cl.help = true;
        else if (arg == "--tap") cl.tap = true;
        else if (arg == "--json") cl.json = true;
        else if (arg == "--list") cl.list = true;
        else if (arg == "--update") cl.update = true;
        else if (arg == "--timings") cl.timings = true;
        else if (arg == "--strict") cl.strict = true;
        else if (is(i, "--junit")) cl.junit = value(i, "--junit");
        else if (is(i, "--filter")) cl.filter = value(i, "--filter");
        else if (is(i, "--debug")) cl.debug = value(i, "--debug");
        else if (is(i, "--programs")) cl.klass.programs = value(i, "--programs");
        else if (is(i, "--out")) cl.klass.out = value(i, "--out");
        else if (arg == "-j" || arg.rfind("-j", 0) == 0) {
            // Accepts -j4, -j=4 and -j 4. The text starts at position 2, or at 3 after an equals
            // sign, and only the bare option takes the next argument.
            const std::string n = arg.size() > 2 ? arg.substr(arg[2] == '=' ? 3 : 2) : value(i, "-j");
            cl.klass.jobs = static_cast<int>(number(n, "-j", 1, 256));
        } else if (is(i, "--cpu-seconds")) cl.klass.cpu_seconds = static_cast<int>(number(value(i, "--cpu-seconds"), "--cpu-seconds", 1, 86400));
        else if (is(i, "--memory-mb")) cl.klass.memory_mb = static_cast<int>(number(value(i, "--memory-mb"), "--memory-mb", 16, 1 << 20));
        else if (is(i, "--shard")) {
            const std::string s = value(i, "--shard");
            const size_t slash = s.find('/');
            if (slash == std::string::npos) throw UsageError{"--shard takes K/N, as 2/4"};
            // N is read before K because it is K's upper bound: "2/4" gives part 2 of 4, "5/4" is
            // refused.
            cl.klass.shard_count = static_cast<int>(number(s.substr(slash + 1), "--shard's N", 1, 100000));
            cl.klass.shard = static_cast<int>(number(s.substr(0, slash), "--shard's K", 1, cl.klass.shard_count));
        } else if (arg.size() > 1 && arg[0] == '-') throw UsageError{"unknown option " + arg};
        else cl.files.push_back(arg);
    }
    // Comes before the checks below, so that --help alone is not answered with a missing test
    // file.
    if (cl.help) return cl;
    if (cl.files.empty()) throw UsageError{"no test file given"};
    if (cl.tap && cl.json) throw UsageError{"--tap and --json both write standard output: give one"};
    // --shard 1/1 passes without --programs, as it is the same as no sharding.
    if (cl.klass.programs.empty() && (cl.klass.shard_count > 1 || cl.strict))
        throw UsageError{"--shard and --strict belong to --programs"};
    if (!cl.klass.programs.empty() && (cl.update || cl.tap || cl.json || cl.list || !cl.debug.empty() || !cl.junit.empty()))
        throw UsageError{"--programs writes its results into --out: --update, --tap, --json, --junit, --list and --debug "
                         "belong to a run of one program"};
    return cl;
}

// An empty pattern matches every name, so callers need not ask whether --filter was given.
bool name_matches(const std::string& pattern, const std::string& name) {
    if (pattern.empty()) return true;
    if (pattern.find_first_of("*?[") == std::string::npos) return name.find(pattern) != std::string::npos;
    return fnmatch(pattern.c_str(), name.c_str(), 0) == 0;
}

// Inline inputs as a file bsim-dap can read: .btest/NAME.stim beside the test file.
std::string launch_stimuli(const btest::Outcome& o) {
    if (o.inline_inputs.empty()) return o.stimuli_file;
    std::string safe;
    // The test's name becomes a file name, so every byte that is not a letter or digit turns into
    // "_": "left turn!" gives "left_turn_.stim".
    for (char c : o.name) safe += std::isalnum(static_cast<unsigned char>(c)) ? c : '_';
    const std::string folder = btest::folder_of(o.file) + ".btest";
    std::error_code ec;
    // The error code is not looked at, since a folder that could not be made shows up as a failed
    // write just below.
    std::filesystem::create_directories(folder, ec);
    const std::string path = folder + "/" + safe + ".stim";
    if (!fileio::write_file(path, o.inline_inputs).empty()) return "";
    return path;
}

struct Loaded {
    std::string path;
    btest::TestFile file;
};

// Reads every test file; faults go to standard error. False when one does not parse.
bool load(const std::vector<std::string>& paths, std::vector<Loaded>& out) {
    // A bad file clears ok but does not end the loop, so one call reports the faults of all files.
    bool ok = true;
    for (const std::string& path : paths) {
        // Reads at most 4 MiB (1 << 22 bytes).
        fileio::ReadResult text = fileio::read_file(path, 1 << 22);
        if (!text.ok()) {
            std::cerr << "btest: cannot read " << path << ": " << text.reason << "\n";
            ok = false;
            continue;
        }
        Loaded l{path, btest::read_test_file(text.bytes, path)};
        // Printed for files that parse as well; only ok() decides whether the run may go on.
        for (const btest::Message& m : l.file.messages) std::cerr << btest::format_message(path, m) << "\n";
        ok = l.file.ok() && ok;
        out.push_back(std::move(l));
    }
    return ok;
}

int run(const CommandLine& cl) {
    std::vector<Loaded> files;
    if (!load(cl.files, files)) return 2;
    if (!cl.klass.programs.empty()) {
        std::vector<btest::ClassTestFile> tests;
        // The tests are copied into this vector, which lives until run_class returns. run_class
        // keeps pointers into it.
        for (const Loaded& l : files) tests.push_back({l.path, l.file});
        return btest::run_class(cl.klass, tests, cl.filter, cl.strict);
    }
    if (cl.list) {
        for (const Loaded& l : files)
            for (const btest::Test& t : l.file.tests)
                if (name_matches(cl.filter, t.name)) std::cout << l.path << ":" << t.line << ": " << t.name << "\n";
        return 0;
    }
    btest::RunOptions options;
    options.update = cl.update;
    btest::Runner runner(options);
    std::vector<btest::Outcome> outcomes;
    std::vector<double> seconds;
    // Starts true without --debug, so only a --debug name that matches no test leads to the
    // message below.
    bool found = cl.debug.empty();
    for (const Loaded& l : files)
        for (const btest::Test& t : l.file.tests) {
            // --filter and --debug both have to agree when both are given. --debug compares the
            // whole name, with no glob or partial match.
            if (!name_matches(cl.filter, t.name) || (!cl.debug.empty() && t.name != cl.debug)) continue;
            found = true;
            const auto start = std::chrono::steady_clock::now();
            outcomes.push_back(runner.run(l.path, t));
            // Pushed together with the outcome, so seconds[k] is the real time of outcomes[k].
            seconds.push_back(std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
            // Each line appears as soon as its test ends. TAP, JSON and --debug need standard
            // output for themselves and print later.
            if (!cl.tap && !cl.json && cl.debug.empty()) std::cout << btest::text_report(outcomes.back()) << std::flush;
        }
    if (!found) {
        std::cerr << "btest: no test named '" << cl.debug << "'\n";
        return 2;
    }
    if (!cl.debug.empty()) {
        // Not empty, since found is true here only if a test ran. If several files have a test of
        // this name, the first one counts.
        const btest::Outcome& o = outcomes.front();
        for (const btest::Failure& f : o.failures)
            if (f.time >= 0) {
                std::cout << btest::launch_configuration(o, f, launch_stimuli(o)).dump(4) << "\n";
                return 1;
            }
        std::cout << btest::text_report(o);
        std::cerr << "btest: test '" << cl.debug << "' " << (o.status == btest::Status::Passed ? "passed" : "failed without a time to stop at")
                  << ": nothing to debug\n";
        return o.status == btest::Status::Passed ? 0 : 1;
    }
    if (cl.tap) std::cout << btest::tap_report(outcomes);
    else if (cl.json) {
        nlohmann::json tests = nlohmann::json::array();
        for (const btest::Outcome& o : outcomes)
            tests.push_back(btest::outcome_json(o, o.status == btest::Status::Failed ? launch_stimuli(o) : o.stimuli_file));
        std::cout << nlohmann::json{{"tests", tests}}.dump(2) << "\n";
    } else std::cout << btest::summary_line(outcomes);
    if (!cl.junit.empty()) {
        // An empty vector stands for no timings, which keeps the real times out of the XML unless
        // --timings asks for them.
        const std::string why = fileio::write_file(cl.junit, btest::junit_report(outcomes, cl.timings ? seconds : std::vector<double>{}));
        if (!why.empty()) {
            std::cerr << "btest: cannot write " << cl.junit << ": " << why << "\n";
            return 2;
        }
    }
    // A test that ended in any state but Passed gives status 1. This comes after the JUnit file,
    // whose write error returns 2 whatever the tests gave.
    const bool all_passed = std::all_of(outcomes.begin(), outcomes.end(),
                                        [](const btest::Outcome& o) { return o.status == btest::Status::Passed; });
    return all_passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        // Looked at before parse, which would take the word for a test file. It counts only as the
        // first argument, and the shift by one makes it argv[0] of merge_main.
        if (argc > 1 && std::string(argv[1]) == "merge") return btest::merge_main(argc - 1, argv + 1);
        const CommandLine cl = parse(argc, argv);
        if (cl.help) {
            std::cout << kUsage;
            return 0;
        }
        return run(cl);
    } catch (const UsageError& e) {
        std::cerr << "btest: " << e.message << "\n" << "usage: btest [options] FILE.kvt... (btest --help for more)\n";
        return 2;
    }
}
