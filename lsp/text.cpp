/*
 * Stores a document as UTF-8 with the start offset of each line, and converts between source
 * columns, protocol characters and byte offsets. The conversions fetch a line without its line end
 * and step through it with decode(), so they agree on what one character is, even in damaged
 * UTF-8. The constructor fills the whole store before sharing it as const; later calls only read
 * it.
 */
#include "text.h"

#include <algorithm>

namespace lsp {

namespace {

// Length of the UTF-8 sequence starting at s[i], and its code point; a byte
// that starts no valid sequence counts as one character of one byte.
size_t decode(std::string_view s, size_t i, char32_t& cp) {
    const auto b = static_cast<unsigned char>(s[i]);
    // The lead byte's top bits give the length: 110 is two bytes, 1110 three, 11110 four.
    // Continuation bytes and 0xF8 upward give 0.
    size_t len = b < 0x80 ? 1 : (b >> 5) == 6 ? 2 : (b >> 4) == 14 ? 3 : (b >> 3) == 30 ? 4 : 0;
    if (len == 0 || i + len > s.size()) {
        cp = 0xFFFD;
        return 1;
    }
    cp = len == 1 ? b : len == 2 ? (b & 0x1F) : len == 3 ? (b & 0x0F) : (b & 0x07);
    for (size_t k = 1; k < len; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        // Returning 1 rather than `len` makes the caller resume at the very next byte, so a good
        // character after a broken sequence is not swallowed.
        if ((c >> 6) != 2) {
            cp = 0xFFFD;
            return 1;
        }
        // Each continuation byte adds six bits: C3 A9 gives 0x03, then 0x03 << 6 | 0x29 = 0xE9.
        cp = (cp << 6) | (c & 0x3F);
    }
    return len;
}

int units(char32_t cp, size_t utf8_len, Encoding enc) {
    switch (enc) {
    case Encoding::Utf8: return static_cast<int>(utf8_len);
    case Encoding::Utf16: return cp > 0xFFFF ? 2 : 1;
    case Encoding::Utf32: break;
    }
    return 1;
}

}  // namespace

std::string latin1_to_utf8(std::string_view bytes) {
    std::string out;
    out.reserve(bytes.size() + bytes.size() / 8);
    for (char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b < 0x80) {
            out += ch;
        } else {
            // Two bytes are enough up to 0xFF: 0xE9 becomes 0xC0 | 3 = C3 and 0x80 | 0x29 = A9.
            out += static_cast<char>(0xC0 | (b >> 6));
            out += static_cast<char>(0x80 | (b & 0x3F));
        }
    }
    return out;
}

std::string utf8_to_latin1(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        char32_t cp;
        i += decode(text, i, cp);
        out += cp <= 0xFF ? static_cast<char>(cp) : '?';
    }
    return out;
}

Text::Text(std::string utf8) {
    auto store = std::make_shared<Store>();
    store->utf8 = std::move(utf8);
    const std::string& text = store->utf8;
    const bool ascii = std::all_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (!ascii) {
        // Conversion leaves one '?' for a byte-order mark, as U+FEFF is above 0xFF; that single
        // byte is what the replace below swaps for the three-byte mark.
        store->latin1 = utf8_to_latin1(text);
        // A byte-order mark goes to the compiler as the UTF-8 mark its loader skips.
        if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) store->latin1.replace(0, 1, "\xEF\xBB\xBF");
    }
    // Even an empty text has one line, and a text ending in a line end has an empty last line.
    store->starts.push_back(0);
    for (size_t i = 0; i < text.size(); ++i) {
        // Steps onto the LF of a CR LF so that the pair ends one line, not two: "a\r\nb" has
        // starts 0 and 3.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') ++i;
        if (text[i] == '\r' || text[i] == '\n') store->starts.push_back(static_cast<uint32_t>(i + 1));
    }
    store_ = std::move(store);
}

// Counts capacity, not size, since that is the memory the strings and the vector really occupy.
size_t Text::bytes_held() const {
    return store_->utf8.capacity() + store_->latin1.capacity() + store_->starts.capacity() * sizeof(uint32_t);
}

std::string_view Text::line(int line) const {
    if (line < 0 || line >= line_count()) return {};
    const std::string& text = store_->utf8;
    const size_t start = store_->starts[static_cast<size_t>(line)];
    size_t end = line + 1 < line_count() ? store_->starts[static_cast<size_t>(line) + 1] : text.size();
    while (end > start && (text[end - 1] == '\n' || text[end - 1] == '\r')) --end;
    return std::string_view(text).substr(start, end - start);
}

// Adds up the units of the first `column` characters, stopping at the line's end.
int Text::to_character(int line_no, int column, Encoding enc) const {
    const std::string_view s = line(line_no);
    int character = 0;
    size_t i = 0;
    for (int c = 0; c < column && i < s.size(); ++c) {
        char32_t cp;
        const size_t len = decode(s, i, cp);
        character += units(cp, len, enc);
        i += len;
    }
    return character;
}

// Walks `s` up to protocol character `character`: the byte offset reached,
// and in `column` the characters passed (one per source byte).
static size_t walk_to(std::string_view s, int character, Encoding enc, int& column) {
    size_t i = 0;
    column = 0;
    for (int ch = 0; i < s.size();) {
        char32_t cp;
        const size_t len = decode(s, i, cp);
        ch += units(cp, len, enc);
        // Tested before `i` and `column` advance, so a position inside a surrogate pair falls back
        // to the character's start: UTF-16 character 1 of a line beginning with an emoji gives
        // byte 0 and column 0.
        if (ch > character) break;
        i += len;
        ++column;
    }
    return i;
}

int Text::to_column(int line_no, int character, Encoding enc) const {
    int column;
    walk_to(line(line_no), character, enc, column);
    return column;
}

// A line before the text gives 0 and one past it the text's size. Within a line the result never
// passes its line end, because walk_to sees the line without it.
size_t Text::offset(int line_no, int character, Encoding enc) const {
    if (line_no < 0) return 0;
    if (line_no >= line_count()) return store_->utf8.size();
    int column;
    return store_->starts[static_cast<size_t>(line_no)] + walk_to(line(line_no), character, enc, column);
}

}  // namespace lsp
