#include "textout.h"

#include <cstdio>

namespace textout {

void append_vformat(std::string& out, const char* format, va_list args) {
    // Most console lines are short: format them on the stack and copy once.
    char small[512];
    va_list copy;
    va_copy(copy, args);
    const int n = std::vsnprintf(small, sizeof small, format, copy);
    va_end(copy);
    if (n < 0) return;
    const size_t length = static_cast<size_t>(n);
    if (length < sizeof small) {
        out.append(small, length);
        return;
    }
    const size_t start = out.size();
    out.resize(start + length + 1);
    std::vsnprintf(&out[start], length + 1, format, args);
    out.resize(start + length);
}

}  // namespace textout
