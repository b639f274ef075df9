#include "cli.h"

#include <cstdio>

#include "fileio.h"

namespace cli {

CommandLine parse(int argc, char** argv) {
    CommandLine line;
    int i = 1;
    for (; i < argc && argv[i][0] == '-'; ++i) {
        const std::string option = argv[i];
        if (option == "-h" || option == "--help")
            line.help = true;
        else if (option == "--version")
            line.version = true;
        else if (option == "-w" || option == "--no-warnings") {
            line.warnings = false;
            line.warning_options.push_back(option);
        } else if (option.size() > 2 && option[1] == 'W')
            line.warning_options.push_back(option);
        else if (line.unknown.empty())
            line.unknown = option;
    }
    line.args.assign(argv + i, argv + argc);
    return line;
}

int answer_options(const CommandLine& line, const ProgramTexts& program) {
    if (line.help) {
        write_console(program.usage);
        return 0;
    }
    if (line.version) {
        write_console(program.version);
        return 0;
    }
    const std::string usage = std::string("usage: ") + program.name + " [options] NAME [LINES [TRACE]] (" +
                              program.name + " --help tells more)\n";
    if (!line.unknown.empty()) {
        write_console(std::string(program.name) + ": unknown option '" + line.unknown + "'\n" + usage);
        return 1;
    }
    for (const std::string& option : line.warning_options) {
        if (option == "-w" || option == "--no-warnings") continue;
        if (program.warning_option_known && program.warning_option_known(option)) continue;
        write_console(std::string(program.name) + ": unknown warning '" + option + "'\n" + usage);
        return 1;
    }
    return -1;
}

// Through stdio: a program that only writes its console text at the end
// needs no iostreams, whose set-up is a good part of a short run.
void write_console(std::string_view text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
}

bool write_output(const std::string& name, std::string_view bytes, std::string& console) {
    const std::string why = fileio::write_file(name, bytes);
    if (why.empty()) return true;
    console += "\nCannot write file " + name + "\n";
    console += "error: cannot write '" + name + "': " + why + "\n";
    return false;
}

void note_unchanged_hex(const std::string& hex_name, std::string& console) {
    if (hex_name.empty() || !fileio::is_regular_file(hex_name)) return;
    // The note has to start on a line of its own, whatever the text before it ended with.
    if (!console.empty() && console.back() != '\n') console += '\n';
    console += "note: '" + hex_name + "' from an earlier run was left unchanged; it does not hold this program\n";
}

}  // namespace cli
