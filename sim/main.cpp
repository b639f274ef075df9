// bsim: runs a bcompile image on the PC against a virtual board in virtual
// time. This file reads the command line and the files; bsim_core does the rest.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "loader.h"
#include "machine.h"
#include "stimuli.h"
#include "writers.h"

namespace {

constexpr size_t kMaxInputSize = 1 << 22;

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
    "  --svg FILE              write a plot of motors and outputs over time\n"
    "  --trace                 also log every statement executed, with its source line\n"
    "  --info FILE             symbol file (default: info.kvo beside IMAGE, when present)\n"
    "  --source FILE           expanded source (default: source.kvb beside IMAGE)\n"
    "  --no-info               do not look for info.kvo, source.kvb and debug.kvo beside IMAGE\n"
    "  -q, --quiet             print only the last line\n"
    "  -h, --help              show this text\n"
    "\n"
    "exit status: 0 the main program ended, 1 run-time error or bad input,\n"
    "2 wrong usage, 3 --until reached, 4 --max-steps reached, 5 every task waits\n"
    "for input that never comes\n";

struct CommandLine {
    std::string image = "output.kvo";
    std::optional<std::string> info, source, stimuli, vcd, svg;
    bool no_info = false, quiet = false;
    bsim::Options options;
};

struct UsageError {
    std::string message;
};

bsim::Micros time_option(const std::string& name, const std::string& text) {
    std::string why;
    auto t = bsim::parse_time(text, &why);
    if (!t) throw UsageError{name + ": " + why};
    return *t;
}

int64_t count_option(const std::string& name, const std::string& text) {
    int64_t v = 0;
    for (char c : text) {
        if (c < '0' || c > '9' || v > 100000000000000LL) throw UsageError{name + " needs a whole number, not '" + text + "'"};
        v = v * 10 + (c - '0');
    }
    if (text.empty() || v < 1) throw UsageError{name + " needs a number of at least 1, not '" + text + "'"};
    return v;
}

CommandLine parse_args(int argc, char** argv) {
    CommandLine cl;
    bool have_image = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        auto is = [&](const std::string& name) { return arg == name || arg.rfind(name + "=", 0) == 0; };
        auto value = [&](const std::string& name) -> std::string {
            if (arg.size() > name.size()) return arg.substr(name.size() + 1);
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a value"};
            return argv[++i];
        };
        if (arg == "-h" || arg == "--help") throw UsageError{};
        else if (is("--stimuli")) cl.stimuli = value("--stimuli");
        else if (is("--until")) cl.options.until = time_option("--until", value("--until"));
        else if (is("--max-steps")) cl.options.max_steps = count_option("--max-steps", value("--max-steps"));
        else if (is("--instruction-time")) cl.options.instruction_time = time_option("--instruction-time", value("--instruction-time"));
        else if (is("--slice")) cl.options.slice = count_option("--slice", value("--slice"));
        else if (is("--vcd")) cl.vcd = value("--vcd");
        else if (is("--svg")) cl.svg = value("--svg");
        else if (is("--info")) cl.info = value("--info");
        else if (is("--source")) cl.source = value("--source");
        else if (arg == "--trace") cl.options.trace = true;
        else if (arg == "--no-info") cl.no_info = true;
        else if (arg == "-q" || arg == "--quiet") cl.quiet = true;
        else if (arg.size() > 1 && arg[0] == '-') throw UsageError{"unknown option '" + arg + "'"};
        else if (have_image) throw UsageError{"more than one image given ('" + cl.image + "', '" + arg + "')"};
        else {
            cl.image = arg;
            have_image = true;
        }
    }
    return cl;
}

std::optional<std::string> read_file(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec) && !std::filesystem::is_regular_file(path, ec)) {
        std::cerr << "bsim: " << path << " is not a regular file\n";
        return std::nullopt;
    }
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        std::cerr << "bsim: cannot open " << path << ": " << std::strerror(errno) << "\n";
        return std::nullopt;
    }
    std::string data;
    char buf[65536];
    while (in.read(buf, sizeof buf) || in.gcount() > 0) {
        data.append(buf, static_cast<size_t>(in.gcount()));
        if (data.size() > kMaxInputSize) {
            std::cerr << "bsim: " << path << " is larger than " << kMaxInputSize << " bytes\n";
            return std::nullopt;
        }
    }
    return data;
}

std::optional<std::string> companion(const CommandLine& cl, const std::optional<std::string>& given,
                                     const char* default_name) {
    if (given) return given;
    if (cl.no_info) return std::nullopt;
    const std::filesystem::path path = std::filesystem::path(cl.image).parent_path() / default_name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
    return std::nullopt;
}

// Written beside the target and renamed over it, so a file is either whole or untouched.
bool write_whole(const std::string& path, const std::string& text) {
    const std::string temp = path + ".part";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        out << text;
        out.close();
        if (out) {
            std::error_code ec;
            std::filesystem::rename(temp, path, ec);
            if (!ec) return true;
        }
    }
    std::error_code ec;
    std::filesystem::remove(temp, ec);
    std::cerr << "bsim: cannot write " << path << "\n";
    return false;
}

bool read_stimuli(const CommandLine& cl, std::vector<bsim::Stimulus>& stimuli) {
    if (!cl.stimuli) return true;
    auto text = read_file(*cl.stimuli);
    if (!text) return false;
    bsim::StimuliFile file = bsim::parse_stimuli(*text, *cl.stimuli);
    for (const std::string& e : file.errors) std::cerr << e << "\n";
    stimuli = std::move(file.stimuli);
    return file.errors.empty();
}

bool load(const CommandLine& cl, bsim::Loaded& loaded) {
    auto image_text = read_file(cl.image);
    if (!image_text) return false;
    std::optional<std::string> info_text, source_text;
    std::string source_name = "source.kvb";
    if (auto path = companion(cl, cl.info, "info.kvo")) {
        if (!(info_text = read_file(*path))) return false;
    }
    if (auto path = companion(cl, cl.source, "source.kvb")) {
        if (!(source_text = read_file(*path))) return false;
        source_name = *path;
    }
    std::optional<std::string> map_text;
    if (auto path = companion(cl, std::nullopt, "debug.kvo")) {
        if (!(map_text = read_file(*path))) return false;
    }
    const std::vector<uint8_t> image(image_text->begin(), image_text->end());
    loaded = bsim::load_program(image, info_text ? &*info_text : nullptr, source_text ? &*source_text : nullptr,
                                source_name, map_text ? &*map_text : nullptr);
    if (loaded.failed_compilation) std::cerr << "bsim: " << bsim::failed_compilation_line(cl.image) << "\n";
    for (const std::string& f : loaded.faults) std::cerr << "bsim: " << cl.image << ": " << f << "\n";
    for (const std::string& n : loaded.notes) std::cerr << "bsim: note: " << n << "\n";
    return loaded.faults.empty();
}

void report_error(const bsim::RunResult& r, const bsim::Program& p, const std::string& task) {
    const std::string at = !r.place.empty() ? r.place + ": " : r.line > 0 ? p.source_name + ":" + std::to_string(r.line) + ": " : "";
    std::cerr << (!at.empty() ? at : std::string("bsim: "))
              << "error: " << r.fault << " (task " << task << ", " << bsim::format_ms(r.time) << " ms)\n";
}

int run(const CommandLine& cl) {
    std::vector<bsim::Stimulus> stimuli;
    if (!read_stimuli(cl, stimuli)) return 1;
    bsim::Loaded loaded;
    if (!load(cl, loaded)) return 1;
    const bsim::ContextNames names = bsim::context_names(loaded.program);
    bsim::EventLog log(std::cout, names, cl.quiet);
    bsim::VcdWriter vcd(names);
    bsim::SvgWriter svg(std::filesystem::path(cl.image).filename().string());
    bsim::FanOut sinks;
    sinks.add(&log);
    if (cl.vcd) sinks.add(&vcd);
    if (cl.svg) sinks.add(&svg);
    bsim::Machine machine(loaded.program, stimuli, cl.options, sinks);
    const bsim::RunResult result = machine.run();
    std::cout.flush();
    if (result.reason == bsim::EndReason::Error) report_error(result, loaded.program, result.task);
    bool written = true;
    if (cl.vcd) written = write_whole(*cl.vcd, vcd.render()) && written;
    if (cl.svg) written = write_whole(*cl.svg, svg.render()) && written;
    if (!std::cout) {
        std::cerr << "bsim: cannot write to standard output\n";
        return 1;
    }
    return written ? result.status : 1;
}

}  // namespace

int main(int argc, char** argv) {
    CommandLine cl;
    try {
        cl = parse_args(argc, argv);
    } catch (const UsageError& e) {
        if (e.message.empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "bsim: " << e.message << "\nusage: bsim [options] [IMAGE] (bsim --help tells more)\n";
        return 2;
    }
    return run(cl);
}
