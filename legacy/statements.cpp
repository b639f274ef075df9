// The statement dispatcher and the legacy statements. A statement's opcode
// comes first, each argument expression follows closed by 0x3D; assignments
// put the value first and the store after it.
#include "legacy.h"

namespace legacy {

// Compiles statements until the end of the text, END or, in a nested block,
// NEXT or ELSE; the keyword that ended the block is put back.
void Compiler::block(int nested) {
    NestingGuard guard(*this);
    do {
        get_token();
        trace(0, "*token=%s* ", token.c_str());
        // A character that starts no token would be read again forever.
        if (token_type == TT_NONE) serror(ERR_SYNTAX);
        if (token_type == TT_VARIABLE) {
            put_line_number();
            assignment_or_label();
            trace(1, "assignment %s\n", token.c_str());
        }
        if (token_type == TT_COMMAND) {
            put_line_number();
            if (!dispatch(nested)) return;
        }
        if (token_type == TT_DELIMITER && !is_separator())
            serror_at(ERR_SYNTAX, token_start_, "unexpected " + current_token_text() + " where a statement should start");
    } while (tok != TOK_END);
}

// Compiles the statement of the current keyword; false when it ends the block.
bool Compiler::dispatch(int nested) {
    switch (tok) {
    case KW_MOTOR: two_argument_command(OP_MOTOR); break;
    case KW_OUTPUT: two_argument_command(OP_OUTPUT); break;
    case KW_GOTO: goto_command(); break;
    case KW_FOR: for_command(); break;
    case KW_TO:
    case KW_STEP: serror_at(ERR_SYNTAX, token_start_, "'" + token + "' outside a FOR statement");
    case KW_NEXT:
        if (!nested) serror_at(ERR_NEXT_WITHOUT_FOR, token_start_, "'next' without a 'for'");
        putback();
        return false;
    case KW_IF: if_command(); break;
    case KW_ELSE:
        if (!nested) serror_at(ERR_ELSE_WITHOUT_IF, token_start_, "'else' without an 'if'");
        putback();
        return false;
    case KW_END: putback(); return false;
    case KW_VAR:
        serror_at(ERR_DECLARATION, token_start_, "'var' after the first statement: declarations come before it");
    case KW_TASK: task_command(); break;
    case KW_START: task_control_command(OP_START); break;
    case KW_STOP: task_control_command(OP_STOP); break;
    case KW_KILL: task_control_command(OP_KILL); break;
    case KW_PRINT:
        trace(2, "print");
        one_argument_command(OP_PRINT);
        break;
    case KW_WAITMS: one_argument_command(OP_WAITMS); break;
    default: break;  // other keywords compile to nothing
    }
    return true;
}

// The token after a statement must end it; a keyword there would otherwise
// be swallowed without being compiled.
void Compiler::end_of_statement() {
    get_token();
    if (!is_separator())
        serror_at(ERR_SYNTAX, token_start_,
                  "unexpected " + current_token_text() + " after the statement; a statement ends at the line end or ':'");
}

// A statement that starts with a name: NAME = value, or the label NAME:.
void Compiler::assignment_or_label() {
    const std::string name = token;
    const size_t name_at = token_start_;
    get_token();
    if (token_type != TT_DELIMITER) return;
    if (is("(")) {
        trace(0, "ARRAY %s\n", name.c_str());
        return;
    }
    if (is(":")) {
        trace(0, "LABEL %s\n", name.c_str());
        add_label(name, name_at);
        return;
    }
    if (!is("="))
        serror_at(ERR_EQUALS, token_start_, "'=' or ':' expected after '" + name + "', got " + current_token_text());
    trace(1, "ASSIGNMENT %s / %s /\n", name.c_str(), token.c_str());
    get_exp();
    put_byte(OP_EXPR_END);
    const Variable& v = vartable_[check_var(name, name_at)];
    put_byte(v.type == VT_LONG ? OP_STORE_LONG : OP_STORE_DOUBLE);
    put_address(v.address);
}

// MOTOR e1, e2 and OUTPUT e1, e2.
void Compiler::two_argument_command(uint8_t opcode) {
    put_byte(opcode);
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    if (!is(","))
        serror_at(ERR_SYNTAX, token_start_,
                  "',' expected after the first value of '" + std::string(opcode == OP_MOTOR ? "motor" : "output") +
                      "', got " + current_token_text());
    get_exp();
    put_byte(OP_EXPR_END);
    end_of_statement();
}

// PRINT e and WAITMS e.
void Compiler::one_argument_command(uint8_t opcode) {
    put_byte(opcode);
    get_exp();
    put_byte(OP_EXPR_END);
    end_of_statement();
}

void Compiler::goto_command() {
    put_byte(OP_JUMP);
    get_token();
    trace(0, "GOTO %s", token.c_str());
    add_target(token, target_counter_, token_start_);
    put_byte(0);
    put_byte(0);
}

// START, STOP or KILL with the index of a task defined earlier.
void Compiler::task_control_command(uint8_t opcode) {
    put_byte(opcode);
    get_token();
    const int index = tasktable_.find(token);
    const char* verb = opcode == OP_START ? "start" : opcode == OP_STOP ? "stop" : "kill";
    if (index < 0)
        serror_at(ERR_TASK_NOT_FOUND, token_start_,
                  token_type == TT_VARIABLE ? "no task '" + token + "' is defined before this line"
                                            : std::string("task name expected after '") + verb + "', got " +
                                                  current_token_text());
    trace(0, "%s task %s %d\n", verb, token.c_str(), index);
    put_byte(static_cast<uint8_t>(index));
    end_of_statement();
}

// IF e1 op e2, then-part, [ELSE else-part,] END. The jump after the
// comparison is taken when it is false.
void Compiler::if_command() {
    const std::vector<SourceNote> opened = {{token_start_, "the 'if' opened here"}};
    put_byte(OP_IF);
    get_exp();
    put_byte(OP_EXPR_END);
    get_token();
    if (!is("<") && !is(">") && !is("="))
        serror_at(ERR_SYNTAX, token_start_, "comparison '<', '>' or '=' expected, got " + current_token_text());
    put_byte(static_cast<uint8_t>(token[0]));
    const char second = char_at(prog_pos);
    if (second == '=' || second == '>' || second == '<') {
        put_byte(static_cast<uint8_t>(second));
        ++prog_pos;
    }
    get_exp();
    put_byte(OP_EXPR_END);
    const std::string when_false = make_label("__");
    add_target(when_false, target_counter_);
    put_byte(0);
    put_byte(0);

    block(1);
    get_token();
    if (tok == KW_ELSE) {
        const std::string after_else = make_label("__");
        add_target(after_else, target_counter_ + 1);
        put_byte(OP_JUMP);
        put_byte(0);
        put_byte(0);
        add_label(when_false);
        block(0);
        add_label(after_else);
        get_token();
        if (tok != KW_END) serror_at(ERR_END, token_start_, block_end_expected("end", "if"), opened);
    } else if (tok == KW_END) {
        add_label(when_false);
        end_of_statement();
    } else {
        serror_at(ERR_END, token_start_, block_end_expected("end", "if"), opened);
    }
    trace(1, "if-block end %s", token.c_str());
}

// Reads the rest of the FOR line up to its end or a ":" and returns the
// position after its STEP keyword, if there is one.
std::optional<SourceMark> Compiler::scan_for_step() {
    trace(1, "\nsearch\n");
    std::optional<SourceMark> step;
    for (;;) {
        get_token();
        if (token_type == TT_NONE) serror(ERR_SYNTAX);
        trace(1, "%s %d\n ", token.c_str(), tok);
        if (tok == TOK_EOL || tok == TOK_END || is(":")) break;
        if (tok == KW_STEP) step = mark();
    }
    trace(1, " search end %s \n", token.c_str());
    return step;
}

// Compiles the expression that starts at a remembered position, counting
// lines as they stood there.
void Compiler::compile_from(const SourceMark& m) {
    go_to(m);
    get_exp();
}

void Compiler::put_step(const std::optional<SourceMark>& step) {
    if (step) {
        trace(1, "step detected\n");
        compile_from(*step);
    } else {
        trace(1, "no step detected\n");
        put_long_const(1);
    }
}

// IF v COMPARISON= end: back to the loop start, else on to the loop end.
// The comparison byte stands with the 0x3D that follows it as "<=" or ">=".
void Compiler::put_loop_test(uint8_t load, int32_t address, uint8_t comparison, const SourceMark& end_value,
                             const std::string& loop_end, const std::string& loop_start) {
    put_byte(OP_IF);
    put_byte(load);
    put_address(address);
    put_byte(OP_EXPR_END);
    put_byte(comparison);
    put_byte(OP_EXPR_END);
    compile_from(end_value);
    put_byte(OP_EXPR_END);
    add_target(loop_end, target_counter_);
    put_byte(0);
    put_byte(0);
    add_target(loop_start, target_counter_ + 1);
    put_byte(OP_JUMP);
    put_byte(0);
    put_byte(0);
}

// FOR v = e1 TO e2 [STEP e3], body, NEXT. The body runs once before the
// first test; the end and step expressions are compiled after the body from
// their remembered positions.
void Compiler::for_command() {
    const std::vector<SourceNote> opened = {{token_start_, "the 'for' opened here"}};
    get_token();
    if (token_type != TT_VARIABLE) serror_at(ERR_NOT_VARIABLE, token_start_, name_expected("variable", "for"));
    const std::string name = token;
    const size_t name_at = token_start_;
    get_token();
    if (!is("="))
        serror_at(ERR_EQUALS, token_start_, "'=' expected after 'for " + name + "', got " + current_token_text());
    trace(1, "control variable %s", name.c_str());
    get_exp();
    put_byte(OP_EXPR_END);
    const Variable v = vartable_[check_var(name, name_at)];
    const uint8_t store = v.type == VT_LONG ? OP_STORE_LONG : OP_STORE_DOUBLE;
    const uint8_t load = v.type == VT_LONG ? OP_LOAD_LONG : OP_LOAD_DOUBLE;
    put_byte(store);
    put_address(v.address);

    const std::string loop_start = make_label("__fn");
    add_label(loop_start);
    get_token();
    if (tok != KW_TO) serror_at(ERR_TO, token_start_, "'to' expected after the start value, got " + current_token_text());
    const SourceMark end_value = mark();
    const std::optional<SourceMark> step = scan_for_step();

    block(1);
    const SourceMark after_body = mark();
    trace(1, "\n For-Next Blockende %s \n", token.c_str());

    // v = v + step
    put_byte(load);
    put_address(v.address);
    put_step(step);
    put_byte(OP_ADD);
    put_byte(OP_EXPR_END);
    put_byte(store);
    put_address(v.address);

    // IF step < 0: otherwise go to the test for a rising loop.
    put_byte(OP_IF);
    put_step(step);
    put_byte(OP_EXPR_END);
    put_byte(OP_LESS);
    put_long_const(0);
    put_byte(OP_EXPR_END);
    const std::string rising = make_label("__");
    add_target(rising, target_counter_);
    put_byte(0);
    put_byte(0);

    // Falling loop: go on while v >= end; rising loop: while v <= end.
    const std::string loop_end = make_label("__");
    put_loop_test(load, v.address, OP_GREATER, end_value, loop_end, loop_start);
    add_label(rising);
    put_loop_test(load, v.address, OP_LESS, end_value, loop_end, loop_start);

    add_label(loop_end);
    go_to(after_body);
    get_token();
    if (tok != KW_NEXT) serror_at(ERR_NEXT_EXPECTED, token_start_, block_end_expected("next", "for"), opened);
}

// TASK name, body, END. The task's start address goes into its header slot.
void Compiler::task_command() {
    const std::vector<SourceNote> opened = {{token_start_, "the 'task' opened here"}};
    get_token();
    trace(0, "task: %s\n", token.c_str());
    if (token_type != TT_VARIABLE) serror_at(ERR_SYNTAX, token_start_, name_expected("task", "task"));
    add_task(token, token_start_);
    block(0);
    get_token();
    if (tok != KW_END) serror_at(ERR_SYNTAX, token_start_, block_end_expected("end", "task"), opened);
    put_byte(OP_TASK_END);
}

}  // namespace legacy
