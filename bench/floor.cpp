// The floor for the compiler benchmark: the least a compiler run must do.
// Reads the source file and writes files of the given sizes, with no
// compilation in between; a compiler that costs little more than this
// spends its time on process start and file I/O.
//
//   floor SOURCE OUT1 SIZE1 [OUT2 SIZE2 ...]
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

int main(int argc, char** argv) {
    if (argc < 2 || argc % 2 != 0) {
        std::fprintf(stderr, "usage: floor SOURCE OUT1 SIZE1 [OUT2 SIZE2 ...]\n");
        return 2;
    }
    std::ifstream in(argv[1], std::ios::binary);
    if (!in) {
        std::fprintf(stderr, "floor: cannot open %s\n", argv[1]);
        return 1;
    }
    const std::string source((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());

    // Touch every source byte once so the read cannot be skipped.
    unsigned sum = 0;
    for (unsigned char c : source) sum = sum * 31 + c;

    for (int i = 2; i + 1 < argc; i += 2) {
        const long size = std::strtol(argv[i + 1], nullptr, 10);
        std::string bytes(size > 0 ? static_cast<size_t>(size) : 0, static_cast<char>(sum & 0x7F));
        std::ofstream out(argv[i], std::ios::binary | std::ios::trunc);
        out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
        if (!out) {
            std::fprintf(stderr, "floor: cannot write %s\n", argv[i]);
            return 1;
        }
    }
    std::printf("%zu bytes read\n", source.size());
    return 0;
}
