// The compiler's fixed buffers and depth limits: each holds input up to its
// size and refuses more with a report and status 1, never by overrunning.
#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

std::string repeat(const std::string& text, int n) {
    std::string out;
    for (int i = 0; i < n; ++i) out += text;
    return out;
}

bool has(const Compiled& r, const std::string& text) { return r.console().find(text) != std::string::npos; }

// "x=1" stores 9 bytes (CA 01 00 00 00 3D D6 00 00); a PRINT of a literal of
// n characters emits n + 4 (CD, text, 00, 3D, 95).
std::string filler(int stores, int print_chars) {
    return "var x long\nmain:\n" + repeat("x=1\n", stores) + "print \"" + std::string(print_chars, 'a') + "\"\n";
}

}  // namespace

TEST(ImageLimit, TrailerThatNoLongerFitsIsErrorTwentyFive) {
    // 50 header + 9 * 1806 + (73 + 4) = 16383 bytes of header and code: the
    // body fits, and the last byte of the trailer would be byte 16385.
    Compiled over = compile_source(filler(1806, 73));
    EXPECT_EQ(over.status(), 1);
    EXPECT_NE(over.error_line().find("Target Memory Overflow error at line "), std::string::npos) << over.console();
    EXPECT_EQ(over.image().size(), 16384u);
    EXPECT_FALSE(over.result.hex);
    EXPECT_EQ(compile_source(filler(1806, 72)).status(), 0);
}

struct Nesting {
    const char* construct;
    const char* open;
    const char* close;
};

class BlockNesting : public ::testing::TestWithParam<Nesting> {
protected:
    // The main program is the first body, so 99 constructs make 100 bodies.
    static Compiled nested(int depth) {
        const Nesting& n = GetParam();
        return compile_source("var i long\nmain:\n" + repeat(std::string(n.open) + "\n", depth) +
                              "i = 1\n" + repeat(std::string(n.close) + "\n", depth));
    }
};

TEST_P(BlockNesting, HundredBodiesCompileAndOneMoreIsRefused) {
    Compiled deepest = nested(99);
    EXPECT_EQ(deepest.status(), 0) << deepest.error_line();
    Compiled over = nested(100);
    EXPECT_EQ(over.status(), 1);
    EXPECT_NE(over.error_line().find("nesting too deep error at line "), std::string::npos) << over.console();
}

INSTANTIATE_TEST_SUITE_P(Constructs, BlockNesting,
                         ::testing::Values(Nesting{"if", "if 1", "end"}, Nesting{"else", "if 1\nelse", "end"},
                                           Nesting{"while", "while 1", "end"},
                                           Nesting{"for", "for i = 1 to 2", "next"},
                                           Nesting{"repeat", "repeat", "until 1"},
                                           Nesting{"select", "select i\ncase 1", "end"},
                                           Nesting{"default", "select i\ndefault", "end"}),
                         [](const auto& info) { return std::string(info.param.construct); });

TEST(BlockNesting, ErrorNamesTheLineOfTheBodyTooMany) {
    // main: is line 1, the IFs start in line 2: the 100th stands in line 101,
    // and its condition has read that line's end when the body is entered.
    Compiled r = compile_source("main:\n" + repeat("if 1\n", 100) + repeat("end\n", 100));
    EXPECT_EQ(r.error_line(), "nesting too deep error at line 102 ");
}

struct ExpressionNesting {
    const char* form;
    const char* open;
    const char* close;
    int deepest;  // the most levels that still compile
};

class ExpressionDepth : public ::testing::TestWithParam<ExpressionNesting> {
protected:
    static Compiled nested(int depth) {
        const ExpressionNesting& n = GetParam();
        return compile_source("var x long\ndim a(5) long\nfunction f(p long) long\nreturn p\nmain:\nx = " +
                              repeat(n.open, depth) + "1" + repeat(n.close, depth) + "\n");
    }
};

TEST_P(ExpressionDepth, DeepestFormCompilesAndOneMoreIsRefused) {
    Compiled deepest = nested(GetParam().deepest);
    EXPECT_EQ(deepest.status(), 0) << deepest.error_line();
    Compiled over = nested(GetParam().deepest + 1);
    EXPECT_EQ(over.status(), 1);
    EXPECT_EQ(over.error_line(), "nesting too deep error at line 6 ");
}

// Parentheses, indices and arguments each open a new expression level (two
// steps of the 200 allowed); a power chain takes one step per '^'.
INSTANTIATE_TEST_SUITE_P(Forms, ExpressionDepth,
                         ::testing::Values(ExpressionNesting{"parentheses", "(", ")", 99},
                                           ExpressionNesting{"array_index", "a(", ")", 99},
                                           ExpressionNesting{"call_argument", "f(", ")", 99},
                                           ExpressionNesting{"power", "2^", "", 198}),
                         [](const auto& info) { return std::string(info.param.form); });

TEST(ConstantChain, LongestChainInTheBufferIsOneConstant) {
    // Every constant reads the next token ahead, so a chain recurses once per
    // constant; the caller sees the first one only.
    const std::string head = "var x long\nmain:\nx = #m1r ";
    const int chain = (9990 - static_cast<int>(head.size())) / 4;
    Compiled r = compile_source(head + repeat("#ax ", chain) + "\n");
    ASSERT_EQ(r.status(), 0) << r.error_line();
    EXPECT_EQ(hex(r.code()), hex(cat({lng(7), b({0x3D, 0xD6, 0x00, 0x00})})));
}

namespace {

// p.kvb includes i1, which includes i2, ... up to i<depth>, which declares x.
std::map<std::string, std::string> include_chain(int depth) {
    std::map<std::string, std::string> files;
    for (int i = 1; i < depth; ++i)
        files["i" + std::to_string(i) + ".kvb"] = "#include i" + std::to_string(i + 1) + "\r\n";
    files["i" + std::to_string(depth) + ".kvb"] = "var x long\r\n";
    return files;
}

}  // namespace

TEST(IncludeLimit, FifteenNestedIncludesLoadAndASixteenthIsRefused) {
    Compiled deepest = compile_source("#include i1\nmain:\nx = 1\n", {"p"}, include_chain(15));
    EXPECT_EQ(deepest.status(), 0) << deepest.console();

    Compiled over = compile_source("#include i1\nmain:\nx = 1\n", {"p"}, include_chain(16));
    EXPECT_EQ(over.status(), 1);
    EXPECT_TRUE(has(over, "Includes nested too deep: i16.kvb")) << over.console();
    EXPECT_TRUE(has(over, "Error loading include"));
    EXPECT_FALSE(over.result.outputs_created);
}

TEST(SourceBuffer, FileOfTheCountLimitCompilesWholeAndALongerOneIsRefused) {
    // 19 + 7 * 1425 + 5 = 9999 characters, the most one file may count.
    const std::string full = "var x long\r\nmain:\r\n" + repeat("x = 2\r\n", 1425) + "x = 3";
    ASSERT_EQ(full.size(), 9999u);
    for (const std::string& tail : {std::string(), std::string("\r"), std::string("((( not compiled\r\n")}) {
        bc::FileReader reader = [&](const std::string& name) -> std::optional<std::string> {
            if (name != "p.kvb") return std::nullopt;
            return full + tail;
        };
        Compiled r{bc::compile({"p"}, reader)};
        if (!tail.empty()) {
            EXPECT_EQ(r.status(), 1) << "a file that would lose characters is refused";
            EXPECT_TRUE(has(r, "Source too long: p.kvb has more than 9999 characters outside comments\n"));
            EXPECT_FALSE(r.result.outputs_created);
            continue;
        }
        ASSERT_EQ(r.status(), 0) << r.error_line();
        EXPECT_TRUE(has(r, "10000 bytes read\n"));
        ASSERT_TRUE(r.result.source);
        EXPECT_EQ(*r.result.source, full + std::string(1, '\0'));
        const Bytes code = r.code();
        EXPECT_EQ(code.size(), 1426u * 9);
        EXPECT_EQ(hex(Bytes(code.end() - 9, code.end())), hex(cat({lng(3), b({0x3D, 0xD6, 0x00, 0x00})})));
    }
}
