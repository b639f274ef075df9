// In-process runs of linkcomp for the tests: sources are written with "\n"
// line ends and turned into the CR LF text the compiler reads.
#pragma once

#include <cstring>
#include <initializer_list>
#include <map>
#include <string>
#include <vector>

#include "legacy.h"

namespace lctest {

using Bytes = std::vector<uint8_t>;

// "\n" becomes CR LF.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

inline Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
    return out;
}

// Operand and constant encodings.
inline Bytes load_long(int address) { return {0xD1, uint8_t(address >> 8), uint8_t(address)}; }
inline Bytes load_double(int address) { return {0xD3, uint8_t(address >> 8), uint8_t(address)}; }
inline Bytes store_long(int address) { return {0xD4, uint8_t(address >> 8), uint8_t(address)}; }
inline Bytes store_double(int address) { return {0xD6, uint8_t(address >> 8), uint8_t(address)}; }
inline Bytes long_const(int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    return {0xC8, uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)};
}
inline Bytes address(int a) { return {uint8_t(a >> 8), uint8_t(a)}; }

constexpr int kHeader = 23;

inline legacy::CompileResult compile(const std::string& source, int8_t lines = 0, int8_t trace = 0) {
    return legacy::compile_program(crlf(source), lines, trace);
}

// The code after the 23-byte header.
inline Bytes code_of(const legacy::CompileResult& r) {
    if (r.image.size() < kHeader) return {};
    return Bytes(r.image.begin() + kHeader, r.image.end());
}

// Declarations used by the statement tests: A long at 0, B long at 4,
// D double at 8, E double at 16.
inline const char* standard_declarations() {
    return "VAR A LONG\nVAR B LONG\nVAR D DOUBLE\nVAR E DOUBLE\n";
}

// Compiles `statements` after the standard declarations and a label main
// (which stands at 23) and before END.
inline legacy::CompileResult compile_body(const std::string& statements, int8_t lines = 0) {
    return compile(std::string(standard_declarations()) + "main:\n" + statements + "\nEND\n", lines);
}

// An in-memory file system for `legacy::run`.
struct Files {
    std::map<std::string, std::string> files;
    std::vector<std::string> asked;
    legacy::FileReader reader() {
        return [this](const std::string& name, size_t max_bytes) -> std::optional<std::string> {
            asked.push_back(name);
            auto it = files.find(name);
            if (it == files.end()) return std::nullopt;
            return it->second.substr(0, max_bytes);
        };
    }
};

inline const legacy::OutputFile* find_file(const legacy::RunResult& r, const std::string& name) {
    for (const legacy::OutputFile& f : r.files)
        if (f.name == name) return &f;
    return nullptr;
}

// A small interpreter HEX image with its end-of-file record.
inline std::string interpreter_image() {
    return ":020000040000FA\r\n"
           ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
           ":0400100010111213A6\r\n"
           ":00000001FF\r\n";
}

// A readable test-case name from a case's text: its letters and digits.
inline std::string case_name(const std::string& text, size_t index) {
    std::string out;
    for (char c : text) {
        if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) out += c;
        if (out.size() >= 32) break;
    }
    return out + "_" + std::to_string(index);
}

inline bool contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

}  // namespace lctest
