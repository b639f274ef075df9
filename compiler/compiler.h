// The single-pass compiler: one context object holds the whole state of a run
// (source buffer, current token, image, symbol tables), and every routine of
// the compiler is a member that works on it.
#pragma once

#include <array>
#include <cstdarg>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "opcodes.h"
#include "source_map.h"
#include "symbol_index.h"

namespace bc {

// Kinds of the current token.
enum TokenType : uint8_t {
    TT_NONE = 0,       // the character at the read position starts no token
    TT_DELIMITER = 1,  // punctuation, a line end, or the end of the text
    TT_VARIABLE = 2,   // a word that is not a keyword
    TT_NUMBER = 3,     // a word that begins with a digit
    TT_COMMAND = 4,    // a keyword
    TT_NAME = 6,       // a '#' word that names no constant
    TT_CONSTANT = 7,   // a named constant (the token text is the follower's)
};

constexpr uint8_t TOK_END = 1;  // end of the text
constexpr uint8_t TOK_EOL = 2;  // end of a line

// Keyword codes; statement, function and type keywords use them as opcodes.
enum Keyword : uint8_t {
    KW_DATA = 0x0A,
    KW_MOTOR = 0x80, KW_OUT = 0x81, KW_GOTO = 0x82, KW_ERROR = 0x83, KW_FOR = 0x84, KW_TO = 0x85,
    KW_NEXT = 0x86, KW_IF = 0x87, KW_ELSE = 0x88, KW_END = 0x89, KW_RETURN = 0x8A, KW_VAR = 0x8B,
    KW_DEFAULT = 0x8E, KW_PUT = 0x8F, KW_TASK = 0x90, KW_START = 0x91, KW_STOP = 0x92,
    KW_FUNCTION = 0x93, KW_KILL = 0x94, KW_PRINT = 0x95, KW_WAITMS = 0x96, KW_STEP = 0x97,
    KW_DIM = 0x98, KW_SELECT = 0x9C, KW_CASE = 0x9D, KW_WHILE = 0x9E, KW_REPEAT = 0x9F,
    KW_UNTIL = 0xA0, KW_ON = 0xA1, KW_RESTORE = 0xA2, KW_LCDPRINT = 0xA3, KW_LCDINIT = 0xA6,
    KW_EDGE = 0xA7, KW_BAUD = 0xA8, KW_STRING = 0xC6, KW_BYTE = 0xCF, KW_INT = 0xD0,
    KW_LONG = 0xD1, KW_FLOAT = 0xD2, KW_DOUBLE = 0xD3, KW_READ = 0xE6, KW_GET = 0xE7,
    KW_LEN = 0xE8, KW_INPUT = 0xED, KW_RIGHT = 0xF1, KW_LEFT = 0xF2, KW_MID = 0xF3, KW_IR = 0xF4,
};

struct KeywordEntry {
    const char* name;
    uint8_t code;
};
struct ConstantEntry {
    const char* name;
    int8_t value;
};
extern const std::array<KeywordEntry, 66> keyword_table;
extern const std::array<ConstantEntry, 28> constant_table;

// Variable type codes, stored in every symbol table and in last_type.
enum VarType : int8_t {
    VT_NONE = 0, VT_BYTE = 1, VT_INT = 2, VT_LONG = 3, VT_FLOAT = 4, VT_DOUBLE = 5, VT_STRING = 6,
};

enum BlockKind : int8_t {
    BLOCK_MAIN = 0, BLOCK_IF = 1, BLOCK_WHILE = 2, BLOCK_REPEAT = 3, BLOCK_TASK = 4,
    BLOCK_FUNCTION = 5, BLOCK_ELSE = 6, BLOCK_FOR = 7, BLOCK_CASE = 8,
};

// Error numbers. 0 to 32 are the classic table; the ones above report limits
// of this implementation that the classic compiler let overflow.
enum ErrorCode : int {
    ERR_SYNTAX = 0, ERR_PARENS = 1, ERR_NO_EXPRESSION = 2, ERR_EQUALS = 3, ERR_NOT_VARIABLE = 4,
    ERR_LABEL_TABLE_FULL = 5, ERR_DUPLICATE_LABEL = 6, ERR_UNDEFINED_LABEL = 7, ERR_END = 8,
    ERR_TO = 9, ERR_NEXT_WITHOUT_FOR = 11, ERR_RETURN_WITHOUT_FUNCTION = 13,
    ERR_UNDEFINED_VARIABLE = 14, ERR_ALREADY_DEFINED = 15, ERR_FUNCTION_EXPECTED = 16,
    ERR_DECLARATION = 17, ERR_DUPLICATE_TASK = 18, ERR_TASK_NOT_FOUND = 19, ERR_ELSE_WITHOUT_IF = 20,
    ERR_NEXT_EXPECTED = 21, ERR_RETURN_EXPECTED = 22, ERR_TYPE_MISMATCH = 23, ERR_NO_RETURN = 24,
    ERR_MEMORY_OVERFLOW = 25, ERR_UNTIL = 26, ERR_SELECT_CASE = 27, ERR_WHILE_END = 28,
    ERR_TOO_MANY_TASKS = 29, ERR_STRING = 30, ERR_RESERVED = 31,
    ERR_WORD_TOO_LONG = 33, ERR_STRING_TOO_LONG = 34, ERR_TOO_MANY_VARIABLES = 35,
    ERR_TOO_MANY_ARRAYS = 36, ERR_TOO_MANY_LOCALS = 37, ERR_TOO_MANY_FUNCTIONS = 38,
    ERR_LOCAL_AREA = 39, ERR_GLOBAL_MEMORY = 40, ERR_NESTING = 41, ERR_ARRAY_INDEX = 42,
};
constexpr int kErrorCount = 43;
extern const char* const error_messages[kErrorCount];

// A numeric type keyword: its type code, size in bytes, info-file letter and
// trace name. nullptr for every other keyword code.
struct NumericType {
    uint8_t keyword;
    int8_t type;
    int size;
    const char* letter;
    const char* name;
};
const NumericType* numeric_type(uint8_t keyword);

// Fixed sizes of the compiler's buffers and tables.
constexpr int kProgramBufferSize = 10000;
constexpr int kTokenCapacity = 79;  // characters of the current token
constexpr int kNameLength = 29;     // kept characters of variable, array, label and task names
constexpr int kFunctionNameLength = 26;
constexpr int kMaxVars = 100;
constexpr int kMaxArrays = 10;
constexpr int kMaxLocals = 100;
constexpr int kMaxFunctions = 50;
constexpr int kMaxTasks = 10;
constexpr int kMaxLabels = 300;
constexpr int kMaxTargets = 500;
constexpr int kMaxParams = 6;
constexpr int kMaxNesting = 100;           // statement blocks inside each other
constexpr int kMaxExpressionNesting = 200; // parentheses, indices, arguments, powers
constexpr int kMaxIncludeDepth = 16;
constexpr int kIncludeNameMax = 45;        // include file name, before ".kvb" is appended
constexpr int kTaskBase = 0x8000;
constexpr int kFunctionBase = 0xC000;

struct VarRecord {
    std::string name;
    int8_t type = VT_NONE;
    int32_t address = 0;
};
struct ArrayRecord {
    std::string name;
    int8_t type = VT_NONE;
    int16_t size1 = 0;
    int16_t size2 = 0;
    uint16_t address = 0;
};
struct LabelRecord {
    std::string name;
    int32_t address = 0;
};
struct TargetRecord {
    std::string name;
    int32_t patch = 0;
    int16_t line = 0;
};
struct FunctionRecord {
    std::string name;
    int8_t return_type = VT_NONE;
    int8_t param_type[kMaxParams] = {};
    uint16_t param_address[kMaxParams] = {};
};
struct TaskRecord {
    std::string name;
    int32_t address = 0;
};

// Reads a source file by name; nullopt when it cannot be opened.
using FileReader = std::function<std::optional<std::string>(const std::string& name)>;

// Everything one run produces; the driver writes the files from it.
struct CompileResult {
    int status = 1;
    std::string console;                  // everything printed on standard output
    std::optional<std::string> source;    // "source.kvb", when the loader wrote it
    bool outputs_created = false;         // "output.kvo" and "info.kvo" are to be written
    std::vector<uint8_t> image;           // "output.kvo"
    std::string info;                     // "info.kvo"
    std::string hex_name;                 // name + ".hex"
    std::optional<std::string> hex;       // the HEX file, only after success
    SourceMap source_map;                 // where each byte of the expanded text came from
    std::vector<Diagnostic> diagnostics;  // located errors, warnings, notes, in order
    SymbolIndex symbols;                  // names defined and used, up to the end or the error
};

// Runs the compiler on the command-line arguments (without the program name).
CompileResult compile(const std::vector<std::string>& args, const FileReader& read_file);

// Thrown by serror to unwind to the driver.
struct CompileError {
    int number;
};

class Compiler {
public:
    explicit Compiler(const FileReader& reader) : read_file(reader) {}
    CompileResult run(const std::vector<std::string>& args);

    // ---- console and diagnostics (main) ----
    void vsay(const char* fmt, va_list ap);
    void say(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
    // Trace text at `level` or above; the level is tested before any formatting.
    template <typename... Args>
    void trace(int level, const char* fmt, Args... args) {
        if (debug < level) return;
        if constexpr (sizeof...(Args) == 0)
            console += fmt;
        else
            say(fmt, args...);
    }
    void say_line(const char* text);  // text followed by a line end
    [[noreturn]] void serror(int n);
    [[noreturn]] void serror_at(const char* location, int n);  // location line, then the error
    void warn_name(const std::string& full);
    std::string cut_name(const std::string& full, size_t warn_above, size_t keep);
    void put_info_string(const std::string& text);
    void put_info_address(int32_t value);
    void info_output();

    // ---- loader, emitter, HEX (file) ----
    int load_program(int dest, const std::string& name, int depth);
    void put_byte(uint8_t v);
    void put_byte_adr(uint8_t v, int32_t address);
    void put_address(int32_t address);  // 16 bits, high byte first
    void put_line_number();
    void put_long(int32_t v);
    void put_double(double v);
    std::string hex_file() const;

    // ---- lexer (tokenizer) ----
    int get_token();
    void putback();
    int look_up(std::string& s);
    int look_up_const(std::string& s);
    bool token_is(char c) const { return !token.empty() && token[0] == c; }
    bool at_statement_end() const;  // CR, LF, ':' or the empty end token
    bool is_keyword(uint8_t code) const { return token_type == TT_COMMAND && tok == code; }

    // ---- labels ----
    void add_label(const std::string& name);
    int check_labels(const std::string& name, int16_t line);
    void add_target(const std::string& name, int32_t patch, int16_t line);
    void set_labels();
    std::string new_label(const char* suffix);
    void emit_jump(uint8_t opcode, const std::string& label, int16_t line);

    // ---- expressions ----
    void get_exp();
    void level2();
    void level3();
    void level3a();
    void level4();
    void level5();
    void level6();
    void level7();
    void primitive();
    void string_literal();
    void number_literal();
    void emit_number(const std::string& text);
    void variable_operand();
    void get_function();
    int check_array_function(const std::string& name);
    void expect(char c, int error);

    // ---- statements ----
    void block(int kind);
    void dispatch(int kind);
    void close_block(int kind, int wanted, int error, const char* trace_text);
    void assignment();
    void array_assignment(const std::string& name);
    void assign_var(const std::string& name);
    void if_command();
    void select_command();
    void for_command();
    void while_command();
    void repeat_command();
    void goto_command();
    void on_command();
    void motor_command();
    void output_command();
    void edge_command();
    void waitms_command();
    void print_command();
    void print_value(uint8_t opcode);
    void lcdprint_command();
    void put_command();
    void baud_command();
    void input_command();
    void lcdinit_command();
    void data_command(int continuation);
    void data_item();
    void read_command();
    void restore_command();

    // ---- declarations ----
    void declaration();
    void var_command();
    void add_var(const std::string& name, uint8_t code);
    int check_var(const std::string& name) const;
    void dim_command();
    void add_array(const std::string& name, uint8_t code);
    int get_const();
    int check_array(const std::string& name) const;
    void sub_declaration();
    void sub_var_command();
    void sub_add_var(const std::string& name, uint8_t code);
    int sub_check_var(const std::string& name) const;
    void function_command();
    int check_function(const std::string& name);
    void insert_function(int index);
    void task_command();
    void start_command();
    void stop_command();
    void kill_command();
    void task_instruction(uint8_t opcode, const char* verb);

    // A variable found by name: a local first, then a global.
    struct VarRef {
        const VarRecord* record = nullptr;
        bool local = false;
        int index = -1;
    };
    VarRef find_variable(const std::string& name) const;

    // ---- state of one run ----
    const FileReader& read_file;
    std::string console;

    // source text and lexer
    std::vector<char> program_buffer = std::vector<char>(kProgramBufferSize + 4, 0);
    int prog_pos = 0;
    std::string token;
    uint8_t token_type = TT_NONE;
    uint8_t tok = 0;
    bool putback_flag = false;
    bool token_put_back = false;  // the current token has been given back and is read next
    int16_t line_number = 1;
    std::string source_echo;
    bool source_written = false;
    std::vector<std::string> include_stack;

    // image
    std::vector<uint8_t> target_buffer = std::vector<uint8_t>(kImageCapacity, 0);
    int32_t target_counter = 0;
    int32_t image_extent = 0;  // bytes of the image file written so far
    std::string info;

    int8_t debug_flag = 0;
    int8_t debug = 0;
    int8_t last_type = VT_NONE;
    int block_depth = 0;
    int expression_depth = 0;
    bool in_definition = false;

    // symbol tables
    std::array<VarRecord, kMaxVars> vartable;
    int var_index = 0;
    int32_t var_adress = 0;
    std::array<ArrayRecord, kMaxArrays> arraytable;
    int array_index = 0;
    std::array<VarRecord, kMaxLocals> sub_vartable;
    int sub_var_index = 0;
    int32_t sub_var_adress = 0;
    int32_t sub_var_base = 0;
    std::vector<LabelRecord> labeltable;
    std::vector<TargetRecord> targets;
    int sys_labels = 0;
    std::array<FunctionRecord, kMaxFunctions> functiontable;
    int function_index = 0;
    std::array<TaskRecord, kMaxTasks> tasktable;
    int task_index = 0;
    std::string datalabel;
};

}  // namespace bc
