// bcompile: reads the command line and the source files, runs the compiler in
// memory and writes "source.kvb", "output.kvo", "info.kvo" and the HEX file,
// and, after a successful compile, the debug map "debug.kvo", each replacing
// the older file only once it is complete.
#include <optional>

#include "cli.h"
#include "compiler.h"
#include "fileio.h"

namespace {

const char kUsage[] =
    "usage: bcompile [options] NAME [LINES [TRACE]]\n"
    "\n"
    "Compiles NAME.kvb and its includes into output.kvo, info.kvo, source.kvb\n"
    "(the expanded text), NAME.hex and the debug map debug.kvo, all in the working\n"
    "directory but NAME.hex.\n"
    "  NAME   the program without its extension: .kvb is always appended\n"
    "  LINES  1 puts line-number records into the image (default 0)\n"
    "  TRACE  trace level, 1 to 3 (default 0)\n"
    "\n"
    "options (before NAME):\n"
    "  -w, --no-warnings  print no warnings\n"
    "  -Wno-NAME          do not print the warning NAME (-Wall: every warning)\n"
    "  -WNAME             print the warning NAME (the name printed after it)\n"
    "  -h, --help         show this text\n"
    "  --version          show the version\n"
    "\n"
    "exit status: 0 success, 1 any failure\n"
    "\n"
    "warnings (-Wno-NAME, -WNAME):\n";

const char kVersion[] = "bcompile 1.0\n";
const char kEchoName[] = "source.kvb";
constexpr size_t kMaxName = 140;  // longer names are refused by the compiler

// Reads a source file for the compiler. The echo file is refused as a source:
// the run would overwrite it with the expanded text.
bc::FileText read_source(const std::string& name, const std::optional<fileio::FileId>& echo) {
    fileio::ReadResult file = fileio::read_file(name, bc::kMaxSourceFileBytes);
    if (!file.ok()) return bc::FileText::failure(file.reason);
    if (echo && file.id == *echo)
        return bc::FileText::failure(std::string("it is the file ") + kEchoName +
                                     ", which this run overwrites with the expanded text; rename it");
    return std::move(file.bytes);
}

// The usage text with one line per warning: its name and what it warns of.
std::string usage_text() {
    std::string text = kUsage;
    for (const bc::WarningRow& row : bc::warning_rows) {
        text += "  ";
        const std::string_view name = row.name;
        text += name;
        text.append(name.size() < 21 ? 21 - name.size() : 1, ' ');
        text += row.summary;
        if (!row.on_by_default) text += " (off by default)";
        text += '\n';
    }
    return text;
}

bool warning_option_known(const std::string& option) {
    bc::WarningSet probe;
    return probe.apply(option);
}

}  // namespace

int main(int argc, char** argv) {
    fileio::ignore_broken_pipes();
    const cli::CommandLine line = cli::parse(argc, argv);
    const std::string usage = usage_text();
    const int answered = cli::answer_options(line, {"bcompile", usage.c_str(), kVersion, warning_option_known});
    if (answered >= 0) return answered;

    const std::optional<fileio::FileId> echo = fileio::file_id(kEchoName);
    bool echo_tried = false;    // the loader finished and wrote the echo (or failed to)
    bool echo_is_input = false; // a source was refused for being the echo file itself
    bc::CompileOptions options;
    for (const std::string& option : line.warning_options) options.warnings.apply(option);
    options.keep_uses = false;  // the names index is for editors
    options.debug_map = true;
    options.write_echo = [&echo_tried](const std::string& text) {
        echo_tried = true;
        return fileio::write_file(kEchoName, text);
    };
    const bc::FileReader reader = [&](const std::string& name) {
        bc::FileText text = read_source(name, echo);
        if (!text.text && echo && fileio::file_id(name) == *echo) echo_is_input = true;
        return text;
    };
    const bc::CompileResult result = bc::compile(line.args, reader, options);

    std::string console = result.console;
    console += bc::format_diagnostics(result.diagnostics, result.source_map, result.console);
    int status = result.status;
    // A load that fails after the program was opened leaves the echo file as
    // each file's load leaves it: holding the expanded text of the last file
    // loaded whole (empty when none was). Never when the echo file is itself
    // one of the sources.
    if (!echo_tried && !echo_is_input && result.source && !cli::write_output(kEchoName, *result.source, console))
        status = 1;
    if (result.outputs_created) {
        const std::string_view image(reinterpret_cast<const char*>(result.image.data()), result.image.size());
        if (!cli::write_output("output.kvo", image, console)) status = 1;
        if (!cli::write_output("info.kvo", result.info, console)) status = 1;
    }
    if (status == 0 && result.hex && !cli::write_output(result.hex_name, *result.hex, console)) status = 1;
    // Last: a map left from an earlier run names that run's image, so a reader sees it is stale.
    if (status == 0 && result.debug_map && !cli::write_output("debug.kvo", *result.debug_map, console)) status = 1;
    if (status != 0 && !line.args.empty() && line.args[0].size() <= kMaxName)
        cli::note_unchanged_hex(line.args[0] + ".hex", console);

    // A console that is gone (a closed pipe) changes nothing: the files are written.
    cli::write_console(console);
    return status;
}
