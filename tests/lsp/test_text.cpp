// Text conversions (ISO-8859-1 and UTF-8, positions in each encoding) and
// file URIs.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "text.h"
#include "uri.h"

namespace {

using lsp::Encoding;

// Checks how document text held as UTF-8 maps to one-byte-per-character source text, and how file
// URIs map to paths. A Text is built from a whole document and then queried: a column, one per
// character, is turned into the client's character count in UTF-8, UTF-16 or UTF-32, and back
// again. Positions outside the text are clamped to its nearest end, whereas a URI that names no
// local file gives no path at all. Each test builds its own values, so their order does not
// matter.
TEST(Text, Latin1RoundTripsEveryByte) {
    std::string all;
    for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
    const std::string utf8 = lsp::latin1_to_utf8(all);
    EXPECT_EQ(utf8.size(), 128u + 2 * 128u);
    EXPECT_EQ(lsp::utf8_to_latin1(utf8), all);
}

// The literal is cut into pieces because b, c and d are hex digits and would otherwise be read as
// part of the escape before them.
TEST(Text, CharactersOutsideLatin1BecomeOneQuestionMarkEach) {
    // U+20AC (3 bytes), U+1F600 (4 bytes), a stray continuation byte, a cut-off sequence.
    EXPECT_EQ(lsp::utf8_to_latin1("a\xE2\x82\xAC" "b\xF0\x9F\x98\x80" "c\x80" "d\xC3"), "a?b?c?d?");
}

TEST(Text, LinesEndAtCrLfCrOrLf) {
    lsp::Text t("one\r\ntwo\rthree\nfour");
    ASSERT_EQ(t.line_count(), 4);
    EXPECT_EQ(t.line(0), "one");
    EXPECT_EQ(t.line(1), "two");
    EXPECT_EQ(t.line(2), "three");
    EXPECT_EQ(t.line(3), "four");
    EXPECT_EQ(t.line(4), "");
    // A line end closes its line and opens an empty last one, hence two lines.
    EXPECT_EQ(lsp::Text("x\r\n").line_count(), 2);
}

TEST(Text, ColumnsAndCharactersInEachEncoding) {
    // Source bytes: p r i n t ␠ " é " ␠ x — as the client holds it, with a
    // character outside the BMP that stands for one source byte.
    const lsp::Text t(std::string("print \"\xC3\xA9\xF0\x9F\x98\x80\" x\r\n"));
    // Each row is checked in both directions. The closing quote is column 9: in UTF-16 it is
    // character 7 + 1 + 2 = 10, after one unit for é and a surrogate pair, and in UTF-8 it is 7 +
    // 2 + 4 = 13.
    struct Case {
        int column;  // source byte
        Encoding enc;
        int character;
    } cases[] = {
        {6, Encoding::Utf16, 6},  {7, Encoding::Utf16, 7},  {8, Encoding::Utf16, 8},
        {9, Encoding::Utf16, 10}, {11, Encoding::Utf16, 12}, {8, Encoding::Utf8, 9},
        {9, Encoding::Utf8, 13},  {11, Encoding::Utf8, 15},  {11, Encoding::Utf32, 11},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(t.to_character(0, c.column, c.enc), c.character) << c.column;
        EXPECT_EQ(t.to_column(0, c.character, c.enc), c.column) << c.column;
    }
    // Past the end of the line, and inside a character: clamped.
    EXPECT_EQ(t.to_character(0, 99, Encoding::Utf16), 13);
    EXPECT_EQ(t.to_column(0, 99, Encoding::Utf16), 12);
    EXPECT_EQ(t.to_column(0, 9, Encoding::Utf16), 8);  // between the two halves of a surrogate pair
    EXPECT_EQ(t.to_character(5, 3, Encoding::Utf16), 0);
    EXPECT_EQ(t.latin1(), "print \"\xE9?\" x\r\n");
}

TEST(Text, OffsetsOfPositions) {
    const lsp::Text t("ab\r\n\xC3\xA9z");
    EXPECT_EQ(t.offset(0, 1, Encoding::Utf16), 1u);
    // Offsets count UTF-8 bytes from the start of the text: 4 for the first line with its CR LF
    // and 2 for é make 6.
    EXPECT_EQ(t.offset(1, 1, Encoding::Utf16), 6u);
    EXPECT_EQ(t.offset(1, 2, Encoding::Utf8), 6u);
    EXPECT_EQ(t.offset(1, 9, Encoding::Utf16), 7u);
    EXPECT_EQ(t.offset(7, 0, Encoding::Utf16), 7u);
    EXPECT_EQ(t.offset(-1, 0, Encoding::Utf16), 0u);
}

TEST(Uri, FileUrisAndPaths) {
    struct Case {
        const char* uri;
        const char* path;
    } cases[] = {
        {"file:///home/ann/robot/main.kvb", "/home/ann/robot/main.kvb"},
        {"file:///a%20b/c%23d.kvb", "/a b/c#d.kvb"},
        {"file://localhost/x/y", "/x/y"},
        {"file:///caf%C3%A9", "/caf\xC3\xA9"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(lsp::uri_to_path(c.uri), std::optional<std::string>(c.path)) << c.uri;
        EXPECT_EQ(lsp::uri_to_path(lsp::path_to_uri(c.path)), std::optional<std::string>(c.path)) << c.path;
    }
    for (const char* other : {"untitled:Untitled-1", "file://server/share/x", "http://x/y", "file:"})
        EXPECT_FALSE(lsp::uri_to_path(other)) << other;
}

TEST(Uri, PathSteps) {
    EXPECT_EQ(lsp::join_path("/w/prog", "lib/m.kvb"), "/w/prog/lib/m.kvb");
    EXPECT_EQ(lsp::join_path("/w/prog", "../lib/./m.kvb"), "/w/lib/m.kvb");
    EXPECT_EQ(lsp::join_path("/w/prog", "/abs/m.kvb"), "/abs/m.kvb");
    EXPECT_EQ(lsp::normal_path("//a///b/"), "/a/b");
    EXPECT_EQ(lsp::parent_folder("/a/b.kvb"), "/a");
    EXPECT_EQ(lsp::parent_folder("/b.kvb"), "/");
    EXPECT_EQ(lsp::relative_to("/w/sub/p.kvb", "/w"), std::optional<std::string>("sub/p.kvb"));
    EXPECT_EQ(lsp::relative_to("/w/p.kvb", "/"), std::optional<std::string>("w/p.kvb"));
    // The folder has to match in whole path steps: /w begins the characters of /work but is not
    // its parent.
    EXPECT_FALSE(lsp::relative_to("/work/p.kvb", "/w"));
    EXPECT_FALSE(lsp::relative_to("/w", "/w"));
}

}  // namespace
