// libFuzzer target for the language server's message layer: the input is the
// byte stream a client would send (frames, headers, JSON bodies), read by the
// framing reader and handled by the server, with a disk that holds nothing.
// Besides running to the end without a sanitizer report, every answer must
// frame as JSON-RPC 2.0 and parse back, and no request is answered twice.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "framing.h"
#include "server.h"

namespace {

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what.c_str());
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    size_t pos = 0;
    framing::Reader reader([&](char* buf, size_t n) {
        n = std::min(n, size - pos);
        std::memcpy(buf, data + pos, n);
        pos += n;
        return n;
    });
    lsp::Server server([](const std::string&) -> std::optional<std::string> { return std::nullopt; });
    int messages = 0;
    for (framing::Frame f = reader.next_frame(); f.kind != framing::Frame::Kind::End; f = reader.next_frame()) {
        if (f.kind != framing::Frame::Kind::Body) continue;
        std::set<std::string> answered;
        for (const nlohmann::json& out : server.handle(f.text)) {
            const std::string framed = framing::frame(out);
            const size_t split = framed.find("\r\n\r\n");
            if (split == std::string::npos) violation("frame without header end");
            const auto back = nlohmann::json::parse(framed.substr(split + 4), nullptr, false);
            if (back.is_discarded() || back.value("jsonrpc", "") != "2.0") violation("answer is not JSON-RPC 2.0");
            if (back.contains("id") && !back.contains("method") && !answered.insert(back["id"].dump()).second)
                violation("request answered twice");
        }
        if (server.exit_requested() || ++messages > 200) break;
    }
    return 0;
}
