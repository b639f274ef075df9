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
    void put_info_string(const std::string& text) {
        flush();
        info_ += text;
    }
    // A blank, then the value's low 16 bits as an unsigned decimal number.
    void put_info_address(int32_t value) {
        flush();
        infofmt::append_number(info_, value);
    }

    // The pieces of the lines (tags and their fields: common/info_format.h).
    void begin_line(const char* tag, const std::string& name) {
        flush();
        infofmt::append_tag(info_, tag, name);
    }
    void put_letter(char letter) {
        flush();
        infofmt::append_letter(info_, letter);
    }
    void end_line() {
        flush();
        infofmt::end_line(info_);
    }
    // Line records, one for each line compiled, gather in a block that goes
    // into the text as a whole.
    void line_record(int line, int pc) {
        if (pending_size_ > sizeof pending_ - infofmt::kLineRecordMax) flush();
        pending_size_ = static_cast<size_t>(infofmt::put_line_record(pending_ + pending_size_, line, pc) - pending_);
    }
    void body_end(int pc) {
        flush();
        infofmt::append_body_end(info_, pc);
    }
    void main_label(int pc) {
        flush();
        infofmt::append_main(info_, pc);
    }
    const std::string& text() {
        flush();
        return info_;
    }
    std::string take() {
        flush();
        return std::move(info_);
    }

private:
    void flush() {
        if (pending_size_ == 0) return;
        info_.append(pending_, pending_size_);
        pending_size_ = 0;
    }

    std::string info_;
    char pending_[1024];
    size_t pending_size_ = 0;
};

}  // namespace bc
