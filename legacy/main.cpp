// linkcomp: reads the command line, NAME.bas and "interpreter.ram", runs the
// compiler-linker in memory and writes "output.kvb" and NAME.hex, each
// replacing the older file only once it is complete.
#include <map>

#include "cli.h"
#include "fileio.h"
#include "legacy.h"

namespace {

const char kUsage[] =
    "usage: linkcomp [options] NAME [LINES [TRACE]]\n"
    "\n"
    "Compiles NAME.bas into output.kvb and links it with interpreter.ram (in the\n"
    "working directory) into NAME.hex.\n"
    "  NAME   the program without its extension: .bas is always appended\n"
    "  LINES  1 puts line-number records into the image (default 0)\n"
    "  TRACE  trace level (default 0; above 1 the tables are printed)\n"
    "\n"
    "options (before NAME):\n"
    "  -w, --no-warnings  print no warnings (linkcomp has none at present)\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "exit status: 0 success, 1 any failure\n";

const char kVersion[] = "linkcomp 1.0\n";

// Why each file that could not be read failed, by name.
using ReadFailures = std::map<std::string, std::string>;

// Reads at most `max_bytes` of a regular file; a longer file gives its first
// `max_bytes` bytes, so that the compiler reports it as too long.
std::optional<std::string> read_input(const std::string& name, size_t max_bytes, ReadFailures& failures) {
    fileio::ReadResult file = fileio::read_file(name, max_bytes);
    if (file.ok() || file.status == fileio::ReadResult::Status::TooLarge) return std::move(file.bytes);
    failures[name] = file.reason;
    return std::nullopt;
}

// The lines after the run's console text for the files that could not be read.
void report_read_failures(const std::string& source, const ReadFailures& failures, std::string& console) {
    for (const auto& [name, reason] : failures) {
        if (!console.empty() && console.back() != '\n') console += '\n';
        console += "error: cannot read '" + name + "': " + reason + "\n";
        const std::string given = source.substr(0, source.size() - 4);  // ".bas" appended to NAME
        if (name == source && given.size() > 4 && given.compare(given.size() - 4, 4, ".bas") == 0 &&
            fileio::is_regular_file(given))
            console += "note: did you mean `linkcomp " + given.substr(0, given.size() - 4) + "`?\n";
    }
}

}  // namespace

int main(int argc, char** argv) {
    fileio::ignore_broken_pipes();
    const cli::CommandLine line = cli::parse(argc, argv);
    const int answered = cli::answer_options(line, {"linkcomp", kUsage, kVersion});
    if (answered >= 0) return answered;

    ReadFailures failures;
    const legacy::FileReader reader = [&failures](const std::string& name, size_t max_bytes) {
        return read_input(name, max_bytes, failures);
    };
    const legacy::RunResult result = legacy::run(line.args, reader);

    std::string console = result.console;
    const bool named = !line.args.empty() && line.args[0].size() <= legacy::kMaxSourceName;
    if (named) report_read_failures(line.args[0] + ".bas", failures, console);
    int status = result.status;
    for (const legacy::OutputFile& file : result.files) {
        if (!cli::write_output(file.name, file.bytes, console)) {
            status = 1;
            break;
        }
    }
    if (status != 0 && named) cli::note_unchanged_hex(line.args[0] + ".hex", console);

    // A console that is gone (a closed pipe) changes nothing: the files are written.
    cli::write_console(console);
    return status;
}
