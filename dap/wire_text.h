// Text between the program and the wire: the program's strings are
// ISO-8859-1, the protocol's are UTF-8.
#pragma once

#include <cstdio>
#include <string>

#include "writers.h"

namespace dap {

inline std::string latin1_to_utf8(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (unsigned char c : text) {
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// Characters beyond ISO-8859-1, and bytes that are not UTF-8, become '?'.
inline std::string utf8_to_latin1(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        size_t extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
        unsigned code = extra == 1 ? (c & 0x1Fu) : extra == 2 ? (c & 0x0Fu) : (c & 0x07u);
        size_t k = 0;
        while (k < extra && i + 1 < text.size() && (static_cast<unsigned char>(text[i + 1]) & 0xC0) == 0x80) {
            code = (code << 6) | (static_cast<unsigned char>(text[++i]) & 0x3Fu);
            ++k;
        }
        out += extra > 0 && k == extra && code <= 0xFF ? static_cast<char>(code) : '?';
    }
    return out;
}

// The text of a value as the run control quotes it ("a\tb\xE9"), without
// the quotes and escapes.
inline std::string unquoted(const std::string& value) {
    std::string text;
    for (size_t i = 1; i + 1 < value.size(); ++i) {
        char c = value[i];
        if (c == '\\' && i + 2 < value.size()) {
            c = value[++i];
            if (c == 'x' && i + 3 < value.size()) {
                c = static_cast<char>(std::stoi(value.substr(i + 1, 2), nullptr, 16));
                i += 2;
            } else {
                c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
            }
        }
        text += c;
    }
    return text;
}

// A value for the wire: in a quoted one the letters of ISO-8859-1 become
// UTF-8 text, control characters stay escaped.
inline std::string shown_value(const std::string& value) {
    if (value.size() < 2 || value.front() != '"' || value.back() != '"') return latin1_to_utf8(value);
    std::string quoted = "\"";
    for (unsigned char c : unquoted(value)) {
        if (c >= 0xA0) {
            quoted += static_cast<char>(c);
        } else {
            const std::string one = bsim::quoted(std::string(1, static_cast<char>(c)));
            quoted += one.substr(1, one.size() - 2);
        }
    }
    return latin1_to_utf8(quoted + "\"");
}

// An image address as the protocol's memory references write it: "0x0123".
inline std::string address_text(int address) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(address) & 0xFFFFu);
    return buf;
}

}  // namespace dap
