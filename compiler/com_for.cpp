#include "compiler.h"

namespace bc {

namespace {
// The keyword code of a word on the rest of a FOR line, or 0. A named constant
// reads the token after it at once and keeps only its text, so a keyword
// directly after a constant (TO #up STEP 2) is recognised by that text.
uint8_t keyword_code(Compiler& c) {
    if (c.token_type == TT_COMMAND) return c.tok;
    if (c.token_type != TT_CONSTANT) return 0;
    std::string follower = c.token;
    return static_cast<uint8_t>(c.look_up(follower));
}
}  // namespace

/* forstat -> FOR name '=' exp TO exp [STEP exp] EOL block NEXT
   The end value and the step are compiled after the body, from their
   remembered source positions, into a tail that increments the variable and
   tests it in the direction of the step's sign. */
void Compiler::for_command() {
    get_token();
    if (token_type != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    trace(2, "control variable %s", token.c_str());
    const std::string name = token.substr(0, kNameLength);
    get_token();
    if (!token_is('=')) serror(ERR_EQUALS);
    get_exp();
    put_byte(OP_EXPR_END);

    const VarRecord* var = nullptr;
    int local = sub_check_var(name);
    if (local >= 0) {
        var = &sub_vartable[static_cast<size_t>(local)];
        trace(2, "*local*var:%d*typ:%d*", local, var->type);
    } else {
        int global = check_var(name);
        trace(2, " var=%d ", global);
        if (global < 0) serror(ERR_UNDEFINED_VARIABLE);
        var = &vartable[static_cast<size_t>(global)];
    }
    if (last_type == VT_STRING) {
        if (local >= 0) say_line("\nat assignment/local:");
        serror(ERR_TYPE_MISMATCH);
    }
    if (var->type < VT_BYTE || var->type > VT_DOUBLE) serror(ERR_NOT_VARIABLE);
    const uint8_t store = static_cast<uint8_t>(OP_STORE_BYTE + var->type - VT_BYTE);
    const uint8_t load = static_cast<uint8_t>(store - 5);
    const int32_t address = var->address;
    put_byte(store);
    put_address(address);

    const std::string top = new_label("__fn");
    add_label(top);
    get_token();
    if (!is_keyword(KW_TO)) serror(ERR_TO);
    const int end_pos = prog_pos;
    const int16_t for_line = line_number;
    int step_pos = -1;
    trace(2, "\nsearch\n");
    do {
        get_token();
        trace(2, "%s %d\n ", token.c_str(), token_type);
        const uint8_t keyword = keyword_code(*this);
        if (keyword != 0) {
            if (keyword != KW_STEP) serror(ERR_SYNTAX);
            step_pos = prog_pos;
        }
    } while (!token_is('\r') && !token.empty());
    trace(2, " search end %s \n", token.c_str());

    block(BLOCK_FOR);
    trace(2, "\n For-Next Blockende %s \n", token.c_str());
    const int next_pos = prog_pos;
    const int16_t next_line = line_number;
    const bool next_putback_flag = putback_flag;

    // The end value and the step are read again from the FOR line: the line
    // count follows the text being read, so an error there names the FOR
    // line, and the count at the NEXT is restored afterwards.
    auto reread = [&](int pos) {
        prog_pos = pos;
        line_number = for_line;
        putback_flag = false;
        get_exp();
    };
    auto step_value = [&](bool first) {
        if (step_pos >= 0) {
            if (first) trace(2, "step detected\n");
            reread(step_pos);
        } else {
            trace(2, "no step detected\n");
            put_byte(OP_PUSH_LONG);
            put_long(1);
        }
    };
    auto end_value = [&]() { reread(end_pos); };

    // increment
    put_byte(load);
    put_address(address);
    step_value(true);
    put_byte(OP_ADD);
    put_byte(OP_EXPR_END);
    put_byte(store);
    put_address(address);
    // direction of the step
    step_value(false);
    put_byte(OP_PUSH_LONG);
    put_long(0);
    put_byte(OP_LE);
    put_byte(OP_EXPR_END);
    const std::string upward = new_label("__");
    emit_jump(OP_JUMP_FALSE, upward, 0);
    // step not greater than 0: repeat while the variable >= end
    put_byte(load);
    put_address(address);
    end_value();
    put_byte(OP_GE);
    put_byte(OP_EXPR_END);
    const std::string exit = new_label("__");
    emit_jump(OP_JUMP_FALSE, exit, 0);
    emit_jump(OP_JUMP, top, 0);
    add_label(upward);
    // positive step: repeat while the variable <= end
    put_byte(load);
    put_address(address);
    end_value();
    put_byte(OP_LE);
    put_byte(OP_EXPR_END);
    emit_jump(OP_JUMP_FALSE, exit, 0);
    emit_jump(OP_JUMP, top, 0);
    add_label(exit);

    prog_pos = next_pos;
    line_number = next_line;
    putback_flag = next_putback_flag;
    get_token();
    if (!is_keyword(KW_NEXT)) serror(ERR_NEXT_EXPECTED);
}

}  // namespace bc
