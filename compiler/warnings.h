// Warnings: programs that compile, but into code other than the text seems to
// say (an operator that binds differently, a number read differently, words
// passed over, values that do not fit, code the main program runs into, names
// never used). The statement and expression compilers call these checks at
// the places the traps lie; the checks only add diagnostics and never change
// what is compiled.
#pragma once

#include <algorithm>
#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include "emitter.h"
#include "lexer.h"
#include "source_map.h"
#include "symbol_index.h"
#include "symbols.h"
#include "warning_table.h"

namespace bc {

class Compiler;
struct Diagnostic;

class Warnings {
public:
    explicit Warnings(Compiler& c);

    // Adds a warning (once per place and text) when that warning is on.
    void report(WarningId id, SourcePos at, int length, std::string message, std::vector<Diagnostic> notes);

    // ---- expressions ----
    // A value's code and text: from its first token to the token after it.
    struct Value {
        int32_t code_from = 0, code_to = 0;
        TokenSpan text;
    };
    struct ValueStart {
        int32_t code = 0;
        int text = 0;
    };
    // On the first token of a value, and on the token after it, before it is
    // put back; inline, as every expression passes here.
    ValueStart value_start() const { return {emit_.target_counter(), lex_.token_start()}; }
    void value_end(ValueStart start) {
        int end = lex_.token_start();
        if (lex_.token_type() == TT_CONSTANT) end = constant_after_value(end);
        const std::vector<char>& buf = lex_.program_buffer();
        while (end > start.text && (buf[static_cast<size_t>(end - 1)] == ' ' || buf[static_cast<size_t>(end - 1)] == '\t'))
            --end;
        last_value_ = {start.code, emit_.target_counter(), {start.text, std::max(end - start.text, 0)}};
    }
    const Value& last_value() const { return last_value_; }
    void constant_operand();  // a named constant compiled as an operand
    // The comparison the last logical/comparison level compiled (none: an
    // empty span), handed up to the arithmetic levels.
    void set_comparison(TokenSpan op) { comparison_ = op; }
    TokenSpan comparison() const { return comparison_; }
    // An arithmetic operator with the comparisons standing bare on its sides.
    // Inline, as nearly every operator warns of nothing.
    void arithmetic(TokenSpan op, TokenSpan left, TokenSpan right) {
        if (left.known() || right.known() || lex_.program_buffer()[static_cast<size_t>(op.start)] == '%')
            operator_warnings(op, left, right);
    }
    // A number token compiled as a literal; nearly every one is read just as written.
    void number(std::string_view text) {
        if (!read_as_written(text)) number_read_otherwise(text);
    }
    void function_called(uint8_t code);    // a built-in function in an expression

    // ---- values stored ----
    void value_stored(const std::string& name);  // the last value, into a variable or string
    void index(int array, int dimension);  // the last value, as an index of arrays[array]
    void element_stored(int array, const Value& value);
    void argument(int function, int position);  // the last value, for a parameter
    void returned(int function);                // the last value, as the result

    // ---- statements ----
    // The first token of a statement, as the dispatcher reads it; only a
    // number or a '#' word there is passed over.
    void statement_start() {
        const uint8_t type = lex_.token_type();
        statement_named_ = type == TT_VARIABLE;
        if (type == TT_NUMBER || type == TT_CONSTANT || type == TT_NAME) statement_passed_over();
    }
    void follower_read();    // a statement ends, the token after it read
    void not_a_statement();  // a keyword that compiles to nothing at a statement's start
    void data_list_ended();  // on the token that ended a DATA list
    void selector_begins();
    void selector_ends();
    void before_first_case(TokenSpan skipped);  // the first word passed over, if any
    // On the token after a FOR's end value or step value.
    void for_value_ended(bool step_value, bool step_follows);
    // On the token after a function's or a task's heading.
    void function_heading_ended(bool return_type);
    void task_heading_ended();

    // ---- flow and names ----
    void label_defined(const std::string& name);
    void jumped();
    void loop_condition();  // the last value, as a loop condition
    void definition(const char* what, TokenSpan name);  // a function or task begins
    void task_started(int index) { started_.insert(index); }
    void program_compiled();  // names never used, names that became one

private:
    // Digits with at most one decimal point, and an integer of fewer than ten
    // digits: read just as written, the case of nearly every literal.
    static bool read_as_written(std::string_view text) {
        auto digit = [](char c) { return c >= '0' && c <= '9'; };
        size_t i = 0;
        while (i < text.size() && digit(text[i])) ++i;
        if (i == text.size()) return i > 0 && i < 10;
        if (text[i] != '.') return false;
        for (++i; i < text.size(); ++i)
            if (!digit(text[i])) return false;
        return true;
    }
    int constant_after_value(int end);
    void operator_warnings(TokenSpan op, TokenSpan left, TokenSpan right);
    void number_read_otherwise(std::string_view text);
    void statement_passed_over();

    struct Constant {
        bool number = false, text = false;
        double value = 0;
        size_t length = 0;
    };
    Constant constant_of(const Value& v) const;
    bool is_constant_code(const Value& v) const;
    void warn(WarningId id, TokenSpan at, std::string message);
    void warn(WarningId id, TokenSpan at, std::string message, Fix fix);  // with the fix it names
    void passed_over(TokenSpan at, const std::string& why);
    void heading_ended(const char* why);
    bool reported_before(TokenSpan at) const;
    bool does_not_fit(const Constant& k, int8_t type, int capacity) const;
    void store(const Constant& k, TokenSpan at, int8_t type, int capacity, const std::string& target);
    bool at_line_start(int offset) const;
    int line_end_from(int offset) const;
    std::string text(TokenSpan at) const;
    std::string written_name(int symbol, const std::string& fallback) const;
    void names_never_used();
    void names_made_one();

    Compiler& c_;
    const Lexer& lex_;      // the compiler's, read by the inline checks
    const Emitter& emit_;
    std::set<std::tuple<int, int, int, std::string>> reported_;
    Value last_value_;
    int constant_operand_at_ = -1;
    TokenSpan comparison_;
    TokenSpan input_call_;      // ir(), get() or input() in the selector being compiled
    // The rest of the line of a word reported as passed over: its words are not reported again.
    int passed_over_from_ = -1, passed_over_to_ = -1;
    bool statement_named_ = false;  // the statement being compiled began with a name
    bool main_runs_ = false;    // the main program certainly reaches this point
    std::set<int> started_;     // tasks named by a START
};

}  // namespace bc
