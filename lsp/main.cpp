// bcompile-lsp: the language server for the robot BASIC dialect, speaking the
// Language Server Protocol on standard input and output. Editors start it;
// it compiles the open programs in memory with the compiler itself.
#include <csignal>
#include <cstdio>

#include "fileio.h"
#include "framing.h"
#include "server.h"

namespace {

// Includes from disk as bcompile reads them: regular files only, up to the
// size the compiler takes, so that a FIFO or a device never blocks the server.
bc::FileText read_file(const std::string& path) {
    fileio::ReadResult file = fileio::read_file(path, bc::kMaxSourceFileBytes);
    if (!file.ok()) return bc::FileText::failure(file.reason);
    return std::move(file.bytes);
}

const char* const kUsage =
    "usage: bcompile-lsp [--stdio]\n"
    "Language server for the robot BASIC dialect (.kvb): started by an editor, it\n"
    "speaks the Language Server Protocol on standard input and output and reports\n"
    "the compiler's diagnostics, symbols, definitions, references, hover texts and\n"
    "completions for the open programs.\n";

}  // namespace

int main(int argc, char** argv) {
    const framing::StdioProgram program{"bcompile-lsp", kUsage, "bcompile-lsp 1.0", 1};
    if (const std::optional<int> status = framing::answer_options(argc, argv, program)) return *status;
    // A client that went away reads as a failed write, not a signal.
    std::signal(SIGPIPE, SIG_IGN);
    lsp::Server server(read_file);
    framing::Reader reader(framing::fd_source(0));
    const framing::Writer::Sink write_stdout = framing::fd_sink(1);
    for (framing::Frame frame = reader.next_frame(); frame.kind != framing::Frame::Kind::End;
         frame = reader.next_frame()) {
        if (frame.kind == framing::Frame::Kind::Damaged) {
            std::fprintf(stderr, "bcompile-lsp: skipped a damaged message frame: %s\n", frame.text.c_str());
            continue;
        }
        for (const lsp::json& message : server.handle(frame.text))
            if (!write_stdout(framing::frame(message))) return 1;
        if (server.exit_requested()) return server.exit_status();
    }
    return 1;  // the client went away without "exit"
}
