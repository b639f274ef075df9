// The declaration section and the symbol tables: variables, labels, pending
// jumps and tasks. A full table or an over-long name is a compile error.
#include "legacy.h"

namespace legacy {

void Compiler::check_name(const std::string& name) {
    if (name.size() > kMaxNameLength) serror(ERR_NAME_TOO_LONG);
}

// VAR lines, with empty and comment lines anywhere among them. The first
// token of anything else is put back for the main block.
void Compiler::declaration() {
    do {
        get_token();
        trace(0, "*token=%s*", token.c_str());
        if (token_type == TT_COMMAND) trace(1, "command %s * ", token.c_str());
        if (tok == KW_VAR) {
            put_line_number();
            var_command();
        }
        if (token_type == TT_DELIMITER && !is_separator()) serror(ERR_SYNTAX);
    } while (token_type == TT_DELIMITER && tok != TOK_END);
    putback();
    trace(0, "END OF DECLARATION  %d %s  \n", tok, token.c_str());
}

// VAR name type; leaves the token after the type as the current token.
void Compiler::var_command() {
    trace(0, "VAR ");
    get_token();
    trace(1, "var_command: %s", token.c_str());
    if (token_type != TT_VARIABLE) serror(ERR_NOT_VARIABLE);
    const std::string name = token;
    get_token();
    if (token_type != TT_COMMAND) serror(ERR_SYNTAX);
    add_var(name, tok);
    get_token();
}

void Compiler::add_var(const std::string& name, uint8_t code) {
    trace(1, "ADDVAR %s * ", name.c_str());
    if (vartable_.find(name) >= 0) serror(ERR_ALREADY_DEFINED);
    // Only the two type keywords give a variable storage; anything else would
    // make a variable without a load or store opcode.
    if (code != KW_LONG && code != KW_DOUBLE) serror(ERR_SYNTAX);
    check_name(name);
    if (vartable_.full()) serror(ERR_VAR_TABLE_FULL);
    Variable v{name, VT_LONG, var_address_};
    if (code == KW_LONG) {
        trace(1, "LONG * ");
        var_address_ += legacyfmt::kLongSize;
    } else {
        trace(1, "DOUBLE * ");
        v.type = VT_DOUBLE;
        var_address_ += legacyfmt::kDoubleSize;
    }
    vartable_.add(v);
    trace(1, "check: %d ", vartable_.find(name));
}

int Compiler::check_var(const std::string& name) {
    const int index = vartable_.find(name);
    if (index < 0) serror(ERR_UNDEFINED_VARIABLE);
    return index;
}

void Compiler::add_label(const std::string& name) {
    if (labeltable_.find(name) >= 0) serror(ERR_DUPLICATE_LABEL);
    check_name(name);
    if (labeltable_.full()) serror(ERR_LABEL_TABLE_FULL);
    labeltable_.add(Label{name, target_counter_});
}

void Compiler::add_target(const std::string& name, int32_t patch) {
    check_name(name);
    if (targets_.full()) serror(ERR_JUMP_TABLE_FULL);
    targets_.add(PendingJump{name, patch});
}

// Enters a task starting at the current position and writes that address
// into its header slot. Only ten tasks have a slot.
void Compiler::add_task(const std::string& name) {
    if (tasktable_.find(name) >= 0) serror(ERR_DUPLICATE_TASK);
    check_name(name);
    if (tasktable_.count() >= kTaskSlots || tasktable_.full()) serror(ERR_TOO_MANY_TASKS);
    const int32_t slot = legacyfmt::task_slot_addr(tasktable_.count());
    tasktable_.add(Task{name, target_counter_});
    put_byte_adr(static_cast<uint8_t>(target_counter_ >> 8), slot);
    put_byte_adr(static_cast<uint8_t>(target_counter_ & 0xFF), slot + 1);
}

void Compiler::set_labels() {
    for (int i = 0; i < targets_.count(); ++i) {
        const PendingJump& jump = targets_[i];
        const int label = labeltable_.find(jump.name);
        if (label < 0) {
            trace(0, "  %s :", jump.name.c_str());
            serror(ERR_UNDEFINED_LABEL);
        }
        const int32_t address = labeltable_[label].address;
        put_byte_adr(static_cast<uint8_t>(address >> 8), jump.patch);
        put_byte_adr(static_cast<uint8_t>(address & 0xFF), jump.patch + 1);
    }
}

std::string Compiler::make_label(const char* suffix) {
    return std::to_string(label_counter_++) + suffix;
}

}  // namespace legacy
