// The symbol information file "info.kvo": plain text, one LF-ended line per
// declared global, array or string ("VG:", "AG:"), local variable or
// parameter ("VL:"), statement line ("L:"), task ("Task:"), end of a task or
// function body (a blank and the address), and last the label main ("main").
// Numbers after a blank are unsigned 16-bit decimals; the "L:" line writes
// its line and address as signed decimals without blanks.
//
// The writer side appends the pieces of a line to the info text, so that a
// compiler can stop in the middle of a line (a failed check) and leave the
// begun line as it stands. The reader side parses a whole file into lists
// with lookups by address.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "image_format.h"

namespace infofmt {

constexpr const char* kGlobalTag = "VG:";
constexpr const char* kArrayTag = "AG:";
constexpr const char* kLocalTag = "VL:";
constexpr const char* kLineTag = "L:";
constexpr const char* kTaskTag = "Task:";
constexpr const char* kMainLabel = "main";  // the one label the file names
constexpr char kLineEnd = '\n';

// Names are kept to these many characters in the symbol tables and the file.
constexpr size_t kNameLength = 29;
constexpr size_t kFunctionNameLength = 26;

// ---- writing ----

// Tag, a blank and the name: "VG: count".
void append_tag(std::string& info, const char* tag, std::string_view name);
// A blank and the value's low 16 bits as an unsigned decimal.
void append_number(std::string& info, int32_t value);
// A blank and a type letter ('B' ... 'S').
void append_letter(std::string& info, char letter);
void end_line(std::string& info);
// "L:line:pc" and the line end.
void append_line_record(std::string& info, int line, int pc);
// The same written at `to`, which has kLineRecordMax characters of room;
// returns the position after it.
constexpr size_t kLineRecordMax = 2 + 11 + 1 + 11 + 1;
char* put_line_record(char* to, int line, int pc);
// The end of a task or function body: a blank, the address, the line end.
void append_body_end(std::string& info, int pc);
// The label line: "main", its address, the line end.
void append_main(std::string& info, int pc);

// ---- reading ----

// Type letters are those of imagefmt::kDataTypes, or 0 when the line carried
// none (a declaration the compiler entered untyped).
struct GlobalVar {
    std::string name;
    uint16_t address = 0;
    char type = 0;
    int pc = 0;
};

struct ArrayDecl {
    std::string name;
    uint16_t address = 0;
    char type = 0;
    int16_t size1 = 0;  // capacity for a string
    int16_t size2 = 0;  // 0 for one dimension and for strings
    int pc = 0;
    bool is_string() const { return type == imagefmt::kStringLetter; }
    int64_t storage() const { return imagefmt::array_storage(type, size1, size2); }
};

// A task or a function body that owns local variables.
struct Scope {
    enum class Kind { Task, Function };
    Kind kind = Kind::Task;
    std::string name;  // task name; functions are unnamed in the info file
    int line = 0;      // source line of the definition, 0 if unknown
    int start = 0;     // image address where the definition begins
    int end = -1;      // address of the closing " pc" line, -1 if none seen
};

struct LocalVar {
    std::string name;
    uint16_t address = 0;
    char type = 0;
    int pc = 0;
    int scope = -1;  // index into InfoFile::scopes
};

struct LineRecord {
    int line = 0;
    int pc = 0;
};

struct TaskEntry {
    std::string name;
    int entry = 0;
};

class InfoIndex;

struct InfoFile {
    std::vector<GlobalVar> globals;
    std::vector<ArrayDecl> arrays;  // numeric arrays and strings, declaration order
    std::vector<Scope> scopes;
    std::vector<LocalVar> locals;
    std::vector<LineRecord> lines;  // "L:" lines in file order
    std::vector<TaskEntry> tasks;   // "Task:" lines; index = task number
    int main_address = -1;          // the "main" line, -1 if absent
    // Lines that could not be understood: "line N: text". Parsing goes on.
    std::vector<std::string> warnings;

    // Lookups by data address; the first declaration wins. They use the index
    // parse_info builds, so each costs a hash look-up however long the file.
    const GlobalVar* global_at(unsigned address) const;
    const ArrayDecl* array_at(unsigned address) const;
    bool is_string_address(unsigned address) const;
    // The local variable at `address` in the definition that contains image
    // address `pc` (the latest task or function scope starting at or before it).
    const LocalVar* local_at(unsigned address, int pc) const;
    // Indexes of the locals of scope `scope`, in file order.
    const std::vector<size_t>& locals_of(int scope) const;

    // Rebuilds the index after the lists were changed by hand.
    void reindex();

private:
    mutable std::shared_ptr<const InfoIndex> index_;  // built on first use when not parsed
    const InfoIndex& index() const;
};

// Parses the text of "info.kvo". Never fails: malformed lines are recorded in
// `warnings` and skipped. Addresses and image addresses outside 0..65535 and
// line numbers outside the signed 16-bit range are malformed.
InfoFile parse_info(std::string_view text);

}  // namespace infofmt
