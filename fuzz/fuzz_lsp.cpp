// libFuzzer target for the language server's message layer: the input is the
// byte stream a client would send (frames, headers, JSON bodies), read by the
// framing reader and handled by the server, with a disk that holds nothing.
// Besides running to the end without a sanitizer report, every answer must
// frame as JSON-RPC 2.0 and parse back, and no request is answered twice.
#include <cstdint>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "framed_input.h"
#include "server.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    framing::Reader reader(input_source(data, size));
    lsp::Server server([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    int messages = 0;
    for (framing::Frame f = reader.next_frame(); f.kind != framing::Frame::Kind::End; f = reader.next_frame()) {
        if (f.kind != framing::Frame::Kind::Body) continue;
        std::set<std::string> answered;
        for (const nlohmann::json& out : server.handle(f.text)) {
            const nlohmann::json back = framed_and_read_back(out);
            if (back.is_discarded() || back.value("jsonrpc", "") != "2.0") violation("answer is not JSON-RPC 2.0");
            if (back.contains("id") && !back.contains("method") && !answered.insert(back["id"].dump()).second)
                violation("request answered twice");
        }
        if (server.exit_requested() || ++messages > 200) break;
    }
    return 0;
}
