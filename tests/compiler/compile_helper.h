// In-process runs of the compiler for the tests: sources are written with "\n"
// line ends and turned into the CR LF text the compiler reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include "compiler.h"

#ifdef BC_VERIFY_WITH_BDIS
#include <gtest/gtest.h>

#include "bdis.h"
#endif

namespace bctest {

using Bytes = std::vector<uint8_t>;

// "\n" becomes CR LF (a "\r\n" already present is kept).
inline std::string crlf(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out += '\r';
        out += text[i];
    }
    return out;
}

struct Compiled {
    bc::CompileResult result;
    int status() const { return result.status; }
    const std::string& console() const { return result.console; }
    const std::string& info() const { return result.info; }
    const Bytes& image() const { return result.image; }
    // The bytes after the header and the array descriptors, without the trailer
    // when the compilation succeeded.
    Bytes code() const {
        const Bytes& img = result.image;
        if (img.size() < 50) return {};
        size_t start = 50 + 6 * static_cast<size_t>(img[49] == 0x63 ? 0 : img[49]);
        size_t end = img.size();
        if (result.status == 0 && end >= 4) end -= 4;
        if (start > end) return {};
        return Bytes(img.begin() + static_cast<long>(start), img.begin() + static_cast<long>(end));
    }
    // The "... error at line N" line of a failed run, or "" when none.
    std::string error_line() const {
        const std::string& c = result.console;
        size_t at = c.rfind(" error at line ");
        if (at == std::string::npos) return "";
        size_t begin = c.rfind('\n', at);
        begin = begin == std::string::npos ? 0 : begin + 1;
        size_t end = c.find('\n', at);
        return c.substr(begin, end == std::string::npos ? std::string::npos : end - begin);
    }
};

// Compiles `source` (as file "p.kvb") with further files available by name.
inline Compiled compile_source(const std::string& source, std::vector<std::string> args = {"p"},
                          const std::map<std::string, std::string>& files = {}) {
    std::map<std::string, std::string> all = files;
    all["p.kvb"] = crlf(source);
    bc::FileReader reader = [all](const std::string& name) -> std::optional<std::string> {
        auto it = all.find(name);
        if (it == all.end()) return std::nullopt;
        return it->second;
    };
    Compiled run{bc::compile(args, reader)};
#ifdef BC_VERIFY_WITH_BDIS
    // Every image that compiles must pass the listing tool's verifier, so a
    // miscompiled jump or a cut-off instruction fails whichever test made it.
    if (run.status() == 0) {
        bdis::InfoFile info = bdis::parse_info(run.info());
        for (const std::string& fault : bdis::verify_image(run.image(), &info))
            ADD_FAILURE() << "verifier: " << fault << "\nsource:\n" << source;
    }
#endif
    return run;
}

// Literal helpers for expected byte sequences.
inline Bytes b(std::initializer_list<int> v) {
    Bytes out;
    for (int x : v) out.push_back(static_cast<uint8_t>(x));
    return out;
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}
inline Bytes lng(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return b({0xCA, int(u & 0xFF), int((u >> 8) & 0xFF), int((u >> 16) & 0xFF), int(u >> 24)});
}

inline std::string hex(const Bytes& bytes) {
    static const char* d = "0123456789ABCDEF";
    std::string s;
    for (size_t i = 0; i < bytes.size(); ++i) {
        if (i) s += ' ';
        s += d[bytes[i] >> 4];
        s += d[bytes[i] & 15];
    }
    return s;
}

}  // namespace bctest
