// Labels and pending jumps: every code address operand is emitted as a
// placeholder and filled in once, at the end of the compilation.
#include "compiler.h"

namespace bc {

void Compiler::add_label(const std::string& name) {
    for (const LabelRecord& label : labeltable)
        if (label.name == name) serror(ERR_DUPLICATE_LABEL);
    if (name.size() > static_cast<size_t>(kNameLength)) warn_name(name);
    if (labeltable.size() >= static_cast<size_t>(kMaxLabels)) serror(ERR_LABEL_TABLE_FULL);
    labeltable.push_back({name.substr(0, kNameLength), target_counter});
    trace(2, " Add label: %s* %d* ", name.c_str(), static_cast<int>(labeltable.size()) - 1);
}

int Compiler::check_labels(const std::string& name, int16_t line) {
    for (size_t i = 0; i < labeltable.size(); ++i)
        if (labeltable[i].name == name) return static_cast<int>(i);
    say("\n %s \n", name.c_str());
    line_number = line;
    serror(ERR_UNDEFINED_LABEL);
}

void Compiler::add_target(const std::string& name, int32_t patch, int16_t line) {
    if (targets.size() >= static_cast<size_t>(kMaxTargets)) serror(ERR_LABEL_TABLE_FULL);
    targets.push_back({name, patch, line});
}

// A generated label name: the running number, then the construct's suffix.
std::string Compiler::new_label(const char* suffix) { return std::to_string(sys_labels++) + suffix; }

// Opcode, then a placeholder for the address of `label`.
void Compiler::emit_jump(uint8_t opcode, const std::string& label, int16_t line) {
    put_byte(opcode);
    add_target(label, target_counter, line);
    put_byte(0);
    put_byte(0);
}

void Compiler::set_labels() {
    trace(2, "\nset_labels");
    int32_t saved = target_counter;
    for (const TargetRecord& target : targets) {
        target_counter = target.patch;
        int index = check_labels(target.name, target.line);
        put_address(labeltable[static_cast<size_t>(index)].address);
    }
    target_counter = saved;
}

}  // namespace bc
