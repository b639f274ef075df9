// Each program runs in a child process: limits first (CPU time, address
// space, file size), then its own scratch folder as the working folder, then
// every test, the outcomes written back as JSON on a pipe. Whatever the child
// does (a loop, a crash, a flood of output, memory used up) ends as that
// program's result; the parent never runs a program itself.
#include "class_run.h"

#include <fcntl.h>
#include <fnmatch.h>
#include <glob.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <map>
#include <set>

#include <nlohmann/json.hpp>

#include "fileio.h"
#include "report.h"
#include "runner.h"

namespace btest {

namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Turns a list of programs and a list of tests into one JSON value, from which the gradebook, the
// HTML page and results.json are all written. run_class filters the tests, picks its shard of the
// sorted programs and hands both to run_all, which forks children, gathers their output from pipes
// and stores one entry per program. merge_main rebuilds the same value from the files of several
// shards and writes it through the same functions. Both rely on one order: the results of a
// program stand in the order of the test list, so that column k of a report belongs to test k.
constexpr int kResultsFormat = 1;
constexpr size_t kMaxChildOutput = 64u << 20;  // a child's results; more is a flood
constexpr rlim_t kMaxFileBytes = 64u << 20;

// One test chosen for the run. The test itself is not owned: the pointer leads into the files
// given to run_class, which must stay unchanged until the last child is forked and the last failed
// program is reported.
struct ClassTest {
    std::string file;      // the test file as named
    std::string absolute;  // and from the root, for the child in its scratch folder
    const Test* test;
};

// Works on the text of the path and the working folder, so the file need not exist. In /srv,
// "work/../a.kvt" becomes "/srv/a.kvt". When the working folder cannot be found the path comes
// back as given.
std::string absolute(const std::string& path) {
    std::error_code ec;
    const fs::path p = fs::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

// The programs the glob names, sorted bytewise; regular files only.
std::vector<std::string> programs_of(const std::string& pattern) {
    std::vector<std::string> out;
    glob_t g{};
    // A pattern that matches nothing makes glob return nonzero, and the list stays empty;
    // run_class turns that into exit status 2.
    if (glob(pattern.c_str(), 0, nullptr, &g) == 0)
        for (size_t k = 0; k < g.gl_pathc; ++k)
            if (fileio::is_regular_file(g.gl_pathv[k])) out.push_back(g.gl_pathv[k]);
    // Called whether or not glob succeeded, which the zeroed g allows.
    globfree(&g);
    // glob orders by the locale, which can differ between machines. Shards are cut by position in
    // this list, so each machine must get the same order.
    std::sort(out.begin(), out.end());
    return out;
}

// A name for a program's files in the output folder: its path with every
// byte other than a letter, digit, '.', '-' turned into '_'.
std::string file_key(const std::string& program) {
    std::string out;
    // isalnum is undefined for negative values, and a plain char above 127 may be negative, hence
    // the cast. "work/a1.c" becomes "work_a1.c".
    for (char c : program) out += std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ? c : '_';
    return out;
}

// ---- the child ----

// AddressSanitizer reserves terabytes of address space for its shadow memory,
// so a sanitized build cannot run under an address-space limit; the CPU-time
// limit still holds there.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif
#else
constexpr bool kAddressSanitizer = false;
#endif

// Runs in the forked process and never returns, so the parent's loop is not continued in the copy.
// Its exit status tells the parent the outcome: 0 with the results on out_fd, 3 for memory used
// up, 4 when the scratch folder or the pipe failed.
[[noreturn]] void child(const std::string& program, const std::vector<ClassTest>& tests, const ClassOptions& o,
                        const std::string& plots, int out_fd) {
    // Must be worked out before the chdir below, since a relative path would afterwards be looked
    // up in the scratch folder. The plots folder and the test files arrive absolute for the same
    // reason.
    const std::string path = absolute(program);
    // The soft limit sends SIGXCPU, and the hard limit one second later kills a process that
    // survived it. With 60 the two fall at 60 and 61 seconds of CPU time. A program that sleeps
    // uses none, so the parent keeps a deadline in real time as well.
    const rlimit cpu{static_cast<rlim_t>(o.cpu_seconds), static_cast<rlim_t>(o.cpu_seconds) + 1};
    // Megabytes to bytes: 512 << 20 is 536870912.
    const rlimit memory{static_cast<rlim_t>(o.memory_mb) << 20, static_cast<rlim_t>(o.memory_mb) << 20};
    const rlimit files{kMaxFileBytes, kMaxFileBytes};
    setrlimit(RLIMIT_CPU, &cpu);
    if (!kAddressSanitizer) setrlimit(RLIMIT_AS, &memory);
    // Holds for every file this process writes from here on, the plots in the output folder
    // included.
    setrlimit(RLIMIT_FSIZE, &files);
    // mkdtemp replaces the six X in place, so the string has to be writable, and holds the real
    // folder name afterwards.
    std::string scratch = (fs::temp_directory_path() / "btest-XXXXXX").string();
    if (!mkdtemp(scratch.data()) || chdir(scratch.c_str()) != 0) _exit(4);
    int status = 0;
    json results = json::array();
    try {
        RunOptions options;
        // Puts this program in place of the one a test file would run, so the same tests serve the
        // whole class.
        options.program_override = path;
        options.plots = true;
        Runner runner(options);
        for (size_t k = 0; k < tests.size(); ++k) {
            Outcome outcome = runner.run(tests[k].absolute, *tests[k].test);
            json j = outcome_json(outcome, "");
            // The run was given the absolute path. The name from the command line is put back,
            // because the reports group and title the tests by it.
            j["file"] = tests[k].file;
            for (json& f : j["failures"]) f.erase("launch");
            if (!outcome.plot.empty()) {
                // Numbered by the test's place in the filtered list, from 1: the second test of
                // "work/a1.c" writes "work_a1.c-2.svg".
                const std::string name = file_key(program) + "-" + std::to_string(k + 1) + ".svg";
                // The link is relative to the output folder, so that folder can be moved whole,
                // and merge_main can find the plot beside results.json. A plot that could not be
                // written gets no link, and the test keeps its result.
                if (fileio::write_file(plots + "/" + name, outcome.plot).empty()) j["plot"] = "plots/" + name;
            }
            results.push_back(std::move(j));
        }
    } catch (const std::bad_alloc&) {
        // Results gathered so far are dropped: the parent gives every test of this program the
        // same out-of-memory error.
        status = 3;
    }
    std::error_code ec;
    fs::remove_all(scratch, ec);
    if (status == 0) {
        const std::string text = results.dump();
        // A pipe takes only part of a long text at a time, so the rest is offered again until all
        // is written. This blocks while the pipe is full, until the parent reads.
        for (size_t at = 0; at < text.size();) {
            const ssize_t n = write(out_fd, text.data() + at, text.size() - at);
            if (n <= 0) _exit(4);
            at += static_cast<size_t>(n);
        }
    }
    // _exit skips the exit handlers and static destructors copied from the parent, which would
    // otherwise run a second time here.
    _exit(status);
}

// ---- the parent ----

struct Job {
    // A child that has been forked and not yet waited for. The struct has no destructor, so moving
    // it within the vector closes nothing; the finish step in run_all closes fd and reaps pid,
    // once each.
    pid_t pid = -1;
    int fd = -1;
    size_t index = 0;  // of the program
    // Partial JSON until the pipe closes, so it is parsed only at the end. It never grows past
    // kMaxChildOutput.
    std::string output;
    bool flooded = false;
    std::chrono::steady_clock::time_point deadline;
};

// Every test of a program that did not give its results: one reason for all.
json failed_program(const std::vector<ClassTest>& tests, const std::string& why) {
    json results = json::array();
    for (const ClassTest& t : tests)
        results.push_back({{"file", t.file}, {"name", t.test->name}, {"line", t.test->line}, {"status", "error"},
                           {"message", why}, {"points", 0}, {"max_points", resolve(*t.test, t.file).points},
                           {"failures", json::array()}});
    return results;
}

// Picks the reason from the most certain to the least. The first two come before the signal test
// because there the parent itself sent SIGKILL, which would otherwise be reported as CPU time used
// up.
std::string ended_how(int raw, const ClassOptions& o, bool timed_out, bool flooded) {
    if (flooded) return "flooded its output (more than " + std::to_string(kMaxChildOutput >> 20) + " MiB of results)";
    if (timed_out) return "took too long (killed after " + std::to_string(o.cpu_seconds * 2 + 10) + " s of real time)";
    if (WIFSIGNALED(raw)) {
        const int sig = WTERMSIG(raw);
        if (sig == SIGXCPU || sig == SIGKILL)
            return "used up its CPU time (" + std::to_string(o.cpu_seconds) + " s)";
        return std::string("crashed (") + strsignal(sig) + ")";
    }
    // 3 is the status child() leaves with after a bad_alloc.
    if (WIFEXITED(raw) && WEXITSTATUS(raw) == 3) return "ran out of memory (" + std::to_string(o.memory_mb) + " MB)";
    // Also reached with status 0, when the child ended normally but its output did not parse as a
    // JSON array.
    return "ended without its results (exit status " + std::to_string(WIFEXITED(raw) ? WEXITSTATUS(raw) : -1) + ")";
}

// Adds up the totals before the results are moved into the entry. A result without points counts
// as 0.
json program_entry(const std::string& program, json results) {
    double points = 0, max_points = 0;
    for (const json& r : results) {
        points += r.value("points", 0.0);
        max_points += r.value("max_points", 0.0);
    }
    return {{"program", program}, {"points", points}, {"max_points", max_points}, {"results", std::move(results)}};
}

// Keeps up to o.jobs children going and reads from all of them in one thread. Children end in any
// order, but each entry is stored at its program's index, so the output has the order of the
// programs and does not depend on timing.
std::vector<json> run_all(const std::vector<std::string>& programs, const std::vector<ClassTest>& tests,
                          const ClassOptions& o, const std::string& plots) {
    std::vector<json> entries(programs.size());
    std::vector<Job> running;
    size_t next = 0;
    // Ends one job: kills it if it is late, closes the pipe, collects the exit status and stores
    // the entry. It leaves the job in the running list; the caller removes it.
    auto finish = [&](Job& job, bool timed_out) {
        if (timed_out) kill(job.pid, SIGKILL);
        close(job.fd);
        int raw = 0;
        // Needed for a killed child too: without the wait it would stay behind as a zombie, and
        // raw would hold no status.
        waitpid(job.pid, &raw, 0);
        json results;
        const bool clean = !timed_out && !job.flooded && WIFEXITED(raw) && WEXITSTATUS(raw) == 0;
        // The last argument turns parse exceptions off. Broken text gives a discarded value
        // instead, tested on the next line.
        if (clean) results = json::parse(job.output, nullptr, false);
        if (!clean || results.is_discarded() || !results.is_array())
            results = failed_program(tests, ended_how(raw, o, timed_out, job.flooded));
        entries[job.index] = program_entry(programs[job.index], std::move(results));
    };
    while (next < programs.size() || !running.empty()) {
        while (next < programs.size() && running.size() < static_cast<size_t>(o.jobs)) {
            int pipe_fds[2];
            if (pipe(pipe_fds) != 0) throw std::runtime_error(std::string("cannot make a pipe: ") + strerror(errno));
            // Text still in the buffer would be copied by fork and could be printed by both
            // processes.
            std::cout.flush();
            const pid_t pid = fork();
            if (pid < 0) throw std::runtime_error(std::string("cannot start a process: ") + strerror(errno));
            if (pid == 0) {
                close(pipe_fds[0]);
                child(programs[next], tests, o, plots, pipe_fds[1]);
            }
            // The parent must give up its copy of the write end. The read below sees the end of
            // the output only when no process holds that end open, and closing it before the next
            // fork keeps later children from inheriting it.
            close(pipe_fds[1]);
            Job job;
            job.pid = pid;
            job.fd = pipe_fds[0];
            job.index = next++;
            // Real time, more generous than the CPU limit because children share the machine: a
            // limit of 60 gives 130 seconds.
            job.deadline = std::chrono::steady_clock::now() + std::chrono::seconds(o.cpu_seconds * 2 + 10);
            running.push_back(std::move(job));
        }
        std::vector<pollfd> fds;
        // Built afresh each round after the new jobs are added, so fds[k] belongs to running[k].
        for (const Job& j : running) fds.push_back({j.fd, POLLIN, 0});
        // Wakes at the latest after a second, so that deadlines are checked even when no child
        // writes anything.
        poll(fds.data(), fds.size(), 1000);
        const auto now = std::chrono::steady_clock::now();
        // Goes from the back, because erasing job k shifts only the jobs behind it, which are
        // already handled. Going forward, fds[k] would no longer match running[k] after the first
        // erase.
        for (size_t k = running.size(); k-- > 0;) {
            Job& job = running[k];
            bool done = false;
            if (fds[k].revents & (POLLIN | POLLHUP | POLLERR)) {
                char buffer[1 << 16];
                // One read per job and round. poll has reported the pipe as ready, so this does
                // not block and no child holds up the others. 0 means the child has closed its
                // end, the normal sign that it is done.
                const ssize_t n = read(job.fd, buffer, sizeof buffer);
                if (n <= 0) done = true;
                else if (job.output.size() + static_cast<size_t>(n) > kMaxChildOutput) {
                    // The job is not finished here. The kill closes the child's end of the pipe,
                    // and a later round reads up to the end and finishes it as flooded.
                    job.flooded = true;
                    kill(job.pid, SIGKILL);
                } else job.output.append(buffer, static_cast<size_t>(n));
            }
            // A job whose output has just ended is not late, even past its deadline, so its
            // results still count.
            const bool late = !done && now > job.deadline;
            if (done || late) {
                // finish uses the job by reference, so it has to come before the erase.
                finish(job, late);
                running.erase(running.begin() + static_cast<long>(k));
            }
        }
    }
    return entries;
}

// ---- the reports ----

std::string csv_field(const std::string& s) {
    // A field is quoted only when it holds a comma, a quote or a line break, and quotes inside are
    // doubled: left, "fast" becomes "left, ""fast""".
    if (s.find_first_of(",\"\n\r") == std::string::npos) return s;
    std::string out = "\"";
    for (char c : s) out += c == '"' ? std::string("\"\"") : std::string(1, c);
    return out + "\"";
}

// Whole values lose their fraction, since the JSON text of the double 3 would be "3.0": 3.0 gives
// "3" and 2.5 gives "2.5".
std::string number_text(double v) {
    json j = v;
    if (v == static_cast<double>(static_cast<int64_t>(v))) j = static_cast<int64_t>(v);
    return j.dump();
}

// The file is named only when the tests come from more than one, where equal test names could not
// be told apart.
std::string test_title(const json& t, bool several_files) {
    return several_files ? t["file"].get<std::string>() + ": " + t["name"].get<std::string>() : t["name"].get<std::string>();
}

bool several_files(const json& tests) {
    std::set<std::string> files;
    for (const json& t : tests) files.insert(t["file"].get<std::string>());
    return files.size() > 1;
}

// One row per program, one column per test. The heading comes from the test list and the cells
// from each program's results, matched by position alone.
std::string gradebook(const json& results) {
    const bool several = several_files(results["tests"]);
    std::string out = "program";
    for (const json& t : results["tests"]) out += "," + csv_field(test_title(t, several));
    out += ",total\n";
    for (const json& p : results["programs"]) {
        out += csv_field(p["program"].get<std::string>());
        for (const json& r : p["results"]) out += "," + number_text(r.value("points", 0.0));
        out += "," + number_text(p.value("points", 0.0)) + "\n";
    }
    return out;
}

std::string html_escaped(const std::string& s) {
    std::string out;
    for (char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else out += c;
    }
    return out;
}

// Builds the whole page as one string, with the style inside it; the plots are the only other
// files it refers to. Names, messages and failure texts pass through html_escaped, as they can
// hold < or &.
std::string html_report(const json& results) {
    const bool several = several_files(results["tests"]);
    std::string out =
        "<!DOCTYPE html>\n<html lang=\"en\">\n<head>\n<meta charset=\"utf-8\">\n<title>btest results</title>\n<style>\n"
        "body { font-family: sans-serif; margin: 1em; }\ntable { border-collapse: collapse; }\n"
        "th, td { border: 1px solid #999; padding: 0.3em 0.5em; vertical-align: top; text-align: left; }\n"
        "td.passed { background: #dfd; }\ntd.failed { background: #fdd; }\ntd.error { background: #fec; }\n"
        "pre { margin: 0; white-space: pre-wrap; font-size: 85%; }\n</style>\n</head>\n<body>\n"
        "<h1>btest results</h1>\n<table>\n<tr><th>program</th>";
    for (const json& t : results["tests"])
        out += "<th>" + html_escaped(test_title(t, several)) + " (" + number_text(t.value("max_points", 0.0)) + ")</th>";
    out += "<th>points</th></tr>\n";
    for (const json& p : results["programs"]) {
        out += "<tr><td>" + html_escaped(p["program"].get<std::string>()) + "</td>";
        for (const json& r : p["results"]) {
            // The status is also the cell's CSS class, so it has to stay one of the names in the
            // style above to get a colour.
            const std::string status = r.value("status", "error");
            out += "<td class=\"" + status + "\" data-status=\"" + status + "\">" + status;
            if (r.contains("message")) out += "<pre>" + html_escaped(r["message"].get<std::string>()) + "</pre>";
            for (const json& f : r["failures"]) {
                std::string text = "line " + std::to_string(f.value("line", 0)) + ": ";
                // A failure without an expectation, such as one that only has a message, shows its
                // actual text alone.
                text += f.value("expected", "").empty() ? f.value("actual", "")
                                                        : "expected " + f.value("expected", "") + "; was " + f.value("actual", "");
                if (f.contains("time_ms")) text += " (at " + json(f["time_ms"]).dump() + " ms)";
                out += "<pre>" + html_escaped(text) + "</pre>";
            }
            if (r.contains("plot"))
                out += "<a href=\"" + html_escaped(r["plot"].get<std::string>()) + "\">plot of the run</a>";
            out += "</td>";
        }
        out += "<td>" + number_text(p.value("points", 0.0)) + " / " + number_text(p.value("max_points", 0.0)) + "</td></tr>\n";
    }
    return out + "</table>\n</body>\n</html>\n";
}

// results.json, grades.csv and report.html into `out`; "" or why not.
std::string write_results(const std::string& out, const json& results) {
    std::error_code ec;
    fs::create_directories(out, ec);
    if (ec) return "cannot make the folder " + out + ": " + ec.message();
    // All three texts are made before the first file is opened, so an error while building one
    // leaves the old files as they were. Writing stops at the first file that fails.
    const std::pair<const char*, std::string> files[] = {
        {"results.json", results.dump(2) + "\n"}, {"grades.csv", gradebook(results)}, {"report.html", html_report(results)}};
    for (const auto& [name, text] : files) {
        const std::string why = fileio::write_file((fs::path(out) / name).string(), text);
        if (!why.empty()) return "cannot write " + (fs::path(out) / name).string() + ": " + why;
    }
    return "";
}

// Anything other than "passed" counts, so errors and results without a status also make a strict
// run fail.
bool any_failed(const json& results) {
    for (const json& p : results["programs"])
        for (const json& r : p["results"])
            if (r.value("status", "") != "passed") return true;
    return false;
}

void print_programs(const json& results) {
    for (const json& p : results["programs"]) {
        size_t passed = 0;
        for (const json& r : p["results"]) passed += r.value("status", "") == "passed";
        std::cout << p["program"].get<std::string>() << ": " << number_text(p.value("points", 0.0)) << " of "
                  << number_text(p.value("max_points", 0.0)) << " points, " << passed << " of " << p["results"].size()
                  << " tests passed\n";
    }
}

}  // namespace

int run_class(const ClassOptions& o, const std::vector<ClassTestFile>& files, const std::string& filter, bool strict) {
    std::vector<ClassTest> tests;
    json test_list = json::array();
    for (const ClassTestFile& f : files)
        for (const Test& t : f.file.tests) {
            // A filter without glob signs matches anywhere in the name, one with them must match
            // the whole name: "turn" finds "left turn", "turn*" does not. name_matches in main.cpp
            // follows the same rule for a run of one program.
            const bool plain = filter.find_first_of("*?[") == std::string::npos;
            if (!filter.empty() && !(plain ? t.name.find(filter) != std::string::npos : fnmatch(filter.c_str(), t.name.c_str(), 0) == 0))
                continue;
            tests.push_back({f.path, absolute(f.path), &t});
            // Filled in step with tests, which gives the reports their column order.
            test_list.push_back({{"file", f.path}, {"name", t.name}, {"line", t.line}, {"max_points", resolve(t, f.path).points}});
        }
    const std::vector<std::string> all = programs_of(o.programs);
    if (all.empty()) {
        std::cerr << "btest: --programs '" << o.programs << "' names no file\n";
        return 2;
    }
    std::vector<std::string> programs;
    // Deals the programs out in turn, so neighbours in the list go to different shards. With 5
    // programs and shard 2 of 3, i = 1 and i = 4 are taken. With more shards than programs some
    // get none, yet they still write a results.json, which the merge needs.
    for (size_t i = 0; i < all.size(); ++i)
        if (static_cast<int>(i % static_cast<size_t>(o.shard_count)) + 1 == o.shard) programs.push_back(all[i]);
    // Absolute, because the children write here after changing to their scratch folders.
    const std::string plots = absolute((fs::path(o.out) / "plots").string());
    std::error_code ec;
    fs::create_directories(plots, ec);
    if (ec) {
        std::cerr << "btest: cannot make the folder " << plots << ": " << ec.message() << "\n";
        return 2;
    }
    json results = {{"format", kResultsFormat},
                    {"shard", {{"index", o.shard}, {"count", o.shard_count}}},
                    {"tests", test_list},
                    {"programs", run_all(programs, tests, o, plots)}};
    const std::string why = write_results(o.out, results);
    if (!why.empty()) {
        std::cerr << "btest: " << why << "\n";
        return 2;
    }
    print_programs(results);
    std::cout << "results: " << (fs::path(o.out) / "results.json").string() << ", grades.csv, report.html\n";
    return strict && any_failed(results) ? 1 : 0;
}

// Called with "merge" as argv[0], so the options start at 1 as in a program of its own. Nothing is
// written to results.json, grades.csv or report.html until every input has been read and every
// part is there.
int merge_main(int argc, char** argv) {
    std::string out = ".";
    std::vector<std::string> inputs;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "-h" || arg == "--help") {
            std::cout << "usage: btest merge [--out DIR] RESULTS.json...\n\n"
                         "Joins the results.json of the shards of one class run (btest --programs\n"
                         "... --shard K/N) into one results.json, grades.csv and report.html in DIR\n"
                         "(default .), with the plots of every shard.\n";
            return 0;
        }
        if (arg == "--out" && i + 1 < argc) out = argv[++i];
        else if (arg.rfind("--out=", 0) == 0) out = arg.substr(6);
        else if (!arg.empty() && arg[0] == '-') {
            std::cerr << "btest merge: unknown option " << arg << "\n";
            return 2;
        } else inputs.push_back(arg);
    }
    if (inputs.empty()) {
        std::cerr << "btest merge: no results.json given\nusage: btest merge [--out DIR] RESULTS.json...\n";
        return 2;
    }
    json tests;
    int count = 0;
    std::set<int> parts;
    std::map<std::string, json> programs;
    for (const std::string& path : inputs) {
        fileio::ReadResult text = fileio::read_file(path, size_t{1} << 30);
        // A file that could not be read becomes a null value, so the one test below catches both
        // cases and the message tells them apart.
        const json part = text.ok() ? json::parse(text.bytes, nullptr, false) : json();
        if (!part.is_object() || part.value("format", 0) != kResultsFormat || !part.contains("programs")) {
            std::cerr << "btest merge: " << path << ": " << (text.ok() ? "not a results.json of btest" : text.reason) << "\n";
            return 2;
        }
        // The first input sets the tests, and the others must hold exactly the same list in the
        // same order. Otherwise the columns of the merged gradebook would mix different tests.
        if (tests.is_null()) tests = part["tests"];
        if (part["tests"] != tests) {
            std::cerr << "btest merge: " << path << " holds other tests than " << inputs.front() << "\n";
            return 2;
        }
        const int index = part["shard"].value("index", 1), n = part["shard"].value("count", 1);
        // count is 0 until the first input has been read, so that one is accepted with whatever
        // count it names.
        if (count && n != count) {
            std::cerr << "btest merge: " << path << " is a part of " << n << ", the others of " << count << "\n";
            return 2;
        }
        count = n;
        if (!parts.insert(index).second) {
            std::cerr << "btest merge: part " << index << " of " << n << " is given twice\n";
            return 2;
        }
        // Plot links are relative to the results.json that holds them, so each input's own folder
        // is the place to look.
        const fs::path folder = fs::path(path).parent_path();
        for (json p : part["programs"]) {
            for (json& r : p["results"])
                if (r.contains("plot")) {
                    const fs::path from = folder / r["plot"].get<std::string>(), to = fs::path(out) / r["plot"].get<std::string>();
                    std::error_code ec;
                    fs::create_directories(to.parent_path(), ec);
                    // The output folder may be the folder of one of the inputs. Its plots are then
                    // already in place and must not be copied onto themselves.
                    if (fs::absolute(from, ec) != fs::absolute(to, ec)) fs::copy_file(from, to, fs::copy_options::overwrite_existing, ec);
                }
            const std::string name = p["program"].get<std::string>();
            programs[name] = std::move(p);
        }
    }
    // With a count of 3 and parts 1 and 3 given, this stops at 2, so a gradebook never silently
    // lacks a share of the class.
    for (int k = 1; k <= count; ++k)
        if (!parts.count(k)) {
            std::cerr << "btest merge: part " << k << " of " << count << " is missing\n";
            return 2;
        }
    json list = json::array();
    for (auto& [name, p] : programs) list.push_back(std::move(p));  // bytewise, as one run sorts them
    // Marked as part 1 of 1, so the joined file has the form of an undivided run and can be read
    // by the merge again.
    const json results = {{"format", kResultsFormat}, {"shard", {{"index", 1}, {"count", 1}}}, {"tests", tests}, {"programs", list}};
    const std::string why = write_results(out, results);
    if (!why.empty()) {
        std::cerr << "btest merge: " << why << "\n";
        return 2;
    }
    return 0;
}

}  // namespace btest
