// file: URIs and the paths they name (percent-encoding, as editors send them).
#pragma once

#include <optional>
#include <string>

namespace lsp {

// The path of a file: URI ("file:///a%20b/c.kvb" -> "/a b/c.kvb"); nullopt for
// other schemes.
std::optional<std::string> uri_to_path(const std::string& uri);
// The file: URI of an absolute path.
std::string path_to_uri(const std::string& path);

// Path helpers on '/'-separated absolute paths.
std::string parent_folder(const std::string& path);           // "/a/b.kvb" -> "/a"
std::string join_path(const std::string& folder, const std::string& name);  // name may be absolute
std::string normal_path(const std::string& path);             // removes "." and ".." steps, doubled '/'
// `path` relative to `folder` when it lies inside it; nullopt otherwise.
std::optional<std::string> relative_to(const std::string& path, const std::string& folder);

}  // namespace lsp
