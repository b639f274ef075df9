// Document text as the server keeps it: the UTF-8 the client sent (or the
// ISO-8859-1 bytes of a file on disk, turned into UTF-8), with its line starts,
// and the conversions between the compiler's positions (1-based lines, columns
// counting bytes of the 8-bit source, one byte per character) and the
// protocol's (0-based lines, characters in the agreed encoding).
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace lsp {

enum class Encoding { Utf8, Utf16, Utf32 };

// ISO-8859-1 bytes to UTF-8: every byte is the code point of the same value.
std::string latin1_to_utf8(std::string_view bytes);
// UTF-8 to ISO-8859-1 bytes: a code point above U+00FF, or a byte that is not
// valid UTF-8, becomes '?', one byte per character either way.
std::string utf8_to_latin1(std::string_view text);

class Text {
public:
    Text() : Text(std::string()) {}
    explicit Text(std::string utf8);
    static Text from_latin1(std::string_view bytes) { return Text(latin1_to_utf8(bytes)); }

    const std::string& utf8() const { return store_->utf8; }
    // The ISO-8859-1 bytes the compiler reads (a leading U+FEFF as the UTF-8
    // byte-order mark, which the compiler skips).
    const std::string& latin1() const { return store_->latin1.empty() ? store_->utf8 : store_->latin1; }
    int line_count() const { return static_cast<int>(store_->starts.size()); }
    // Line `line` (0-based) without its line end; empty past the end.
    std::string_view line(int line) const;

    // Character `column` (0-based, one per source byte) of `line` as a
    // protocol character offset, and back. Both are clamped to the line.
    int to_character(int line, int column, Encoding enc) const;
    int to_column(int line, int character, Encoding enc) const;
    // Byte offset into utf8() of a protocol position (clamped).
    size_t offset(int line, int character, Encoding enc) const;

    // Bytes held for this text: copies of a Text share them.
    size_t bytes_held() const;

private:
    // Immutable once built, so that the copies an analysis keeps of an open
    // document share one store instead of holding the text again.
    struct Store {
        std::string utf8;
        std::string latin1;          // empty when the text is ASCII: then utf8 is the compiler's bytes too
        std::vector<uint32_t> starts;  // offset of each line's first byte in utf8
    };
    std::shared_ptr<const Store> store_;
};

}  // namespace lsp
