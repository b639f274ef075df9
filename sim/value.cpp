// Number formatting and parsing for PRINT, LCDPRINT, str, strf, val and valf.
#include <cctype>
#include <cstdio>
#include <cstdlib>

#include "value.h"

namespace bsim {

// Converts between numbers and text for the simulated machine. The two formatters print through
// fixed buffers, and the two parsers read as long a numeric prefix as they can, ignoring what
// follows and giving 0 when there is no digit.
std::string format_number(const Value& v) {
    char buf[64];
    if (v.kind == Kind::Int)
        std::snprintf(buf, sizeof buf, "%d", v.i);
    else
        std::snprintf(buf, sizeof buf, "%.6g", v.d);
    return buf;
}

std::string format_fixed(const Value& v) {
    // The largest double has 309 digits before the point; with sign, point and six decimals it
    // still fits.
    char buf[512];
    std::snprintf(buf, sizeof buf, "%.6f", as_double(v));
    return buf;
}

int32_t parse_int(const std::string& text) {
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // Unsigned arithmetic makes long inputs wrap: "4294967297" gives 1.
    uint32_t v = 0;
    for (; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i)
        v = v * 10u + static_cast<uint32_t>(text[i] - '0');
    return static_cast<int32_t>(negative ? 0u - v : v);
}

double parse_double(const std::string& text) {
    // strtod would also take hexadecimal, infinity and NaN forms; only a
    // decimal number is accepted here.
    size_t i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
    size_t start = i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    // Counts digits on both sides of the point, so ".5" and "5." are numbers but "." is not.
    size_t digits = 0;
    while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++digits;
    if (i < text.size() && text[i] == '.')
        for (++i; i < text.size() && std::isdigit(static_cast<unsigned char>(text[i])); ++i) ++digits;
    if (digits == 0) return 0;
    size_t end = i;
    // An exponent counts only with a digit after it: "2e+3" is 2000, while "2e" reads as 2.
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-')) ++j;
        if (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) {
            while (j < text.size() && std::isdigit(static_cast<unsigned char>(text[j]))) ++j;
            end = j;
        }
    }
    return std::strtod(text.substr(start, end - start).c_str(), nullptr);
}

}  // namespace bsim
