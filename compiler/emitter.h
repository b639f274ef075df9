// The emitter: owns the image with its write counter, the labels and the
// pending jumps that are resolved once at the end; and the typed opcode
// families that loads and stores are picked from.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "fixed_table.h"
#include "image_format.h"
#include "lexer.h"
#include "opcodes.h"
#include "symbols.h"

namespace bc {

class Compiler;

constexpr int kMaxLabels = 300;
constexpr int kMaxTargets = 500;

struct LabelRecord {
    std::string name;
    int32_t address = 0;
};
// A jump, call or address operand waiting for its label's address.
struct TargetRecord {
    std::string name;
    int32_t patch = 0;  // image address of the two placeholder bytes
    int16_t line = 0;   // source line of the reference, 0 for the compiler's own
    TokenSpan at;       // the label's name at the reference, unknown for the compiler's own
};

// ---- typed opcode families, for the numeric types VT_BYTE..VT_DOUBLE ----
constexpr bool is_numeric_type(int type) { return type >= VT_BYTE && type <= VT_DOUBLE; }

// Each family holds one opcode per numeric type, in the order of the type
// codes, so the opcode of a type is the family's first plus the type's place.
template <Opcode First>
constexpr uint8_t typed_opcode(int type) {
    return static_cast<uint8_t>(First + (type - VT_BYTE));
}

// Push a variable, pop into a variable, pop into an array element, push an
// array element; `type` must be numeric.
constexpr uint8_t load_opcode(int type) { return typed_opcode<OP_LOAD_BYTE>(type); }
constexpr uint8_t store_opcode(int type) { return typed_opcode<OP_STORE_BYTE>(type); }
constexpr uint8_t array_store_opcode(int type) { return typed_opcode<OP_ASTORE_BYTE>(type); }
constexpr uint8_t array_load_opcode(int type) { return typed_opcode<OP_ALOAD_BYTE>(type); }

#define BC_TYPED_FAMILY(pick, prefix)                                                        \
    static_assert(pick(VT_BYTE) == prefix##BYTE && pick(VT_INT) == prefix##INT &&          \
                      pick(VT_LONG) == prefix##LONG && pick(VT_FLOAT) == prefix##FLOAT &&  \
                      pick(VT_DOUBLE) == prefix##DOUBLE,                                   \
                  #prefix " opcodes out of the type order");
BC_TYPED_FAMILY(load_opcode, OP_LOAD_)
BC_TYPED_FAMILY(store_opcode, OP_STORE_)
BC_TYPED_FAMILY(array_store_opcode, OP_ASTORE_)
BC_TYPED_FAMILY(array_load_opcode, OP_ALOAD_)
#undef BC_TYPED_FAMILY

class Emitter {
public:
    explicit Emitter(Compiler& c) : c_(c) {
        targets_.reserve(kMaxTargets);
        target_buffer_.reserve(imagefmt::kImageCapacity);
    }

    // ---- bytes ----
    // Appends at target_counter; inline, as every byte of the image comes this way.
    void put_byte(uint8_t v) {
        if (static_cast<uint32_t>(target_counter_) >= static_cast<uint32_t>(room_)) make_room(target_counter_ + 1);
        target_buffer_[static_cast<size_t>(target_counter_)] = v;
        ++target_counter_;
    }
    void put_byte_adr(uint8_t v, int32_t address);  // overwrites a header byte
    // 16 bits, high byte first.
    void put_address(int32_t address) {
        if (target_counter_ < 0 || target_counter_ > room_ - 2) {
            put_byte(static_cast<uint8_t>((address >> 8) & 0xFF));
            put_byte(static_cast<uint8_t>(address & 0xFF));
            return;
        }
        uint8_t* at = &target_buffer_[static_cast<size_t>(target_counter_)];
        at[0] = static_cast<uint8_t>((address >> 8) & 0xFF);
        at[1] = static_cast<uint8_t>(address & 0xFF);
        target_counter_ += 2;
    }
    void put_long(int32_t v);                         // 32 bits, low byte first
    void put_double(double v);                        // binary64, low byte first
    int32_t target_counter() const { return target_counter_; }
    const std::vector<uint8_t>& target_buffer() const { return target_buffer_; }
    // The bytes of the image file: everything written so far, patches
    // included. The emitter hands over its buffer: the last call of a run.
    std::vector<uint8_t> take_image();

    // ---- labels and pending jumps ----
    void add_label(const std::string& name);
    int check_labels(const std::string& name, int16_t line, TokenSpan at = {});
    void add_target(const std::string& name, int32_t patch, int16_t line, TokenSpan at = {});
    std::string new_label(const char* suffix);
    // Two placeholder bytes for the address of `label`, recorded as pending.
    void emit_placeholder(const std::string& label, int16_t line, TokenSpan at = {});
    void emit_jump(uint8_t opcode, const std::string& label, int16_t line, TokenSpan at = {});  // opcode, placeholder
    void set_labels();
    const fixedtable::FixedTable<LabelRecord, kMaxLabels>& labeltable() const { return labeltable_; }
    const std::vector<TargetRecord>& targets() const { return targets_; }

private:
    [[noreturn]] void image_full() const;
    // Zeroes the buffer on to at least byte `end` - 1, a block at a time, so
    // that only about the bytes written are ever cleared; the image is full
    // when `end` lies outside it.
    void make_room(int32_t end);
    [[noreturn]] void undefined_label(const std::string& name, int16_t line, TokenSpan at);
    void put_bytes(const uint8_t* bytes, int n);  // n bytes at target_counter, as put_byte each

    Compiler& c_;  // console, trace level and error reporting
    // The image as far as it has been cleared (room_ bytes): a byte never
    // written reads as zero.
    std::vector<uint8_t> target_buffer_;
    int32_t room_ = 0;
    int32_t target_counter_ = 0;
    // Bytes of the image file written so far: this or target_counter, the
    // greater; target_counter goes back only while labels are resolved.
    int32_t image_extent_ = 0;
    fixedtable::FixedTable<LabelRecord, kMaxLabels> labeltable_;  // found by name through its index
    std::vector<TargetRecord> targets_;
    int sys_labels_ = 0;  // running number of the generated label names
};

}  // namespace bc
