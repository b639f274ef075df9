// Byte builders and result checks shared by the statement tests. Addresses in
// the expected tables are written out by hand from the image layout (code
// starts at address 50 when no arrays are declared).
#pragma once

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "compile_helper.h"

namespace stmt {

using bctest::Bytes;
using bctest::Compiled;

using bctest::b;
using bctest::cat;
using bctest::ins;
using bctest::lng;

// A line-number record.
inline Bytes rec(int line) { return ins(0x6F, line); }

// A literal with a decimal point: 0xCC and the double, least significant byte first.
inline Bytes dbl(double v) {
    uint64_t u;
    std::memcpy(&u, &v, sizeof u);
    Bytes out{0xCC};
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    return out;
}

// PRINT of an integer literal.
inline Bytes print_lng(int32_t v) { return cat({lng(v), b({0x3D, 0x95})}); }

// The tail a FOR loop emits after its body: increment, direction test and the
// two end tests. u, x and t are the hand-computed addresses of the upward test,
// the exit and the loop top.
inline Bytes for_tail(int load, int store, int var, const Bytes& step, const Bytes& end, int u, int x, int t) {
    return cat({ins(load, var), step, b({0x2B, 0x3D}), ins(store, var),             //
                step, lng(0), b({0x2C, 0x3D}), ins(0x87, u),                          //
                ins(load, var), end, b({0x25, 0x3D}), ins(0x87, x), ins(0x82, t),     //
                ins(load, var), end, b({0x2C, 0x3D}), ins(0x87, x), ins(0x82, t)});
}

inline Compiled compile(const std::string& source, bool records = false) {
    return bctest::compile_source(source, records ? std::vector<std::string>{"p", "1"}
                                                  : std::vector<std::string>{"p"});
}

// A program and the code it compiles to (with line records when `records`).
struct CodeCase {
    const char* name;
    std::string source;
    Bytes code;
    bool records = false;
};

inline void expect_code(const CodeCase& c) {
    Compiled r = compile(c.source, c.records);
    ASSERT_EQ(r.status(), 0) << c.name << "\n" << r.console();
    EXPECT_EQ(bctest::hex(r.code()), bctest::hex(c.code)) << c.name;
}

// A program that fails with `message` at `line`.
struct ErrorCase {
    const char* name;
    std::string source;
    const char* message;
    int line;
};

// The address the header's entry jump was resolved to.
inline int main_address(const Compiled& r) {
    const Bytes& img = r.image();
    return img.size() < 7 ? -1 : img[5] * 256 + img[6];
}

// The run failed with exactly one error: `message` at `line`.
inline ::testing::AssertionResult failed_with(const Compiled& r, const std::string& message, int line) {
    const std::string& c = r.console();
    const std::string tail = " error at line " + std::to_string(line) + " \n";
    if (r.status() != 1) return ::testing::AssertionFailure() << "status " << r.status() << "\n" << c;
    size_t at = c.find(" error at line ");
    if (at == std::string::npos || c.find(" error at line ", at + 1) != std::string::npos)
        return ::testing::AssertionFailure() << "expected one error report:\n" << c;
    if (c.compare(at, tail.size(), tail) != 0)
        return ::testing::AssertionFailure() << "expected" << tail << "got:\n" << c;
    // The message is the longest table entry that ends right before the report.
    std::string found;
    for (const char* m : bc::error_messages) {
        size_t n = std::strlen(m);
        if (n <= at && c.compare(at - n, n, m) == 0 && n > found.size()) found = m;
    }
    if (found != message)
        return ::testing::AssertionFailure() << "expected \"" << message << "\", got \"" << found << "\":\n" << c;
    return ::testing::AssertionSuccess();
}

// The case's source, after `prefix`, fails as the case says.
inline void expect_error(const ErrorCase& c, const std::string& prefix = "") {
    EXPECT_TRUE(failed_with(compile(prefix + c.source), c.message, c.line)) << c.name;
}

}  // namespace stmt
