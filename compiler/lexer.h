// The lexer: owns the expanded program text and the read position in it, and
// cuts the text into tokens on demand, one token of put-back, counting lines.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "source_mark.h"

namespace bc {

class Compiler;

// Kinds of the current token.
enum TokenType : uint8_t {
    TT_NONE = 0,       // the character at the read position starts no token
    TT_DELIMITER = 1,  // punctuation, a line end, or the end of the text
    TT_VARIABLE = 2,   // a word that is not a keyword
    TT_NUMBER = 3,     // a word that begins with a digit
    TT_COMMAND = 4,    // a keyword
    TT_NAME = 6,       // a '#' word that names no constant
    TT_CONSTANT = 7,   // a named constant (the token text is the follower's)
};

constexpr uint8_t TOK_END = 1;  // end of the text
constexpr uint8_t TOK_EOL = 2;  // end of a line

constexpr int kProgramBufferSize = 10000;
constexpr int kTokenCapacity = 79;  // characters of the current token

using srcmark::SourceMark;

// Where a token stands in the expanded text: its first byte and its length;
// start -1 when there is none (code the compiler makes itself).
struct TokenSpan {
    int start = -1;
    int length = 0;
    bool known() const { return start >= 0; }
};

// The text of the current token, held in place: at most kTokenCapacity
// characters and a closing zero, so that reading a token builds no string.
// Reads like a const std::string.
class TokenText {
public:
    const char* c_str() const { return text_; }
    const char* data() const { return text_; }
    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }
    char operator[](size_t i) const { return text_[i]; }  // [size()] is the closing zero
    const char* begin() const { return text_; }
    const char* end() const { return text_ + size_; }
    std::string substr(size_t pos, size_t n = std::string::npos) const { return std::string(view().substr(pos, n)); }
    std::string_view view() const { return {text_, size_}; }
    operator std::string_view() const { return view(); }
    operator std::string() const { return std::string(view()); }
    friend std::string operator+(const std::string& a, const TokenText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const TokenText& a, const std::string& b) { return std::string(a).append(b); }
    friend std::string operator+(const char* a, const TokenText& b) { return std::string(a).append(b.view()); }
    friend std::string operator+(const TokenText& a, const char* b) { return std::string(a).append(b); }
    friend bool operator==(const TokenText& a, std::string_view b) { return a.view() == b; }
    friend bool operator!=(const TokenText& a, std::string_view b) { return a.view() != b; }

    // ---- written by the lexer ----
    // A word is a few characters: copied by a plain loop, not a memcpy call.
    void assign(const char* text, size_t n) {
        size_ = n < static_cast<size_t>(kTokenCapacity) ? n : static_cast<size_t>(kTokenCapacity);
        for (size_t i = 0; i < size_; ++i) text_[i] = text[i];
        text_[size_] = '\0';
    }
    // The same, each character mapped through `fold` (letter case).
    void assign_folded(const char* text, size_t n, const char* fold) {
        size_ = n < static_cast<size_t>(kTokenCapacity) ? n : static_cast<size_t>(kTokenCapacity);
        for (size_t i = 0; i < size_; ++i) text_[i] = fold[static_cast<uint8_t>(text[i])];
        text_[size_] = '\0';
    }
    // A word of at most kBlock characters from a text with kBlock readable
    // bytes at `text`: copied as one block of fixed size.
    static constexpr size_t kBlock = 16;
    void assign_block(const char* text, size_t n) {
        std::memcpy(text_, text, kBlock);
        text_[n] = '\0';
        size_ = n;
    }
    void assign(char c) {
        text_[0] = c;
        text_[1] = '\0';
        size_ = 1;
    }
    void clear() {
        text_[0] = '\0';
        size_ = 0;
    }

private:
    char text_[kTokenCapacity + 1] = {};
    size_t size_ = 0;
};

class Lexer {
public:
    explicit Lexer(Compiler& c) : c_(c) {}

    // The loader stores the expanded text here, ended by two zero bytes.
    std::vector<char>& program_buffer() { return program_buffer_; }
    const std::vector<char>& program_buffer() const { return program_buffer_; }

    // Reads the next token; returns its kind.
    int get_token();
    // Gives the current token back: the next get_token reads it again.
    void putback();
    // Gives back the keyword that closes a body and makes the current token
    // the end, so that the body's statement loop stops; the enclosing
    // construct then reads the keyword itself.
    void end_block();
    // The string literal after an opening quote, up to the closing quote or
    // the line end, becomes the current token's text; the quote is not read.
    void read_string_literal();
    // The position of the first `c` from the read position on, or -1 when a
    // line end or the end of the text comes first.
    int find_on_line(char c) const;
    // Whether a comment starts at `pos`: "//" (the loader leaves those that
    // stand in the eight characters after a '#'), or a '/' before the CR the
    // loader put for a comment that began right after it.
    bool comment_at(int pos) const;

    int look_up(std::string& s) const;
    int look_up_const(std::string& s);

    // ---- the current token ----
    const TokenText& token() const { return token_; }
    uint8_t token_type() const { return token_type_; }
    uint8_t tok() const { return tok_; }
    // The closing zero stands first in an empty token, so one comparison tells.
    bool token_is(char c) const { return c != '\0' && token_[0] == c; }
    bool is_keyword(uint8_t code) const { return token_type_ == TT_COMMAND && tok_ == code; }
    bool at_statement_end() const;  // CR, LF, ':' or the empty end token
    bool token_put_back() const { return token_put_back_; }
    // Where the current token starts in the text and how many bytes it has
    // (a named constant: the constant's word, not the follower's text).
    int token_start() const { return token_start_; }
    int token_length() const { return token_length_; }
    TokenSpan span() const { return {token_start_, token_length_}; }
    // The text of a span as it stands in the program (letter case kept).
    std::string text_at(TokenSpan at) const;
    // The first character after the read position that is no blank (space or
    // tab); reads nothing. Inline: the expression levels ask it per operand.
    char peek_after_blanks() const {
        const char* p = program_buffer_.data() + prog_pos_;
        while (*p == ' ' || *p == '\t') ++p;
        return *p;
    }

    // ---- position and line count ----
    int prog_pos() const { return prog_pos_; }
    int16_t line_number() const { return line_number_; }
    bool putback_flag() const { return putback_flag_; }
    SourceMark mark() const { return SourceMark{static_cast<size_t>(prog_pos_), line_number_, putback_flag_}; }
    // Back to a mark exactly as it was.
    void go_to(const SourceMark& m);
    // To a mark for reading its text again: its position and line count,
    // with no line end pending, so the first line end there is counted.
    void reread_from(const SourceMark& m);
    // Moves the read position only; the line count stays.
    void seek(int pos) { prog_pos_ = pos; }
    // The line an error is reported at when it is not the lexer's own
    // (label resolution reports the line of the reference).
    void set_line_number(int16_t line) { line_number_ = line; }

private:
    char at(int pos) const { return program_buffer_[static_cast<size_t>(pos)]; }
    // The rarer cases of get_token, out of its loop.
    int cut_word(const char* p, const char* fold);
    int end_of_text();
    int comment();
    int slash();
    int line_end();
    [[noreturn]] void word_too_long(int length);
    int named_constant(int length);

    Compiler& c_;  // console, trace level and error reporting
    // Zeros behind the text: its two closing zeros and room for reading a
    // word of kBlock characters at once wherever it starts.
    std::vector<char> program_buffer_ = std::vector<char>(kProgramBufferSize + TokenText::kBlock, 0);
    int prog_pos_ = 0;
    TokenText token_;
    uint8_t token_type_ = TT_NONE;
    uint8_t tok_ = 0;
    int token_start_ = 0;
    int token_length_ = 0;
    int16_t line_number_ = 1;
    // Set by putback when the token given back is a line end; read (and
    // cleared) by the next line end read, which then is not counted again.
    bool putback_flag_ = false;
    // Set by putback for any token, cleared by the next get_token: tells the
    // dispatcher that the current token is still unread.
    bool token_put_back_ = false;
};

}  // namespace bc
