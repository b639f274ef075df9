// The tables the rest is built from, checked against the places written by
// hand from them: the reference's lists in docs/language.md.
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

#include "compiler.h"

namespace {

std::string read_text(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The lines of `text` from the line `heading` to the next heading.
std::vector<std::string> section(const std::string& text, const std::string& heading) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    bool inside = false;
    for (std::string line; std::getline(in, line);) {
        if (line.rfind("#", 0) == 0) inside = line == heading;
        else if (inside) lines.push_back(line);
    }
    return lines;
}

// The first cells of a table's rows, between backticks ("| `name` | ...").
std::set<std::string> first_cells(const std::vector<std::string>& lines) {
    std::set<std::string> cells;
    for (const std::string& line : lines) {
        if (line.rfind("| `", 0) != 0) continue;
        const size_t end = line.find('`', 3);
        if (end != std::string::npos) cells.insert(line.substr(3, end - 3));
    }
    return cells;
}

TEST(Tables, TheReferenceNamesEveryWarning) {
    const std::set<std::string> documented =
        first_cells(section(read_text(SOURCE_DIR "/docs/language.md"), "## Warnings"));
    std::set<std::string> names;
    for (const bc::WarningRow& row : bc::warning_rows) names.insert(row.name);
    EXPECT_EQ(documented, names);
}

}  // namespace
