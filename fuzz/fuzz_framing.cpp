// libFuzzer target for the message framing the language server and the debug
// adapter share. Input layout: one byte for the size of the pieces the
// source hands out (1 to 256), one byte choosing small or default caps, then
// the byte stream. Besides running to the end without a sanitizer report,
// every body must be within the byte cap, every parsed message within the
// depth cap, and a body framed again must read back as itself.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "framing.h"

namespace {

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what.c_str());
    std::abort();
}

int depth_of(const nlohmann::json& j) {
    int deepest = 0;
    if (j.is_structured())
        for (const auto& v : j) deepest = std::max(deepest, depth_of(v));
    return j.is_structured() ? deepest + 1 : 0;
}

framing::Source from_bytes(const std::string& bytes, size_t piece) {
    return [&bytes, piece, pos = size_t{0}](char* buf, size_t n) mutable {
        n = std::min({n, piece, bytes.size() - pos});
        std::memcpy(buf, bytes.data() + pos, n);
        pos += n;
        return n;
    };
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const size_t piece = size_t{data[0]} + 1;
    framing::Limits limits;
    if (data[1] & 1) {
        limits.max_body = 256;
        limits.max_depth = 4;
    }
    const std::string stream(reinterpret_cast<const char*>(data) + 2, size - 2);
    framing::Reader reader(from_bytes(stream, piece), limits);
    for (framing::Frame f = reader.next_frame(); f.kind != framing::Frame::Kind::End; f = reader.next_frame()) {
        if (f.kind != framing::Frame::Kind::Body) continue;
        if (f.text.size() > limits.max_body) violation("body over the cap");
        const framing::Incoming in = framing::parse_body(f.text, limits);
        if (in.kind == framing::Incoming::Kind::Message && depth_of(in.message) > limits.max_depth)
            violation("message nested over the cap");
        const std::string again = "Content-Length: " + std::to_string(f.text.size()) + "\r\n\r\n" + f.text;
        framing::Reader back(from_bytes(again, piece), limits);
        const framing::Frame b = back.next_frame();
        if (b.kind != framing::Frame::Kind::Body || b.text != f.text) violation("a body does not read back");
        if (in.kind == framing::Incoming::Kind::Message) {
            const std::string out = framing::frame(in.message);
            framing::Reader reread(from_bytes(out, piece), framing::Limits{});
            if (reread.read().kind != framing::Incoming::Kind::Message) violation("a message does not frame back");
        }
    }
    return 0;
}
