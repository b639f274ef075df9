/*
 * Parses a test file's text and turns each of the reader's messages into one protocol diagnostic,
 * in the reader's order. Only the text itself is judged: no program is compiled or read here. Byte
 * columns become characters of the agreed encoding by measuring the part of the line before them.
 */
#include "test_file_diagnostics.h"

#include <algorithm>
#include <cctype>
#include <string_view>

#include "test_file.h"

namespace lsp {

namespace {

bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The protocol's characters in a prefix of a UTF-8 line.
int units(std::string_view utf8, Encoding encoding) {
    if (encoding == Encoding::Utf8) return static_cast<int>(utf8.size());
    int n = 0;
    for (unsigned char c : utf8) {
        if (continuation(c)) continue;
        // Only UTF-16 needs two units for a four-byte character; in UTF-32 each lead byte counts
        // one.
        n += encoding == Encoding::Utf16 && c >= 0xF0 ? 2 : 1;
    }
    return n;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

bool is_test_file(const std::string& uri) {
    if (uri.size() < 4) return false;
    std::string end = uri.substr(uri.size() - 4);
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".kvt";
}

nlohmann::json test_file_diagnostics(const Text& text, const std::string& file_name, Encoding encoding) {
    const btest::TestFile file = btest::read_test_file(text.utf8(), file_name);
    nlohmann::json out = nlohmann::json::array();
    for (const btest::Message& m : file.messages) {
        // Keeps the line inside the text, so a message numbered past the end is shown on the last
        // line.
        const int line = std::clamp(m.line - 1, 0, std::max(text.line_count() - 1, 0));
        const std::string_view row = text.line(line);
        // The reader counts columns in bytes; the range runs to the end of the word there.
        size_t start = std::min(static_cast<size_t>(std::max(m.column - 1, 0)), row.size());
        while (start > 0 && continuation(static_cast<unsigned char>(row[start]))) --start;
        // The range grows to the next space or tab; if one stands at `start`, the range is empty.
        size_t end = start;
        while (end < row.size() && !blank(row[end])) ++end;
        // Captures the clamped line and its row, so both ends of the range are measured on the
        // same text.
        const auto position = [&](size_t byte) {
            return nlohmann::json{{"line", line}, {"character", units(row.substr(0, byte), encoding)}};
        };
        out.push_back({{"severity", m.severity == btest::Severity::Error ? 1 : 2},
                       {"source", "btest"},
                       {"range", {{"start", position(start)}, {"end", position(end)}}},
                       {"message", m.text}});
    }
    return out;
}

}  // namespace lsp
