// The lexer: cuts the loaded text into tokens on demand, classifies words by
// the keyword and named-constant tables, and counts source lines.
#include <algorithm>

#include "compiler.h"

namespace bc {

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

int Lexer::look_up(std::string& s) const {
    to_lower(s);
    return keyword_code(s);
}

// On a match the token after the constant is read at once (the callers rely on
// this look-ahead); the result is the constant's value plus kConstantBias.
int Lexer::look_up_const(std::string& s) {
    to_lower(s);
    for (const ConstantEntry& c : constant_table) {
        if (c_.debug >= 2) c_.trace(2, "\n%s = %s", c.name, s.c_str());
        if (s == c.name) {
            get_token();
            return static_cast<uint8_t>(c.value + kConstantBias);
        }
    }
    return 0;
}

int Lexer::get_token() {
    token_put_back_ = false;
    token_type_ = TT_NONE;
    tok_ = 0;
    token_.clear();

    if (at(prog_pos_) == '\0') {
        token_start_ = prog_pos_;
        token_length_ = 0;
        tok_ = TOK_END;
        c_.say("End of compiling");
        return token_type_ = TT_DELIMITER;
    }
    while (iswhite(at(prog_pos_))) ++prog_pos_;
    token_start_ = prog_pos_;
    token_length_ = 0;

    if (at(prog_pos_) == '\r') {
        prog_pos_ += 2;
        token_length_ = 2;
        token_.assign("\r\n", 2);
        tok_ = TOK_EOL;
        if (!putback_flag_) {
            c_.trace(2, "*LN: %d*", line_number_);
            ++line_number_;
        }
        putback_flag_ = false;
        return token_type_ = TT_DELIMITER;
    }
    if (is_single_char_token(at(prog_pos_)) || at(prog_pos_) == '\0') {
        if (at(prog_pos_) != '\0') {
            token_.assign(at(prog_pos_));
            token_length_ = 1;
        }
        ++prog_pos_;
        return token_type_ = TT_DELIMITER;
    }
    if (!is_digit(at(prog_pos_)) && !is_letter(at(prog_pos_)) && at(prog_pos_) != '#') return token_type_;

    const int start = prog_pos_;
    while (!isdelim(at(prog_pos_))) ++prog_pos_;
    token_length_ = prog_pos_ - start;
    if (prog_pos_ - start > kTokenCapacity) {
        prog_pos_ = start;
        c_.serror(ERR_WORD_TOO_LONG);
    }
    token_.assign(&program_buffer_[static_cast<size_t>(start)], static_cast<size_t>(prog_pos_ - start));

    if (is_digit(token_[0])) return token_type_ = TT_NUMBER;
    if (token_[0] == '#') {
        c_.trace(2, "\nConst? ");
        token_.to_lower();
        std::string name = token_.substr(1);
        const int length = token_length_;
        int value = look_up_const(name);
        c_.trace(2, "\n%d\n", value);
        if (value != 0) {
            // The follower's text is current; the place stays the constant's.
            token_start_ = start;
            token_length_ = length;
            tok_ = static_cast<uint8_t>(value);
            return token_type_ = TT_CONSTANT;
        }
        return token_type_ = TT_NAME;
    }
    token_.to_lower();
    tok_ = keyword_code(token_);
    return token_type_ = tok_ != 0 ? TT_COMMAND : TT_VARIABLE;
}

void Lexer::putback() {
    prog_pos_ -= static_cast<int>(token_.size());
    if (prog_pos_ < 0) prog_pos_ = 0;
    if (token_is('\r')) putback_flag_ = true;
    token_put_back_ = true;
    c_.trace(2, "\nputback() *%s* ", token_.c_str());
}

void Lexer::end_block() {
    putback();
    tok_ = TOK_END;
}

void Lexer::read_string_literal() {
    const int start = prog_pos_;
    for (char c = at(prog_pos_); c != '"' && c != '\n' && c != '\r' && c != '\0'; c = at(prog_pos_)) ++prog_pos_;
    if (prog_pos_ - start > kTokenCapacity) c_.serror(ERR_STRING_TOO_LONG);
    token_.assign(&program_buffer_[static_cast<size_t>(start)], static_cast<size_t>(prog_pos_ - start));
    token_start_ = start;
    token_length_ = prog_pos_ - start;
}

int Lexer::find_on_line(char c) const {
    int pos = prog_pos_;
    while (at(pos) != c && at(pos) != '\r' && at(pos) != '\0') ++pos;
    return at(pos) == c ? pos : -1;
}

std::string Lexer::text_at(TokenSpan at) const {
    if (!at.known() || at.start >= static_cast<int>(program_buffer_.size())) return {};
    const size_t length = std::min<size_t>(static_cast<size_t>(at.length), program_buffer_.size() - static_cast<size_t>(at.start));
    return std::string(&program_buffer_[static_cast<size_t>(at.start)], length);
}

char Lexer::peek_after_blanks() const {
    int pos = prog_pos_;
    while (iswhite(at(pos))) ++pos;
    return at(pos);
}

bool Lexer::at_statement_end() const {
    return token_.empty() || token_[0] == '\n' || token_[0] == ':' || token_[0] == '\r';
}

void Lexer::go_to(const SourceMark& m) {
    prog_pos_ = static_cast<int>(m.pos);
    line_number_ = m.line;
    putback_flag_ = m.putback_flag;
}

void Lexer::reread_from(const SourceMark& m) {
    prog_pos_ = static_cast<int>(m.pos);
    line_number_ = m.line;
    putback_flag_ = false;
}

}  // namespace bc
