// libFuzzer target for the debug adapter's session: the input is the byte
// stream a client would send after the session was started on a small
// program (initialize, launch stopped on entry, configurationDone), read by
// the framing reader and handled as bsim-dap handles it, the program run a
// bounded stretch between messages. Besides running to the end without a
// sanitizer report, every message sent must frame and parse back, and every
// request with a number for "seq" gets exactly one response.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include <nlohmann/json.hpp>

#include "framed_input.h"
#include "adapter.h"

namespace {

// A task, a function, arrays, a string and a loop long enough to step in.
const char kProgram[] =
    "var count int\r\nvar a int\r\ndim table(4) int\r\ndim label(8) string\r\n"
    "function twice(v int) long\r\nreturn v * 2\r\n"
    "task ticker\r\nvar n byte\r\nrepeat\r\n  n = n + 1\r\n  waitms 5\r\nuntil n = 3\r\nend\r\n"
    "main:\r\nstart ticker\r\nlabel = \"sum\"\r\nfor count = 1 to 3\r\n  table(count) = twice(count)\r\nnext\r\n"
    "a = 1 / (count - 4)\r\nprint label\r\n";

std::string folder, start_folder;

}  // namespace

// The program's folder goes with the process.
static void remove_folder() {
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char name[] = "/tmp/fuzz-dap.XXXXXX";
    if (!mkdtemp(name)) std::abort();
    folder = name;
    std::atexit(remove_folder);
    char here[4096];
    if (!getcwd(here, sizeof here)) std::abort();
    start_folder = here;
    std::ofstream(folder + "/p.kvb", std::ios::binary) << kProgram;
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::map<int64_t, int> responses;  // request seq -> responses seen
    std::map<int64_t, int> requests;
    bool launched = false;  // the initialized event: the program compiled and opened
    dap::Adapter session([&](dap::json message) {
        message["seq"] = 1;
        const nlohmann::json back = framed_and_read_back(message);
        if (back.is_discarded() || !back.is_object()) violation("message is not a JSON object");
        launched = launched || back.value("event", "") == "initialized";
        if (back.value("type", "") == "response" && back["request_seq"].is_number_integer())
            ++responses[back["request_seq"].get<int64_t>()];
    });
    auto handle = [&](const dap::json& message) {
        // Anything but a response is answered, a request or not.
        if (message.is_object() && message.contains("seq") && message["seq"].is_number_integer() &&
            !(message.contains("type") && message["type"] == "response"))
            ++requests[message["seq"].get<int64_t>()];
        session.handle(message);
        for (int k = 0; session.running() && k < 50; ++k) session.work();
    };
    // Responses to the start use seqs below any the input is likely to use.
    handle({{"seq", -3}, {"type", "request"}, {"command", "initialize"}, {"arguments", {{"adapterID", "bsim"}}}});
    handle({{"seq", -2}, {"type", "request"}, {"command", "launch"},
            {"arguments", {{"program", folder + "/p.kvb"}, {"cwd", folder}, {"stopOnEntry", true}, {"speed", "max"}}}});
    handle({{"seq", -1}, {"type", "request"}, {"command", "configurationDone"}});
    if (!launched) violation("the program of the fuzz target did not launch");

    framing::Reader reader(input_source(data, size));
    int messages = 0;
    for (framing::Incoming in = reader.read(); in.kind != framing::Incoming::Kind::End; in = reader.read()) {
        if (in.kind == framing::Incoming::Kind::NotJson || in.kind == framing::Incoming::Kind::Refused)
            session.refuse(in.problem);
        if (in.kind != framing::Incoming::Kind::Message) continue;
        // A second launch would compile and write files wherever it is told.
        if (in.message.is_object() && in.message.value("command", nlohmann::json()) == "launch") continue;
        handle(in.message);
        if (session.finished() || ++messages > 200) break;
    }
    // The launch moved into the program's folder; libFuzzer writes its findings where it started.
    if (::chdir(start_folder.c_str()) != 0) std::abort();
    for (const auto& [seq, count] : requests)
        if (seq != 0 && count == 1 && responses[seq] != 1) violation("request " + std::to_string(seq) + " answered " +
                                                         std::to_string(responses[seq]) + " times");
    return 0;
}
