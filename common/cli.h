// The command-line conventions both compilers share: options come before
// NAME, outputs replace older files only once complete, and the lines added
// after the specified console text (write failures, a HEX file left from an
// earlier run).
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace cli {

struct CommandLine {
    bool help = false;               // -h, --help
    bool version = false;            // --version
    bool warnings = true;            // -w, --no-warnings turn them off
    // -w, --no-warnings, -WNAME and -Wno-NAME as written, in their order.
    std::vector<std::string> warning_options;
    std::string unknown;             // the first option not known, "" when none
    std::vector<std::string> args;   // NAME and the arguments after it
};

// Reads the options in front of NAME (a NAME never begins with '-'); the rest
// is passed on unchanged.
CommandLine parse(int argc, char** argv);

// The texts a program shows for --help and --version.
struct ProgramTexts {
    const char* name;
    const char* usage;    // the whole --help text
    const char* version;  // the --version line
    // Whether a -W option names a warning of the program; none when unset.
    bool (*warning_option_known)(const std::string& option) = nullptr;
};

// Answers --help and --version and refuses an unknown option or a -W option
// that names no warning, on standard output; returns the exit status then,
// -1 when the run goes on.
int answer_options(const CommandLine& line, const ProgramTexts& program);

// Writes the console text to standard output and flushes it; a console
// that is gone (a closed pipe) changes nothing.
void write_console(std::string_view text);

// Writes one output file (see fileio::write_file). On failure appends the
// line "Cannot write file NAME" and the system's reason to `console`.
bool write_output(const std::string& name, std::string_view bytes, std::string& console);

// After a failed run: a note that `hex_name`, written by an earlier run, was
// left as it was, when such a file exists.
void note_unchanged_hex(const std::string& hex_name, std::string& console);

}  // namespace cli
