// The info-file writer: "info.kvo" grows line by line while the program is
// compiled; a line begun when an error ends the run stays as it is.
#pragma once

#include <cstdint>
#include <string>

#include "info_format.h"

namespace bc {

class InfoWriter {
public:
    // Room for the info text of a typical program, so that it seldom moves as it grows.
    InfoWriter() { info_.reserve(4096); }
    void put_info_string(const std::string& text) { info_ += text; }
    // A blank, then the value's low 16 bits as an unsigned decimal number.
    void put_info_address(int32_t value) { infofmt::append_number(info_, value); }

    // The pieces of the lines (tags and their fields: common/info_format.h).
    void begin_line(const char* tag, const std::string& name) { infofmt::append_tag(info_, tag, name); }
    void put_letter(char letter) { infofmt::append_letter(info_, letter); }
    void end_line() { infofmt::end_line(info_); }
    void line_record(int line, int pc) { infofmt::append_line_record(info_, line, pc); }
    void body_end(int pc) { infofmt::append_body_end(info_, pc); }
    void main_label(int pc) { infofmt::append_main(info_, pc); }
    const std::string& text() const { return info_; }
    std::string take() { return std::move(info_); }

private:
    std::string info_;
};

}  // namespace bc
