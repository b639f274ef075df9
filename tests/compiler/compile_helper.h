// In-process runs of the compiler for the tests: sources are written with "\n"
// line ends and turned into the CR LF text the compiler reads.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "compiler.h"

#ifdef BC_VERIFY_WITH_BDIS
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
    // Everything the driver prints: the console text, then the located
    // diagnostics (errors, warnings, notes) after it.
    std::string printed() const {
        return result.console + bc::format_diagnostics(result.diagnostics, result.source_map, result.console);
    }
    // The located lines only ("p.kvb:3:1: error: ..."), without source and caret lines.
    std::vector<std::string> located() const {
        std::vector<std::string> out;
        const std::string text = bc::format_diagnostics(result.diagnostics, result.source_map, "");
        size_t start = 0;
        for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
            const std::string line = text.substr(start, end - start);
            if (line.find(": error: ") != std::string::npos || line.find(": warning: ") != std::string::npos ||
                line.find(": note: ") != std::string::npos || line.rfind("error: ", 0) == 0 ||
                line.rfind("warning: ", 0) == 0 || line.rfind("note: ", 0) == 0)
                out.push_back(line);
        }
        return out;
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

// A reader that serves `files` by name and finds nothing else.
inline bc::FileReader reader_over(std::map<std::string, std::string> files) {
    return [files = std::move(files)](const std::string& name) -> std::optional<std::string> {
        auto it = files.find(name);
        if (it == files.end()) return std::nullopt;
        return it->second;
    };
}

// Compiles `source` (as file "p.kvb") with further files available by name.
inline Compiled compile_source(const std::string& source, std::vector<std::string> args = {"p"},
                          const std::map<std::string, std::string>& files = {}) {
    std::map<std::string, std::string> all = files;
    all["p.kvb"] = crlf(source);
    Compiled run{bc::compile(args, reader_over(std::move(all)))};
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
// An opcode with a 16-bit address operand, high byte first: jumps, loads, stores.
inline Bytes ins(int opcode, int address) { return b({opcode, (address >> 8) & 0xFF, address & 0xFF}); }

// The 50 header bytes: the entry jump to `main_address`, task 0's slot at
// `task0` (the other slots zero), the eleven fixed pairs and `arrays`
// descriptors counted.
inline Bytes header(int main_address, int task0 = 0, int arrays = 0) {
    Bytes h = b({0xFC, 0x00, 0x01, 0x08, 0x82, main_address >> 8, main_address & 0xFF, task0 >> 8, task0 & 0xFF});
    h.resize(27, 0);
    for (int k = 0; k <= 10; ++k) {
        h.push_back(static_cast<uint8_t>(k));
        h.push_back(0);
    }
    h.push_back(static_cast<uint8_t>(arrays));
    return h;
}

// Source lines: `pattern` with every '#' replaced by i, for i = from..to.
inline std::string numbered(const std::string& pattern, int from, int to) {
    std::string out;
    for (int i = from; i <= to; ++i) {
        std::string line = pattern;
        for (size_t at = line.find('#'); at != std::string::npos; at = line.find('#'))
            line.replace(at, 1, std::to_string(i));
        out += line + "\n";
    }
    return out;
}

inline bool contains(const std::string& text, const std::string& what) { return text.find(what) != std::string::npos; }

// How often `what` stands in `text`, overlapping occurrences included.
inline size_t count_of(const std::string& text, const std::string& what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

// The error line without the "End of compiling" notes that reading the end of
// the text prints in front of it.
inline std::string error_of(const Compiled& r) {
    std::string line = r.error_line();
    const std::string note = "End of compiling";
    while (line.compare(0, note.size(), note) == 0) line.erase(0, note.size());
    return line;
}

// A program the compiler refuses, for parameterised tests: the error line it
// must print and, where not empty, the text printed right in front of it.
struct Refusal {
    const char* name;
    const char* source;
    const char* error;
    const char* before = "";
};

// `r` failed, its error line as the test reads it (`error_line`) is c.error,
// no HEX copy was made, and c.before was printed right in front of the error.
inline void expect_refused(const Compiled& r, const std::string& error_line, const Refusal& c) {
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(error_line, c.error) << r.console();
    EXPECT_FALSE(r.result.hex);
    if (*c.before) {
        EXPECT_TRUE(contains(r.console(), std::string(c.before) + c.error)) << r.console();
    }
}

// Names each instance of a parameterised test after its case's `name`.
// A program that fails: its classic error line, unchanged, and the located
// lines after it (notes included).
struct FailingCase {
    const char* name;
    const char* source;
    const char* error;
    std::vector<std::string> located;
};

inline void expect_failure(const FailingCase& c) {
    Compiled r = compile_source(c.source);
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(error_of(r), c.error);
    EXPECT_EQ(r.located(), c.located);
}

inline constexpr auto case_name = [](const auto& info) { return std::string(info.param.name); };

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
