/*
 * Compiles FUNCTION definitions and the calls to them in one pass, emitting code while the tokens
 * are read. function_command lays a function out as an entry label, stores that take the arguments
 * from the value stack, the frame, the body and the return. insert_function checks a call against
 * the FunctionRecord, evaluates the arguments from left to right and jumps to that label. Both
 * sides rely on the record's parameter types being filled from the front, with the first VT_NONE
 * ending the list.
 */
#include "compiler.h"

namespace bc {

namespace {
// VT_NONE means "cannot be returned"; FLOAT lands there too, and function_command turns it into an
// error.
int8_t return_type_of(uint8_t keyword) {
    switch (keyword) {
        case KW_BYTE: return VT_BYTE;
        case KW_INT: return VT_INT;
        case KW_LONG: return VT_LONG;
        case KW_DOUBLE: return VT_DOUBLE;
        default: return VT_NONE;
    }
}
}  // namespace

/* funcstat -> FUNCTION name '(' [param type {',' param type}] ')' [type] EOL
               {VAR name type} block RETURN [exp]
   Leaves: the token after RETURN or after its value, read. */
void Compiler::function_command() {
    // A definition inside another would restart the local table under the
    // enclosing body.
    if (sym.in_definition()) serror(ERR_DECLARATION, lex.span(), "a FUNCTION cannot be defined inside a function or task");
    const BlockOpened opened(*this, "FUNCTION", lex.span());
    get_token();
    trace(2, " *function*%s*  ", token().c_str());
    TokenSpan at;
    const std::string name = definition_name("function", kFunctionNameLength, {sym.functions_full(), ERR_TOO_MANY_FUNCTIONS}, at);
    FunctionRecord f;
    f.name = name;
    if (sym.check_var(name) >= 0) already_defined(at, names.of(NameIndex::Globals, sym.check_var(name)));
    // The label stands before the parameter stores, so a call enters at them and not at OP_FRAME;
    // insert_function builds the same "_f_" name for its jump.
    emit.add_label(name + "_f_");
    SymbolInfo defined = symbol_at(SymbolKind::Function, at);
    defined.address = emit.target_counter();
    const int symbol = names.define(NameIndex::Functions, std::move(defined));
    open_body(kFunctionBase, symbol);
    get_token();
    expect('(', ERR_PARENS);
    in_parameters = true;

    for (int pos = 0; pos < kMaxParams; ++pos) {
        get_token();
        if (token_type() != TT_VARIABLE) {
            trace(2, "+%d+", token().empty() ? 0 : token()[0]);
            if (token_type() == TT_COMMAND) serror(ERR_SYNTAX, lex.span(), keyword_as_name(lex.span()));
            expect(')', ERR_SYNTAX);
            break;
        }
        trace(2, " function command 1 ");
        // sub_var_command reads the name itself, so the token goes back first. The parameter then
        // is the newest local, which is why its record is read at sub_var_index() - 1.
        putback();
        sub_var_command();
        const VarRecord& param = sym.local(sym.sub_var_index() - 1);
        f.param_type[pos] = param.type;
        f.param_address[pos] = static_cast<uint16_t>(param.address);
        trace(1, " *idx=%d* -%d-  ", sym.sub_var_index(), param.type);
        if (token_is(')')) break;
        // A seventh parameter has no slot in the function record.
        if (!token_is(',') || pos == kMaxParams - 1) serror(ERR_SYNTAX);
    }
    in_parameters = false;
    // Runs before the body is compiled, so the symbol already carries its parameter types there.
    for (int pos = 0; pos < kMaxParams && f.param_type[pos] != VT_NONE; ++pos)
        names.symbol(symbol).params.push_back(f.param_type[pos]);

    // Stores run from the last parameter to the first because the last argument lies on top of the
    // stack: for f(a, b) the value of b is stored first, then a.
    for (int pos = kMaxParams - 1; pos >= 0; --pos) {
        if (f.param_type[pos] == VT_NONE) continue;
        put_byte(store_opcode(f.param_type[pos]));
        put_address(f.param_address[pos]);
    }

    get_token();
    if (token_type() == TT_COMMAND) {
        f.return_type = return_type_of(tok());
        if (f.return_type == VT_NONE) {
            say("\n Check Function Return Parameter");
            serror(ERR_SYNTAX, lex.span(), quoted(lex.span()) + " cannot be returned: a function returns byte, int, long or double");
        }
        // Indexed directly by return_type, so the order of the strings has to follow the VT_
        // values.
        static const char* const return_names[] = {"", "\n ret=byte ", "\n ret=int ", "\n ret=long ", "", "\n ret=double "};
        trace(2, "%s", return_names[f.return_type]);
        names.symbol(symbol).type = f.return_type;
        get_token();
    }
    warnings.function_heading_ended(f.return_type != VT_NONE);

    sub_declaration();
    // Measured only after sub_declaration, so that the locals declared by VAR lines are counted in
    // the frame.
    const int size = sym.local_area_size();
    put_byte(OP_FRAME);
    put_byte(static_cast<uint8_t>(size));
    // Entered before the block is compiled, so a call inside the body can find this function.
    // Definitions do not nest, so it is still the last entry when the return value is checked at
    // function_index() - 1.
    sym.add_function(f);
    trace(2, "\nfunction:Block");
    block(BLOCK_FUNCTION);
    get_token();
    if (!is_keyword(KW_RETURN)) serror(ERR_RETURN_EXPECTED, lex.span(), end_function_for_return(lex.span()));
    info.body_end(emit.target_counter());
    if (f.return_type != VT_NONE) {
        get_exp();
        put_byte(OP_EXPR_END);
        warnings.returned(sym.function_index() - 1);
    }
    put_byte(OP_FRAME);
    // The frame is given back with the negated size as a byte: 12 at the entry becomes 244 here,
    // which is -12 in two's complement.
    put_byte(static_cast<uint8_t>(-size));
    put_byte(f.return_type != VT_NONE ? OP_RETURN_VALUE : OP_RETURN);
    trace(2, "function end\n");
    close_body();
    get_token();
    end_statement(Leaves::Follower);
}

// The name after FUNCTION or TASK: no keyword; warned of when the main
// program runs into the definition; kept to `keep` characters; then the
// error when the table of definitions is full.
std::string Compiler::definition_name(const char* what, size_t keep, TableFull full, TokenSpan& at) {
    // Set before any check, so the errors and the caller's later messages point at the name.
    at = lex.span();
    if (token_type() != TT_VARIABLE) {
        say("%s ", token().c_str());
        serror(ERR_RESERVED, at, quoted(at) + " is a keyword and cannot name a " + what);
    }
    warnings.definition(what, at);
    std::string name = cut_name(token(), keep, keep);
    if (full.full) serror(full.error);
    return name;
}

// Both tables have to switch together: sym holds the locals, names the symbol that owns them.
void Compiler::open_body(int32_t base, int owner_symbol) {
    sym.open_body(base);
    names.open_body(owner_symbol);
}

void Compiler::close_body() {
    sym.close_body();
    names.open_body(-1);
}

namespace {
// Out of the look-up's way: a name this long is rare.
[[gnu::noinline, gnu::cold]] void warn_long_name(Compiler& c) { c.warn_name(c.token()); }
}  // namespace

int Compiler::check_function(const NameKey& name) {
    // The warning takes its text from the current token, so call this while the name is still that
    // token.
    if (name.text.size() > static_cast<size_t>(kFunctionNameLength + 1)) warn_long_name(*this);
    return sym.check_function(name);
}

/* call -> name '(' [exp {',' exp}] ')', one argument per parameter
   Leaves: the token after the ')', read. */
void Compiler::insert_function(int index) {
    trace(2, "ins func %d ", index);
    const FunctionRecord& f = sym.function(index);
    int wanted = 0;
    while (wanted < kMaxParams && f.param_type[wanted] != VT_NONE) ++wanted;
    ValueList list;
    list.function = f.name.c_str();
    list.parameters = wanted;
    list.from = lex.token_start() + 1;
    ValuesOpen args(*this, list);
    // Tells two errors apart: a number of values other than `wanted` is reported as such, while a
    // matching number means that only the ')' is missing.
    auto wrong_count = [&]() {
        if (values_written(args.list) != wanted) Compiler::wrong_count(ERR_SYNTAX);
        serror(ERR_SYNTAX, lex.span(), "')' expected before " + quoted(lex.span()));
    };
    for (int pos = 0; pos < kMaxParams; ++pos) {
        // Reached at once for a function without parameters, and after a comma behind the last
        // parameter: with two parameters, f(1, 2, 3) arrives here at pos 2 and finds 3 instead of
        // ')'.
        if (f.param_type[pos] == VT_NONE) {
            get_token();
            if (!token_is(')')) wrong_count();
            break;
        }
        get_exp();
        put_byte(OP_EXPR_END);
        warnings.argument(index, pos);
        get_token();
        if (token_is(')')) {
            // Every parameter is stored from the value stack at the entry.
            if (pos + 1 < kMaxParams && f.param_type[pos + 1] != VT_NONE) wrong_count();
            break;
        }
        // A function with all kMaxParams parameters gets no further turn of the loop, so a surplus
        // argument has to be caught at its comma.
        if (token_is(',') && pos == kMaxParams - 1) wrong_count();
        if (!token_is(',')) serror(ERR_SYNTAX, lex.span(), "',' or ')' expected after an argument, got " + quoted(lex.span()));
        args.next();
    }
    get_token();
    emit.emit_jump(OP_CALL, f.name + "_f_", lex.line_number());
}

}  // namespace bc
