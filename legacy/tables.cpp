// The declaration section and the symbol tables: variables, labels, pending
// jumps and tasks. A full table or an over-long name is a compile error.
#include "legacy.h"

namespace legacy {

void Compiler::check_name(const std::string& name, size_t at) {
    if (name.size() > kMaxNameLength)
        serror_at(ERR_NAME_TOO_LONG, at,
                  "name '" + name + "' is longer than " + std::to_string(kMaxNameLength) + " characters");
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
    if (token_type != TT_VARIABLE) serror_at(ERR_NOT_VARIABLE, token_start_, name_expected("variable", "var"));
    const std::string name = token;
    const size_t name_at = token_start_;
    get_token();
    if (token_type != TT_COMMAND) serror_at(ERR_SYNTAX, token_start_, type_expected(name));
    add_var(name, name_at, tok);
    get_token();
}

void Compiler::add_var(const std::string& name, size_t at, uint8_t code) {
    trace(1, "ADDVAR %s * ", name.c_str());
    const int earlier = vartable_.find(name);
    if (earlier >= 0)
        serror_at(ERR_ALREADY_DEFINED, at, "variable '" + name + "' already defined", {}, vartable_[earlier].at);
    // Only the two type keywords give a variable storage; anything else would
    // make a variable without a load or store opcode.
    if (code != KW_LONG && code != KW_DOUBLE) serror_at(ERR_SYNTAX, token_start_, type_expected(name));
    check_name(name, at);
    if (vartable_.full())
        serror_at(ERR_VAR_TABLE_FULL, at, "too many variables: at most " + std::to_string(kVarTableSize));
    Variable v{name, VT_LONG, var_address_, at};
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

int Compiler::check_var(const std::string& name, size_t at) {
    const int index = vartable_.find(name);
    if (index < 0) serror_at(ERR_UNDEFINED_VARIABLE, at, "undefined variable '" + name + "'");
    return index;
}

// A label the user wrote (`at` known) or one the compiler makes for a block.
void Compiler::add_label(const std::string& name, size_t at) {
    const int earlier = labeltable_.find(name);
    if (earlier >= 0)
        serror_at(ERR_DUPLICATE_LABEL, at, "duplicate label '" + name + "'", {}, labeltable_[earlier].at);
    const size_t here = at == kNoPosition ? token_start_ : at;
    check_name(name, here);
    if (labeltable_.full()) serror_at(ERR_LABEL_TABLE_FULL, here, default_detail(ERR_LABEL_TABLE_FULL));
    labeltable_.add(Label{name, target_counter_, at});
}

// A jump to be patched with the label's address; `at` is where a GOTO named it.
void Compiler::add_target(const std::string& name, int32_t patch, size_t at) {
    const size_t here = at == kNoPosition ? token_start_ : at;
    check_name(name, here);
    if (targets_.full()) serror_at(ERR_JUMP_TABLE_FULL, here, default_detail(ERR_JUMP_TABLE_FULL));
    targets_.add(PendingJump{name, patch, at});
}

// Enters a task starting at the current position and writes that address
// into its header slot. Only ten tasks have a slot.
void Compiler::add_task(const std::string& name, size_t at) {
    const int earlier = tasktable_.find(name);
    if (earlier >= 0) serror_at(ERR_DUPLICATE_TASK, at, "duplicate task '" + name + "'", {}, tasktable_[earlier].at);
    check_name(name, at);
    if (tasktable_.count() >= kTaskSlots || tasktable_.full())
        serror_at(ERR_TOO_MANY_TASKS, at, "too many tasks: at most " + std::to_string(kTaskSlots));
    const int32_t slot = legacyfmt::task_slot_addr(tasktable_.count());
    tasktable_.add(Task{name, target_counter_, at});
    put_byte_adr(static_cast<uint8_t>(target_counter_ >> 8), slot);
    put_byte_adr(static_cast<uint8_t>(target_counter_ & 0xFF), slot + 1);
}

// Fills in every pending jump; the first label that is not defined is the
// error, shown where the GOTO named it (the entry jump to main has no place:
// it is shown at the end of the text).
void Compiler::set_labels() {
    for (int i = 0; i < targets_.count(); ++i) {
        const PendingJump& jump = targets_[i];
        const int label = labeltable_.find(jump.name);
        if (label < 0) {
            trace(0, "  %s :", jump.name.c_str());
            if (jump.at == kNoPosition)
                serror_at(ERR_UNDEFINED_LABEL, source_.size(),
                          "no label '" + jump.name + "': the program starts at the line '" + jump.name + ":'");
            serror_at(ERR_UNDEFINED_LABEL, jump.at, "undefined label '" + jump.name + "'");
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
