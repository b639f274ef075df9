// linkcomp: reads NAME.bas and "interpreter.ram", runs the compiler-linker in
// memory and writes "output.kvb" and NAME.hex.
#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>

#include "legacy.h"

namespace {

std::optional<std::string> read_file(const std::string& name, size_t max_bytes) {
    std::ifstream in(name, std::ios::binary);
    if (!in) return std::nullopt;
    // Read in chunks up to the limit, so a small file costs only its size and
    // an endless one (a device) stops at the limit.
    std::string bytes;
    char chunk[4096];
    while (bytes.size() < max_bytes && in) {
        size_t want = std::min(sizeof chunk, max_bytes - bytes.size());
        in.read(chunk, static_cast<std::streamsize>(want));
        bytes.append(chunk, static_cast<size_t>(in.gcount()));
    }
    if (in.bad()) return std::nullopt;
    return bytes;
}

bool write_file(const legacy::OutputFile& file) {
    std::ofstream out(file.name, std::ios::binary | std::ios::trunc);
    if (!out) return false;
    out.write(file.bytes.data(), static_cast<std::streamsize>(file.bytes.size()));
    out.close();
    return static_cast<bool>(out);
}

}  // namespace

int main(int argc, char** argv) {
    const std::vector<std::string> args(argv + 1, argv + argc);
    const legacy::RunResult result = legacy::run(args, read_file);
    std::cout << result.console;
    int status = result.status;
    for (const legacy::OutputFile& file : result.files) {
        if (!write_file(file)) {
            std::cout << "\nCannot write file " << file.name << "\n";
            status = 1;
            break;
        }
    }
    std::cout.flush();
    return status;
}
