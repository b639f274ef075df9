// Request arguments read with their types checked: a wrong type is the
// client's error, answered with an error response, never a crash.
#pragma once

#include <stdexcept>
#include <string>

#include <nlohmann/json.hpp>

namespace dap {

using json = nlohmann::json;

inline const json& member(const json& args, const char* key) {
    static const json kNull;
    if (!args.is_object()) return kNull;
    auto it = args.find(key);
    return it == args.end() ? kNull : *it;
}

inline std::string text_arg(const json& args, const char* key, const std::string& fallback = "") {
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_string()) throw std::invalid_argument(std::string("\"") + key + "\" must be a string");
    return v.get<std::string>();
}

inline int64_t int_arg(const json& args, const char* key, int64_t fallback) {
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_number_integer()) throw std::invalid_argument(std::string("\"") + key + "\" must be a whole number");
    return v.get<int64_t>();
}

inline bool bool_arg(const json& args, const char* key, bool fallback) {
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) throw std::invalid_argument(std::string("\"") + key + "\" must be true or false");
    return v.get<bool>();
}

inline const json& array_arg(const json& args, const char* key) {
    static const json kEmpty = json::array();
    const json& v = member(args, key);
    if (v.is_null()) return kEmpty;
    if (!v.is_array()) throw std::invalid_argument(std::string("\"") + key + "\" must be an array");
    return v;
}

}  // namespace dap
