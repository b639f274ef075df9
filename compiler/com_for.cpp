#include "compiler.h"

namespace bc {

namespace {
// The keyword code of a word on the rest of a FOR line, or 0. A named constant
// reads the token after it at once and keeps only its text, so a keyword
// directly after a constant (TO #up STEP 2) is recognised by that text.
uint8_t keyword_code(Compiler& c) {
    if (c.token_type() == TT_COMMAND) return c.tok();
    if (c.token_type() != TT_CONSTANT) return 0;
    std::string follower = c.token();
    return static_cast<uint8_t>(c.lex.look_up(follower));
}
}  // namespace

/* forstat -> FOR name '=' exp TO exp [STEP exp] EOL block NEXT
   The end value and the step are compiled after the body, from their
   remembered source positions, into a tail that increments the variable and
   tests it in the direction of the step's sign.
   Leaves: the NEXT, its last word. */
void Compiler::for_command() {
    const BlockOpened opened(*this, "FOR", lex.span());
    get_token();
    if (token_type() != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    trace(2, "control variable %s", token().c_str());
    const TokenSpan at = lex.span();
    const std::string name = token().substr(0, kNameLength);
    get_token();
    if (!token_is('=')) serror(ERR_EQUALS);
    get_exp();
    put_byte(OP_EXPR_END);

    const VarRef var = sym.find_variable(name);
    if (var.local) {
        trace(2, "*local*var:%d*typ:%d*", var.index, var.record->type);
    } else {
        trace(2, " var=%d ", var.index);
        if (!var.record) serror(ERR_UNDEFINED_VARIABLE, at, undefined_hint(at, "undefined variable " + quoted(at)));
    }
    if (last_type == VT_STRING) {
        if (var.local) say_line("\nat assignment/local:");
        serror(ERR_TYPE_MISMATCH, at, "the FOR variable " + quoted(at) + " cannot take a string");
    }
    if (!is_numeric_type(var.record->type)) serror(ERR_NOT_VARIABLE);
    warnings.value_stored(name);
    const uint8_t store = store_opcode(var.record->type);
    const uint8_t load = load_opcode(var.record->type);
    const int32_t address = var.record->address;
    put_byte(store);
    put_address(address);
    use_variable(var, at);

    const std::string top = emit.new_label("__fn");
    emit.add_label(top);
    get_token();
    if (!is_keyword(KW_TO)) serror(ERR_TO);
    const SourceMark end_value = lex.mark();
    SourceMark step_value;
    bool has_step = false;
    trace(2, "\nsearch\n");
    do {
        get_token();
        trace(2, "%s %d\n ", token().c_str(), token_type());
        const uint8_t keyword = keyword_code(*this);
        if (keyword != 0) {
            if (keyword != KW_STEP) {
                offer_line_break(lex.span());
                serror(ERR_SYNTAX, lex.span(), "only STEP may follow the end value on a FOR line, got " +
                                                   quoted(lex.span()) + "; start the body on the next line");
            }
            step_value = lex.mark();
            has_step = true;
        }
    } while (!token_is('\r') && !token().empty());
    trace(2, " search end %s \n", token().c_str());

    block(BLOCK_FOR);
    trace(2, "\n For-Next Blockende %s \n", token().c_str());
    const SourceMark at_next = lex.mark();

    // The end value and the step are read again from the FOR line: the line
    // count follows the text being read, so an error there names the FOR
    // line, and the count at the NEXT is restored afterwards.
    auto put_step = [&](bool first) {
        if (has_step) {
            if (first) trace(2, "step detected\n");
            lex.reread_from(step_value);
            get_exp();
            warnings.for_value_ended(true, false);
        } else {
            trace(2, "no step detected\n");
            put_byte(OP_PUSH_LONG);
            emit.put_long(1);
        }
    };
    auto put_end = [&]() {
        lex.reread_from(end_value);
        get_exp();
        warnings.for_value_ended(false, has_step);
    };

    // increment
    put_byte(load);
    put_address(address);
    put_step(true);
    put_byte(OP_ADD);
    put_byte(OP_EXPR_END);
    put_byte(store);
    put_address(address);
    // direction of the step
    put_step(false);
    put_byte(OP_PUSH_LONG);
    emit.put_long(0);
    put_byte(OP_LE);
    put_byte(OP_EXPR_END);
    const std::string upward = emit.new_label("__");
    emit.emit_jump(OP_JUMP_FALSE, upward, 0);
    // step not greater than 0: repeat while the variable >= end
    put_byte(load);
    put_address(address);
    put_end();
    put_byte(OP_GE);
    put_byte(OP_EXPR_END);
    const std::string exit = emit.new_label("__");
    emit.emit_jump(OP_JUMP_FALSE, exit, 0);
    emit.emit_jump(OP_JUMP, top, 0);
    emit.add_label(upward);
    // positive step: repeat while the variable <= end
    put_byte(load);
    put_address(address);
    put_end();
    put_byte(OP_LE);
    put_byte(OP_EXPR_END);
    emit.emit_jump(OP_JUMP_FALSE, exit, 0);
    emit.emit_jump(OP_JUMP, top, 0);
    emit.add_label(exit);

    lex.go_to(at_next);
    get_token();
    if (!is_keyword(KW_NEXT)) serror(ERR_NEXT_EXPECTED);
    end_statement(Leaves::LastWord);
}

}  // namespace bc
