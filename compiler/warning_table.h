// The warnings: one row per kind with the name that `-Wno-NAME` and `-WNAME`
// take (and that is printed as " [-WNAME]" after the warning), whether it is
// on by default, and what it warns of. The set of warnings a run reports is a
// WarningSet, set from the command line or an editor's settings.
#pragma once

#include <bitset>
#include <cstdint>
#include <string_view>

namespace bc {

// X(id, name, on by default, what it warns of)
#define BC_WARNINGS(X)                                                                                          \
    X(W_PARENTHESES, "parentheses", true, "a comparison beside an arithmetic operator, which it binds tighter") \
    X(W_PERCENT, "percent", true, "'%', which is compiled as the comparison '>=', not as a remainder")          \
    X(W_NUMBER, "number", true,                                                                                 \
      "a number read otherwise than written: hexadecimal, an exponent, letters after the digits, too large")    \
    X(W_NOT_COMPILED, "not-compiled", true, "words the compiler reads and passes over without compiling them") \
    X(W_SELECTOR_INPUT, "selector-input", true, "ir(), get() or input() in a selector, read again for every CASE") \
    X(W_OVERFLOW, "overflow", true, "a constant that does not fit into the variable, element or string it is stored in") \
    X(W_ARRAY_BOUNDS, "array-bounds", true, "a constant index outside its array")                              \
    X(W_RUNS_INTO, "runs-into-definition", true, "the main program running into a function or task")            \
    X(W_UNUSED, "unused", true, "a variable, array, string, label or function that is never used")             \
    X(W_UNSTARTED_TASK, "unstarted-task", true, "a task that no START names")                                   \
    X(W_NAME_LENGTH, "name-length", true, "two names that are one, as only their first 29 (26) characters count")

enum WarningId : uint8_t {
#define BC_WARNING_ENUM(id, name, on, summary) id,
    BC_WARNINGS(BC_WARNING_ENUM)
#undef BC_WARNING_ENUM
};

struct WarningRow {
    const char* name;
    bool on_by_default;
    const char* summary;
};

// Rows indexed by WarningId.
inline constexpr WarningRow warning_rows[] = {
#define BC_WARNING_ROW(id, name, on, summary) {name, on, summary},
    BC_WARNINGS(BC_WARNING_ROW)
#undef BC_WARNING_ROW
};
inline constexpr int kWarningCount = sizeof warning_rows / sizeof warning_rows[0];

// "-Wno-NAME" turns NAME off, so a name that begins with "no-" would be read
// as another: "-Wno-wait" is "wait" off, never "no-wait" on.
namespace detail {
constexpr bool no_warning_name_begins_with_no() {
    for (const WarningRow& row : warning_rows)
        if (row.name[0] == 'n' && row.name[1] == 'o' && row.name[2] == '-') return false;
    return true;
}
}  // namespace detail
static_assert(detail::no_warning_name_begins_with_no(), "a warning name may not begin with \"no-\"");

// The warning of that name; -1 when there is none.
inline int find_warning(std::string_view name) {
    for (int i = 0; i < kWarningCount; ++i)
        if (name == warning_rows[i].name) return i;
    return -1;
}

// The warnings a run reports: each on or off, and all of them silenced by -w.
class WarningSet {
public:
    WarningSet() {
        for (int i = 0; i < kWarningCount; ++i) on_[static_cast<size_t>(i)] = warning_rows[i].on_by_default;
    }
    bool enabled(WarningId id) const { return !silenced_ && on_[id]; }
    bool any() const { return !silenced_ && on_.any(); }
    void set(WarningId id, bool on) { on_[id] = on; }
    void silence(bool silenced = true) { silenced_ = silenced; }  // -w: none at all

    // One switch as a user writes it: "-w" (or "--no-warnings"), "-WNAME",
    // "-Wno-NAME", or "-Wall" for every warning. False when it is none of
    // these or names no warning; the set is unchanged then.
    bool apply(std::string_view option) {
        if (option == "-w" || option == "--no-warnings") {
            silence();
            return true;
        }
        if (option.substr(0, 2) != "-W") return false;
        std::string_view name = option.substr(2);
        const bool on = name.substr(0, 3) != "no-";
        if (!on) name.remove_prefix(3);
        if (name == "all") {
            for (int i = 0; i < kWarningCount; ++i) set(static_cast<WarningId>(i), on);
            return true;
        }
        const int id = find_warning(name);
        if (id < 0) return false;
        set(static_cast<WarningId>(id), on);
        return true;
    }

private:
    std::bitset<kWarningCount> on_;
    bool silenced_ = false;
};

}  // namespace bc
