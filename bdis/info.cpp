// Type names of the info file's letters and reading "source.kvb" from
// in-memory text; the info file itself is parsed by common/info_format.
#include <cctype>

#include "bdis.h"

namespace bdis {

// A letter without a table entry has size 0, which makes the data map print a bare start address
// and add nothing to the sums.
int type_size(char letter) {
    const imagefmt::DataType* type = imagefmt::type_by_letter(letter);
    return type ? type->size : 0;
}

const char* type_name(char letter) {
    const imagefmt::DataType* type = imagefmt::type_by_letter(letter);
    return type ? type->name : "untyped";
}

// Empty lines in the middle are kept, since an element's index plus one must stay its source line
// number. A final LF adds no extra line: "a\r\n\nb\n" gives "a", "" and "b".
std::vector<std::string> split_source(std::string_view text) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        // When the last line has no LF, `end` is text.size(), so this step moves past the end and
        // stops the loop.
        pos = end + 1;
    }
    return lines;
}

// Matching ignores case and the name is returned in lower case, cut to kFunctionNameLength: "
// Function Add(a int)" gives "add".
std::string function_name_in(std::string_view line) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    static const std::string_view keyword = "function";
    // Requires at least one character after the keyword, so that line[i] can be read below once
    // the keyword is skipped.
    if (line.size() - i <= keyword.size()) return "";
    for (size_t k = 0; k < keyword.size(); ++k)
        if (lower(line[i + k]) != keyword[k]) return "";
    i += keyword.size();
    // A blank must follow, or "functional" would count as a definition.
    if (line[i] != ' ' && line[i] != '\t') return "";
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string name;
    while (i < line.size() && name.size() < infofmt::kFunctionNameLength &&
           (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
        name += lower(line[i++]);
    return name;
}

// Lines without a function are cached as "" too, so they are not scanned again. Returned
// references stay valid while more lines are added, because unordered_map does not move its
// elements when it grows.
const std::string& FunctionLines::at(int line) {
    auto found = names_.find(line);
    if (found != names_.end()) return found->second;
    std::string name;
    if (source_ && line >= 1 && line <= static_cast<int>(source_->size())) name = function_name_in((*source_)[line - 1]);
    return names_.emplace(line, std::move(name)).first->second;
}

}  // namespace bdis
