// linkcomp: the compiler-linker for the legacy dialect. One `Compiler` object
// holds the whole state of a compilation (source text, current token, image,
// symbol tables); `run` is the driver sequence over in-memory files, and only
// main() touches the file system.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "fixed_table.h"
#include "legacy_format.h"
#include "legacy_opcodes.h"
#include "source_mark.h"

namespace legacy {

// Fixed sizes of the buffers and tables.
constexpr size_t kSourceSize = 10000;         // bytes of source text
constexpr int32_t kImageSize = legacyfmt::kImageCapacity;  // bytes of bytecode image
constexpr int kVarTableSize = 150;
constexpr int kLabelTableSize = 50;
constexpr int kTargetTableSize = 50;          // pending jumps
constexpr int kTaskTableSize = 20;
constexpr int kTaskSlots = legacyfmt::kTaskSlots;  // tasks with a start slot in the header
constexpr size_t kNameSize = 20;              // name field, including its zero byte
constexpr size_t kMaxNameLength = kNameSize - 1;
constexpr size_t kNameBufferSize = 156;       // source name joined with its extension
constexpr size_t kMaxSourceName = kNameBufferSize - 5;  // room for ".bas" and a zero byte
constexpr int kMaxNesting = 100;              // nested blocks and sub-expressions
constexpr size_t kMaxInterpreterSize = 16u << 20;

constexpr uint16_t kProgramLoadAddress = legacyfmt::kLoadAddress;
constexpr int32_t kHeaderSize = legacyfmt::kHeaderSize;  // jump to main and ten task slots

enum TokenType : uint8_t {
    TT_NONE = 0,       // the character at the read position starts no token
    TT_DELIMITER = 1,  // punctuation, a line end, a comment or the end of the text
    TT_VARIABLE = 2,   // a word that is not a keyword
    TT_NUMBER = 3,     // a word that begins with a digit
    TT_COMMAND = 4,    // a keyword
    TT_NAME = 6,       // a word while it is being classified
};

constexpr uint8_t TOK_END = 1;  // end of the text
constexpr uint8_t TOK_EOL = 2;  // a line end

// Keyword codes; statement and function keywords are their opcodes.
enum Keyword : uint8_t {
    KW_MOTOR = OP_MOTOR, KW_OUTPUT = OP_OUTPUT, KW_GOTO = OP_JUMP, KW_FOR = 0x84, KW_TO = 0x85,
    KW_NEXT = 0x86, KW_IF = OP_IF, KW_ELSE = 0x88, KW_END = 0x89, KW_VAR = 0x8B,
    KW_WAIT = 0x8E, KW_TASK = 0x90, KW_START = OP_START, KW_STOP = OP_STOP, KW_KILL = OP_KILL,
    KW_PRINT = OP_PRINT, KW_WAITMS = OP_WAITMS, KW_STEP = 0x97, KW_LONG = 0xD1, KW_DOUBLE = 0xD3,
    KW_FIRST_FUNCTION = 0xF4,  // keywords from here on are built-in functions
    KW_ANALOG = OP_ANALOG, KW_INPUT = OP_INPUT, KW_ACOT = OP_ACOT, KW_ATAN = OP_ATAN, KW_ACOS = OP_ACOS,
    KW_ASIN = OP_ASIN, KW_COT = OP_COT, KW_TAN = OP_TAN, KW_COS = OP_COS, KW_SIN = OP_SIN,
};

struct KeywordEntry {
    const char* name;
    uint8_t code;
};
extern const std::array<KeywordEntry, 30> keyword_table;

enum VarType : uint8_t { VT_NONE = 0, VT_LONG = 1, VT_DOUBLE = 2 };

// Error numbers. 0 to 21 are the classic table; the ones above report limits
// that the classic compiler let overflow.
enum ErrorCode : int {
    ERR_SYNTAX = 0, ERR_PARENS = 1, ERR_NO_EXPRESSION = 2, ERR_EQUALS = 3, ERR_NOT_VARIABLE = 4,
    ERR_LABEL_TABLE_FULL = 5, ERR_DUPLICATE_LABEL = 6, ERR_UNDEFINED_LABEL = 7, ERR_END = 8,
    ERR_TO = 9, ERR_NESTED_FOR = 10, ERR_NEXT_WITHOUT_FOR = 11, ERR_NESTED_GOSUB = 12,
    ERR_RETURN_WITHOUT_GOSUB = 13, ERR_UNDEFINED_VARIABLE = 14, ERR_ALREADY_DEFINED = 15,
    ERR_FUNCTION_EXPECTED = 16, ERR_DECLARATION = 17, ERR_DUPLICATE_TASK = 18,
    ERR_TASK_NOT_FOUND = 19, ERR_ELSE_WITHOUT_IF = 20, ERR_NEXT_EXPECTED = 21,
    ERR_PROGRAM_TOO_LARGE = 22, ERR_VAR_TABLE_FULL = 23, ERR_JUMP_TABLE_FULL = 24,
    ERR_TOO_MANY_TASKS = 25, ERR_NAME_TOO_LONG = 26, ERR_NESTING = 27, ERR_NUMBER_RANGE = 28,
};
constexpr int kErrorCount = 29;
const char* error_message(int number);

// Thrown by `serror`; the driver catches it and ends the run with status 1.
struct CompileError {
    int number;
    int line;
};

// Offsets into the source text mark where a name or a fault was written.
constexpr size_t kNoPosition = static_cast<size_t>(-1);

struct Variable {
    std::string name;
    uint8_t type = VT_NONE;
    int32_t address = 0;
    size_t at = kNoPosition;  // where it was declared
};
struct Label {
    std::string name;
    int32_t address = 0;
    size_t at = kNoPosition;  // where it was defined; none for generated labels
};
struct PendingJump {
    std::string name;
    int32_t patch = 0;        // image position of the two placeholder bytes
    size_t at = kNoPosition;  // where the label was named (GOTO); none for the rest
};
struct Task {
    std::string name;
    int32_t start = 0;
    size_t at = kNoPosition;
};

// What the error that ended a compilation was about, in words, and where the
// user wrote it. Turned into a located diagnostic by `located_diagnostic`.
struct SourceNote {
    size_t at = kNoPosition;
    std::string text;
};
struct Fault {
    size_t at = 0;                       // the token at fault; the text's size means its end
    std::string detail;                  // what is wrong, naming the word
    size_t first_defined = kNoPosition;  // for a duplicate: where the name was first defined
    std::vector<SourceNote> notes;       // e.g. where the unclosed block opened
};

template <typename Record, int Capacity>
using FixedTable = fixedtable::FixedTable<Record, Capacity>;
using srcmark::SourceMark;

// The compiler's read state (`prog_pos`, `line_number`, `putback_flag` with
// `mark` and `go_to`) is the shared lexer position.
class Compiler : public srcmark::ReadState {
public:
    Compiler(std::string source_text, int8_t line_mode, int8_t trace_level);

    // Compiles the whole program: header, declarations, main block, label
    // resolution, table dump and summary. Throws CompileError.
    void compile();

    const std::string& console() const { return console_; }
    const Fault& fault() const { return fault_; }
    std::vector<uint8_t> image() const;

    // Lexer.
    uint8_t get_token();
    void putback();
    static uint8_t look_up(const std::string& text);

    // Current token.
    std::string token;
    uint8_t token_type = TT_NONE;
    uint8_t tok = 0;

private:
    // Output and diagnostics.
    void put_byte(uint8_t b);
    void put_byte_adr(uint8_t b, int32_t pos);
    void put_address(int32_t address);
    void put_line_number();
    void put_long_const(int32_t value);
    // Prints the error line and ends the compilation: at the current token
    // with the detail its number gives, or at `at` with the detail given.
    [[noreturn]] void serror(int number);
    [[noreturn]] void serror_at(int number, size_t at, std::string detail, std::vector<SourceNote> notes = {},
                                size_t first_defined = kNoPosition);
    std::string current_token_text() const;
    std::string default_detail(int number) const;
    std::string name_expected(const char* what, const char* after) const;
    std::string type_expected(const std::string& name) const;
    std::string block_end_expected(const char* closer, const char* opener) const;
    void print(const char* format, ...) __attribute__((format(printf, 2, 3)));
    // Trace text when the trace level is above `above`; the level is tested
    // inline, before any call, as tracing is off in nearly every run.
    template <typename... Args>
    void trace(int above, const char* format, Args... args) {
        if (trace_level_ <= above) return;
        if constexpr (sizeof...(Args) == 0) trace_text("%s", format);  // a plain line: no format to read
        else trace_text(format, args...);
    }
    void trace_text(const char* format, ...) __attribute__((format(printf, 2, 3)));
    void dump_tables();

    // Lexer helpers.
    char char_at(size_t pos) const;
    bool at_end(size_t pos) const { return pos >= source_.size(); }
    void skip_comment();
    void read_word();
    bool is(const char* text) const;
    bool is_separator() const;

    // Symbol tables and labels.
    void declaration();
    void var_command();
    void add_var(const std::string& name, size_t at, uint8_t code);
    int check_var(const std::string& name, size_t at);
    void add_label(const std::string& name, size_t at = kNoPosition);
    void add_target(const std::string& name, int32_t patch, size_t at = kNoPosition);
    void add_task(const std::string& name, size_t at);
    void set_labels();
    std::string make_label(const char* suffix);
    void check_name(const std::string& name, size_t at);

    // Expressions.
    void get_exp();
    void level2();
    void level3();
    void level3a();
    void level4();
    void level5();
    void level6();
    void level7();
    void primitive();
    void get_function();
    void put_number();

    // Statements.
    void block(int nested);
    bool dispatch(int nested);
    void assignment_or_label();
    void two_argument_command(uint8_t opcode);
    void one_argument_command(uint8_t opcode);
    void goto_command();
    void task_control_command(uint8_t opcode);
    void if_command();
    void for_command();
    std::optional<SourceMark> scan_for_step();
    void put_step(const std::optional<SourceMark>& step);
    void put_loop_test(uint8_t load, int32_t address, uint8_t comparison, const SourceMark& end_value,
                       const std::string& loop_end, const std::string& loop_start);
    void compile_from(const SourceMark& m);
    void task_command();
    void end_of_statement();

    friend struct NestingGuard;

    std::string source_;       // the source text; reads past its end give zero bytes
    size_t token_start_ = 0;   // where the current token began, for putback
    int8_t line_mode_;
    int8_t trace_level_;
    int nesting_ = 0;

    std::array<uint8_t, kImageSize> target_buffer_{};
    int32_t target_counter_ = 0;

    FixedTable<Variable, kVarTableSize> vartable_;
    int32_t var_address_ = 0;
    FixedTable<Label, kLabelTableSize> labeltable_;
    FixedTable<PendingJump, kTargetTableSize> targets_;
    FixedTable<Task, kTaskTableSize> tasktable_;
    int32_t label_counter_ = 0;

    std::string console_;
    Fault fault_;
};

// Counts one level of nesting (a block or a sub-expression) for as long as it
// lives; too deep a nesting is a compile error rather than a stack overflow.
struct NestingGuard {
    Compiler& compiler;
    explicit NestingGuard(Compiler& c) : compiler(c) {
        if (++compiler.nesting_ > kMaxNesting) compiler.serror(ERR_NESTING);
    }
    ~NestingGuard() { --compiler.nesting_; }
    NestingGuard(const NestingGuard&) = delete;
    NestingGuard& operator=(const NestingGuard&) = delete;
};

// The outcome of compiling one program in memory.
struct CompileResult {
    bool ok = false;
    std::vector<uint8_t> image;  // on an error: the bytes emitted so far
    std::string console;
    int error = -1;              // error number, -1 when none
    int error_line = 0;
    Fault fault;                 // where and what, after an error
};
CompileResult compile_program(const std::string& source, int8_t line_mode = 0, int8_t trace = 0);

// The located diagnostic of a fault in `source`, read from the file `file`:
// "FILE:LINE:COL: error: DETAIL", the source line with a caret, and its notes.
// Lines are counted as editors count them (CR LF, CR or LF ends a line).
std::string located_diagnostic(const std::string& file, const std::string& source, const Fault& fault);

// The merged HEX text: the interpreter image without its end-of-file record,
// then the program's data records from the load address 0x8000.
struct LinkResult {
    bool ok = false;
    std::string hex;
    std::string console;
};
LinkResult link_image(const std::vector<uint8_t>& image, const std::optional<std::string>& interpreter);

// True when `text` ends with an Intel HEX end-of-file record and CR LF.
constexpr size_t kEofRecordLength = 13;  // ":00AAAA01CC" and CR LF
bool ends_with_eof_record(const std::string& text);

// Why the interpreter image `text` cannot be linked with, as a located
// diagnostic line ("interpreter.ram:LINE:COL: error: ..."), or "" when it is
// Intel HEX that ends with one end-of-file record and CR LF, leaves no
// extended address in force and loads nothing from 0x8000 to 0xFFFF.
std::string interpreter_image_fault(const std::string& text);

// Reads at most `max_bytes` of a file; nullopt when it cannot be opened or read.
using FileReader = std::function<std::optional<std::string>(const std::string& name, size_t max_bytes)>;

struct OutputFile {
    std::string name;
    std::string bytes;
};

// One whole run of linkcomp: console text, exit status and the files to
// write, in order.
struct RunResult {
    int status = 1;
    std::string console;
    std::vector<OutputFile> files;
};
RunResult run(const std::vector<std::string>& args, const FileReader& read_file);

}  // namespace legacy
