// The lexer: cuts the loaded text into tokens on demand, classifies words by
// the keyword and named-constant tables, and counts source lines.
#include <cstring>

#include "compiler.h"

namespace bc {

const std::array<KeywordEntry, 66> keyword_table = {{
    {"motor", 0x80},   {"in", 0xF6},      {"out", 0x81},     {"analog", 0xF5},   {"if", 0x87},
    {"else", 0x88},    {"goto", 0x82},    {"for", 0x84},     {"next", 0x86},     {"to", 0x85},
    {"step", 0x97},    {"return", 0x8A},  {"end", 0x89},     {"var", 0x8B},      {"edge", 0xA7},
    {"byte", 0xCF},    {"int", 0xD0},     {"long", 0xD1},    {"float", 0xD2},    {"double", 0xD3},
    {"string", 0xC6},  {"task", 0x90},    {"start", 0x91},   {"stop", 0x92},     {"kill", 0x94},
    {"print", 0x95},   {"waitms", 0x96},  {"sin", 0xFF},     {"cos", 0xFE},      {"tan", 0xFD},
    {"cot", 0xFC},     {"asin", 0xFB},    {"acos", 0xFA},    {"atan", 0xF9},     {"acot", 0xF8},
    {"dim", 0x98},     {"function", 0x93}, {"ir", 0xF4},     {"repeat", 0x9F},   {"until", 0xA0},
    {"while", 0x9E},   {"case", 0x9D},    {"select", 0x9C},  {"asc", 0xEA},      {"val", 0xEB},
    {"valf", 0xEC},    {"chr", 0xEE},     {"str", 0xEF},     {"strf", 0xF0},     {"left", 0xF2},
    {"right", 0xF1},   {"mid", 0xF3},     {"len", 0xE8},     {"error", 0x83},    {"on", 0xA1},
    {"read", 0xE6},    {"data", 0x0A},    {"restore", 0xA2}, {"input", 0xED},    {"put", 0x8F},
    {"get", 0xE7},     {"lcdprint", 0xA3}, {"lcdinit", 0xA6}, {"sysvar", 0xE9},  {"baud", 0xA8},
    {"default", 0x8E},
}};

const std::array<ConstantEntry, 28> constant_table = {{
    {"ax", 0},     {"ay", 1},     {"az", 2},     {"a1", 3},     {"a2", 4},     {"av", 5},
    {"d1", 6},     {"d2", 7},     {"axs1", 8},   {"axs2", 9},   {"axs3", 10},  {"avs1", 11},
    {"avs2", 12},  {"avs3", 13},  {"m3r", 1},    {"m3l", 2},    {"m1spd", 3},  {"m2spd", 4},
    {"m3spd", 5},  {"code2", 6},  {"m1r", 7},    {"m1l", 8},    {"m2r", 9},    {"m2l", 10},
    {"code1", 11}, {"up", 1},     {"any", 0},    {"down", -1},
}};

namespace {

// Character classes, one table lookup per character.
enum : uint8_t { kSingle = 1, kEnder = 2 };
struct CharClasses {
    uint8_t of[256] = {};
    constexpr CharClasses() {
        for (const char* p = " \"$:+-*/^%=(),;<>&|!"; *p; ++p) of[static_cast<uint8_t>(*p)] = kSingle | kEnder;
        of[static_cast<uint8_t>('\t')] = kEnder;
        of[static_cast<uint8_t>('\r')] = kEnder;
        of[0] = kEnder;
    }
};
constexpr CharClasses kClasses{};

bool iswhite(char c) { return c == ' ' || c == '\t'; }

// Characters that end a word: the single-character tokens, tab, CR and the zero byte.
bool isdelim(char c) { return kClasses.of[static_cast<uint8_t>(c)] & kEnder; }

bool is_single_char_token(char c) { return kClasses.of[static_cast<uint8_t>(c)] & kSingle; }
bool is_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
bool is_digit(char c) { return c >= '0' && c <= '9'; }

void to_lower(std::string& s) {
    for (char& c : s)
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
}

}  // namespace

int Compiler::look_up(std::string& s) {
    to_lower(s);
    // The first letter rules out most keywords before a whole comparison.
    for (const KeywordEntry& k : keyword_table)
        if (k.name[0] == s[0] && s == k.name) return k.code;
    return 0;
}

// On a match the token after the constant is read at once (the callers rely on
// this look-ahead); the result is the constant's value plus 64.
int Compiler::look_up_const(std::string& s) {
    to_lower(s);
    for (const ConstantEntry& c : constant_table) {
        if (debug >= 2) trace(2, "\n%s = %s", c.name, s.c_str());
        if (s == c.name) {
            get_token();
            return static_cast<uint8_t>(c.value + 64);
        }
    }
    return 0;
}

int Compiler::get_token() {
    token_put_back = false;
    token_type = TT_NONE;
    tok = 0;
    token.clear();
    const std::vector<char>& buf = program_buffer;
    auto ch = [&]() { return buf[static_cast<size_t>(prog_pos)]; };

    if (ch() == '\0') {
        tok = TOK_END;
        say("End of compiling");
        return token_type = TT_DELIMITER;
    }
    while (iswhite(ch())) ++prog_pos;

    if (ch() == '\r') {
        prog_pos += 2;
        token = "\r\n";
        tok = TOK_EOL;
        if (!putback_flag) {
            trace(2, "*LN: %d*", line_number);
            ++line_number;
        }
        putback_flag = false;
        return token_type = TT_DELIMITER;
    }
    if (is_single_char_token(ch()) || ch() == '\0') {
        if (ch() != '\0') token = ch();
        ++prog_pos;
        return token_type = TT_DELIMITER;
    }
    if (!is_digit(ch()) && !is_letter(ch()) && ch() != '#') return token_type;

    int start = prog_pos;
    while (!isdelim(ch())) ++prog_pos;
    if (prog_pos - start > kTokenCapacity) {
        prog_pos = start;
        serror(ERR_WORD_TOO_LONG);
    }
    token.assign(&buf[static_cast<size_t>(start)], static_cast<size_t>(prog_pos - start));

    if (is_digit(token[0])) return token_type = TT_NUMBER;
    if (token[0] == '#') {
        trace(2, "\nConst? ");
        std::string name = token.substr(1);
        to_lower(name);
        token = "#" + name;
        int value = look_up_const(name);
        trace(2, "\n%d\n", value);
        if (value != 0) {
            tok = static_cast<uint8_t>(value);
            return token_type = TT_CONSTANT;
        }
        return token_type = TT_NAME;
    }
    tok = static_cast<uint8_t>(look_up(token));
    return token_type = tok != 0 ? TT_COMMAND : TT_VARIABLE;
}

void Compiler::putback() {
    prog_pos -= static_cast<int>(token.size());
    if (prog_pos < 0) prog_pos = 0;
    if (token_is('\r')) putback_flag = true;
    token_put_back = true;
    trace(2, "\nputback() *%s* ", token.c_str());
}

bool Compiler::at_statement_end() const {
    return token.empty() || token[0] == '\n' || token[0] == ':' || token[0] == '\r';
}

}  // namespace bc
