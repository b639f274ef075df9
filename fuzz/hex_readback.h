// Reads Intel HEX data records back, independently of the writer, for the
// fuzz targets' checks of both compilers' HEX files.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace hexcheck {

inline int hex_value(const std::string& line, size_t pos) {
    return static_cast<int>(std::strtol(line.substr(pos, 2).c_str(), nullptr, 16));
}

// One extended segment record line for `segment`, ended by `eol`, at `pos`;
// on success `pos` moves past it. "" when it is there, else what is wrong.
inline std::string segment_record_fault(const std::string& hex, size_t& pos, const std::string& eol,
                                        unsigned segment) {
    const size_t end = hex.find(eol, pos);
    if (end == std::string::npos) return "HEX file does not start with the segment record";
    const std::string line = hex.substr(pos, end - pos);
    if (line.size() != 15 || line[0] != ':' || line.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos ||
        hex_value(line, 1) != 2 || hex_value(line, 3) != 0 || hex_value(line, 5) != 0 || hex_value(line, 7) != 2 ||
        unsigned(hex_value(line, 9) * 256 + hex_value(line, 11)) != segment)
        return "HEX file does not start with the segment record";
    int sum = 0;
    for (size_t i = 1; i + 1 < line.size(); i += 2) sum += hex_value(line, i);
    if (sum % 256 != 0) return "segment record checksum wrong " + line;
    pos = end + eol.size();
    return "";
}

// The data records of `hex` from `pos` to its end: each ended by `eol`, load
// addresses rising from `start` without gaps, checksums right, and together
// holding exactly `image`. "" when all hold, else what is wrong.
inline std::string data_records_fault(const std::string& hex, size_t pos, const std::string& eol, int start,
                                      const std::vector<uint8_t>& image) {
    std::vector<uint8_t> data;
    while (pos < hex.size()) {
        size_t end = hex.find(eol, pos);
        if (end == std::string::npos) return "HEX line without its line end";
        const std::string line = hex.substr(pos, end - pos);
        pos = end + eol.size();
        if (line.size() < 11 || line[0] != ':' || line.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos)
            return "malformed HEX line " + line;
        const int n = hex_value(line, 1);
        if (line.size() != 11 + 2 * static_cast<size_t>(n) || n == 0 || n > 16) return "bad record length " + line;
        if (hex_value(line, 7) != 0) return "record type not data " + line;
        if (hex_value(line, 3) * 256 + hex_value(line, 5) != start + static_cast<int>(data.size()))
            return "load address out of order " + line;
        int sum = 0;
        for (size_t i = 1; i + 1 < line.size(); i += 2) sum += hex_value(line, i);
        if (sum % 256 != 0) return "checksum wrong " + line;
        for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(hex_value(line, 9 + 2 * size_t(i))));
    }
    if (data != image) return "HEX data differ from the image";
    return "";
}

}  // namespace hexcheck
