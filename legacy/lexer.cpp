// The lexer: cuts the source text into tokens and counts its lines.
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string_view>
#include <vector>

#include "legacy.h"

namespace legacy {

const std::array<KeywordEntry, 30> keyword_table = {{
    {"motor", KW_MOTOR}, {"input", KW_INPUT}, {"output", KW_OUTPUT}, {"analog", KW_ANALOG},
    {"if", KW_IF}, {"else", KW_ELSE}, {"goto", KW_GOTO}, {"for", KW_FOR}, {"next", KW_NEXT},
    {"to", KW_TO}, {"step", KW_STEP}, {"end", KW_END}, {"var", KW_VAR}, {"wait", KW_WAIT},
    {"long", KW_LONG}, {"double", KW_DOUBLE}, {"task", KW_TASK}, {"start", KW_START},
    {"stop", KW_STOP}, {"kill", KW_KILL}, {"print", KW_PRINT}, {"waitms", KW_WAITMS},
    {"sin", KW_SIN}, {"cos", KW_COS}, {"tan", KW_TAN}, {"cot", KW_COT}, {"asin", KW_ASIN},
    {"acos", KW_ACOS}, {"atan", KW_ATAN}, {"acot", KW_ACOT},
}};

namespace {

const char kTokenDelimiters[] = " :+-*/^%=(),;<>&|!";
const char kWordDelimiters[] = " :;,+-<>/*%^=()&|!";

// What each character is to the lexer, told by one look-up.
enum CharClass : uint8_t { kTokenDelimiter = 1, kWordEnd = 2 };

struct CharClasses {
    uint8_t of[256] = {};
    CharClasses() {
        for (const char* c = kTokenDelimiters; *c; ++c) of[static_cast<unsigned char>(*c)] |= kTokenDelimiter;
        for (const char* c = kWordDelimiters; *c; ++c) of[static_cast<unsigned char>(*c)] |= kWordEnd;
        of[0] |= kWordEnd;
        of[9] |= kWordEnd;
        of[13] |= kWordEnd;
    }
};
const CharClasses char_classes;

bool has_class(char c, CharClass cls) { return (char_classes.of[static_cast<unsigned char>(c)] & cls) != 0; }
bool is_digit(char c) { return c >= '0' && c <= '9'; }
bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
char to_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

}  // namespace

namespace {

// The keywords grouped by first letter, so that a word is compared only with
// the few keywords that begin as it does.
struct KeywordIndex {
    struct Keyword {
        std::string_view name;
        uint8_t code;
    };
    std::array<std::vector<Keyword>, 26> by_letter;
    KeywordIndex() {
        for (const KeywordEntry& entry : keyword_table)
            by_letter[entry.name[0] - 'a'].push_back(Keyword{entry.name, entry.code});
    }
};
const KeywordIndex keyword_index;

}  // namespace

uint8_t Compiler::look_up(const std::string& text) {
    if (text.empty() || text[0] < 'a' || text[0] > 'z') return 0;
    for (const KeywordIndex::Keyword& keyword : keyword_index.by_letter[text[0] - 'a'])
        if (std::string_view(text) == keyword.name) return keyword.code;
    return 0;
}

char Compiler::char_at(size_t pos) const { return at_end(pos) ? '\0' : source_[pos]; }

bool Compiler::is(const char* text) const {
    return token_type == TT_DELIMITER && token[0] == text[0] && std::strcmp(token.c_str(), text) == 0;  // [0] of "" is its zero
}

// A token that may end a statement: a line end, a comment, ":" or the end.
bool Compiler::is_separator() const {
    if (token_type != TT_DELIMITER) return false;
    return token.empty() || token[0] == '\r' || token[0] == '\n' || token[0] == ':';
}

void Compiler::skip_comment() {
    trace(1, "Comment\n");
    prog_pos += 2;
    if (trace_level_ <= 1) {  // nothing to show: go straight to the line end
        const size_t end = source_.find('\r', prog_pos);
        prog_pos = end == std::string::npos ? std::max(prog_pos, source_.size()) : end;
        return;
    }
    while (!at_end(prog_pos) && source_[prog_pos] != '\r') {
        trace(1, " %02X", static_cast<unsigned char>(source_[prog_pos]));
        ++prog_pos;
    }
}

void Compiler::read_word() {
    const size_t start = prog_pos;
    while (!at_end(prog_pos) && !has_class(source_[prog_pos], kWordEnd)) ++prog_pos;
    token.append(source_, start, prog_pos - start);
}

uint8_t Compiler::get_token() {
    token_type = TT_NONE;
    tok = 0;
    token.clear();
    token_start_ = prog_pos;
    if (at_end(prog_pos)) {
        tok = TOK_END;
        token_type = TT_DELIMITER;
        print("End of compiling\n");
        return token_type;
    }
    while (char_at(prog_pos) == ' ' || char_at(prog_pos) == '\t') ++prog_pos;
    token_start_ = prog_pos;
    const char c = char_at(prog_pos);

    if (c == '\r') {
        // CR LF ends a line; a CR without its LF is taken as a line end too,
        // so that the character after it is not lost.
        token = "\r\n";
        tok = TOK_EOL;
        token_type = TT_DELIMITER;
        prog_pos += char_at(prog_pos + 1) == '\n' ? 2 : 1;
        if (!putback_flag) {
            trace(1, "*LN: %d*", line_number);
            ++line_number;
        }
        putback_flag = false;
        return token_type;
    }
    if (c == '/' && char_at(prog_pos + 1) == '/') {
        skip_comment();
        token = "\r\n";
        token_type = TT_DELIMITER;
        return token_type;
    }
    if (at_end(prog_pos)) {  // blanks before the end of the text
        token_type = TT_DELIMITER;
        return token_type;
    }
    if (has_class(c, kTokenDelimiter)) {
        token = c;
        ++prog_pos;
        token_type = TT_DELIMITER;
        return token_type;
    }
    if (is_digit(c)) {
        read_word();
        token_type = TT_NUMBER;
        return token_type;
    }
    if (is_letter(c)) {
        token_type = TT_NAME;
        read_word();
        for (char& ch : token) ch = to_lower(ch);
        tok = look_up(token);
        token_type = tok != 0 ? TT_COMMAND : TT_VARIABLE;
        return token_type;
    }
    // Any other character (a zero byte inside the text included) starts no
    // token; the read position stays on it.
    return token_type;
}

void Compiler::putback() {
    prog_pos = token_start_;
    // Only a real line end was counted; marking it keeps it from being
    // counted again when it is read the next time.
    putback_flag = tok == TOK_EOL;
}

}  // namespace legacy
