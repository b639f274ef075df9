// The expression compiler: a ladder of precedence levels that writes postfix
// code straight into the image, with operands, built-in functions, array
// elements and user-function calls.
#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>

#include "compiler.h"

namespace bc {

namespace {

// Keeps the recursion of nested expressions bounded.
struct DepthGuard {
    int& depth;
    DepthGuard(Compiler& c, int& d, int limit) : depth(d) {
        if (++depth > limit) c.serror(ERR_NESTING);
    }
    ~DepthGuard() { --depth; }
};

// Base-10 digits up to the first other character; values beyond the 32-bit
// range are clamped to 2147483647.
int32_t integer_value(std::string_view text) {
    int64_t value = 0;
    for (char c : text) {
        if (c < '0' || c > '9') break;
        value = value * 10 + (c - '0');
        if (value > 2147483647) return 2147483647;
    }
    return static_cast<int32_t>(value);
}

constexpr double kPowersOfTen[] = {1e0, 1e1, 1e2, 1e3, 1e4, 1e5, 1e6, 1e7, 1e8, 1e9, 1e10, 1e11, 1e12, 1e13, 1e14, 1e15};

// The value of a literal written as plain digits, the case of nearly every
// literal, read in one pass over the word.
struct PlainNumber {
    bool plain = false;    // digits and at most one point; see plain_number
    bool decimal = false;  // with a point: a double
    int64_t integer = 0;   // the value when !decimal
    double real = 0;       // the value when decimal
};

// Plain: fewer than ten digits and no point (within the 32-bit range), or at
// most 15 digits and one point, "123.45", read as m / 10^k: both are exact
// doubles, so the one rounded division gives the nearest double, as any
// correct conversion does. Any other word is not plain. Inlined: it runs for
// every literal, and its result then stays in registers.
[[gnu::always_inline]] inline PlainNumber plain_number(std::string_view text) {
    PlainNumber n;
    uint64_t mantissa = 0;  // wraps past 20 digits, but those are not plain
    const char* p = text.data();
    const char* const end = p + text.size();
    auto digits = [&]() {
        for (unsigned digit; p != end && (digit = static_cast<unsigned>(static_cast<uint8_t>(*p)) - '0') <= 9; ++p)
            mantissa = mantissa * 10 + digit;
    };
    digits();
    if (p == end) {  // digits only
        if (text.empty() || text.size() > 9) return n;
        n.plain = true;
        n.integer = static_cast<int64_t>(mantissa);
        return n;
    }
    if (*p != '.') return n;
    const char* const point = p++;
    digits();
    if (p != end || text.size() == 1 || text.size() > 16) return n;
    n.plain = n.decimal = true;
    n.real = static_cast<double>(mantissa) / kPowersOfTen[end - 1 - point];
    return n;
}

// The longest prefix that forms a decimal floating-point number.
double double_value(std::string_view text) {
    double value = 0;
    size_t i = 0;
    auto digits = [&]() {
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') ++i;
    };
    digits();
    if (i < text.size() && text[i] == '.') {
        ++i;
        digits();
    }
    if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
        size_t mark = i++;
        if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
        size_t before = i;
        digits();
        if (i == before) i = mark;
    }
#ifdef __EMSCRIPTEN__
    // Its C++ library has no from_chars for double; strtod rounds the same way.
    value = std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
#else
    auto [end, error] = std::from_chars(text.data(), text.data() + i, value);
    (void)end;
    // Out of range: the C conversion gives infinity or the nearest denormal or zero.
    if (error != std::errc()) value = std::strtod(std::string(text.substr(0, i)).c_str(), nullptr);
#endif
    return value;
}

// A number word that is not plain: checked for a warning, then converted in full.
[[gnu::noinline]] PlainNumber number_read_in_full(Compiler& c, std::string_view text) {
    c.warnings.number(text);
    PlainNumber n;
    n.decimal = std::find(text.begin(), text.end(), '.') != text.end();  // a short word: no memchr call
    if (n.decimal)
        n.real = double_value(text);
    else
        n.integer = integer_value(text);
    return n;
}

// The errors of the expression levels, kept out of the routines that raise
// them: their texts are built only when one is raised, so the levels
// themselves stay small.
[[noreturn, gnu::cold, gnu::noinline]] void type_mismatch(Compiler& c, const char* location, TokenSpan at,
                                                          const char* detail) {
    c.serror_at(location, ERR_TYPE_MISMATCH, at, detail);
}
// An operand of the other kind than the expression so far: `type` is the
// operand's own; the detail names it and the conversion that fixes it.
[[noreturn, gnu::cold, gnu::noinline]] void operand_mismatch(Compiler& c, const char* location, TokenSpan at, int8_t type,
                                                             const char* element = "") {
    if (!*element) c.offer_conversion(at, type);
    c.serror_at(location, ERR_TYPE_MISMATCH, at, c.mismatch_detail(c.lex.text_at(at), type, element));
}
// A string literal after a number: its text up to the closing quote.
[[noreturn, gnu::cold, gnu::noinline]] void string_literal_mismatch(Compiler& c) {
    const std::vector<char>& text = c.lex.program_buffer();
    const int close = c.lex.find_on_line('"');
    const int end = close < 0 ? c.lex.prog_pos() : close + 1;
    const std::string literal(text.begin() + c.lex.token_start(), text.begin() + end);
    c.offer_conversion(TokenSpan{c.lex.token_start(), end - c.lex.token_start()}, VT_STRING);
    c.serror_at("\nat String-Constant:", ERR_TYPE_MISMATCH, c.lex.span(), c.mismatch_detail(literal, VT_STRING));
}
// A built-in's argument of the wrong kind: which one, and the form.
[[noreturn, gnu::cold, gnu::noinline]] void argument_mismatch(Compiler& c, const char* location) {
    const int position = c.values->position;
    const Compiler::ListForm list = Compiler::described(*c.values);
    const char* kind = position == 1 ? " is a string: " : " is a number: ";
    const std::vector<char>& text = c.lex.program_buffer();
    int first = c.values->start, end = c.lex.token_start();
    while (first < end && (text[static_cast<size_t>(first)] == ' ' || text[static_cast<size_t>(first)] == '\t')) ++first;
    while (end > first && (text[static_cast<size_t>(end - 1)] == ' ' || text[static_cast<size_t>(end - 1)] == '\t')) --end;
    const TokenSpan argument = end > first ? TokenSpan{first, end - first} : c.lex.span();  // the argument as written
    c.serror_at(location, ERR_TYPE_MISMATCH, argument,
                "argument " + std::to_string(position) + " of " + list.name + kind + list.form);
}
// The '(' after a built-in's name, with the form when it is missing.
[[noreturn, gnu::cold, gnu::noinline]] void parenthesis_missing(Compiler& c, uint8_t code, int error) {
    Compiler::ValueList list;
    list.code = code;
    const Compiler::ListForm form = Compiler::described(list);
    c.serror(error, c.lex.span(), std::string("'(' expected after ") + form.name + (form.form ? std::string(": ") + form.form : ""));
}
inline void open_parenthesis(Compiler& c, uint8_t code, int error) {
    if (!c.token_is('(')) parenthesis_missing(c, code, error);
}
[[noreturn, gnu::cold, gnu::noinline]] void string_refused(Compiler& c, const char* location, TokenSpan op_at) {
    c.serror_at(location, ERR_TYPE_MISMATCH, op_at, c.string_operand(op_at));
}
[[noreturn, gnu::cold, gnu::noinline]] void parenthesis_not_closed(Compiler& c, TokenSpan open_at) {
    c.serror(ERR_PARENS, c.lex.span(),
             "')' expected before " + c.quoted(c.lex.span()) + " to close the '(' at column " +
                 std::to_string(c.where(open_at).col));
}
[[noreturn, gnu::cold, gnu::noinline]] void no_operand(Compiler& c) {
    if (c.token_type() == TT_DELIMITER) c.missing_value();
    if (c.token_type() == TT_DELIMITER) c.serror(ERR_SYNTAX, c.lex.span(), "a value is expected before " + c.quoted(c.lex.span()));
    if (!c.token().empty()) c.say("%c", c.token()[0]);
    c.say("\ntype: %d\n", c.token_type());
    if (c.token_type() == TT_NONE) c.unknown_character();
    c.serror(ERR_SYNTAX, c.lex.span(), c.quoted(c.lex.span()) + " is no named constant");
}

// What each character after an operand means for its pass through levels
// 3a to 7: a blank is looked past; the operators of level3a and level4, '('
// of an index or a call, and '#' of a named constant (read before its turn,
// with its follower's text) stop it.
enum PassThrough : uint8_t { kPasses, kStops, kLookPast };
struct PassThroughTable {
    PassThrough after[256] = {};
    constexpr PassThroughTable() {
        for (const char* p = "&|!<>=^(#"; *p; ++p) after[static_cast<uint8_t>(*p)] = kStops;
        after[static_cast<uint8_t>(' ')] = after[static_cast<uint8_t>('\t')] = kLookPast;
    }
};
constexpr PassThroughTable kPassThrough{};

// A number or a name that nothing stops goes through levels 3a to 7
// unchanged: each would only hand it down and find no operator of its own.
// Traced runs, and a depth at the limit, take every level.
bool passes_to_operand(const Compiler& c) {
    const uint8_t type = c.token_type();
    if ((type != TT_NUMBER && type != TT_VARIABLE) || c.debug >= 2 || c.lex.token_put_back() ||
        c.expression_depth >= kMaxExpressionNesting)
        return false;
    const char* p = c.lex.program_buffer().data() + c.lex.prog_pos();
    PassThrough after;
    while ((after = kPassThrough.after[static_cast<uint8_t>(*p)]) == kLookPast) ++p;
    return after == kPasses;
}

// One factor of level3: level3a, or the operand at once when it passes
// through, leaving what level3a leaves after a lone operand (no comparison).
inline void factor(Compiler& c) {
    if (!passes_to_operand(c)) return c.level3a();
    if (c.token_type() == TT_NUMBER)
        c.number_literal();
    else
        c.variable_operand();
    c.warnings.set_comparison({});
}

}  // namespace

void Compiler::expect(char c, int error) {
    if (!token_is(c)) serror(error);
}

/* expression -> level2
   One whole value: reads its first token itself and puts back the token
   after it, so the caller's next get_token reads that again. */
void Compiler::get_exp() {
    trace(2, "get_expression\n");
    last_type = VT_NONE;
    get_token();
    if (token().empty() && token_type() != TT_CONSTANT) {
        if (token_type() == TT_NONE) unknown_character(ERR_NO_EXPRESSION);
        serror(ERR_NO_EXPRESSION);
    }
    trace(2, "token: ~%s~\n", token().c_str());
    const Warnings::ValueStart value = warnings.value_start();
    level2();
    warnings.value_end(value);
    trace(2, " putback (get_exp) ");
    putback();
}

/* additive: level2 -> level3 { ('+' | '-') level3 }, left to right
   Each level is entered on its first token and leaves the token after it
   as the current token. */
void Compiler::level2() {
    DepthGuard guard(*this, expression_depth, kMaxExpressionNesting);
    trace(2, "level2 lt=%d\n", last_type);
    level3();
    trace(2, "level2(2) lt=%d * ", last_type);
    TokenSpan operand = warnings.comparison();
    while (token_is('+') || token_is('-')) {
        char op = token()[0];
        const TokenSpan op_at = lex.span();
        get_token();
        level3();
        if (last_type == VT_STRING && op == '-')
            type_mismatch(*this, "\nat Level2:", op_at, "'-' cannot take a string (only '+' joins strings)");
        put_byte(static_cast<uint8_t>(op));
        warnings.arithmetic(op_at, operand, warnings.comparison());
        operand = {};
    }
}

/* multiplicative: level3 -> level3a { ('*' | '/' | '%') level3a }, left to right */
void Compiler::level3() {
    trace(2, "level3 lt=%d\n", last_type);
    factor(*this);
    TokenSpan operand = warnings.comparison();
    while (token_is('*') || token_is('/') || token_is('%')) {
        char op = token()[0];
        const TokenSpan op_at = lex.span();
        get_token();
        factor(*this);
        if (last_type == VT_STRING) string_refused(*this, "\nat Level3:", op_at);
        put_byte(static_cast<uint8_t>(op));
        warnings.arithmetic(op_at, operand, warnings.comparison());
        operand = {};
    }
    warnings.set_comparison(operand);  // a comparison standing alone, for '+' and '-'
}

/* logical and comparison: level3a -> level4 [ ('&' | '|' | '!') level4 ] [ comparison level4 ]
   At most one logical operator, then at most one comparison; both bind
   tighter than '*' and '+'. */
void Compiler::level3a() {
    trace(2, "level3a lt=%d\n", last_type);
    level4();
    if (token_is('&') || token_is('|') || token_is('!')) {
        char op = token()[0];
        const TokenSpan op_at = lex.span();
        get_token();
        level4();
        if (last_type == VT_STRING) string_refused(*this, "\nat Level3a:", op_at);
        put_byte(static_cast<uint8_t>(op));
    }
    TokenSpan comparison;
    if (token_is('<') || token_is('>') || token_is('=')) {
        char op = token()[0];
        const TokenSpan op_at = lex.span();
        comparison = op_at;
        uint8_t code = op == '=' ? OP_EQ : op == '<' ? OP_LT : OP_GT;
        get_token();
        if (op == '>' && token_is('=')) {
            code = OP_GE;
            get_token();
        } else if (op == '<' && token_is('=')) {
            code = OP_LE;
            get_token();
        } else if (op == '<' && token_is('>')) {
            code = OP_NE;
            get_token();
        }
        level4();
        if (last_type == VT_STRING)
            type_mismatch(*this, "\nat Level3a:", op_at, string_comparison_hint(op_at).c_str());
        put_byte(code);
    }
    warnings.set_comparison(comparison);
}

/* power: level4 -> level5 [ '^' level4 ], right-associative */
void Compiler::level4() {
    DepthGuard guard(*this, expression_depth, kMaxExpressionNesting);
    trace(2, "level4 lt=%d\n", last_type);
    level5();
    if (token_is('^')) {
        const TokenSpan op_at = lex.span();
        get_token();
        level4();
        if (last_type == VT_STRING) string_refused(*this, "\nat Level4:", op_at);
        put_byte(OP_POW);
    }
}

/* unary minus: level5 -> [ '-' ] level6 */
void Compiler::level5() {
    trace(2, "level5 lt=%d\n", last_type);
    if (token_type() == TT_DELIMITER && token_is('-')) {
        const TokenSpan op_at = lex.span();
        get_token();
        level6();
        if (last_type == VT_STRING) type_mismatch(*this, "\nat Level5:", op_at, "a string cannot be negated");
        put_byte(OP_NEG);
        return;
    }
    level6();
}

/* built-in function: level6 -> function | level7 */
void Compiler::level6() {
    trace(2, "level6 lt=%d\n", last_type);
    if (token_type() == TT_COMMAND)
        get_function();
    else
        level7();
}

/* parentheses: level7 -> '(' level2 ')' | primitive */
void Compiler::level7() {
    trace(2, "level7 lt=%d\n", last_type);
    if (token_type() == TT_DELIMITER && token_is('(')) {
        const TokenSpan open_at = lex.span();
        get_token();
        level2();
        if (!token_is(')')) parenthesis_not_closed(*this, open_at);
        if (last_type == VT_STRING) type_mismatch(*this, "\nat Level7:", open_at, "a string cannot stand in parentheses");
        get_token();
        return;
    }
    primitive();
}

/* operand: primitive -> number | constant | string | variable | array element | call */
void Compiler::primitive() {
    trace(2, "primitive lt=%d\n", last_type);
    switch (token_type()) {
        case TT_DELIMITER:
            if (!token_is('"')) no_operand(*this);
            string_literal();
            return;
        case TT_VARIABLE:
            variable_operand();
            return;
        case TT_NUMBER:
            number_literal();
            return;
        case TT_CONSTANT:
            if (last_type == VT_STRING) operand_mismatch(*this, "\nat CONST:", lex.span(), VT_LONG);
            warnings.constant_operand();
            last_type = VT_LONG;
            put_byte(OP_PUSH_LONG);
            emit.put_long(static_cast<int32_t>(tok()) - kConstantBias);
            return;  // the lexer has already read the token after the constant
        default:
            no_operand(*this);
    }
}

void Compiler::string_literal() {
    trace(2, "String-Constant found");
    if (last_type >= VT_BYTE && last_type <= VT_DOUBLE) string_literal_mismatch(*this);
    put_byte(OP_PUSH_STR);
    lex.read_string_literal();
    trace(2, "\nStringconst: *%s*\n", token().c_str());
    for (char c : token()) put_byte(static_cast<uint8_t>(c));
    put_byte(0);
    last_type = VT_STRING;
    get_token();
    if (!token_is('"')) serror(ERR_STRING, lex.span(), "string not closed before " + quoted(lex.span()));
    get_token();
}

// A number token as a literal: a double when it has a decimal point, else an
// integer. Plain digits are read as written and draw no warning; any other
// word goes through the warning check and the full conversion.
void Compiler::emit_number(std::string_view text) {
    PlainNumber n = plain_number(text);
    if (!n.plain) n = number_read_in_full(*this, text);
    if (n.decimal) {
        trace(2, "DBL\n");
        last_type = VT_DOUBLE;
        put_byte(OP_PUSH_DOUBLE);
        emit.put_double(n.real);
    } else {
        trace(2, "LNG\n");
        last_type = VT_LONG;
        put_byte(OP_PUSH_LONG);
        emit.put_long(static_cast<int32_t>(n.integer));
    }
}

void Compiler::number_literal() {
    trace(2, "CONST %s ", token().c_str());
    if (last_type == VT_STRING)
        operand_mismatch(*this, "\n at NUMBER:", lex.span(), plain_number(token()).decimal ? VT_DOUBLE : VT_LONG);
    emit_number(token());
    trace(2, "\nexpr-number-get_token\n");
    get_token();
    trace(1, "\ncheck\n");
}

void Compiler::variable_operand() {
    trace(2, "VAR %s ", token().c_str());
    const TokenSpan at = lex.span();
    // The key is the token's own text: every look-up by it comes before the
    // next token is read.
    const NameKey key(kept_name(token(), kNameLength, kNameLength));
    if (check_array_function(key, at) < 0) {
        trace(2, " chkvar ");
        const VarRef var = sym.find_variable(key);
        if (var.local) {
            trace(2, "local var %d ", var.index);
            if (last_type == VT_STRING) operand_mismatch(*this, "\nat check local var:", at, var.record->type);
        } else {
            trace(2, "global var %d ", var.index);
            if (last_type == VT_STRING && var.record)
                operand_mismatch(*this, "\nat global var:", at, var.record->type);
            if (last_type == VT_STRING)
                serror_at("\nat global var:", ERR_TYPE_MISMATCH, at, undefined_hint(at, "undefined variable " + quoted(at)));
            if (!var.record) serror(ERR_UNDEFINED_VARIABLE, at, undefined_hint(at, "undefined variable " + quoted(at)));
        }
        if (!is_numeric_type(var.record->type)) serror(ERR_UNDEFINED_VARIABLE);
        put_byte(load_opcode(var.record->type));
        last_type = var.record->type;
        put_address(var.record->address);
        use_variable(var, at);
    }
    get_token();
}

/* function -> keyword '(' arguments ')' , read by the built-in's row (builtins.h) */
void Compiler::get_function() {
    trace(2, "\nget function ntok= %d  %s  ", tok(), token().c_str());
    const uint8_t code = tok();
    warnings.function_called(code);
    if (!is_function_keyword(code)) serror(ERR_FUNCTION_EXPECTED);
    const Builtin& function = *builtin(code);
    if (function.shape->parenthesis_optional)
        optional_empty_call(code, *function.shape);
    else
        call_arguments(function);
    last_type = is_string_function(code) ? VT_STRING : VT_LONG;
    trace(1, " * get-func lt=%d * ", last_type);
}

// name [ '(' ')' ]: the code first, the parentheses read after it.
void Compiler::optional_empty_call(uint8_t code, const CallShape& shape) {
    put_byte(code);
    get_token();
    if (!token_is('(')) return;
    ValuesOpen args(*this, call_values(code));
    get_token();
    expect_in_list(')', shape.close_error);
    get_token();
}

// name '(' argument { ',' argument } ')', each argument checked against its kind.
void Compiler::call_arguments(const Builtin& function) {
    const CallShape& shape = *function.shape;
    if (shape.entered_trace) trace(2, shape.entered_trace);
    get_token();
    if (shape.parenthesis_trace) trace(2, shape.parenthesis_trace, token().c_str());
    open_parenthesis(*this, function.code, shape.open_error);
    ValuesOpen args(*this, call_values(function.code));
    if (shape.arguments_trace) trace(2, shape.arguments_trace);
    for (int i = 0; i < function.count; ++i) {
        if (i > 0) {
            get_token();
            expect_in_list(',', shape.comma_error);
            args.next();
        }
        get_exp();
        const ArgumentKind kind = function.arguments[i];
        if ((kind == ArgumentKind::String && last_type != VT_STRING) || (kind == ArgumentKind::Number && last_type == VT_STRING))
            argument_mismatch(*this, shape.mismatch_at[i]);
    }
    get_token();
    if (!token_is(')')) {
        if (shape.unclosed_at) say_line(shape.unclosed_at);
        expect_in_list(')', shape.close_error);
    }
    if (shape.emits_before_reading_on) put_byte(function.code);
    get_token();
    if (!shape.emits_before_reading_on) put_byte(function.code);
    if (shape.found_trace) trace(1, shape.found_trace);
}

void Compiler::expect_in_list(char c, int error) {
    if (token_is(c)) return;
    const int got = values_written(*values);
    const ListForm form = described(*values);
    if (got < form.least || got > form.most) wrong_count(error);
    serror(error);
}

// An operand name that is an array (element load, or a string by its name) or
// a user function with a return value (a call). Returns the table index, or
// -1 when the name is neither and nothing was compiled.
int Compiler::check_array_function(const NameKey& name, TokenSpan at) {
    trace(1, "check_array_function ");
    int index = sym.check_array(name);
    trace(2, "chk_af %d ", index);
    if (index >= 0) {
        const ArrayRecord& array = sym.array(index);
        note_use(names.of(NameIndex::Arrays, index), at);
        trace(1, " Array found ");
        if (last_type != VT_NONE) {
            if (array.type == VT_STRING && last_type != VT_STRING)
                operand_mismatch(*this, "\nat check array/funktion:", at, VT_STRING);
            if (array.type != VT_STRING && last_type == VT_STRING)
                operand_mismatch(*this, "\nat check array/funktion(2):", at, array.type, "(...)");
        }
        trace(2, "\ntype %d * %d *", array.type, VT_STRING);
        if (array.type != VT_STRING) {
            get_token();
            expect('(', ERR_PARENS);
            trace(2, "\ntoken= %s ", token().c_str());
            get_exp();
            put_byte(OP_EXPR_END);
            warnings.index(index, 1);
            trace(2, " index1 ");
            if (array.size2 != 0) {
                trace(2, " index2 expected ");
                get_token();
                expect(',', ERR_SYNTAX);
                get_exp();
                warnings.index(index, 2);
                trace(2, " index2 ");
                put_byte(OP_EXPR_END);
            }
            get_token();
            expect(')', ERR_PARENS);
            trace(2, " end(array) ~%s~ ", token().c_str());
        }
        if (array.type == VT_STRING)
            put_byte(OP_LOAD_STR);
        else if (is_numeric_type(array.type))
            put_byte(array_load_opcode(array.type));
        else
            serror(ERR_NOT_VARIABLE);
        last_type = array.type;
        put_address(array.address);
        return index;
    }
    int function = check_function(name);
    if (function < 0) return -1;
    trace(2, " func found ");
    const FunctionRecord& f = sym.function(function);
    note_use(names.of(NameIndex::Functions, function), at);
    if (f.return_type == VT_NONE) serror(ERR_NO_RETURN);
    get_token();
    expect('(', ERR_PARENS);
    insert_function(function);
    trace(2, " putback: check_function ");
    putback();
    last_type = f.return_type;
    return function;
}

}  // namespace bc
