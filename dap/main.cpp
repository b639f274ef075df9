// bsim-dap: the debug adapter. Speaks the Debug Adapter Protocol on standard
// input and output; editors start it. Messages are read on a thread of their
// own, so that while the program runs, requests (a pause) are answered
// between the stretches it runs.
#include <csignal>
#include <cstdio>
#include <string>

#include "framing.h"
#include "launch.h"
#include "adapter.h"

namespace {

const char* const kUsage =
    "usage: bsim-dap [--stdio | --launch-arguments]\n"
    "Debug adapter for the robot BASIC toolchain: started by an editor (VS Code,\n"
    "Neovim's nvim-dap), it speaks the Debug Adapter Protocol on standard input\n"
    "and output, compiles the program it is given as bcompile does and runs it on\n"
    "the simulator with breakpoints, stepping (also backwards) and the board's\n"
    "state. Its launch arguments are described in docs/debugging.md;\n"
    "--launch-arguments lists their names, one a line.\n";

}  // namespace

int main(int argc, char** argv) {
    const framing::StdioProgram program{"bsim-dap", kUsage, "bsim-dap 1.0", 2, [](const std::string& option) {
        if (option != "--launch-arguments") return false;
        for (const std::string& name : dap::kLaunchArguments) std::puts(name.c_str());
        return true;
    }};
    if (const std::optional<int> status = framing::answer_options(argc, argv, program)) return *status;
    // A client that went away reads as a failed write, not a signal: the session ends.
    std::signal(SIGPIPE, SIG_IGN);
    framing::Writer writer(framing::fd_sink(1));
    int64_t seq = 1;
    dap::Adapter session([&](dap::json message) {
        message["seq"] = seq++;
        writer.write(message);
    });
    framing::Inbox inbox(0);
    while (!session.finished() && !writer.failed()) {
        std::optional<framing::Incoming> in;
        if (!session.running()) in = inbox.next();
        else if (const std::chrono::milliseconds wait = session.idle_for(); wait.count() > 0) in = inbox.next_for(wait);
        else in = inbox.poll();
        if (!in) {
            session.work();
            continue;
        }
        switch (in->kind) {
            case framing::Incoming::Kind::Message: session.handle(in->message); break;
            case framing::Incoming::Kind::NotJson:
            case framing::Incoming::Kind::Refused: session.refuse(in->problem); break;
            case framing::Incoming::Kind::Damaged:
                std::fprintf(stderr, "bsim-dap: skipped a damaged message frame: %s\n", in->problem.c_str());
                break;
            case framing::Incoming::Kind::End: return session.finished() ? 0 : 1;
        }
    }
    return writer.failed() ? 1 : 0;
}
