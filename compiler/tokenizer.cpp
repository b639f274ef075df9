// The lexer: cuts the loaded text into tokens on demand, classifies words by
// the keyword and named-constant tables, and counts source lines.
#include <algorithm>

#include "compiler.h"

namespace bc {

namespace {

// What a character is to the lexer: one table look-up per character.
enum CharKind : uint8_t {
    kStartsNothing,  // starts no token: the token is TT_NONE and nothing is read
    kBlank,          // space or tab, passed over before a token
    kLineEnd,        // CR, the first of a line end
    kEndOfText,      // the zero byte
    kPunctuation,    // a token of its own
    kSlash,          // '/': a token of its own, or the start of a comment
    kDigit,          // starts a number
    kLetter,         // starts a name or a keyword
    kHash,           // starts a named constant
};

enum : uint8_t { kInWord = 1, kUpperCase = 2 };

struct CharTable {
    CharKind kind[256] = {};
    // How a character stands in a word: 0 ends it (blanks, punctuation, CR
    // and the zero byte); any other character, a LF among them, belongs to
    // it, an upper-case letter marked as such.
    uint8_t in_word[256] = {};
    char lower[256] = {};  // letters in lower case, other characters as they are
    char same[256] = {};   // every character as it is
    constexpr CharTable() {
        for (int c = 0; c < 256; ++c) {
            same[c] = static_cast<char>(c);
            lower[c] = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
        }
        for (int c = '0'; c <= '9'; ++c) kind[c] = kDigit;
        for (int c = 'a'; c <= 'z'; ++c) kind[c] = kind[c - 'a' + 'A'] = kLetter;
        kind[static_cast<uint8_t>('#')] = kHash;
        for (const char* p = "\"$:+-*/^%=(),;<>&|!"; *p; ++p) kind[static_cast<uint8_t>(*p)] = kPunctuation;
        kind[static_cast<uint8_t>('/')] = kSlash;
        kind[static_cast<uint8_t>(' ')] = kind[static_cast<uint8_t>('\t')] = kBlank;
        kind[static_cast<uint8_t>('\r')] = kLineEnd;
        kind[0] = kEndOfText;
        for (int c = 0; c < 256; ++c) {
            const bool ends = kind[c] == kBlank || kind[c] == kLineEnd || kind[c] == kEndOfText || kind[c] == kPunctuation ||
                              kind[c] == kSlash;
            in_word[c] = ends ? 0 : c >= 'A' && c <= 'Z' ? kUpperCase : kInWord;
        }
    }
};
constexpr CharTable kChars{};

CharKind kind_of(char c) { return kChars.kind[static_cast<uint8_t>(c)]; }
bool iswhite(char c) { return kind_of(c) == kBlank; }

void to_lower(std::string& s) {
    for (char& c : s) c = kChars.lower[static_cast<uint8_t>(c)];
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

// The word at `p`, up to the first character that ends it, becomes the
// token's text, each character mapped through `fold`; returns its length.
// A short word with nothing to fold is copied as one block.
inline int Lexer::cut_word(const char* p, const char* fold) {
    const char* end = p;
    unsigned seen = 0;
    while (const uint8_t in_word = kChars.in_word[static_cast<uint8_t>(*end)]) {
        seen |= in_word;
        ++end;
    }
    const int length = static_cast<int>(end - p);
    if (length > kTokenCapacity) word_too_long(length);
    if (static_cast<size_t>(length) <= TokenText::kBlock && !(seen & kUpperCase))
        token_.assign_block(p, static_cast<size_t>(length));
    else
        token_.assign_folded(p, static_cast<size_t>(length), fold);
    token_length_ = length;
    prog_pos_ += length;
    return length;
}

/* token -> EOL | punctuation | number | word | '#' word, after blanks
   The read position is asked once; the token is cut with a pointer. */
int Lexer::get_token() {
    token_put_back_ = false;
    tok_ = 0;
    const char* const text = program_buffer_.data();
    const char* const from = text + prog_pos_;
    const char* p = from;
    while (iswhite(*p)) ++p;
    prog_pos_ = static_cast<int>(p - text);
    token_start_ = prog_pos_;
    switch (kind_of(*p)) {
        case kSlash:
            return slash();
        case kPunctuation:
            token_.assign(*p);
            token_length_ = 1;
            ++prog_pos_;
            return token_type_ = TT_DELIMITER;
        case kLetter:
            cut_word(p, kChars.lower);
            tok_ = keyword_code(token_);
            return token_type_ = tok_ != 0 ? TT_COMMAND : TT_VARIABLE;
        case kDigit:  // a number keeps its letters as written
            cut_word(p, kChars.same);
            return token_type_ = TT_NUMBER;
        case kHash:
            return named_constant(cut_word(p, kChars.lower));
        case kLineEnd:
            return line_end();
        case kEndOfText:
            if (p == from) return end_of_text();
            // blanks at the end: an empty delimiter, then the end
            token_.clear();
            token_length_ = 0;
            ++prog_pos_;
            return token_type_ = TT_DELIMITER;
        default:
            token_.clear();
            token_length_ = 0;
            return token_type_ = TT_NONE;
    }
}

// A comment that the loader left in the text: passed over to its line end,
// which is the token then.
// A '/': the division operator, or a comment. Out of line, as the other
// rare cases, so that get_token's other tokens keep their few registers.
[[gnu::noinline]] int Lexer::slash() {
    if (comment_at(prog_pos_)) return comment();
    token_.assign('/');
    token_length_ = 1;
    ++prog_pos_;
    return token_type_ = TT_DELIMITER;
}

int Lexer::comment() {
    while (at(prog_pos_) != '\r' && at(prog_pos_) != '\0') ++prog_pos_;
    return get_token();
}

bool Lexer::comment_at(int pos) const {
    if (at(pos) != '/') return false;
    if (at(pos + 1) == '/') return true;
    if (at(pos + 1) != '\r') return false;
    // The loader puts a comment's CR where the comment's first '/' stood.
    const SourcePos cr = c_.source_map.at(static_cast<size_t>(pos + 1));
    const std::string_view line = c_.source_map.line_view(cr);
    return cr.known() && cr.col >= 1 && static_cast<size_t>(cr.col) <= line.size() && line[static_cast<size_t>(cr.col - 1)] == '/';
}

// The end of the text, read again by every later call.
int Lexer::end_of_text() {
    token_.clear();
    token_length_ = 0;
    tok_ = TOK_END;
    c_.say("End of compiling");
    return token_type_ = TT_DELIMITER;
}

// CR and the character after it (LF) are one token; a line end given back
// by putback is not counted again.
int Lexer::line_end() {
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

// Refused with the position at the word's start and no token text.
void Lexer::word_too_long(int length) {
    token_.clear();
    token_type_ = TT_NONE;
    token_length_ = length;
    c_.serror(ERR_WORD_TOO_LONG);
}

// '#' and a word, read in lower case: a named constant, or TT_NAME.
int Lexer::named_constant(int length) {
    const int start = token_start_;
    c_.trace(2, "\nConst? ");
    std::string name = token_.substr(1);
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

// A string literal's closing quote is searched past a "//": the literal holds it.
int Lexer::find_on_line(char c) const {
    int pos = prog_pos_;
    while (at(pos) != c && at(pos) != '\r' && at(pos) != '\0' && (c == '"' || !comment_at(pos))) ++pos;
    return at(pos) == c ? pos : -1;
}

std::string Lexer::text_at(TokenSpan at) const {
    if (!at.known() || at.start >= static_cast<int>(program_buffer_.size())) return {};
    const size_t length = std::min<size_t>(static_cast<size_t>(at.length), program_buffer_.size() - static_cast<size_t>(at.start));
    return std::string(&program_buffer_[static_cast<size_t>(at.start)], length);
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
