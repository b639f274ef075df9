// printf-style console text shared by both compilers.
#pragma once

#include <cstdarg>
#include <string>

namespace textout {

// Appends `format` filled in from `args` to `out`, exactly as vsnprintf would
// write it (embedded NUL characters included); a format that fails adds nothing.
void append_vformat(std::string& out, const char* format, va_list args);

}  // namespace textout
