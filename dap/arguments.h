// Request arguments read with their types and ranges checked: a wrong one is
// the client's error, answered with an error response, never a crash or a
// number taken modulo 2^32.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

namespace dap {

using json = nlohmann::json;

// Each kind of failure has its own id in the error response's body, and
// says whether the editor should show it to the user (docs/debugging.md).
enum class Failure {
    BadArgument = 1001,     // a missing, mistyped or out-of-range argument
    UnknownRequest = 1002,  // a command the adapter does not have
    OutOfOrder = 1003,      // a request before the one it needs (launch before initialize, ...)
    TooMany = 1004,         // over a documented cap (breakpoints, source paths, serial text)
    NoProgram = 2001,       // nothing launched, or the run is over
    LaunchFailed = 2002,    // the program does not compile or cannot be read
    NotStopped = 2003,      // the program runs: state needs it paused
    StaleReference = 2004,  // a frame or variable reference from an earlier stop
    NoSuchThread = 2005,    // a thread id of no running thread
    RefusedWrite = 3001,    // setVariable or a console input the run refuses
    NotEvaluated = 3002,    // an expression that cannot be evaluated here
};

inline bool shown_to_user(Failure f) {
    return f == Failure::LaunchFailed || f == Failure::RefusedWrite || f == Failure::TooMany;
}

struct RequestError {
    Failure failure;
    std::string message;
};

inline const json& member(const json& args, const char* key) {
    static const json kNull;
    if (!args.is_object()) return kNull;
    auto it = args.find(key);
    return it == args.end() ? kNull : *it;
}

inline std::string text_arg(const json& args, const char* key, const std::string& fallback = "") {
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_string()) throw RequestError{Failure::BadArgument, std::string("\"") + key + "\" must be a string"};
    return v.get<std::string>();
}

// A whole number from `low` to `high`: anything else, a number beyond 64
// bits included, is refused.
inline int64_t int_arg(const json& args, const char* key, int64_t fallback, int64_t low, int64_t high) {
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    const bool whole = v.is_number_integer() && (v.is_number_unsigned() ? v.get<uint64_t>() <= uint64_t(INT64_MAX) : true);
    if (!whole || v.get<int64_t>() < low || v.get<int64_t>() > high)
        throw RequestError{Failure::BadArgument, std::string("\"") + key + "\" must be a whole number from " +
                                                     std::to_string(low) + " to " + std::to_string(high)};
    return v.get<int64_t>();
}

inline bool bool_arg(const json& args, const char* key, bool fallback) {
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    if (!v.is_boolean()) throw RequestError{Failure::BadArgument, std::string("\"") + key + "\" must be true or false"};
    return v.get<bool>();
}

// An array; with `objects`, each entry must be an object.
inline const json& array_arg(const json& args, const char* key, bool objects = false) {
    static const json kEmpty = json::array();
    const json& v = member(args, key);
    if (v.is_null()) return kEmpty;
    if (!v.is_array()) throw RequestError{Failure::BadArgument, std::string("\"") + key + "\" must be an array"};
    if (objects)
        for (const json& entry : v)
            if (!entry.is_object())
                throw RequestError{Failure::BadArgument, std::string("each entry of \"") + key + "\" must be an object"};
    return v;
}

// The limits a number of the protocol is held to.
inline constexpr int64_t kMostId = INT32_MAX;       // frame, variable and breakpoint references
inline constexpr int64_t kMostLine = 1 << 24;        // lines and columns
inline constexpr int64_t kMostItems = 1 << 24;       // start, count, levels

}  // namespace dap
