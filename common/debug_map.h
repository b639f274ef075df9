// The debug map "debug.kvo": where each statement of an image came from in
// the user's files, and the names of its functions. Plain text, LF-ended
// lines (docs/debug-map.md):
//
//   KVDEBUG 1                        version line
//   image SIZE HASH                  output.kvo's size and FNV-1a 64 hash (16 hex digits)
//   file INDEX NAME                  the program's files, the main file first
//   function ADDRESS PARAMS NAME     a function's entry and its parameter count
//   statement START END FILE LINE COLUMN
//
// A statement covers image addresses START to END - 1. A reader uses a map
// only with the image it names.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

namespace debugmap {

constexpr const char* kVersionLine = "KVDEBUG 1";
constexpr const char* kFileName = "debug.kvo";

struct Statement {
    int start = 0;  // image address of its first byte
    int end = 0;    // one past its last byte
    int file = 0;   // index into DebugMap::files
    int line = 0;
    int column = 0;
};

struct Function {
    std::string name;
    int address = 0;
    int params = 0;
};

struct DebugMap {
    uint64_t image_size = 0;
    uint64_t image_hash = 0;
    std::vector<std::string> files;
    std::vector<Function> functions;
    std::vector<Statement> statements;  // by start address

    // The statement holding image address `address`, null when none.
    const Statement* statement_at(int address) const;
    // Whether the map belongs to these image bytes.
    bool matches(const uint8_t* image, size_t size) const;
};

// The image hash the map names: FNV-1a, 64 bits.
uint64_t image_hash(const uint8_t* bytes, size_t size);

// The map's text.
std::string render(const DebugMap& map);

// Writes the map's text line by line, in the order of the format (image,
// files, functions, statements by start address), without building a
// DebugMap first: the compiler's way, where the map is most of a run's
// output. render() writes through it too.
class Writer {
public:
    Writer(uint64_t image_size, uint64_t image_hash, size_t statements_expected);
    void file(size_t index, const std::string& name);
    void function(const Function& f);
    void statement(const Statement& s);
    std::string finish();  // the text; the writer is empty afterwards

private:
    void flush_block();
    void named_line(const char* word, std::initializer_list<int> numbers, const std::string& name);
    std::string out_;
    char block_[2048];
    size_t used_ = 0;
};

// Reads a map; on a malformed text returns false with the reason
// ("line 3: ...") and leaves `map` empty.
bool parse(std::string_view text, DebugMap& map, std::string& error);

}  // namespace debugmap
