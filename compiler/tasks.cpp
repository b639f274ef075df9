#include "compiler.h"

namespace bc {

/* taskstat -> TASK name EOL {VAR name type} block END */
void Compiler::task_command() {
    get_token();
    trace(1, "task: %s\n", token.c_str());
    if (token_type != TT_VARIABLE) {
        say("%s ", token.c_str());
        serror(ERR_RESERVED);
    }
    const std::string name = cut_name(token, kNameLength, kNameLength);
    if (task_index >= kMaxTasks) serror(ERR_TOO_MANY_TASKS);
    for (int i = 0; i < task_index; ++i)
        if (tasktable[static_cast<size_t>(i)].name == name) serror(ERR_DUPLICATE_TASK);
    put_info_string("Task: " + name);
    put_info_address(target_counter);
    put_info_string("\n");
    tasktable[static_cast<size_t>(task_index)] = {name, target_counter};
    const int slot = kTaskSlotsAddr + 2 * task_index;
    put_byte_adr(static_cast<uint8_t>((target_counter >> 8) & 0xFF), slot);
    put_byte_adr(static_cast<uint8_t>(target_counter & 0xFF), slot + 1);
    ++task_index;
    get_token();

    sub_var_index = 0;
    sub_var_adress = sub_var_base = kTaskBase;
    in_definition = true;
    sub_declaration();
    put_byte(OP_FRAME);
    put_byte(static_cast<uint8_t>(sub_var_adress - kTaskBase));
    trace(2, "\nSubVarTable: %d\n", sub_var_index);
    for (int i = 0; i < sub_var_index; ++i)
        say("%s %d \n", sub_vartable[static_cast<size_t>(i)].name.c_str(), sub_vartable[static_cast<size_t>(i)].address);
    if (debug >= 2) {
        trace(2, "\n Aktuelles Token: *%s* ", token.c_str());
        get_token();
        trace(2, "\nToken bevor block *%s* ", token.c_str());
        putback();
    }
    block(BLOCK_TASK);
    get_token();
    if (!is_keyword(KW_END)) serror(ERR_SYNTAX);
    put_info_address(target_counter);
    put_info_string("\n");
    sub_var_index = 0;
    in_definition = false;
    put_byte(OP_TASK_END);
}

// START, STOP and KILL: the opcode, then the index of the named task.
void Compiler::task_instruction(uint8_t opcode, const char* verb) {
    get_token();
    const std::string name = cut_name(token, kNameLength, kNameLength);
    int index = -1;
    for (int i = 0; i < task_index; ++i)
        if (tasktable[static_cast<size_t>(i)].name == name) index = i;
    trace(1, "%s task %s %d\n", verb, name.c_str(), index < 0 ? 255 : index);
    if (index < 0) serror(ERR_TASK_NOT_FOUND);
    put_byte(opcode);
    put_byte(static_cast<uint8_t>(index));
    get_token();
}

/* startstat -> START name */
void Compiler::start_command() { task_instruction(OP_START, "start"); }
/* stopstat -> STOP name */
void Compiler::stop_command() { task_instruction(OP_STOP, "stop"); }
/* killstat -> KILL name */
void Compiler::kill_command() { task_instruction(OP_KILL, "kill"); }

}  // namespace bc
