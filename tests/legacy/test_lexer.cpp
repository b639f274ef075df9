// The lexer: token kinds and codes, line counting, comments and put-back.
#include <gtest/gtest.h>

#include "legacy_helper.h"

using namespace lctest;

namespace {

// Runs the compiler's lexer by itself and compares the text, type and code of the tokens. Each
// get_token call overwrites token, token_type and tok in the Compiler, so tokens copies them into
// a list up to the end token. The tests on line counting and putback drive a Compiler step by step
// instead, because they depend on line_number or prog_pos between calls.
struct Tok {
    std::string text;
    int type;
    int tok;
    bool operator==(const Tok& o) const { return text == o.text && type == o.type && tok == o.tok; }
};

// Lets GoogleTest print the tokens of a failed comparison, lists of them included.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    return os << "{\"" << t.text << "\", " << t.type << ", " << t.tok << "}";
}

// All tokens up to and including the end token (at most 100).
std::vector<Tok> tokens(const std::string& text) {
    legacy::Compiler c(text, 0, 0);
    std::vector<Tok> out;
    // The bound is needed because a character that starts no token is not consumed: the same empty
    // token would come back forever and the end would not be reached.
    for (int i = 0; i < 100; ++i) {
        c.get_token();
        out.push_back({c.token, c.token_type, c.tok});
        if (c.tok == legacy::TOK_END) break;
    }
    return out;
}

using legacy::TT_COMMAND;
using legacy::TT_DELIMITER;
using legacy::TT_NONE;
using legacy::TT_NUMBER;
using legacy::TT_VARIABLE;

TEST(Lexer, KindsOfTokens) {
    // Keywords and names come back in lower case, blanks and tabs give no token, and <= arrives as
    // two delimiters. The line end has code 2 and the end of the text code 1.
    EXPECT_EQ(tokens("Motor x1,12.5 <=(\tsIN)\r\n"),
              (std::vector<Tok>{{"motor", TT_COMMAND, 0x80}, {"x1", TT_VARIABLE, 0}, {",", TT_DELIMITER, 0},
                                {"12.5", TT_NUMBER, 0}, {"<", TT_DELIMITER, 0}, {"=", TT_DELIMITER, 0},
                                {"(", TT_DELIMITER, 0}, {"sin", TT_COMMAND, 0xFF}, {")", TT_DELIMITER, 0},
                                {"\r\n", TT_DELIMITER, 2}, {"", TT_DELIMITER, 1}}));
}

TEST(Lexer, EveryKeywordHasItsCode) {
    const std::pair<const char*, int> keywords[] = {
        {"motor", 0x80}, {"input", 0xF6}, {"output", 0x81}, {"analog", 0xF5}, {"if", 0x87},
        {"else", 0x88}, {"goto", 0x82}, {"for", 0x84}, {"next", 0x86}, {"to", 0x85},
        {"step", 0x97}, {"end", 0x89}, {"var", 0x8B}, {"wait", 0x8E}, {"long", 0xD1},
        {"double", 0xD3}, {"task", 0x90}, {"start", 0x91}, {"stop", 0x92}, {"kill", 0x94},
        {"print", 0x95}, {"waitms", 0x96}, {"sin", 0xFF}, {"cos", 0xFE}, {"tan", 0xFD},
        {"cot", 0xFC}, {"asin", 0xFB}, {"acos", 0xFA}, {"atan", 0xF9}, {"acot", 0xF8}};
    for (const auto& k : keywords) {
        EXPECT_EQ(legacy::Compiler::look_up(k.first), k.second) << k.first;
        std::string upper = k.first;
        // Works because the keywords consist of the letters a to z only.
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        EXPECT_EQ(tokens(upper)[0], (Tok{k.first, TT_COMMAND, k.second})) << upper;
    }
    // 0 means that the word is no keyword.
    EXPECT_EQ(legacy::Compiler::look_up("gosub"), 0);
    // The whole word is read before it is looked up, so a keyword at its start does not count.
    EXPECT_EQ(tokens("waitmsx")[0], (Tok{"waitmsx", TT_VARIABLE, 0}));
}

TEST(Lexer, WordsEndAtDelimiters) {
    EXPECT_EQ(tokens("a.b_c!d")[0].text, "a.b_c");
    // A number takes in the letters that follow it; the lexer passes 12ab on as one token and the
    // expression code refuses it.
    EXPECT_EQ(tokens("12ab+1")[0], (Tok{"12ab", TT_NUMBER, 0}));
    EXPECT_EQ(tokens("x;y")[1], (Tok{";", TT_DELIMITER, 0}));
    EXPECT_EQ(tokens("abc\tdef")[1].text, "def");
}

TEST(Lexer, CommentIsALineEndThatCountsNoLine) {
    legacy::Compiler c("x // note\r\ny", 0, 0);
    c.get_token();
    c.get_token();
    // The text is that of a line end but the code is 0, not 2. The real line end comes with the
    // next call, and that one raises the line number.
    EXPECT_EQ((Tok{c.token, c.token_type, c.tok}), (Tok{"\r\n", TT_DELIMITER, 0}));
    EXPECT_EQ(c.line_number, 1);
    c.get_token();
    EXPECT_EQ(c.tok, legacy::TOK_EOL);
    EXPECT_EQ(c.line_number, 2);
    c.get_token();
    EXPECT_EQ(c.token, "y");
}

TEST(Lexer, PutBackLineEndIsCountedOnce) {
    legacy::Compiler c("a\r\nb\r\n", 0, 0);
    c.get_token();
    c.get_token();
    EXPECT_EQ(c.line_number, 2);
    // putback has to undo the count as well, otherwise reading the same line end again would give
    // 3.
    c.putback();
    c.get_token();
    EXPECT_EQ(c.tok, legacy::TOK_EOL);
    EXPECT_EQ(c.line_number, 2);
    c.get_token();
    c.get_token();
    EXPECT_EQ(c.line_number, 3);
}

TEST(Lexer, PutBackCommentDoesNotSwallowTheNextLine) {
    legacy::Compiler c("// c\r\nb", 0, 0);
    c.get_token();
    // The comment's token text has two characters that do not match its length in the source, so
    // going back by the length of the token would land in the wrong place. Read again, the comment
    // must still be followed by the line end.
    c.putback();
    c.get_token();
    c.get_token();
    EXPECT_EQ(c.line_number, 2);
}

TEST(Lexer, UnknownCharacterYieldsAnEmptyTokenWithoutAdvancing) {
    // The explicit length keeps the zero byte in the last text. The lone line feed belongs here
    // because a line end starts with a carriage return.
    const std::string texts[] = {".5", "\n", "_x", "\xD6", std::string("\0x", 2)};
    for (const std::string& text : texts) {
        legacy::Compiler c(text, 0, 0);
        c.get_token();
        EXPECT_EQ(c.token_type, TT_NONE) << int(text[0]);
        EXPECT_EQ(c.token, "");
        EXPECT_EQ(c.prog_pos, 0u);
    }
}

TEST(Lexer, EndOfText) {
    // Blanks before the end give an empty delimiter first.
    EXPECT_EQ(tokens("a  "), (std::vector<Tok>{{"a", TT_VARIABLE, 0}, {"", TT_DELIMITER, 0}, {"", TT_DELIMITER, 1}}));
    legacy::Compiler c("", 0, 0);
    c.get_token();
    c.get_token();
    EXPECT_EQ(c.tok, legacy::TOK_END);
    // Each read at the end prints the line again, so two calls leave it twice.
    EXPECT_EQ(c.console(), "End of compiling\nEnd of compiling\n");
}

TEST(Lexer, CarriageReturnWithoutLineFeedKeepsTheNextCharacter) {
    // The line end token always reads as CR LF, but just one character may be consumed here, or
    // the b would be lost.
    EXPECT_EQ(tokens("a\rb"), (std::vector<Tok>{{"a", TT_VARIABLE, 0}, {"\r\n", TT_DELIMITER, 2},
                                                {"b", TT_VARIABLE, 0}, {"", TT_DELIMITER, 1}}));
}

}  // namespace
