// bsim: runs a bcompile image on the PC against a virtual board in virtual
// time. This file reads the command line and the files; bsim_core does the rest.
#include <unistd.h>

#include <cerrno>
#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "cli.h"
#include "fileio.h"
#include "loader.h"
#include "machine.h"
#include "run_control.h"
#include "stimuli.h"
#include "writers.h"
#ifdef BSIM_WORLD
#include "picture.h"
#include "provider.h"
#endif

namespace {

// read_file below hands this limit to fileio and prints it when a file is too large.
constexpr size_t kMaxInputSize = bsim::kMaxInputBytes;  // of every file bsim reads

// The defaults and exit statuses here are plain text, not taken from bsim::Options or the run's
// result, so a change there has to be repeated here. Of the statuses, run() itself picks only 1
// and 8; the others reach it in result.status.
const char* const kUsage =
    "usage: bsim [options] [IMAGE]\n"
    "\n"
    "Runs the bytecode image IMAGE (default: output.kvo) on a virtual board in\n"
    "virtual time and prints every output change as a line: time in ms, task,\n"
    "device, value. info.kvo and source.kvb beside IMAGE name the tasks and the\n"
    "source lines; debug.kvo beside it gives the places in the user's files.\n"
    "\n"
    "options:\n"
    "  --stimuli FILE          time-stamped input changes (see docs/simulator.md)\n"
    "  --until TIME            stop when the virtual time reaches TIME (250ms, 2s, 40us)\n"
    "  --max-steps N           stop after N instructions (default 100000000)\n"
    "  --instruction-time TIME virtual time of one instruction (default 10us)\n"
    "  --slice N               instructions a task runs before the next one's turn\n"
    "                          (default 100)\n"
    "  --vcd FILE              write a waveform of motors, outputs, inputs and tasks\n"
    "                          (FILE - : to standard output, the log to standard error)\n"
    "  --svg FILE              write a plot of the whole board over time (FILE - too)\n"
    "  --from TIME, --to TIME  what the VCD and the plot show of the run\n"
    "  --world FILE            put the board on a robot in the world FILE (see\n"
    "                          docs/world.md): its sensors drive their inputs\n"
    "  --world-svg FILE        with --world: write the arena and the robot's path\n"
    "  --world-readings FILE   with --world: write what the program read of the\n"
    "                          world's inputs as a stimuli file\n"
    "  --trace                 also log every statement executed, with its source line\n"
    "  --watch NAME[,NAME...]  log each change of these variables (a global, TASK.NAME\n"
    "                          or FUNCTION.NAME for a local, A(3), a whole array) or\n"
    "                          board items (analog3, motor7); with --vcd a signal each\n"
    "  --break FILE:LINE       stop at the statement on that line of the user's file,\n"
    "                          print the task's variables and exit with status 8\n"
    "  --info FILE             symbol file (default: info.kvo beside IMAGE, when present)\n"
    "  --source FILE           expanded source (default: source.kvb beside IMAGE)\n"
    "  --no-info               do not look for info.kvo, source.kvb and debug.kvo beside IMAGE\n"
    "  -q, --quiet             print only the last line\n"
    "  -h, --help              show this text\n"
    "  --version               show the version\n"
    "\n"
    "exit status: 0 the main program ended, 1 run-time error, bad input or an\n"
    "output that cannot be written, 2 wrong usage, 3 --until reached,\n"
    "4 --max-steps reached, 5 every task waits for input that never comes,\n"
    "6 the end of virtual time reached, 7 the waveform reached its size limit,\n"
    "8 stopped at --break,\n"
    "128 + N ended by signal N (SIGINT, SIGTERM)\n";

// What the command line asked for, before a file is touched. An empty optional means the option
// was not given, which the checks at the end of parse_args and the branches in run() rely on.
struct CommandLine {
    std::string image = "output.kvo";
    std::optional<std::string> info, source, stimuli, vcd, svg;
    std::optional<std::string> world, world_svg, world_readings;
    bool no_info = false, quiet = false;
    std::vector<std::string> watch;
    // File and line of --break; break_option has already made sure that the line is at least 1.
    std::optional<std::pair<std::string, int>> break_at;
    // The stop switch is not set here: run() adds it to its own copy of the options.
    bsim::Options options;
    // parse_args takes a `to` below zero as no end given, so a `to` of 0 or more is a real end.
    bsim::Window window;
};

using cli::UsageError;

// parse_time leaves its reason in `why`; the option's name goes in front so that the user sees
// which of the several time options was wrong.
bsim::Micros time_option(const std::string& name, const std::string& text) {
    std::string why;
    auto t = bsim::parse_time(text, &why);
    if (!t) throw UsageError{name + ": " + why};
    return *t;
}

// The limit in the message is written out as 1s, so it must be changed together with
// kMaxInstructionTime.
bsim::Micros instruction_time(const std::string& text) {
    const bsim::Micros t = time_option("--instruction-time", text);
    if (t > bsim::kMaxInstructionTime) throw UsageError{"--instruction-time may be at most 1s, not '" + text + "'"};
    return t;
}

// Digits only: a sign, a space or a decimal point is refused, not skipped.
int64_t count_option(const std::string& name, const std::string& text) {
    int64_t v = 0;
    for (char c : text) {
        // The size test comes before the multiplication. A v of at most 10^14 grows to at most
        // 10^15 + 9, far inside int64_t, so a long row of digits ends in a usage error and not in
        // an overflow.
        if (c < '0' || c > '9' || v > 100000000000000LL) throw UsageError{name + " needs a whole number, not '" + text + "'"};
        v = v * 10 + (c - '0');
    }
    // Empty text passes the loop untouched and is caught here, as are "0" and "000", which leave v
    // at 0.
    if (text.empty() || v < 1) throw UsageError{name + " needs a number of at least 1, not '" + text + "'"};
    return v;
}

// An output file's name, refused before anything runs when it is empty.
std::string file_option(const std::string& name, const std::string& text) {
    if (text.empty()) throw UsageError{name + " needs a file name (or - for standard output)"};
    return text;
}

// Names split at the commas outside parentheses ("tab(1, 2),x"); a name
// given twice is watched once.
void add_watches(CommandLine& cl, const std::string& text) {
    // Starting with one empty name makes empty text, "a,,b" and a trailing comma all leave an
    // empty name behind, which the loop below refuses.
    std::vector<std::string> names(1);
    int depth = 0;
    for (char c : text) {
        // In "tab(1, 2),x" the first comma is met at depth 1 and stays in the name, the second at
        // depth 0 and starts a new one: "tab(1, 2)" and "x". Spaces are dropped at depth 0 only.
        depth += c == '(' ? 1 : c == ')' ? -1 : 0;
        if (c == ',' && depth == 0) names.emplace_back();
        else if (c != ' ' || depth > 0) names.back() += c;
    }
    for (const std::string& name : names) {
        // depth now holds the count after the whole text, so an unclosed "tab(1" (depth 1) refuses
        // the entire option.
        if (name.empty() || depth != 0) throw UsageError{"--watch needs names separated by commas, not '" + text + "'"};
        // The search covers names from earlier --watch options too. The order of the list matters
        // later: run() gives the waveform a start value by a name's index in it.
        if (std::find(cl.watch.begin(), cl.watch.end(), name) == cl.watch.end()) cl.watch.push_back(name);
    }
}

// Splitting at the last colon lets the file name contain colons itself: "a:b.txt:12" gives
// "a:b.txt" and 12.
std::pair<std::string, int> break_option(const std::string& text) {
    const size_t colon = text.rfind(':');
    const std::string line = colon == std::string::npos ? "" : text.substr(colon + 1);
    // The order of these tests protects std::stoi, which throws on empty text and on numbers too
    // large for int: it is reached only with one to seven digits, 9999999 at most. A colon at
    // position 0 means that the file name is missing.
    if (colon == 0 || line.empty() || line.size() > 7 || line.find_first_not_of("0123456789") != std::string::npos ||
        std::stoi(line) < 1)
        throw UsageError{"--break needs FILE:LINE, not '" + text + "'"};
    return {text.substr(0, colon), std::stoi(line)};
}

// Options may come in any order, so checks that involve two of them wait until the loop is done. A
// repeated option replaces its earlier value, except --watch, which adds to the list.
CommandLine parse_args(int argc, char** argv) {
    CommandLine cl;
    cli::ImageArgs args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.arg();
        auto value = [&](const std::string& name) { return args.value(name, "a value"); };
        if (args.is("--stimuli")) cl.stimuli = value("--stimuli");
        else if (args.is("--until")) cl.options.until = time_option("--until", value("--until"));
        else if (args.is("--max-steps")) cl.options.max_steps = count_option("--max-steps", value("--max-steps"));
        else if (args.is("--instruction-time")) cl.options.instruction_time = instruction_time(value("--instruction-time"));
        else if (args.is("--slice")) cl.options.slice = count_option("--slice", value("--slice"));
        else if (args.is("--vcd")) cl.vcd = file_option("--vcd", value("--vcd"));
        else if (args.is("--svg")) cl.svg = file_option("--svg", value("--svg"));
        else if (args.is("--from")) cl.window.from = time_option("--from", value("--from"));
        else if (args.is("--to")) cl.window.to = time_option("--to", value("--to"));
        else if (args.is("--world")) cl.world = value("--world");
        else if (args.is("--world-svg")) cl.world_svg = value("--world-svg");
        else if (args.is("--world-readings")) cl.world_readings = value("--world-readings");
        else if (args.is("--info")) cl.info = value("--info");
        else if (args.is("--source")) cl.source = value("--source");
        else if (arg == "--trace") cl.options.trace = true;
        else if (args.is("--watch")) add_watches(cl, value("--watch"));
        else if (args.is("--break")) cl.break_at = break_option(value("--break"));
        else if (arg == "--no-info") cl.no_info = true;
        else if (arg == "-q" || arg == "--quiet") cl.quiet = true;
        else args.other(cl.image);
    }
    // Tested before the build check below, so a build without worlds also explains a missing
    // --world first.
    if ((cl.world_svg || cl.world_readings) && !cl.world)
        throw UsageError{std::string(cl.world_svg ? "--world-svg" : "--world-readings") + " needs --world"};
#ifndef BSIM_WORLD
    if (cl.world) throw UsageError{"--world: this bsim was built without worlds (they need nlohmann-json)"};
#endif
    // Two documents written to one stream would leave neither of them readable.
    if (cl.vcd == std::string("-") && cl.svg == std::string("-"))
        throw UsageError{"--vcd - and --svg - cannot both go to standard output"};
    // A --from of 0 does not count as a choice, since it is the start of the run anyway; it passes
    // without an output to apply to.
    if ((cl.window.from > 0 || cl.window.to >= 0) && !cl.vcd && !cl.svg && !cl.world_svg)
        throw UsageError{"--from and --to choose what --vcd and --svg show; give one of them"};
    // Equal times are refused as well: --from 2s --to 2s would show nothing.
    if (cl.window.to >= 0 && cl.window.to <= cl.window.from)
        throw UsageError{"--to must come after --from"};
    return cl;
}

// On failure the reason is already on standard error when nullopt comes back, so callers only have
// to give up and add no message of their own.
std::optional<std::string> read_file(const std::string& path) {
    fileio::ReadResult file = fileio::read_file(path, kMaxInputSize);
    if (file.ok()) return std::move(file.bytes);
    if (file.status == fileio::ReadResult::Status::NotRegular)
        std::cerr << "bsim: " << path << " is not a regular file\n";
    else if (file.status == fileio::ReadResult::Status::TooLarge)
        std::cerr << "bsim: " << path << " is larger than " << kMaxInputSize << " bytes\n";
    else
        std::cerr << "bsim: cannot " << (file.status == fileio::ReadResult::Status::CannotOpen ? "open " : "read ")
                  << path << ": " << file.reason << "\n";
    return std::nullopt;
}

// The path of a file that belongs to the image, or nullopt when there is none to read. read_inputs
// skips a nullopt, but treats a path that cannot be read as a failure.
std::optional<std::string> companion(const CommandLine& cl, const std::optional<std::string>& given,
                                     const char* default_name) {
    return cli::companion(cl.image, given, cl.no_info, default_name);
}

// A waveform or plot output: a file written through a temporary file that
// replaces the older one only when complete, or standard output ("-").
class Output : public bsim::ByteSink {
public:
    // Refuses a path that is not a regular file, before anything runs.
    bool open(const std::string& path) {
        // Set before anything can fail, because complain() names this path and write() and
        // finish() choose between file and standard output by it.
        path_ = path;
        if (path == "-") return true;
        const std::string why = file_.open(path);
        if (why.empty()) return true;
        complain(why);
        return false;
    }
    // Standard output is written through its descriptor, past the buffers of std::cout. For a
    // waveform or plot sent there, run() moves the log to standard error so that the two do not
    // mix.
    bool write(std::string_view bytes) override {
        if (path_ != "-") return file_.write(bytes);
        // The first error sticks: later writes fail at once, and finish() still has the original
        // reason to report.
        if (!error_.empty()) return false;
        size_t done = 0;
        // A pipe may take less than it was offered. If 4096 of 10000 bytes are taken, the next
        // round goes on at offset 4096 with the 5904 left.
        while (done < bytes.size()) {
            const ssize_t n = ::write(STDOUT_FILENO, bytes.data() + done, bytes.size() - done);
            // A signal arriving during the write is no failure; the same bytes are tried again, so
            // an interrupted run can still finish its output.
            if (n < 0 && errno == EINTR) continue;
            // A result of 0 does not set errno, so EIO stands in for it; going round again could
            // loop without end.
            if (n <= 0) {
                error_ = std::strerror(n < 0 ? errno : EIO);
                return false;
            }
            done += static_cast<size_t>(n);
        }
        return true;
    }
    // Lets run() note the name for the signal handler, which has no access to this object.
    const std::string& temporary_path() const { return file_.temporary_path(); }
    // Call this once, after the last write: for a file it is the commit that puts the new content
    // in place of the old. A failed write to standard output has printed nothing so far and is
    // reported here.
    bool finish() {
        const std::string why = path_ == "-" ? error_ : file_.commit();
        if (why.empty()) return true;
        complain(why);
        return false;
    }

private:
    void complain(const std::string& why) const {
        std::cerr << "bsim: cannot write '" << (path_ == "-" ? "standard output" : path_) << "': " << why << "\n";
    }
    std::string path_;
    fileio::StreamWriter file_;
    // Set only by failed writes to standard output; for a file, the reason comes from
    // StreamWriter.
    std::string error_;
};

// A signal handler gets no argument but the signal's number, so it finds the switch through this
// pointer. The switch itself lives in the frame of run().
bsim::StopSwitch* g_stop = nullptr;
// How many signals have arrived. volatile sig_atomic_t is the type the language lets a handler
// change while the program reads it.
volatile std::sig_atomic_t g_signals = 0;
// The temporary files of the waveform and the plot while they are written.
char g_temporaries[2][4096];

// The names are copied into fixed arrays because a handler cannot rely on std::string. A path that
// does not fit with its closing zero is left out, not cut, so the handler cannot unlink some other
// file. An empty path leaves the slot marked unused.
void note_temporary(int slot, const std::string& path) {
    if (path.size() < sizeof g_temporaries[slot]) std::memcpy(g_temporaries[slot], path.c_str(), path.size() + 1);
}

// SIGINT and SIGTERM end the run where it is, with its outputs finished; a
// second one ends bsim at once, its temporary files removed.
extern "C" void on_signal(int signal) {
    // The first signal only leaves a request. The run ends by itself, control returns to run(),
    // and that finishes the log, waveform and plots as after any other end.
    if (++g_signals == 1) {
        if (g_stop) g_stop->request(bsim::EndReason::Interrupted, signal);
        return;
    }
    // unlink and _exit may be called in a handler. _exit runs no destructors and flushes no
    // streams, which is why the files are removed by hand; SIGINT, signal 2, gives status 130.
    for (const char* path : g_temporaries)
        if (path[0]) ::unlink(path);
    ::_exit(128 + signal);
}

// The pointer is set before the handlers are installed, so the first signal already finds the
// switch. `stop` must live as long as signals can arrive.
void catch_signals(bsim::StopSwitch& stop) {
    g_stop = &stop;
    std::signal(SIGINT, on_signal);
    std::signal(SIGTERM, on_signal);
}

// run() calls this before read_inputs, so a mistake in the stimuli file is shown before the image
// is even opened. Without --stimuli the list stays empty and that counts as success.
bool read_stimuli(const CommandLine& cl, std::vector<bsim::Stimulus>& stimuli) {
    if (!cl.stimuli) return true;
    auto text = read_file(*cl.stimuli);
    if (!text) return false;
    bsim::StimuliFile file = bsim::parse_stimuli(*text, *cl.stimuli);
    // All errors are printed, not just the first, and a single one is enough to fail the call.
    for (const std::string& e : file.errors) std::cerr << e << "\n";
    stimuli = std::move(file.stimuli);
    return file.errors.empty();
}

// The image and its companions as bytes and text, for run control.
bool read_inputs(const CommandLine& cl, bsim::RunInputs& in) {
    // The image is the one file that must exist; the companions are read only where companion()
    // names a path.
    auto image_text = read_file(cl.image);
    if (!image_text) return false;
    in.image.assign(image_text->begin(), image_text->end());
    in.image_name = cl.image;
    if (auto path = companion(cl, cl.info, "info.kvo")) {
        // Assigns and tests in one step: an empty optional here means that read_file failed and
        // has said why.
        if (!(in.info = read_file(*path))) return false;
    }
    if (auto path = companion(cl, cl.source, "source.kvb")) {
        if (!(in.source = read_file(*path))) return false;
        // Set only when a source was read; report_error later puts this name in front of a line
        // number.
        in.source_name = *path;
    }
    // No option names the debug map, hence the nullopt, but --no-info still switches it off
    // through companion().
    if (auto path = companion(cl, std::nullopt, "debug.kvo")) {
        if (!(in.map = read_file(*path))) return false;
    }
    // Run control gets the text itself together with its name, not the parsed list that
    // read_stimuli makes.
    if (cl.stimuli) {
        auto text = read_file(*cl.stimuli);
        if (!text) return false;
        in.stimuli = std::move(*text);
        in.stimuli_name = *cl.stimuli;
    }
    return true;
}

// Where --break stopped: the place, then each frame's variables and the globals.
void print_break(std::ostream& out, const bsim::RunControl& run, const bsim::Stop& stop) {
    // A stop without a task has a negative number; the first task is shown then, so that the
    // number can serve as an index.
    const int thread = std::max(stop.thread, 0);
    const std::vector<bsim::FrameInfo> frames = run.stack(thread);
    out << "stopped at --break " << (frames.empty() ? "?" : bsim::place_text(frames.front().place)) << " (task "
        << run.contexts().names[static_cast<size_t>(thread)] << ", " << bsim::format_ms(run.time()) << " ms, " << run.instructions()
        << " instructions)\n";
    // Prints one variable a line with its type at the end. Arrays are followed two levels deep, so
    // a matrix shows each row in braces of its own.
    auto show = [&](const std::vector<bsim::VarInfo>& vars) {
        for (const bsim::VarInfo& v : vars) {
            out << "    " << v.name << " = " << v.value;
            if (v.children > 0) {
                out << " {";
                // At most 100 elements are fetched, and the closing brace then tells of the rest:
                // an array of 250 shows 100 values and "...".
                const std::vector<bsim::VarInfo> items = run.children(v.ref, 0, 100);
                for (size_t k = 0; k < items.size(); ++k) {
                    out << (k ? ", " : "") << items[k].value;
                    if (items[k].children > 0) {
                        out << " {";
                        const std::vector<bsim::VarInfo> row = run.children(items[k].ref, 0, 100);
                        for (size_t j = 0; j < row.size(); ++j) out << (j ? ", " : "") << row[j].value;
                        out << "}";
                    }
                }
                out << (v.children > 100 ? ", ...}" : "}");
            }
            out << "  (" << v.type << ")\n";
        }
    };
    for (const bsim::FrameInfo& f : frames) {
        out << "  " << f.function << " at " << bsim::place_text(f.place) << ":\n";
        show(run.variables(bsim::Scope::Locals, thread, f.index));
    }
    out << "  globals:\n";
    show(run.variables(bsim::Scope::Globals, thread, 0));
}

// The most precise place known wins: the user's own file from the debug map, else a line of the
// expanded source such as "source.kvb:12: ", else just "bsim: ".
void report_error(const bsim::RunResult& r, const std::string& source_name, const std::string& task) {
    const std::string at = !r.place.empty() ? r.place + ": " : r.line > 0 ? source_name + ":" + std::to_string(r.line) + ": " : "";
    std::cerr << (!at.empty() ? at : std::string("bsim: "))
              << "error: " << r.fault << " (task " << task << ", " << bsim::format_ms(r.time) << " ms)\n";
}

// The plot's title: the main file the debug map names, else the image's name.
std::string program_title(const CommandLine& cl, const bsim::RunControl& run) {
    // A map without files falls through to the image's name, since front() needs at least one
    // entry.
    if (run.mapped() && !run.files().empty()) return run.files().front();
    return std::filesystem::path(cl.image).filename().string();
}

#ifdef BSIM_WORLD
// The world file read into the provider the run gets, or its errors on standard error.
std::shared_ptr<world::WorldProvider> read_world(const std::string& path) {
    // A null result means that the errors are already printed. Messages are printed even when a
    // world did come out; only a missing world makes the call fail.
    auto text = read_file(path);
    if (!text) return nullptr;
    world::WorldFile file = world::read_world(*text, path);
    for (const std::string& e : file.errors) std::cerr << e << "\n";
    if (!file.world) return nullptr;
    return std::make_shared<world::WorldProvider>(std::move(*file.world));
}
#endif

// Inputs are read before outputs are opened, and outputs are opened before the program starts, so
// a mistake in the command line costs no simulated time. The value returned is the exit status.
int run(const CommandLine& cl) {
    std::vector<bsim::Stimulus> stimuli;
    if (!read_stimuli(cl, stimuli)) return 1;
    bsim::RunInputs inputs;
    if (!read_inputs(cl, inputs)) return 1;
#ifdef BSIM_WORLD
    std::shared_ptr<world::WorldProvider> provider;
    if (cl.world) {
        if (!(provider = read_world(*cl.world))) return 1;
        // Recording is switched on before the run gets the provider, so the first reading is kept
        // too.
        if (cl.world_readings) provider->record_readings(cl.options.instruction_time);
        // Shared ownership: the inputs are moved into the run below, while this function still
        // asks the provider for its model and readings.
        inputs.provider = provider;
    }
#endif
    Output vcd_file, svg_file, world_svg_file, readings_file;
    if (cl.vcd && !vcd_file.open(*cl.vcd)) return 1;
    if (cl.svg && !svg_file.open(*cl.svg)) return 1;
    // Noted before catch_signals installs the handler, which therefore reads arrays that no longer
    // change. An output that was not asked for has no temporary file to note.
    note_temporary(0, vcd_file.temporary_path());
    note_temporary(1, svg_file.temporary_path());
    if (cl.world_svg && !world_svg_file.open(*cl.world_svg)) return 1;
    if (cl.world_readings && !readings_file.open(*cl.world_readings)) return 1;
    // With a waveform or plot on standard output the log goes to standard
    // error, buffered as standard output would be.
    const bool log_to_stderr = cl.vcd == std::string("-") || cl.svg == std::string("-");
    // Static, because stderr goes on using the buffer after this function has returned, until the
    // process ends.
    static char stderr_buffer[1 << 16];
    if (log_to_stderr) std::setvbuf(stderr, stderr_buffer, _IOFBF, sizeof stderr_buffer);
    std::ostream& log_out = log_to_stderr ? std::cerr : std::cout;

    // One switch for all that can end the run early: the signal handler, the log and the waveform
    // writer each get it, and the run itself sees it through its options.
    bsim::StopSwitch stop;
    catch_signals(stop);
    inputs.options = cl.options;
    inputs.options.stop = &stop;
    inputs.checkpoints = false;  // bsim never steps back
    // Handed over empty and filled further down: the writers need the task names, which are known
    // only once the run is open.
    bsim::FanOut sinks;
    // Copied now, because the inputs are moved away in the next statement and report_error needs
    // the name at the end.
    const std::string source_name = inputs.source_name;
    bsim::OpenResult opened = bsim::open_run(std::move(inputs), sinks);
    // Errors and notes are both printed, but only a missing run stops here; notes alone let the
    // program start.
    for (const std::string& e : opened.errors) std::cerr << "bsim: " << e << "\n";
    for (const std::string& n : opened.notes) std::cerr << "bsim: note: " << n << "\n";
    if (!opened.run) return 1;
    bsim::RunControl& control = *opened.run;
    if (!cl.watch.empty()) {
        // An empty answer means success; otherwise it is the reason, and nothing has run yet.
        const std::string why = control.set_watches(cl.watch);
        if (!why.empty()) {
            std::cerr << "bsim: --watch: " << why << "\n";
            return 1;
        }
    }
    if (cl.break_at) {
        bsim::LineBreakpoint bp;
        bp.file = cl.break_at->first;
        bp.line = cl.break_at->second;
        // One breakpoint goes in, so front() is its state. An unverified one ends bsim here, since
        // the run would pass it without stopping.
        const bsim::BreakpointState b = control.set_breakpoints(bp.file, {bp}).front();
        if (!b.verified) {
            std::cerr << "bsim: --break " << bp.file << ":" << bp.line << ": " << b.message << "\n";
            return 1;
        }
    }
    control.set_exception_stops(false, false);  // an error ends the run, as it always has

    // Kept in a local so that `names`, a reference into it, stays valid while the writers below
    // use it.
    const bsim::Contexts contexts = control.contexts();
    const bsim::ContextNames& names = contexts.names;
    bsim::EventLog log(log_out, names, cl.quiet, &stop);
    const bsim::ModelSignals* model_signals = nullptr;
#ifdef BSIM_WORLD
    // These live outside the block that fills them because the waveform writer gets a pointer to
    // the signals and the sinks one to the recorder.
    std::optional<world::WorldSignals> world_signals;
    std::optional<world::PathRecorder> path;
    if (provider) {
        model_signals = &world_signals.emplace(provider->model());
        path.emplace(provider->model(), cl.window);
    }
#endif
    // Both writers are built in each run, but only one that is added to the sinks gets to see the
    // events.
    bsim::VcdWriter vcd(contexts, vcd_file, &stop, bsim::kMaxWaveformBytes, cl.window, cl.watch, model_signals);
    bsim::SvgWriter svg(program_title(cl, control), names, cl.window);
    sinks.add(&log);
    if (cl.vcd) sinks.add(&vcd);
    // Each watched number or string has its value from time 0 in the waveform.
    for (size_t k = 0; k < cl.watch.size() && cl.vcd; ++k) {
        // k is the name's place in cl.watch, the same list the writer was built with, so the value
        // lands on the right signal. This has to happen before resume(), while the variables still
        // hold their first values. A name that gives no value here is skipped.
        const bsim::EvalResult start = control.evaluate(cl.watch[k], bsim::kMainContext, 0);
        if (start.ok) vcd.start_watch(k, start.value);
    }
    if (cl.svg) sinks.add(&svg);
#ifdef BSIM_WORLD
    // One recording serves two outputs: a fragment beside the plot of --svg and a document of its
    // own for --world-svg.
    if (path && (cl.svg || cl.world_svg)) sinks.add(&*path);
#endif
    bsim::Command go;
    go.action = bsim::Action::Continue;
    // The whole simulation happens in this call. It comes back when the run has ended or when
    // --break was hit, and `ended` tells the two apart.
    const bsim::Stop stopped = control.resume(go);
    const bsim::RunResult& result = stopped.result;
    if (!stopped.ended) print_break(log_out, control, stopped);
    // Flushed before any error is printed, so the messages follow the log in a terminal. It also
    // brings a failed write to light for the test of log_out below.
    log_out.flush();
    if (result.reason == bsim::EndReason::Error) report_error(result, source_name, result.task);
    // The shift by 20 turns bytes into MiB.
    if (result.reason == bsim::EndReason::WaveformFull)
        std::cerr << "bsim: " << (*cl.vcd == "-" ? "standard output" : "'" + *cl.vcd + "'")
                  << ": the waveform reached its size limit of " << (bsim::kMaxWaveformBytes >> 20)
                  << " MiB; the run stopped there and the waveform keeps what was written\n";
    // In the lines below the call stands left of `&& written` on purpose: turned round, one failed
    // output would keep the later ones from being written at all.
    bool written = true;
    if (cl.vcd) {
        // The writer closes the waveform first, while its file still takes bytes; then the file is
        // committed.
        vcd.finish();
        written = vcd_file.finish() && written;
    }
    // Declared out here because render() gets a pointer to it; it stays empty without a world.
    std::optional<bsim::SvgBeside> beside;
#ifdef BSIM_WORLD
    if (path && cl.svg) beside = path->fragment();
    if (path && cl.world_svg) {
        written = world_svg_file.write(path->document()) && written;
        written = world_svg_file.finish() && written;
    }
    if (provider && cl.world_readings) {
        written = readings_file.write(provider->readings()) && written;
        written = readings_file.finish() && written;
    }
#endif
    if (cl.svg) {
        const std::string plot = svg.render(beside ? &*beside : nullptr);
        written = svg_file.write(plot) && written;
        written = svg_file.finish() && written;
    }
    // A log that could not be written outranks the run's own result, but is tested only now so
    // that the other files are finished first.
    if (!log_out) {
        std::cerr << "bsim: cannot write to standard output\n";
        return 1;
    }
    // Status 8 promises that the outputs are complete too; if one failed, 1 is returned instead.
    if (!stopped.ended) return written ? 8 : 1;
    return written ? result.status : 1;
}

}  // namespace

// parse_args is called inside the function handed over, so a UsageError is thrown where
// image_tool_main, which holds the usage text, can deal with it.
int main(int argc, char** argv) {
    // A closed pipe is a failed write: the run ends with its files finished.
    return cli::image_tool_main({"bsim", kUsage, "[options] [IMAGE]", "bsim 1.0\n"}, [&] { return run(parse_args(argc, argv)); });
}
