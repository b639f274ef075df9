/*
 * Converts between file URIs and '/'-separated paths, and takes paths apart or joins them. The
 * work is on the text alone: the disk is not consulted, so links are not resolved. join_path and
 * relative_to pass through normal_path first, so their results do not depend on how a path was
 * spelled.
 */
#include "uri.h"

#include <vector>

namespace lsp {

namespace {

int hex_value(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// '/' is in the set so that path_to_uri keeps the separators readable.
bool plain_uri_char(unsigned char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
           c == '.' || c == '_' || c == '~' || c == '/';
}

}  // namespace

std::optional<std::string> uri_to_path(const std::string& uri) {
    static const std::string scheme = "file://";
    if (uri.compare(0, scheme.size(), scheme) != 0) return std::nullopt;
    std::string rest = uri.substr(scheme.size());
    // "file://host/path": only an empty host or localhost names this machine.
    const size_t slash = rest.find('/');
    if (slash == std::string::npos) return std::nullopt;
    const std::string host = rest.substr(0, slash);
    if (!host.empty() && host != "localhost") return std::nullopt;
    rest.erase(0, slash);
    std::string path;
    for (size_t i = 0; i < rest.size(); ++i) {
        // The test is on the raw text, so an escaped %3F or %23 still becomes part of the path.
        if (rest[i] == '?' || rest[i] == '#') break;
        // A '%' without two hex digits after it is kept as it stands. Decoding is a single pass:
        // "%2541" gives "%41".
        if (rest[i] == '%' && i + 2 < rest.size() && hex_value(rest[i + 1]) >= 0 && hex_value(rest[i + 2]) >= 0) {
            path += static_cast<char>(hex_value(rest[i + 1]) * 16 + hex_value(rest[i + 2]));
            i += 2;
        } else {
            path += rest[i];
        }
    }
    return path;
}

std::string path_to_uri(const std::string& path) {
    static const char digits[] = "0123456789ABCDEF";
    std::string uri = "file://";
    for (char ch : path) {
        // Unsigned, so that bytes from 0x80 up give valid indexes into digits; C3 becomes "%C3".
        const auto c = static_cast<unsigned char>(ch);
        if (plain_uri_char(c)) {
            uri += ch;
        } else {
            uri += '%';
            uri += digits[c >> 4];
            uri += digits[c & 15];
        }
    }
    return uri;
}

std::string parent_folder(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    if (slash == std::string::npos) return ".";
    return slash == 0 ? "/" : path.substr(0, slash);
}

std::string join_path(const std::string& folder, const std::string& name) {
    if (!name.empty() && name[0] == '/') return normal_path(name);
    return normal_path(folder + "/" + name);
}

// The result starts with '/', even for a relative or empty path. A ".." at the root is dropped,
// and "/a/./b//../c" gives "/a/c".
std::string normal_path(const std::string& path) {
    std::vector<std::string> parts;
    size_t i = 0;
    while (i <= path.size()) {
        size_t end = path.find('/', i);
        if (end == std::string::npos) end = path.size();
        std::string part = path.substr(i, end - i);
        if (part == "..") {
            if (!parts.empty()) parts.pop_back();
        } else if (!part.empty() && part != ".") {
            parts.push_back(part);
        }
        i = end + 1;
    }
    std::string out;
    for (const std::string& part : parts) out += "/" + part;
    return out.empty() ? "/" : out;
}

std::optional<std::string> relative_to(const std::string& path, const std::string& folder) {
    const std::string base = normal_path(folder);
    const std::string full = normal_path(path);
    // The root already ends in '/', so the separator test below would not fit it.
    if (base == "/") return full.substr(1);
    // The size test rejects the folder itself and keeps the index in range; the '/' test keeps
    // "/a/bc" from counting as inside "/a/b".
    if (full.size() <= base.size() + 1 || full.compare(0, base.size(), base) != 0 || full[base.size()] != '/')
        return std::nullopt;
    return full.substr(base.size() + 1);
}

}  // namespace lsp
