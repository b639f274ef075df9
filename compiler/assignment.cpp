// Statements that start with a name: label definitions, assignments to
// variables, strings and array elements, and calls of user functions.
#include "compiler.h"

namespace bc {

/* assignment -> name ':' | name '=' exp | name '(' index [',' index] ')' '=' exp
                 | name '(' arguments ')'
   Leaves: a label its ':', read; an assignment to a variable or string the
   token after the value, pending; an element assignment or a call the token
   after it, read. */
void Compiler::assignment() {
    const TokenSpan at = lex.span();
    const std::string name = cut_name(token(), kNameLength + 1, kNameLength);
    get_token();
    if (token_type() != TT_DELIMITER) word_starts_no_statement(ERR_SYNTAX, at, "unexpected " + quoted(lex.span()) + " after " + quoted(at));
    switch (token().empty() ? '\0' : token()[0]) {
        case ':':
            trace(1, "LABEL %s\n", name.c_str());
            if (names.label(name) >= 0)
                serror(ERR_DUPLICATE_LABEL, at,
                       "duplicate label " + quoted(at) + ", first defined at " + place_of(names.symbol(names.label(name)).pos));
            emit.add_label(name);
            warnings.label_defined(name);
            {
                SymbolInfo defined = symbol_at(SymbolKind::Label, at);
                defined.address = emit.target_counter();
                names.define_label(name, defined);
            }
            end_statement(Leaves::Follower);
            return;
        case '=':
            trace(2, "ASSIGNMENT %s / %s /\n", name.c_str(), token().c_str());
            get_exp();
            put_byte(OP_EXPR_END);
            assign_var(name, at);
            warnings.value_stored(name);
            end_statement(Leaves::Pending);
            return;
        case '(': {
            int function = check_function(name);
            if (function >= 0) {
                note_use(names.of(NameIndex::Functions, function), at);
                insert_function(function);
            } else {
                array_assignment(name, at);
            }
            end_statement(Leaves::Follower);
            return;
        }
        default:
            if (lex.at_statement_end()) word_starts_no_statement(ERR_EQUALS, at, "unknown statement " + quoted(at));
            word_starts_no_statement(ERR_EQUALS, at, "'=' expected after " + quoted(at) + ", got " + quoted(lex.span()));
    }
}

// The value is compiled before the indices although it stands after them:
// skip ahead to the '=', compile the value, go back for the indices, and
// finally continue after the value.
void Compiler::array_assignment(const std::string& name, TokenSpan at) {
    trace(1, "ARRAY %s\n", name.c_str());
    const int index_pos = lex.prog_pos();
    const int equals = lex.find_on_line('=');
    if (equals < 0) serror(ERR_EQUALS, at, undefined_hint(at, "'=' expected after the element of " + quoted(at)));
    lex.seek(equals);
    get_token();
    get_exp();
    put_byte(OP_EXPR_END);
    const Warnings::Value value = warnings.last_value();
    if (last_type == VT_STRING)
        serror_at("\nat assignment/array:", ERR_TYPE_MISMATCH, at,
                  quoted(at) + " holds numbers and cannot take a string: write " + lex.text_at(at) + "(...) = val(...)");
    trace(2, " src rdy ");
    int index = sym.check_array(name);
    if (index < 0) serror(ERR_UNDEFINED_VARIABLE, at, undefined_hint(at, "undefined array or function " + quoted(at)));
    trace(2, " %d ", index);
    trace(2, "adr: %d ", -1);
    const ArrayRecord& array = sym.array(index);
    note_use(names.of(NameIndex::Arrays, index), at);
    const int after_value = lex.prog_pos();

    lex.seek(index_pos);
    get_exp();
    put_byte(OP_EXPR_END);
    warnings.index(index, 1);
    trace(2, " index1 ");
    if (array.size2 != 0) {
        get_token();
        expect(',', ERR_SYNTAX);
        get_exp();
        put_byte(OP_EXPR_END);
        warnings.index(index, 2);
    }
    if (!is_numeric_type(array.type)) serror(ERR_UNDEFINED_VARIABLE);
    warnings.element_stored(index, value);
    put_byte(array_store_opcode(array.type));
    put_address(array.address);
    get_token();
    trace(2, " end(array) *%s* ", token().c_str());
    expect(')', ERR_SYNTAX);

    lex.seek(after_value);
    get_token();
}

// Error n for a name that starts no statement: at the name when a hint
// says what was meant, else at the current token with `detail`.
void Compiler::word_starts_no_statement(int n, TokenSpan at, const std::string& detail) {
    const std::string hint = statement_hint(at, detail);
    serror(n, hint == detail ? lex.span() : at, hint);
}

// Error 23's detail for a string stored into the number variable at `at`.
std::string Compiler::takes_no_string(TokenSpan at) const {
    return quoted(at) + " is a number and cannot take a string: write " + lex.text_at(at) + " = val(...)";
}

// Stores the value just compiled into a local or global variable or a string.
void Compiler::assign_var(const std::string& name, TokenSpan at) {
    const VarRef var = sym.find_variable(name);
    if (var.local) {
        trace(2, "*local*var:%d*typ:%d*", var.index, var.record->type);
        if (last_type == VT_STRING) serror_at("\nat assignment/local:", ERR_TYPE_MISMATCH, at, takes_no_string(at));
    } else {
        trace(1, "*global*");
        trace(2, " %d ", var.index);
        if (var.record && last_type == VT_STRING)
            serror_at("\nat assignment/global:", ERR_TYPE_MISMATCH, at, takes_no_string(at));
    }
    if (var.record) {
        if (!is_numeric_type(var.record->type)) serror(ERR_NOT_VARIABLE);
        put_byte(store_opcode(var.record->type));
        put_address(var.record->address);
        use_variable(var, at);
        return;
    }
    trace(2, "\nCheck for String-Var * ");
    int index = sym.check_array(name);
    trace(2, " %d ", index);
    if (index < 0) serror(ERR_UNDEFINED_VARIABLE, at, undefined_hint(at, "undefined variable " + quoted(at)));
    const ArrayRecord& array = sym.array(index);
    // A numeric array needs its indices: "name = value" has no element to store into.
    if (array.type != VT_STRING) serror(ERR_ARRAY_INDEX, at, quoted(at) + " is an array: name the element, " + lex.text_at(at) + "(index)");
    if (last_type != VT_STRING)
        serror_at("\nat assignment/string-var:", ERR_TYPE_MISMATCH, at,
                  quoted(at) + " is a string and cannot take a number: write " + lex.text_at(at) + " = str(...)");
    put_address(array.address);
    put_byte(OP_STORE_STR);
    note_use(names.of(NameIndex::Arrays, index), at);
}

}  // namespace bc
