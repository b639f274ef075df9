// The lexer on its own: token kinds, codes and texts, line counting, the
// named-constant look-ahead and the keyword and constant tables.
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>

#include "compile_helper.h"

using namespace bctest;

namespace {

// What the tests compare for each token. `text` is the lexer's current token text, which after a
// named constant is that of the look-ahead and not the constant's name.
struct Tok {
    int type;
    int code;
    std::string text;
    bool operator==(const Tok& o) const { return type == o.type && code == o.code && text == o.text; }
};

// gtest prints mismatches with this. Line ends are shown as \r and \n so that a kEol does not
// break up the output.
std::ostream& operator<<(std::ostream& os, const Tok& t) {
    std::string shown;
    for (char c : t.text) shown += c == '\r' ? "\\r" : c == '\n' ? "\\n" : std::string(1, c);
    // The stream stays in hex until told otherwise, so dec is restored for whatever is printed
    // next.
    return os << "{" << t.type << ", 0x" << std::hex << t.code << std::dec << ", \"" << shown << "\"}";
}

// A compiler whose program buffer holds `text` followed by the two zero bytes.
struct Lexer {
    // Declared before `c` because members are built in declaration order and the compiler is
    // constructed from the reader. It finds no file; the tests fill the buffer directly and bypass
    // the loader.
    bc::FileReader reader = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    bc::Compiler c{reader};
    explicit Lexer(const std::string& text) {
        std::copy(text.begin(), text.end(), c.lex.program_buffer().begin());
    }
    // Asks the compiler for one token and copies the lexer's state, so a Tok stays valid after the
    // next call.
    Tok next() {
        c.get_token();
        return {c.lex.token_type(), c.lex.tok(), c.lex.token()};
    }
    // Tokens up to and including the end token (bounded, in case the lexer stalls).
    std::vector<Tok> all(int limit = 40) {
        // A character that starts no token is returned again and again without moving on, so
        // without the limit such a text would loop forever.
        std::vector<Tok> out;
        for (int i = 0; i < limit; ++i) {
            out.push_back(next());
            // Tested after the push, so the end token is part of the result and the expected lists
            // finish with kEnd.
            if (out.back().code == bc::TOK_END && out.back().type == bc::TT_DELIMITER) break;
        }
        return out;
    }
};

// Short names keep the token tables below readable.
constexpr int D = bc::TT_DELIMITER, V = bc::TT_VARIABLE, N = bc::TT_NUMBER, C = bc::TT_COMMAND,
              NM = bc::TT_NAME, K = bc::TT_CONSTANT, NONE = bc::TT_NONE;
const Tok kEnd{D, bc::TOK_END, ""};
// One token covers both characters of a line end, and its text is always CR LF, even when a CR was
// followed by something else.
const Tok kEol{D, bc::TOK_EOL, "\r\n"};

}  // namespace

TEST(Lexer, TokenSequences) {
    struct Case {
        std::string text;
        std::vector<Tok> tokens;
    };
    // Points that are easy to miss: a sign ends a number, so 3.5e-2 becomes three tokens, while
    // letters after a digit stay in it, as in 0x1F and 12ab. Words are folded to lower case. A
    // known constant is recognised together with the token behind it, whose text it carries; an
    // unknown name such as #on keeps its # and takes no look-ahead.
    const std::vector<Case> cases = {
        {"MOTOR Motor motor", {{C, 0x80, "motor"}, {C, 0x80, "motor"}, {C, 0x80, "motor"}, kEnd}},
        {"print1 print 1", {{V, 0, "print1"}, {C, 0x95, "print"}, {N, 0, "1"}, kEnd}},
        {"a<=b", {{V, 0, "a"}, {D, 0, "<"}, {D, 0, "="}, {V, 0, "b"}, kEnd}},
        {"3.5e-2", {{N, 0, "3.5e"}, {D, 0, "-"}, {N, 0, "2"}, kEnd}},
        {"0x1F 12ab 3.14", {{N, 0, "0x1F"}, {N, 0, "12ab"}, {N, 0, "3.14"}, kEnd}},
        {"Abc_1.x#y", {{V, 0, "abc_1.x#y"}, kEnd}},
        {"x\r\ny", {{V, 0, "x"}, kEol, {V, 0, "y"}, kEnd}},
        {"x\rzy", {{V, 0, "x"}, kEol, {V, 0, "y"}, kEnd}},  // CR skips the character after it
        {"ab\ncd", {{V, 0, "ab\ncd"}, kEnd}},               // LF alone belongs to the word
        {" \t x", {{V, 0, "x"}, kEnd}},
        {"x  ", {{V, 0, "x"}, {D, 0, ""}, kEnd}},  // trailing blanks: one empty delimiter
        {"$:+-*/^%=(),;<>&|!\"",
         {{D, 0, "$"}, {D, 0, ":"}, {D, 0, "+"}, {D, 0, "-"}, {D, 0, "*"}, {D, 0, "/"}, {D, 0, "^"},
          {D, 0, "%"}, {D, 0, "="}, {D, 0, "("}, {D, 0, ")"}, {D, 0, ","}, {D, 0, ";"}, {D, 0, "<"},
          {D, 0, ">"}, {D, 0, "&"}, {D, 0, "|"}, {D, 0, "!"}, {D, 0, "\""}, kEnd}},
        {"a(b)", {{V, 0, "a"}, {D, 0, "("}, {V, 0, "b"}, {D, 0, ")"}, kEnd}},
        {"#UP", {{K, 0x41, ""}, kEnd}},
        {"#on", {{NM, 0, "#on"}, kEnd}},
        {"#On x", {{NM, 0, "#on"}, {V, 0, "x"}, kEnd}},
        {"#m1r + 1", {{K, 0x47, "+"}, {N, 0, "1"}, kEnd}},
        {"#m1r #up x", {{K, 0x47, "x"}, kEnd}},  // #up is the look-ahead of #m1r
        {"#down,", {{K, 0x3F, ","}, kEnd}},
        {"#ax\r\nq", {{K, 0x40, "\r\n"}, {V, 0, "q"}, kEnd}},
        // "//" at a token's start is a comment to the CR (the loader leaves
        // those after a '#'); a lone '/' divides.
        {"a // b = 1\r\nq", {{V, 0, "a"}, kEol, {V, 0, "q"}, kEnd}},
        {"#ax // x\r\nq", {{K, 0x40, "\r\n"}, {V, 0, "q"}, kEnd}},
        {"#ax //", {{K, 0x40, ""}, kEnd}},
        {"a / b", {{V, 0, "a"}, {D, 0, "/"}, {V, 0, "b"}, kEnd}},
        {"a /\r\n", {{V, 0, "a"}, {D, 0, "/"}, kEol, kEnd}},
    };
    for (const Case& c : cases) {
        Lexer lx(c.text);
        EXPECT_EQ(lx.all(), c.tokens) << c.text;
    }
}

TEST(Lexer, CharacterThatStartsNoTokenDoesNotMove) {
    // The escape \x80 ends at the z, which is no hex digit, so that text is one byte above 127
    // followed by a letter.
    for (const std::string text : {"@x", "\nx", ".5", "_a", "\x80z", "'q"}) {
        Lexer lx(text);
        // Position and result are both checked twice over: a caller that ignores this token type
        // would read the same character forever.
        const int before = lx.c.lex.prog_pos();
        EXPECT_EQ(lx.next(), (Tok{NONE, 0, ""})) << text;
        EXPECT_EQ(lx.c.lex.prog_pos(), before) << text;
        EXPECT_EQ(lx.next(), (Tok{NONE, 0, ""})) << "the same character again: " << text;
    }
}

TEST(Lexer, ConstantLookAheadPositionAndLineCount) {
    // Counted from 0, the + is at index 5, so position 6 shows that the look-ahead has already
    // been consumed.
    Lexer plus("#m1r + 1");
    plus.next();
    EXPECT_EQ(plus.c.lex.prog_pos(), 6) << "behind the +";

    // A line end read as the look-ahead is counted once, also after a putback.
    Lexer eol("#up\r\nx");
    // The constant's look-ahead takes in the CR LF, so the line number is 2 although only #up has
    // been returned. After the putback the line end comes as a token of its own, and the number
    // must stay at 2.
    Tok t = eol.next();
    EXPECT_EQ(t.code, 0x41);
    EXPECT_EQ(eol.c.lex.line_number(), 2);
    eol.c.lex.putback();
    EXPECT_EQ(eol.next(), kEol);
    EXPECT_EQ(eol.c.lex.line_number(), 2);
}

TEST(Lexer, LineNumbersAndPutback) {
    Lexer lx("a\r\nb\r\n\r\nc");
    EXPECT_EQ(lx.c.lex.line_number(), 1);
    lx.next();
    EXPECT_EQ(lx.next(), kEol);
    EXPECT_EQ(lx.c.lex.line_number(), 2);
    lx.c.lex.putback();
    EXPECT_TRUE(lx.c.lex.putback_flag());
    EXPECT_EQ(lx.next(), kEol);
    EXPECT_EQ(lx.c.lex.line_number(), 2) << "a line end put back is not counted again";
    EXPECT_FALSE(lx.c.lex.putback_flag());
    // These three calls read b and the two line ends after it, taking the count from 2 to 4.
    lx.next();
    lx.next();
    lx.next();
    EXPECT_EQ(lx.c.lex.line_number(), 4);
    EXPECT_EQ(lx.next(), (Tok{V, 0, "c"}));
    lx.c.lex.putback();
    EXPECT_EQ(lx.next(), (Tok{V, 0, "c"}));
    EXPECT_EQ(lx.c.lex.line_number(), 4);
}

// Reading past the end is allowed and gives the same token again. Each of the three reads writes
// the announcement to the console once more.
TEST(Lexer, EndOfTextIsRepeatedAndAnnounced) {
    Lexer lx("x");
    lx.next();
    for (int i = 0; i < 3; ++i) EXPECT_EQ(lx.next(), kEnd);
    EXPECT_EQ(count_of(lx.c.console, "End of compiling"), 3u);
}

// The codes are written out here and not taken from the compiler's own table, so a changed entry
// there fails the test.
TEST(Lexer, KeywordTable) {
    const std::vector<std::pair<const char*, int>> keywords = {
        {"motor", 0x80},  {"in", 0xF6},      {"out", 0x81},      {"analog", 0xF5},  {"if", 0x87},
        {"else", 0x88},   {"goto", 0x82},    {"for", 0x84},      {"next", 0x86},    {"to", 0x85},
        {"step", 0x97},   {"return", 0x8A},  {"end", 0x89},      {"var", 0x8B},     {"edge", 0xA7},
        {"byte", 0xCF},   {"int", 0xD0},     {"long", 0xD1},     {"float", 0xD2},   {"double", 0xD3},
        {"string", 0xC6}, {"task", 0x90},    {"start", 0x91},    {"stop", 0x92},    {"kill", 0x94},
        {"print", 0x95},  {"waitms", 0x96},  {"sin", 0xFF},      {"cos", 0xFE},     {"tan", 0xFD},
        {"cot", 0xFC},    {"asin", 0xFB},    {"acos", 0xFA},     {"atan", 0xF9},    {"acot", 0xF8},
        {"dim", 0x98},    {"function", 0x93}, {"ir", 0xF4},      {"repeat", 0x9F},  {"until", 0xA0},
        {"while", 0x9E},  {"case", 0x9D},    {"select", 0x9C},   {"asc", 0xEA},     {"val", 0xEB},
        {"valf", 0xEC},   {"chr", 0xEE},     {"str", 0xEF},      {"strf", 0xF0},    {"left", 0xF2},
        {"right", 0xF1},  {"mid", 0xF3},     {"len", 0xE8},      {"error", 0x83},   {"on", 0xA1},
        {"read", 0xE6},   {"data", 0x0A},    {"restore", 0xA2},  {"input", 0xED},   {"put", 0x8F},
        {"get", 0xE7},    {"lcdprint", 0xA3}, {"lcdinit", 0xA6}, {"sysvar", 0xE9},  {"baud", 0xA8},
        {"default", 0x8E},
    };
    // Guards the list itself: a row dropped by mistake would otherwise leave its keyword
    // unchecked.
    ASSERT_EQ(keywords.size(), 66u);
    for (const auto& [word, code] : keywords) {
        std::string upper = word;
        // Works only for the letters a to z; a keyword with a digit or an underscore would need a
        // different conversion.
        for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
        for (const std::string& text : {std::string(word), upper}) {
            Lexer lx(text);
            // The text is the lower-case word for both spellings.
            EXPECT_EQ(lx.next(), (Tok{C, code, word})) << text;
        }
    }
    // Keywords match as whole words: one letter more, one less or a trailing digit makes a
    // variable.
    for (const char* word : {"motors", "prin", "sinus", "goto1", "endd"}) {
        Lexer lx(word);
        EXPECT_EQ(lx.next().type, V) << word;
    }
}

// Values may repeat, so a code does not identify a name: ay, m3r and up all have the value 1 and
// the code 0x41.
TEST(Lexer, ConstantTable) {
    const std::vector<std::pair<const char*, int>> constants = {
        {"ax", 0},    {"ay", 1},    {"az", 2},    {"a1", 3},     {"a2", 4},     {"av", 5},    {"d1", 6},
        {"d2", 7},    {"axs1", 8},  {"axs2", 9},  {"axs3", 10},  {"avs1", 11},  {"avs2", 12}, {"avs3", 13},
        {"m3r", 1},   {"m3l", 2},   {"m1spd", 3}, {"m2spd", 4},  {"m3spd", 5},  {"code2", 6}, {"m1r", 7},
        {"m1l", 8},   {"m2r", 9},   {"m2l", 10},  {"code1", 11}, {"up", 1},     {"any", 0},   {"down", -1},
    };
    ASSERT_EQ(constants.size(), 28u);
    for (const auto& [name, value] : constants) {
        Lexer lx(std::string("#") + name + " q");
        // The code is the value plus 64, which keeps down positive: -1 gives 63, or 0x3F. The q
        // behind each name is the look-ahead, hence the token's text.
        EXPECT_EQ(lx.next(), (Tok{K, (value + 64) & 0xFF, "q"})) << name;
    }
}

TEST(Lexer, TraceOfConstantsAndPutback) {
    Lexer lx("#up x");
    // Turns on the trace that the checks below look for.
    lx.c.debug = 2;
    lx.next();
    lx.c.lex.putback();
    EXPECT_TRUE(contains(lx.c.console, "\nConst? ")) << lx.c.console;
    EXPECT_TRUE(contains(lx.c.console, "\nax = up"));
    // The code of up, 1 + 64. The putback line shows x because the current token text is already
    // that of the look-ahead.
    EXPECT_TRUE(contains(lx.c.console, "\n65\n"));
    EXPECT_TRUE(contains(lx.c.console, "\nputback() *x* "));
}

// ---- word length limit, seen through the whole compiler ----

TEST(Lexer, WordsLongerThan79CharactersAreRefused) {
    // The longest word allowed; the next case is one character longer. The same limit and message
    // hold for numbers and for names after a #.
    const std::string name79(79, 'w');
    Compiled ok = compile_source("var " + name79 + " int\nmain:\n" + name79 + " = 1\n");
    EXPECT_EQ(ok.status(), 0) << ok.console();

    const std::string name80(80, 'w');
    Compiled bad = compile_source("main:\n" + name80 + " = 1\n");
    EXPECT_EQ(bad.status(), 1);
    EXPECT_EQ(bad.error_line(), "word longer than 79 characters error at line 2 ");

    Compiled number = compile_source("main:\nprint " + std::string(85, '1') + "\n");
    EXPECT_EQ(number.error_line(), "word longer than 79 characters error at line 2 ");

    Compiled hash = compile_source("main:\nprint #" + std::string(90, 'u') + "\n");
    EXPECT_EQ(hash.error_line(), "word longer than 79 characters error at line 2 ");
}

TEST(Lexer, StringLiteralsLongerThan79CharactersAreRefused) {
    const std::string text79(79, 's');
    Compiled ok = compile_source("main:\nprint \"" + text79 + "\"\n");
    ASSERT_EQ(ok.status(), 0) << ok.console();
    // A string literal is 0xCD, its characters and a zero byte: 81 bytes at the full length of 79.
    Bytes expected = {0xCD};
    expected.insert(expected.end(), text79.begin(), text79.end());
    expected.push_back(0);
    EXPECT_EQ(hex(ok.code()), hex(cat({expected, b({0x3D, 0x95})})));

    // Strings have a message of their own, though the limit is the same as for words.
    Compiled bad = compile_source("main:\nprint \"" + std::string(80, 's') + "\"\n");
    EXPECT_EQ(bad.status(), 1);
    EXPECT_EQ(bad.error_line(), "string longer than 79 characters error at line 2 ");
}

// A comment is a comment wherever it stands: also among the eight characters
// after a '#' that the loader takes as they stand. source.kvb keeps what the
// loader made of the line; the compiler skips the comment's rest.
TEST(Lexer, CommentsAfterANamedConstant) {
    struct Case {
        const char* source;
        const char* error;  // "" when it compiles
    };
    const Case cases[] = {
        {"var a int\nmain:\na = analog(#a1) // left sensor\n", ""},
        {"var a int\nmain:\na = analog(#a1)\n// the next line\nprint a\n", ""},
        {"var a int\nmain:\na = #up // up\nprint #a1 // x\na = in(#d1) // button\n", ""},
        {"var a int\nmain:\na = #up    ///x\n", ""},  // a third '/' ends the eight: the loader's CR follows a '/'
        {"var a int\nmain:\na = #up    ///\na = 4 / 2\n", ""},
        {"main:\nprint \"#1//2\" // z\n", ""},
        {"dim t(5) int\nmain:\nt(#a1) // = 3\n", "equals sign expected error at line 3 "},  // the '=' is commented out
        {"var a int\nmain:\na = 6 /\n", "syntax error at line 4 "},
    };
    for (const Case& c : cases) {
        const Compiled r = compile_source(c.source);
        // `error` is compared with the whole error line, so an empty one requires that no error
        // was reported.
        EXPECT_EQ(r.error_line(), c.error) << c.source << r.printed();
    }
    // A string keeps its slashes.
    const Compiled s = compile_source("main:\nprint \"#1//2\"\n");
    ASSERT_EQ(s.status(), 0);
    // The stored source ends with one zero byte, which is part of the comparison.
    EXPECT_EQ(*s.result.source, crlf("main:\nprint \"#1//2\"\n") + std::string(1, '\0'));
}

TEST(Lexer, AnIncludeHiddenAfterANamedConstantIsNamedWithTheWayOut) {
    const Compiled r = compile_source("var a int\nmain:\na = #up\n#include lib\n", {"p"}, {{"lib.kvb", crlf("var b int\n")}});
    EXPECT_EQ(r.status(), 1);
    EXPECT_EQ(r.located(), std::vector<std::string>{"p.kvb:4:1: error: this #include is not read: it stands within the eight "
                                                    "characters after '#up' at p.kvb:3, which are taken as they stand; put "
                                                    "the #include before line 3 (includes belong at the top of the file)"});
}

TEST(Lexer, TheLineFollowerExampleTakesACommentAfterItsSensor) {
    std::ifstream in(std::string(EXAMPLES_DIR) + "/line_follower.kvb", std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    // The lines are brought to CR LF, the form the other tests feed to the compiler.
    std::string source = crlf(text.str());
    const std::string sensor = "sensor_l = analog(#a1)";
    const size_t at = source.find(sensor);
    // Stops the test if the example no longer contains this statement; adding to npos would wrap
    // round to a small offset and insert the comment in the wrong place.
    ASSERT_NE(at, std::string::npos);
    // Puts the comment straight after the closing parenthesis, so its slashes lie within the eight
    // characters after the #: "a1) // t".
    source.insert(at + sensor.size(), " // the left sensor");
    const Compiled r{bc::compile({"p"}, reader_over({{"p.kvb", source}}))};
    EXPECT_EQ(r.status(), 0) << r.printed();
}
