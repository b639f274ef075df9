#include "transport.h"

#include <cctype>

#include <nlohmann/json.hpp>

namespace lsp {

bool MessageReader::fill() {
    if (eof_) return false;
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    }
    char chunk[65536];
    const size_t n = source_(chunk, sizeof chunk);
    if (n == 0) {
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, n);
    return true;
}

int MessageReader::get() {
    if (pos_ == buffer_.size() && !fill()) return -1;
    return static_cast<unsigned char>(buffer_[pos_++]);
}

// A header line without its line end (LF, or CR LF); false at the end of input.
bool MessageReader::read_line(std::string& line) {
    line.clear();
    for (int c = get(); c != '\n'; c = get()) {
        if (c < 0) return !line.empty();
        if (line.size() < kMaxHeaderLine) line += static_cast<char>(c);
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

namespace {

// The value of a "Content-Length:" line (name case-insensitive); nullopt for
// other lines and for values that are not a plain decimal number. Bytes left
// over from a body whose length was given too short may stand before the name.
std::optional<size_t> content_length(const std::string& line) {
    static const std::string name = "content-length:";
    std::string lower = line;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const size_t at = lower.find(name);
    if (at == std::string::npos) return std::nullopt;
    size_t i = at + name.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i == line.size()) return std::nullopt;
    size_t value = 0;
    for (; i < line.size() && line[i] != ' ' && line[i] != '\t'; ++i) {
        if (!std::isdigit(static_cast<unsigned char>(line[i]))) return std::nullopt;
        if (value > kMaxMessageBytes) continue;  // stays above the limit, no overflow
        value = value * 10 + static_cast<size_t>(line[i] - '0');
    }
    return value;
}

}  // namespace

std::optional<std::string> MessageReader::next() {
    std::string line;
    for (;;) {
        // Header block: lines up to an empty one.
        std::optional<size_t> length;
        bool any = false;
        while (read_line(line)) {
            if (line.empty()) {
                if (any) break;
                continue;  // blank lines between messages
            }
            any = true;
            if (auto n = content_length(line)) length = n;
        }
        if (!any) return std::nullopt;
        if (!length) {
            ++skipped_;
            if (eof_ && pos_ == buffer_.size()) return std::nullopt;
            continue;
        }
        if (*length > kMaxMessageBytes) {
            ++skipped_;
            for (size_t left = *length; left > 0;) {
                if (pos_ == buffer_.size() && !fill()) return std::nullopt;
                const size_t take = std::min(left, buffer_.size() - pos_);
                pos_ += take;
                left -= take;
            }
            continue;
        }
        std::string body;
        body.reserve(*length);
        while (body.size() < *length) {
            if (pos_ == buffer_.size() && !fill()) return std::nullopt;  // cut off: nothing to answer
            const size_t take = std::min(*length - body.size(), buffer_.size() - pos_);
            body.append(buffer_, pos_, take);
            pos_ += take;
        }
        return body;
    }
}

std::string frame(const nlohmann::json& message) {
    const std::string body = message.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

}  // namespace lsp
