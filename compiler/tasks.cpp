/*
 * Compiles task definitions and the statements that start, stop or kill a task by name. A
 * definition enters the name in the task table, stores its code address in the image slot of the
 * same index, then compiles declarations and body while the local table is open. The other
 * statements look the name up in that table and emit its index as their operand.
 */
#include "compiler.h"

namespace bc {

/* taskstat -> TASK name EOL {VAR name type} block END
   Leaves: the END, its last word. */
void Compiler::task_command() {
    const BlockOpened opened(*this, "TASK", lex.span());
    get_token();
    trace(1, "task: %s\n", token().c_str());
    TokenSpan at;
    const std::string name = definition_name("task", kNameLength, {sym.tasks_full(), ERR_TOO_MANY_TASKS}, at);
    if (sym.check_task(name) >= 0) {
        const SourcePos first = names.symbol(names.of(NameIndex::Tasks, sym.check_task(name))).pos;
        serror(ERR_DUPLICATE_TASK, at, "duplicate task " + quoted(at) + ", first defined at " + place_of(first));
    }
    // Taken before the frame opcode is emitted, so the slot points at the frame setup, ahead of
    // the body.
    const int32_t entry = emit.target_counter();
    info.begin_line(infofmt::kTaskTag, name);
    put_info_address(entry);
    info.end_line();
    const int index = sym.add_task(name, entry);
    SymbolInfo defined = symbol_at(SymbolKind::Task, at);
    defined.address = entry;
    const int symbol = names.define(NameIndex::Tasks, std::move(defined));
    const int slot = imagefmt::task_slot_addr(index);
    // High byte first: entry 0x1234 puts 0x12 at slot and 0x34 at slot + 1.
    emit.put_byte_adr(static_cast<uint8_t>((entry >> 8) & 0xFF), slot);
    emit.put_byte_adr(static_cast<uint8_t>(entry & 0xFF), slot + 1);
    get_token();
    warnings.task_heading_ended();

    open_body(kTaskBase, symbol);
    sub_declaration();
    // The frame size follows the declarations because each VAR enlarges the local area;
    // sub_add_var keeps that area within one byte.
    put_byte(OP_FRAME);
    put_byte(static_cast<uint8_t>(sym.local_area_size()));
    trace(2, "\nSubVarTable: %d\n", sym.sub_var_index());
    for (int i = 0; i < sym.sub_var_index(); ++i) say("%s %d \n", sym.local(i).name.c_str(), sym.local(i).address);
    if (debug >= 2) {
        trace(2, "\n Aktuelles Token: *%s* ", token().c_str());
        // Reads ahead for the trace only; the putback lets block() start at the same token as
        // without tracing.
        get_token();
        trace(2, "\nToken bevor block *%s* ", token().c_str());
        putback();
    }
    block(BLOCK_TASK);
    get_token();
    if (!is_keyword(KW_END)) serror(ERR_SYNTAX, lex.span(), "END expected to close the TASK, got " + quoted(lex.span()));
    info.body_end(emit.target_counter());
    close_body();
    put_byte(OP_TASK_END);
    end_statement(Leaves::LastWord);
}

// START, STOP and KILL: the opcode, then the index of the named task.
// Leaves: the token after the name, read.
void Compiler::task_instruction(uint8_t opcode, const char* verb) {
    get_token();
    const TokenSpan at = lex.span();
    const std::string name = cut_name(token(), kNameLength, kNameLength);
    const int index = sym.check_task(name);
    trace(1, "%s task %s %d\n", verb, name.c_str(), index < 0 ? 255 : index);
    // Everything below needs a real index: -1 would be emitted as operand 255.
    if (index < 0) serror(ERR_TASK_NOT_FOUND);
    note_use(names.of(NameIndex::Tasks, index), at);
    if (opcode == OP_START) warnings.task_started(index);
    put_byte(opcode);
    put_byte(static_cast<uint8_t>(index));
    get_token();
    end_statement(Leaves::Follower);
}

/* startstat -> START name */
void Compiler::start_command() { task_instruction(OP_START, "start"); }
/* stopstat -> STOP name */
void Compiler::stop_command() { task_instruction(OP_STOP, "stop"); }
/* killstat -> KILL name */
void Compiler::kill_command() { task_instruction(OP_KILL, "kill"); }


// The first task gets index 0. The caller tests tasks_full() beforehand.
int Symbols::add_task(const std::string& name, int32_t address) {
    tasktable_.add({name, address});
    return tasktable_.count() - 1;
}

}  // namespace bc
