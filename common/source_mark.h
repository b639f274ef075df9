// A lexer's read position with the line count and put-back state that belong
// to it, for compiling a piece of the source a second time (the end value and
// step of a FOR loop after its body, a selector before every CASE).
#pragma once

#include <cstddef>
#include <cstdint>

namespace srcmark {

struct SourceMark {
    size_t pos = 0;
    int16_t line = 1;
    bool putback_flag = false;
};

// The read state itself. `putback_flag` is set when a line end is given back,
// so that reading it again does not count the line a second time.
struct ReadState {
    size_t prog_pos = 0;
    int16_t line_number = 1;
    bool putback_flag = false;

    SourceMark mark() const { return SourceMark{prog_pos, line_number, putback_flag}; }
    void go_to(const SourceMark& m) {
        prog_pos = m.pos;
        line_number = m.line;
        putback_flag = m.putback_flag;
    }
};

}  // namespace srcmark
