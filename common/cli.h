// The command-line conventions both compilers share: options come before
// NAME, outputs replace older files only once complete, and the lines added
// after the compilers' own console text (write failures, a HEX file left from an
// earlier run).
#pragma once

#include <functional>
#include <optional>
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

// The command line of the image tools (bdis, bsim): options before or after
// the one IMAGE, values as "--name VALUE" or "--name=VALUE", -h and --help,
// and the files that belong to an image found beside it (image_tool.cpp).
namespace cli {

// Wrong usage; an empty message asks for the help text.
struct UsageError {
    std::string message;
};
// --version was asked for: answered with the version line.
struct VersionRequest {};

// Walks the arguments one at a time.
class ImageArgs {
public:
    ImageArgs(int argc, char** argv) : argc_(argc), argv_(argv) {}
    bool next();                                 // to the next argument; false after the last
    const std::string& arg() const { return arg_; }
    bool is(const std::string& name) const;      // NAME or NAME=VALUE
    // The option's value, from "NAME=VALUE" or the next argument; without
    // one, "option NAME needs WHAT".
    std::string value(const std::string& name, const char* what);
    // An argument no option of the tool took: -h or --help, --version, an
    // unknown option, or the image, put into `image` (a second one is an error).
    void other(std::string& image);
    bool have_image() const { return have_image_; }

private:
    int argc_;
    char** argv_;
    int i_ = 0;
    std::string arg_;
    bool have_image_ = false;
};

// The file `default_name` beside `image` when it exists, unless `given` names
// one or `no_info` asks for none.
std::optional<std::string> companion(const std::string& image, const std::optional<std::string>& given,
                                     bool no_info, const char* default_name);

struct ImageTool {
    const char* name;      // "bdis"
    const char* usage;     // the whole --help text
    const char* synopsis;  // "[options] IMAGE", for the usage line after an error
    const char* version;   // the --version line, "bdis 1.0\n"
};

// The whole of an image tool's main: a closed pipe made a failed write, then
// `body` (which reads the command line and runs); its UsageError is answered
// with the help text (status 0) or "NAME: MESSAGE" and the usage line on
// standard error (status 2), a VersionRequest with the version line (status 0).
int image_tool_main(const ImageTool& tool, const std::function<int()>& body);

}  // namespace cli
