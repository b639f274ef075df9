// Labels and pending jumps: every code address operand is emitted as a
// placeholder and filled in once, at the end of the compilation.
#include <algorithm>
#include <charconv>

#include "compiler.h"

namespace bc {

// The image grows by blocks as it is written, so that a small program
// clears little more than the bytes it uses.
constexpr int32_t kImageBlock = 1024;

void Emitter::make_room(int32_t end) {
    if (end <= 0 || end > imagefmt::kImageCapacity) image_full();
    const int32_t room = std::min(imagefmt::kImageCapacity, std::max(end, room_ + kImageBlock));
    target_buffer_.resize(static_cast<size_t>(room));
    room_ = room;
}

// A name is a duplicate when a label kept under that very name exists; a
// longer name, cut to the kept length, may then match an earlier label.
void Emitter::add_label(const std::string& name) {
    if (labeltable_.find(name) >= 0) c_.serror(ERR_DUPLICATE_LABEL);
    if (name.size() > static_cast<size_t>(kNameLength)) c_.warn_name(name);
    if (labeltable_.full()) c_.serror(ERR_LABEL_TABLE_FULL);
    labeltable_.add({name.substr(0, kNameLength), target_counter_});
    c_.trace(2, " Add label: %s* %d* ", name.c_str(), labeltable_.count() - 1);
}

int Emitter::check_labels(const std::string& name, int16_t line, TokenSpan at) {
    const int found = labeltable_.find(name);
    if (found >= 0) return found;
    undefined_label(name, line, at);
}

// No label of that name: said, then reported at the reference's line.
void Emitter::undefined_label(const std::string& name, int16_t line, TokenSpan at) {
    c_.say("\n %s \n", name.c_str());
    c_.lex.set_line_number(line);
    if (name == infofmt::kMainLabel && !at.known())
        c_.serror(ERR_UNDEFINED_LABEL, at, "no label 'main': the program starts at the label main");
    c_.serror(ERR_UNDEFINED_LABEL, at, "undefined label '" + (at.known() ? c_.lex.text_at(at) : name) + "'");
}

void Emitter::add_target(const std::string& name, int32_t patch, int16_t line, TokenSpan at) {
    if (targets_.size() >= static_cast<size_t>(kMaxTargets)) c_.serror(ERR_LABEL_TABLE_FULL);
    TargetRecord& target = targets_.emplace_back();
    target.name = name;
    target.patch = patch;
    target.line = line;
    target.at = at;
}

// A generated label name: the running number, then the construct's suffix.
std::string Emitter::new_label(const char* suffix) {
    char name[32];  // an int's digits, then a suffix of a few letters
    char* end = std::to_chars(name, name + 12, sys_labels_++).ptr;
    while (*suffix != '\0') *end++ = *suffix++;
    return std::string(name, end);
}

void Emitter::emit_placeholder(const std::string& label, int16_t line, TokenSpan at) {
    add_target(label, target_counter_, line, at);
    put_byte(0);
    put_byte(0);
}

void Emitter::emit_jump(uint8_t opcode, const std::string& label, int16_t line, TokenSpan at) {
    put_byte(opcode);
    emit_placeholder(label, line, at);
}

void Emitter::set_labels() {
    c_.trace(2, "\nset_labels");
    const int32_t saved = target_counter_;
    image_extent_ = std::max(image_extent_, target_counter_);  // the patches go back
    for (const TargetRecord& target : targets_) {
        target_counter_ = target.patch;
        int index = check_labels(target.name, target.line, target.at);
        put_address(labeltable_[index].address);
    }
    target_counter_ = saved;
}

}  // namespace bc
