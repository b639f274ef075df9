// The single-pass compiler. One run is one Compiler: a small context that owns
// the named parts of the compiler, each with its own state behind a narrow
// interface, and the routines of the grammar that drive them:
//   lex   the program text, the read position, the current token, line count
//   sym   globals, arrays, the locals of the open body, functions, tasks
//   emit  the image, labels and pending jumps
//   info  the text of "info.kvo"
//   names every definition and use with its place, for editors and warnings
//   warnings  the checks for code that compiles but differs from its text
// The context itself holds only the console text, the two command-line
// levels and the few facts of the expression being compiled.
#pragma once

#include <cstdarg>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "builtins.h"
#include "compile.h"
#include "diagnostics.h"
#include "emitter.h"
#include "errors.h"
#include "info_writer.h"
#include "keywords.h"
#include "lexer.h"
#include "name_index.h"
#include "opcodes.h"
#include "source_map.h"
#include "symbol_index.h"
#include "symbols.h"
#include "warnings.h"

namespace bc {

enum BlockKind : int8_t {
    BLOCK_MAIN = 0, BLOCK_IF = 1, BLOCK_WHILE = 2, BLOCK_REPEAT = 3, BLOCK_TASK = 4,
    BLOCK_FUNCTION = 5, BLOCK_ELSE = 6, BLOCK_FOR = 7, BLOCK_CASE = 8,
};

constexpr int kMaxNesting = 100;           // statement blocks inside each other
constexpr int kMaxExpressionNesting = 200; // parentheses, indices, arguments, powers
// Thrown by serror to unwind to the driver.
struct CompileError {
    int number;
};

// How a statement compiler leaves the current token for the dispatcher
// (see end_statement).
enum class Leaves {
    Follower,  // the token after the statement, read: a line end, ':' or a word passed over
    Pending,   // the token after the statement, put back: the dispatcher reads it again
    LastWord,  // the statement's own last word: the dispatcher reads the follower next
};

class Compiler {
public:
    explicit Compiler(const FileReader& reader, CompileOptions opts = {})
        : read_file(reader), options(opts) {
        names.keep_uses(opts.keep_uses);
    }
    CompileResult run(const std::vector<std::string>& args);

    // ---- the parts ----
    Lexer lex{*this};
    Symbols sym;
    Emitter emit{*this};
    InfoWriter info;
    NameIndex names;
    Warnings warnings{*this};

    // ---- console and errors (driver) ----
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
    // Reports error n ("... error at line N") and its located diagnostic, at
    // the current token or at `at` with `detail`, and unwinds to the driver.
    [[noreturn]] void serror(int n);
    [[noreturn]] void serror(int n, TokenSpan at, std::string detail = "");
    [[noreturn]] void serror(int n, TokenSpan at, std::string detail, Fix fix);  // with the fix it names
    [[noreturn]] void serror_at(const char* location, int n);  // location line, then the error
    [[noreturn]] void serror_at(const char* location, int n, TokenSpan at, std::string detail);
    void warn_name(const std::string& full);
    // A located warning, collected among the diagnostics when it is on.
    void warn(WarningId id, SourcePos at, int length, std::string message);
    // Names are kept to a fixed number of characters; a name longer than
    // `warn_above` draws the warning first.
    std::string_view kept_name(std::string_view full, size_t warn_above, size_t keep) {
        if (full.size() > warn_above) warn_name(std::string(full));
        return full.substr(0, keep);
    }
    std::string cut_name(std::string_view full, size_t warn_above, size_t keep);  // the same, as a copy
    void info_output();

    // ---- loader, line records, HEX (file) ----
    int load_program(int dest, const std::string& name, int depth);
    void put_line_number();
    std::string debug_map_text(const std::vector<uint8_t>& image) const;
    std::string hex_file() const;

    // ---- shorthands for the grammar routines ----
    int get_token() { return lex.get_token(); }
    void putback() { lex.putback(); }
    const TokenText& token() const { return lex.token(); }
    uint8_t token_type() const { return lex.token_type(); }
    uint8_t tok() const { return lex.tok(); }
    bool token_is(char c) const { return lex.token_is(c); }
    bool is_keyword(uint8_t code) const { return lex.is_keyword(code); }
    void put_byte(uint8_t v) { emit.put_byte(v); }
    void put_address(int32_t address) { emit.put_address(address); }
    void put_info_string(const std::string& text) { info.put_info_string(text); }
    void put_info_address(int32_t value) { info.put_info_address(value); }

    // ---- located diagnostics (located.cpp) ----
    // A statement body being compiled, innermost last: where its keyword stands.
    struct OpenBlock {
        const char* keyword;  // "IF", "FOR", ... as the notes name it
        TokenSpan at;
    };
    // Opens a body for the notes of errors inside it; closes it when it ends.
    struct BlockOpened {
        Compiler& c;
        BlockOpened(Compiler& compiler, const char* keyword, TokenSpan at) : c(compiler) {
            c.open_blocks.push_back({keyword, at});
        }
        ~BlockOpened() { c.open_blocks.pop_back(); }
    };
    std::string default_detail(int n, TokenSpan at) const;
    std::string quoted(TokenSpan at) const;  // 'word', or the end of the line or program
    std::string string_operand(TokenSpan op) const;  // "'*' cannot take a string"
    std::string place_of(const SourcePos& pos) const;  // FILE:LINE
    // Error 23's detail for `word`, of `type`, where the other kind is needed:
    // "'v' is a number where a string is needed: write str(v)"; an array's
    // `element` ("(...)") follows the name in the conversion.
    std::string mismatch_detail(const std::string& word, int8_t type, const char* element = "") const;
    void offer_conversion(TokenSpan at, int8_t type) const;  // the fix that mismatch_detail names
    std::string takes_no_string(TokenSpan at) const;
    [[noreturn]] void word_starts_no_statement(int n, TokenSpan at, const std::string& detail);  // "'v' is a number and cannot take a string: ..."
    Diagnostic located(Severity severity, TokenSpan at, std::string message) const;
    // Error 15 for the name at `at`, naming where `first` (a symbol) was defined.
    [[noreturn]] void already_defined(TokenSpan at, int first);
    [[noreturn]] void unknown_character(int n = ERR_SYNTAX);  // at a character that starts no token
    [[noreturn]] void not_a_type(const char* declaration);  // error 23 at a word that is no type

    // ---- wrong numbers of values (located.cpp) ----
    // The arguments of a call, or the values of a statement, being compiled.
    // Only the place is kept while compiling; what the list takes is looked
    // up (`described`) when a message needs it.
    struct ValueList {
        uint8_t code = 0;               // the built-in or statement keyword
        const char* function = nullptr; // else the user function's name
        int parameters = 0;             // and its number of parameters
        int from = 0;                   // where the values begin in the text: after '(' or the keyword
        bool parenthesised = true;      // a call's, up to its ')'; else a statement's, up to the line end
        int start = 0;                  // where the value being compiled begins
        int position = 1;               // and its number
    };
    struct ListForm {
        const char* name = "";       // "mid", "add", "motor"
        const char* form = nullptr;  // as written ("mid(string, start, length)"); none for a user function
        int least = 0, most = 0;     // how many it takes
    };
    static ListForm described(const ValueList& list);
    // Open while the values are compiled, innermost in `values`; `next` at
    // each ','. A statement's list is kept when it closes, for a ',' after it.
    struct ValuesOpen {
        Compiler& c;
        ValueList list;
        const ValueList* outer;
        ValuesOpen(Compiler& compiler, ValueList l) : c(compiler), list(l), outer(compiler.values) {
            list.start = list.from;
            c.values = &list;
        }
        ~ValuesOpen() {
            c.values = outer;
            if (!list.parenthesised) c.ended_values = list;
        }
        void next() {
            list.start = c.lex.prog_pos();
            ++list.position;
        }
    };
    ValueList call_values(uint8_t code) const {  // a built-in's, the current token its '('
        ValueList list;
        list.code = code;
        list.from = lex.token_start() + 1;
        return list;
    }
    ValueList statement_values(uint8_t code) const {  // after the keyword just read
        ValueList list;
        list.code = code;
        list.from = lex.prog_pos();
        list.parenthesised = false;
        return list;
    }
    // How many values stand in the text from `list.from` (commas outside
    // parentheses and strings, up to the list's end).
    int values_written(const ValueList& list) const;
    std::string count_detail(const ValueList& list, int got) const;
    // Error n at the current token, naming the count written.
    [[noreturn]] void wrong_count(int n, const ValueList& list);
    [[noreturn]] void wrong_count(int n) { wrong_count(n, *values); }
    // Whether `at` stands in the same statement as the values of `list`.
    bool in_statement_of(const ValueList& list, int at) const;
    // At an operand that is missing: error 0 naming the empty value when it
    // is one of the open list's; returns otherwise.
    void missing_value();

    // ---- habits from other BASICs, near misses (habits.cpp) ----
    // The detail for a word that starts no statement: THEN, a name after
    // NEXT, a function defined further down, else `detail` with the nearest
    // statement or name.
    std::string statement_hint(TokenSpan at, const std::string& detail) const;
    // The same for an undefined name in a value.
    std::string undefined_hint(TokenSpan at, const std::string& detail) const;
    std::string defined_later(TokenSpan at) const;  // "'f' is defined at FILE:LINE, after this call; ..."
    std::string did_you_mean(TokenSpan at, bool statement) const;  // "did you mean 'print'?", or ""
    std::string word_before(TokenSpan at) const;  // on the same line, in lower case
    std::string keyword_as_name(TokenSpan at) const;  // "'left' is a built-in function and cannot be a name", or ""
    // An IF right after the END of an IF with ELSE (END IF written out of
    // habit): an error at its condition says so.
    void if_after_end(TokenSpan if_at);
    void then_fix(TokenSpan then_at) const;
    // A "#include " at `at` that the loader did not see; an error from there
    // to its line end is then blamed on it (`hidden`).
    bool hidden_include(TokenSpan at);
    // Habits of other dialects, each naming the fix and offering it.
    int line_start(int offset) const;
    TokenSpan first_word_of_line(int offset) const;
    std::string logic_hint(TokenSpan at) const;  // AND, OR between comparisons
    TokenSpan condition_of(TokenSpan keyword) const;  // after IF, WHILE, UNTIL
    void offer_parentheses(TokenSpan op) const;      // around each comparison joined by '&', '|', '!'
    void offer_line_break(TokenSpan at) const;       // `at` starts a line of its own
    std::string not_hint(TokenSpan at) const;    // NOT before a comparison
    std::string gosub_hint(TokenSpan at) const;
    void end_task_hint(TokenSpan task_at);                 // END TASK: the error after TASK says so
    std::string end_function_hint(TokenSpan end_at) const;  // END FUNCTION after the RETURN, or ""
    std::string end_function_for_return(TokenSpan end_at) const;  // END FUNCTION where RETURN is missing, or ""
    TokenSpan end_function_at(TokenSpan end_at) const;
    void comma_in_var(TokenSpan comma);                    // VAR a int, b int: raises the error
    [[noreturn]] void string_without_size(TokenSpan name);  // DIM s STRING
    std::string string_comparison_hint(TokenSpan op) const;  // IF s = "yes"
    bool returns_early(TokenSpan return_at) const;          // a RETURN inside an IF that closes later

    // ---- fixes named by messages, as edits (fixes.cpp) ----
    // The fixes of the error raised next; serror moves them into its diagnostic.
    mutable std::vector<Fix> fixes_named;
    TextEdit edit(TokenSpan at, std::string text) const;  // the span's bytes replaced by `text`
    void offer_fix(std::string title, std::vector<TextEdit> edits) const;
    TokenSpan with_blanks_before(TokenSpan at) const;  // the span and the blanks before it
    // From `from` to the line end or a comment, trailing blanks left out.
    TokenSpan rest_of_line(int from) const;
    std::string line_end_of(const SourcePos& pos) const;     // the line end of that line of its file
    std::string indentation_of(const SourcePos& pos) const;  // the blanks that start that line
    // A new line `words`, indented as the line of `like`, before the line of
    // `before` (at the end of its file with `at_end`).
    void offer_new_line(const std::string& title, const SourcePos& before, const SourcePos& like,
                        const std::string& words, bool at_end) const;
    // The closing word of the open body `open`, on a line of its own before the line of `at`.
    void offer_closer(const OpenBlock& open, TokenSpan at) const;

    // ---- places in the source (symbol_index.cpp) ----
    SourcePos where(TokenSpan at) const;
    // A definition at `at`, named as written there.
    SymbolInfo symbol_at(SymbolKind kind, TokenSpan at) const;
    void note_use(int symbol, TokenSpan at);
    void use_variable(const VarRef& var, TokenSpan at);
    void use_label(const std::string& kept_name, TokenSpan at);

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
    void emit_number(std::string_view text);
    void variable_operand();
    void get_function();
    void optional_empty_call(uint8_t code, const CallShape& shape);  // a built-in of the shape of ir
    void call_arguments(const Builtin& function);                   // any other built-in: its parentheses and arguments
    int check_array_function(const NameKey& name, TokenSpan at);
    void expect(char c, int error);
    void expect_in_list(char c, int error);  // expect, naming the count when it is wrong

    // ---- statements ----
    void block(int kind);
    void dispatch(int body);  // by the statement table's compile column
    void close_block(int kind, int wanted, int error, const char* trace_text);
    void not_a_statement();
    [[noreturn]] void part_alone();  // TO or STEP at a statement's start
    void end_keyword(int body);
    [[noreturn]] void var_among_statements();
    void case_keyword(int body);
    void task_statement(int body);
    void end_statement(Leaves how);
    [[noreturn]] void stray_delimiter();
    [[noreturn]] void misplaced_closer(int error);
    void assignment();
    void array_assignment(const std::string& name, TokenSpan at);
    void assign_var(const std::string& name, TokenSpan at);
    void if_command();
    void select_command();
    void for_command();
    void while_command();
    void repeat_command();
    void goto_command();
    void on_command();
    void motor_command();
    void two_values(uint8_t opcode, bool emit_before_follower);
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

    // ---- declarations, functions, tasks ----
    void declaration();
    void var_command();
    // The name and type keyword of a declaration, the name being current;
    // leaves the type keyword current.
    struct Declared {
        std::string name;
        TokenSpan at;
        uint8_t type_code;
    };
    Declared declared_name_and_type();
    // The name after FUNCTION or TASK, which must be no keyword.
    struct TableFull {
        bool full;
        int error;
    };
    std::string definition_name(const char* what, size_t keep, TableFull full, TokenSpan& at);
    void add_var(const std::string& name, uint8_t code, TokenSpan at);
    // What differs between a global and a local as begin_scalar enters it.
    struct ScalarTable {
        const char* tag;          // of the info line
        int32_t address;          // the address it gets
        NameIndex::Table names;   // of the same kind of names
        int same_name;            // the index of a name spelt alike there, or -1
        bool full;                // no room left in the table
        int full_error;
        const char* declaration;  // named when the type is no numeric type
    };
    const NumericType& begin_scalar(const std::string& name, uint8_t code, TokenSpan at, const ScalarTable& table);
    void end_scalar(SymbolKind kind, NameIndex::Table table, TokenSpan at, const NumericType& type, int32_t address);
    void dim_command();
    void add_array(ArrayRecord array, uint8_t code, TokenSpan at);
    int get_const();
    void sub_declaration();
    void sub_var_command();
    void sub_add_var(const std::string& name, uint8_t code, TokenSpan at);
    void function_command();
    int check_function(const NameKey& name);
    void insert_function(int index);
    void task_command();
    void start_command();
    void stop_command();
    void kill_command();
    void task_instruction(uint8_t opcode, const char* verb);
    // The body of a function or task: its local table, with addresses from
    // `base`, and the names index's owner of the locals; closed in one call.
    void open_body(int32_t base, int owner_symbol);
    void close_body();

    // ---- state of the run ----
    const FileReader& read_file;
    const CompileOptions options;
    std::string console;  // everything printed, in order
    SourceMap source_map;                 // filled by the loader
    std::vector<Diagnostic> diagnostics;  // located errors, warnings, notes

    // Loader (file.cpp): the echo file and the files being included.
    std::string source_echo;
    bool source_written = false;
    std::vector<std::string> include_stack;

    int8_t debug_flag = 0;  // line-number records on when above 0 (second argument)
    int8_t debug = 0;       // trace level (third argument)

    // The type code of the operand or function result compiled last; set to
    // VT_NONE by each get_exp, read by the operators and statements that
    // refuse strings or numbers.
    int8_t last_type = VT_NONE;
    int block_depth = 0;       // nested statement bodies, limited by kMaxNesting
    int expression_depth = 0;  // nested expression levels, limited by kMaxExpressionNesting
    std::string datalabel;     // the label behind the DATA block being compiled
    // Set by function_command while it reads the parameter list; read by
    // sub_add_var, which enters the names as parameters, not locals.
    bool in_parameters = false;

    // For located errors: the bodies being compiled (pushed and popped by
    // BlockOpened in each compound statement, read by serror for the note at
    // the one still open), and a statement keyword written like a label
    // ("start:"), set by the dispatcher for the statement it starts and read
    // by serror, which then names that as the fault.
    std::vector<OpenBlock> open_blocks;
    // For the debug map: each statement's image address and the offset of
    // its first token in the expanded text.
    struct StatementMark {
        int pc;
        int offset;
    };
    std::vector<StatementMark> statement_marks;
    TokenSpan keyword_label;
    // The values being compiled (ValuesOpen), and the last statement's, read
    // by stray_delimiter.
    const ValueList* values = nullptr;
    ValueList ended_values;
    // Where the END of the last IF with ELSE ends, and what an error at the
    // token starting at `at` says instead: `detail`, at `blame`.
    int else_end_at = -1;
    struct DetailFor {
        int at = -1;
        TokenSpan blame;
        std::string detail;
        std::vector<Fix> fixes;
    } detail_for;
    struct HiddenInclude {
        int from = -1, to = -1;  // the directive's text in the expanded text
        TokenSpan blame;
        std::string detail;
    } hidden;
};

}  // namespace bc
