// The data-memory map: globals, arrays and strings with their ranges, the
// local area of every task and function, and the totals.
#include <algorithm>
#include <cstdio>
#include <unordered_set>

#include "bdis.h"

namespace bdis {

namespace {

// Formats an inclusive range, so the last address is start + size - 1: start 0x10 with size 4
// gives "0010-0013". A size of zero or less has no last byte; only the start is printed then,
// followed by five spaces so that it fills the same nine columns.
std::string range(int64_t start, int64_t size) {
    char buf[48];
    if (size <= 0)
        std::snprintf(buf, sizeof buf, "%04llX     ", static_cast<unsigned long long>(start));
    else
        std::snprintf(buf, sizeof buf, "%04llX-%04llX", static_cast<unsigned long long>(start),
                      static_cast<unsigned long long>(start + size - 1));
    return buf;
}

// Builds one table row shared by globals, arrays, strings and locals, so the columns of all
// sections line up; data_map indents locals by putting two more spaces in front.
std::string entry(int64_t start, int64_t size, const std::string& name, const std::string& what) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "  %s %6lld  %-20s %s\n", range(start, size).c_str(),
                  static_cast<long long>(size), name.c_str(), what.c_str());
    return buf;
}

// A second size of 0 means one dimension: sizes 10 and 0 give "a(10)", sizes 10 and 5 give
// "a(10,5)".
std::string array_label(const ArrayDecl& a) {
    std::string sizes = std::to_string(a.size1);
    if (a.size2 != 0) sizes += "," + std::to_string(a.size2);
    return a.name + "(" + sizes + ")";
}

// The three sums add up declared sizes, while `end` follows the highest address reached, so gaps
// count only in `end`. A 4-byte global at 0 and a 2-byte one at 6 give globals = 6 but end = 8.
struct Totals {
    int64_t globals = 0, arrays = 0, strings = 0;
    int64_t end = 0;  // first global address after everything declared
    // Entries may come in any address order because only the maximum is kept. One without a size
    // still raises `end` to its start address.
    void take(int64_t start, int64_t size) { end = std::max(end, start + std::max<int64_t>(size, 0)); }
};

// Tries the most telling title first: a task's own name, then the function name found on the
// scope's source line, then the line number, and last the index. That index counts all scopes,
// tasks included.
std::string scope_title(const Scope& s, size_t index, FunctionLines& names) {
    if (s.kind == Scope::Kind::Task) return "task " + s.name;
    const std::string& name = names.at(s.line);
    if (!name.empty()) return "function " + name;
    if (s.line > 0) return "function at line " + std::to_string(s.line);
    return "function " + std::to_string(index);
}

std::string bytes(int64_t count) { return std::to_string(count) + (count == 1 ? " byte" : " bytes"); }

// Functions without parameters or locals have no "VL:" lines; the source shows
// them by their definition lines.
std::string empty_functions(const InfoFile& info, FunctionLines& names) {
    std::unordered_set<int> listed;  // lines of scopes, and lines already listed here
    // Scopes already have their own heading in data_map, so their lines go in first and are never
    // reported as empty functions.
    for (const Scope& s : info.scopes) listed.insert(s.line);
    std::string out;
    for (const LineRecord& rec : info.lines) {
        const std::string& name = names.at(rec.line);
        // insert().second is true only the first time a line is seen, so a definition named by
        // several line records is listed once.
        if (!name.empty() && listed.insert(rec.line).second) out += "local area of function " + name + ": 0 bytes\n";
    }
    return out;
}

}  // namespace

std::string data_map(const InfoFile& info, const std::vector<std::string>* source) {
    std::string out = "; data memory\n";
    // One cache serves both the scope titles and empty_functions. With a null source it yields ""
    // for each line, so titles fall back to numbers and no empty functions are listed.
    FunctionLines names(source);
    Totals totals;

    out += "globals\n";
    if (info.globals.empty()) out += "  none\n";
    for (const GlobalVar& g : info.globals) {
        int size = type_size(g.type);
        out += entry(g.address, size, g.name, type_name(g.type));
        totals.globals += size;
        totals.take(g.address, size);
    }
    out += "arrays\n";
    // Arrays and strings share info.arrays, so testing that list for emptiness would not do: a
    // program with strings alone must still show "none" here.
    if (std::none_of(info.arrays.begin(), info.arrays.end(), [](const ArrayDecl& a) { return !a.is_string(); }))
        out += "  none\n";
    for (const ArrayDecl& a : info.arrays) {
        if (a.is_string()) continue;
        out += entry(a.address, a.storage(), array_label(a), type_name(a.type));
        totals.arrays += a.storage();
        totals.take(a.address, a.storage());
    }
    out += "strings\n";
    if (std::none_of(info.arrays.begin(), info.arrays.end(), [](const ArrayDecl& a) { return a.is_string(); }))
        out += "  none\n";
    for (const ArrayDecl& a : info.arrays) {
        if (!a.is_string()) continue;
        out += entry(a.address, a.storage(), array_label(a), "string");
        totals.strings += a.storage();
        totals.take(a.address, a.storage());
    }
    out += "global data: " + bytes(totals.end) + " (globals " + std::to_string(totals.globals) + ", arrays " +
           std::to_string(totals.arrays) + ", strings " + std::to_string(totals.strings) + ")\n";

    int64_t largest_task = 0, largest_function = 0;
    for (size_t i = 0; i < info.scopes.size(); ++i) {
        const Scope& s = info.scopes[i];
        // Addresses of locals are absolute within their data space. The base of that space is
        // subtracted below to turn them into an area size.
        const int64_t base = imagefmt::data_space_base(s.kind == Scope::Kind::Task ? imagefmt::DataSpace::TaskLocal
                                                                                    : imagefmt::DataSpace::FunctionLocal);
        // Rows are collected separately because the heading printed before them needs the size,
        // which is known only after the loop.
        std::string rows;
        int64_t size = 0;
        for (size_t local : info.locals_of(static_cast<int>(i))) {
            const LocalVar& l = info.locals[local];
            rows += "  " + entry(l.address, type_size(l.type), l.name, type_name(l.type));
            // The area reaches to the end of its highest local, whatever the order: a 4-byte local
            // at base + 2 gives 6 bytes.
            size = std::max(size, l.address - base + type_size(l.type));
        }
        // With size 0, range() pads the address with spaces; substr keeps just the four hex
        // digits.
        out += "local area of " + scope_title(s, i, names) + ": " + bytes(size) + " from " +
               range(base, 0).substr(0, 4) + "\n" + rows;
        // A reference selects which of the two maxima this scope updates, so tasks and functions
        // are never mixed.
        int64_t& largest = s.kind == Scope::Kind::Task ? largest_task : largest_function;
        largest = std::max(largest, size);
    }
    out += empty_functions(info, names);
    out += "largest local area: task " + bytes(largest_task) + ", function " + bytes(largest_function) + "\n";
    return out;
}

}  // namespace bdis
