/*
 * Each call reads the document's text afresh with btest::read_test_file and turns the result into
 * the protocol's JSON; no state is kept between calls. Diagnostics begin with the reader's own
 * messages, and when the file is ok and its path absolute, the tests' programs are compiled
 * through the caller's PathReader and their name faults merged in by line. The outline needs only
 * the parsed tests and the text. Both turn the reader's 1-based lines into 0-based ones and
 * measure byte offsets through position(), so a column reaches the client in the agreed encoding.
 */
#include "test_documents.h"

#include <algorithm>
#include <cctype>
#include <map>
#include <string_view>

#include "program_names.h"
#include "test_file.h"

namespace lsp {

namespace {

// True for the bytes 0x80 to 0xBF, which follow a lead byte in UTF-8. Skipping them counts
// characters, and stepping back over them finds a character's first byte.
bool continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// The protocol's characters in a prefix of a UTF-8 line.
int units(std::string_view utf8, Encoding encoding) {
    if (encoding == Encoding::Utf8) return static_cast<int>(utf8.size());
    int n = 0;
    for (unsigned char c : utf8) {
        if (continuation(c)) continue;
        // A lead byte of 0xF0 or more starts a code point above U+FFFF, which UTF-16 writes as two
        // units. A letter, a euro sign and an emoji take 1 + 3 + 4 bytes: 8 in UTF-8, 1 + 1 + 2 =
        // 4 in UTF-16 and 3 in UTF-32.
        n += encoding == Encoding::Utf16 && c >= 0xF0 ? 2 : 1;
    }
    return n;
}

bool blank(char c) { return c == ' ' || c == '\t'; }

// `line` is 0-based and `byte` an offset within that line; an offset past the end gives the line's
// full length, as substr cuts the count.
nlohmann::json position(const Text& text, int line, size_t byte, Encoding encoding) {
    return {{"line", line}, {"character", units(text.line(line).substr(0, byte), encoding)}};
}

// SymbolKind.Function in the Language Server Protocol.
constexpr int kFunctionSymbol = 12;

// Keeps the trailing slash, so that folder and name join without a separator: "/a/b.kvt" gives
// "/a/", and a bare "b.kvt" gives "".
std::string folder_of(const std::string& path) {
    const size_t slash = path.find_last_of('/');
    return slash == std::string::npos ? "" : path.substr(0, slash + 1);
}

// A program compiled as btest compiles it: in its own folder, with the debug map.
std::optional<btest::CompiledProgram> compile_program(const std::string& program, int lines, const PathReader& read) {
    const std::string folder = folder_of(program);
    std::string name = program.substr(folder.size());
    // "/p/blink.kvb" is compiled as "blink" with folder "/p/". The size test leaves a file called
    // just ".kvb" with its name.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kvb") == 0) name.resize(name.size() - 4);
    bc::CompileOptions options;
    options.keep_uses = false;
    options.debug_map = true;
    options.includes_from = folder + ", the program's folder";
    // The compiler asks for files by names relative to the program, while `read` takes absolute
    // paths, so the callback puts the folder in front of each name.
    const bc::CompileResult r =
        bc::compile({name, std::to_string(lines)}, [&](const std::string& file) { return read(folder + file); }, options);
    if (r.status != 0 || !r.outputs_created) return std::nullopt;
    return btest::CompiledProgram{r.image, r.info, r.source, r.debug_map};
}

// The faults of every test's names against its program, each program compiled once.
std::vector<btest::Message> name_faults(const btest::TestFile& file, const std::string& path, const PathReader& read) {
    std::vector<btest::Message> out;
    // Holds failed compilations too, as nullopt, so a broken program shared by many tests is not
    // compiled again for each one.
    std::map<std::string, std::optional<btest::CompiledProgram>> compiled;
    for (const btest::Test& test : file.tests) {
        const btest::Resolved settings = btest::resolve(test, path);
        if (settings.program.empty()) continue;
        // A program path that is not absolute is taken from the test file's folder, not from the
        // server's working directory.
        const std::string program =
            settings.program.front() == '/' ? settings.program : folder_of(path) + settings.program;
        // The line count is an argument of the compilation, so the same program with two line
        // counts needs two entries.
        const std::string key = program + "\n" + std::to_string(settings.lines);
        if (!compiled.count(key)) compiled[key] = compile_program(program, settings.lines, read);
        if (!compiled[key]) continue;
        for (btest::Message& m : btest::name_faults(test, settings, *compiled[key])) out.push_back(std::move(m));
    }
    return out;
}

}  // namespace

bool is_test_file(const std::string& uri) {
    if (uri.size() < 4) return false;
    std::string end = uri.substr(uri.size() - 4);
    // The cast to unsigned char matters: std::tolower is undefined for negative values, which a
    // plain char can hold for bytes above 0x7F.
    std::transform(end.begin(), end.end(), end.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return end == ".kvt";
}

nlohmann::json test_file_diagnostics(const Text& text, const std::string& path, Encoding encoding,
                                     const PathReader& read) {
    const btest::TestFile file = btest::read_test_file(text.utf8(), path);
    std::vector<btest::Message> messages = file.messages;
    // Names are checked only when the reader accepted the file. The path must be absolute because
    // the programs' folder is derived from it.
    if (file.ok() && !path.empty() && path.front() == '/') {
        for (btest::Message& m : name_faults(file, path, read)) messages.push_back(std::move(m));
        // The name faults were appended after the reader's messages; sorting puts them back in
        // line order, and a stable sort keeps the order of messages on the same line.
        std::stable_sort(messages.begin(), messages.end(),
                         [](const btest::Message& a, const btest::Message& b) { return a.line < b.line; });
    }
    nlohmann::json out = nlohmann::json::array();
    for (const btest::Message& m : messages) {
        const int line = std::clamp(m.line - 1, 0, std::max(text.line_count() - 1, 0));
        const std::string_view row = text.line(line);
        // The reader counts columns in bytes; the range runs to the end of the word there.
        size_t start = std::min(static_cast<size_t>(std::max(m.column - 1, 0)), row.size());
        while (start > 0 && continuation(static_cast<unsigned char>(row[start]))) --start;
        // In "test blink", column 6 gives start 5 and end 10. A message pointing at a blank or at
        // the line's end gets an empty range.
        size_t end = start;
        while (end < row.size() && !blank(row[end])) ++end;
        // The protocol's severities: 1 is an error, 2 a warning.
        out.push_back({{"severity", m.severity == btest::Severity::Error ? 1 : 2},
                       {"source", "btest"},
                       {"range", {{"start", position(text, line, start, encoding)}, {"end", position(text, line, end, encoding)}}},
                       {"message", m.text}});
    }
    return out;
}

nlohmann::json test_file_symbols(const Text& text, const std::string& uri, bool hierarchical, Encoding encoding) {
    const btest::TestFile file = btest::read_test_file(text.utf8(), uri);
    nlohmann::json out = nlohmann::json::array();
    for (size_t k = 0; k < file.tests.size(); ++k) {
        const int first = file.tests[k].line - 1;
        // The positions below index the text by this line, so a test whose line lies outside it is
        // left out of the outline.
        if (first < 0 || first >= text.line_count()) continue;
        // The body runs to the last line before the next test that is neither blank nor a comment.
        int last = k + 1 < file.tests.size() ? file.tests[k + 1].line - 2 : text.line_count() - 1;
        auto idle = [&](int line) {
            const std::string_view row = text.line(line);
            const size_t at = row.find_first_not_of(" \t");
            return at == std::string_view::npos || row[at] == '#';
        };
        while (last > first && idle(last)) --last;
        const std::string_view row = text.line(first);
        const size_t word = row.find_first_not_of(" \t");
        // The 4 steps over the word `test`. With nothing after it the result is npos, which the
        // code below turns into an empty selection at the end of the row.
        const size_t name = row.find_first_not_of(" \t", word + 4);
        // The name ends at a comment or at the end of the row, less trailing blanks: in "test
        // blink  # slow" the '#' is at 12, and trimming brings the end back to 10.
        size_t name_end = row.find('#', name == std::string_view::npos ? row.size() : name);
        if (name_end == std::string_view::npos) name_end = row.size();
        while (name_end > name && blank(row[name_end - 1])) --name_end;
        // The min brings an npos name down to the row's size, and the max keeps the end from
        // falling before the start.
        const nlohmann::json selection = {{"start", position(text, first, std::min(name, row.size()), encoding)},
                                          {"end", position(text, first, std::max(name_end, std::min(name, row.size())), encoding)}};
        // Starts at character 0 so that it encloses the selection, as the protocol requires of a
        // DocumentSymbol's selectionRange.
        const nlohmann::json range = {{"start", position(text, first, 0, encoding)},
                                      {"end", position(text, last, text.line(last).size(), encoding)}};
        // The flat form has room for one range only; it gets the name's, not the whole body's.
        const std::string& title = file.tests[k].name;
        if (hierarchical)
            out.push_back({{"name", title}, {"kind", kFunctionSymbol}, {"range", range}, {"selectionRange", selection}});
        else
            out.push_back({{"name", title}, {"kind", kFunctionSymbol}, {"location", {{"uri", uri}, {"range", selection}}}});
    }
    return out;
}

}  // namespace lsp
