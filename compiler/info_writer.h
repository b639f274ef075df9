// The info-file writer: "info.kvo" grows line by line while the program is
// compiled; a line begun when an error ends the run stays as it is.
#pragma once

#include <cstdint>
#include <string>

namespace bc {

class InfoWriter {
public:
    void put_info_string(const std::string& text) { info_ += text; }
    // A blank, then the value's low 16 bits as an unsigned decimal number.
    void put_info_address(int32_t value) {
        info_ += ' ';
        info_ += std::to_string(static_cast<uint16_t>(value));
    }
    const std::string& text() const { return info_; }
    std::string take() { return std::move(info_); }

private:
    std::string info_;
};

}  // namespace bc
