// The protocol's framing: each message is a header block ("Content-Length: N",
// other header lines, an empty line, lines ended by CR LF) and N bytes of JSON.
// The reader resynchronises on damaged input instead of giving up: a header
// block without a usable length is skipped, and so is a body beyond the size
// limit.
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>

#include <nlohmann/json_fwd.hpp>

namespace lsp {

constexpr size_t kMaxMessageBytes = size_t{64} << 20;  // larger bodies are skipped unread
constexpr size_t kMaxHeaderLine = 8192;                // longer header lines are cut

class MessageReader {
public:
    // Fills up to `size` bytes of `buffer`; returns 0 at the end of the input.
    using Source = std::function<size_t(char* buffer, size_t size)>;
    explicit MessageReader(Source source) : source_(std::move(source)) {}

    // The next message body; nullopt at the end of the input. Damaged frames
    // on the way are counted in skipped().
    std::optional<std::string> next();
    int skipped() const { return skipped_; }

private:
    bool fill();
    int get();  // next byte, or -1 at the end
    bool read_line(std::string& line);

    Source source_;
    std::string buffer_;
    size_t pos_ = 0;
    bool eof_ = false;
    int skipped_ = 0;
};

// One message framed for sending. Text that is not valid UTF-8 is replaced,
// never thrown on.
std::string frame(const nlohmann::json& message);

}  // namespace lsp
