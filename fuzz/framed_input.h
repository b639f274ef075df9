// For the fuzz targets of the protocol programs: the input bytes as the
// stream a client sends, and a message sent checked to frame and parse back.
#pragma once

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "framing.h"
#include "fuzz_checks.h"

// The input read from its start, as the framing reader reads standard input.
inline framing::Source input_source(const uint8_t* data, size_t size) {
    return [data, size, pos = size_t{0}](char* buf, size_t n) mutable {
        n = std::min(n, size - pos);
        std::memcpy(buf, data + pos, n);
        pos += n;
        return n;
    };
}

// A message as it is sent, framed, then its body parsed back.
inline nlohmann::json framed_and_read_back(const nlohmann::json& message) {
    const std::string framed = framing::frame(message);
    const size_t split = framed.find("\r\n\r\n");
    if (split == std::string::npos) violation("frame without header end");
    return nlohmann::json::parse(framed.substr(split + 4), nullptr, false);
}
