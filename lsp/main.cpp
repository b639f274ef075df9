// bcompile-lsp: the language server for the robot BASIC dialect, speaking the
// Language Server Protocol on standard input and output. Editors start it;
// it compiles the open programs in memory with the compiler itself.
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "server.h"
#include "transport.h"

namespace {

// Returns the bytes unchanged, or nothing when the file can't be opened or read. An empty file
// gives an empty string: inserting an empty buffer sets the fail bit of text, not of in, so the
// test below still passes.
std::optional<std::string> read_file(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::ostringstream text;
    text << in.rdbuf();
    if (in.bad()) return std::nullopt;
    return text.str();
}

// Returns 0 both at end of input and on a read error, so the reader sees either as the end. A read
// interrupted by a signal is tried again.
size_t read_stdin(char* buffer, size_t size) {
    for (;;) {
        const ssize_t n = ::read(0, buffer, size);
        if (n >= 0) return static_cast<size_t>(n);
        if (errno != EINTR) return 0;
    }
}

// write may take only part of the bytes, so the loop goes on from done: if 6 of 10 are taken, the
// next call offers the last 4. A result of 0 counts as failure, which keeps the loop from
// spinning.
bool write_stdout(const std::string& bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(1, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        done += static_cast<size_t>(n);
    }
    return true;
}

const char* const kUsage =
    "usage: bcompile-lsp [--stdio]\n"
    "Language server for the robot BASIC dialect (.kvb): started by an editor, it\n"
    "speaks the Language Server Protocol on standard input and output and reports\n"
    "the compiler's diagnostics, symbols, definitions, references, hover texts and\n"
    "completions for the open programs.\n";

}  // namespace

int main(int argc, char** argv) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(kUsage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts("bcompile-lsp 1.0");
            return 0;
        }
        if (arg != "--stdio") {
            // Goes to stderr, as stdout is kept for protocol messages.
            std::fprintf(stderr, "bcompile-lsp: unknown option %s\n%s", arg.c_str(), kUsage);
            return 1;
        }
    }
    lsp::Server server(read_file);
    lsp::MessageReader reader(read_stdin);
    int skipped = 0;
    while (auto body = reader.next()) {
        for (const lsp::json& message : server.handle(*body))
            if (!write_stdout(lsp::frame(message))) return 1;
        // skipped() is a running count, so one line is printed however many frames were dropped
        // since the last look.
        if (reader.skipped() != skipped) {
            skipped = reader.skipped();
            std::fprintf(stderr, "bcompile-lsp: skipped a damaged message frame\n");
        }
        // Tested only after the replies are written, so none is lost on exit.
        if (server.exit_requested()) return server.exit_status();
    }
    return 1;  // the client went away without "exit"
}
