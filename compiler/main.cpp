// bcompile: reads the source files named on the command line, runs the
// compiler in memory and writes "source.kvb", "output.kvo", "info.kvo" and the
// HEX file.
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <sstream>

#include "compiler.h"

namespace {

std::optional<std::string> read_whole_file(const std::string& name) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Writes the whole file at once; false when it cannot be created or written.
bool write_whole_file(const std::string& name, const std::string& bytes) {
    std::ofstream out(name, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

bool write_or_report(const std::string& name, const std::string& bytes) {
    if (write_whole_file(name, bytes)) return true;
    std::cout << "\nCannot write file " << name << "\n";
    return false;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<std::string> args(argv + 1, argv + argc);
    bc::CompileResult result = bc::compile(args, read_whole_file);
    std::cout << result.console;

    int status = result.status;
    if (result.source && !write_or_report("source.kvb", *result.source)) status = 1;
    if (status == 0 || result.outputs_created) {
        if (result.outputs_created) {
            std::string image(result.image.begin(), result.image.end());
            if (!write_or_report("output.kvo", image)) status = 1;
            if (!write_or_report("info.kvo", result.info)) status = 1;
        }
        if (status == 0 && result.hex && !write_or_report(result.hex_name, *result.hex)) status = 1;
    }
    std::cout.flush();
    return status;
}
