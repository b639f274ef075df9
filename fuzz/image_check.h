// Structural check of a finished bytecode image: fixed header, array
// descriptors, a code part that decodes into complete instructions, every code
// address operand at an instruction start (or at the end of the code), and the
// zero trailer. Header-only so the fuzz targets and the tests share it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image_format.h"
#include "opcodes.h"

namespace bcfuzz {

class ImageCheck {
public:
    explicit ImageCheck(const std::vector<uint8_t>& image) : img_(image) {}

    // "" when the image is well formed, else what is wrong with it.
    std::string fault() {
        if (!header() || !decode_code() || !targets_resolved() || !task_slots()) return fault_;
        return "";
    }

private:
    const std::vector<uint8_t>& img_;
    size_t code_start_ = 0;
    size_t code_end_ = 0;
    std::vector<bool> starts_;
    std::vector<std::pair<size_t, size_t>> targets_;  // operand address, target
    std::string fault_;

    bool fail(const std::string& what, size_t at) {
        fault_ = what + " at " + std::to_string(at);
        return false;
    }
    size_t address_at(size_t pos) const { return size_t{img_[pos]} << 8 | img_[pos + 1]; }

    bool header() {
        using namespace imagefmt;
        static_assert(kEntryJumpOpcode == bc::OP_JUMP, "the entry jump is a jump instruction");
        const size_t min_size = kHeaderSize + kTrailerSize;
        if (img_.size() < min_size) return fail("image shorter than " + std::to_string(min_size), img_.size());
        for (int i = kSignatureAddr; i <= kEntryJumpAddr; ++i)
            if (img_[i] != initial_header_byte(i)) return fail("header byte differs", i);
        for (int k = 0; k < kFixedPairs; ++k) {
            const int at = kFixedPairsAddr + 2 * k;
            if (img_[at] != k || img_[at + 1] != 0) return fail("fixed pair differs", at);
        }
        const int arrays = img_[kArrayCountAddr];
        if (arrays > kMaxArrays) return fail("array count " + std::to_string(arrays), kArrayCountAddr);
        code_start_ = size_t(descriptor_addr(arrays));
        code_end_ = img_.size() - kTrailerSize;
        if (code_start_ > code_end_) return fail("array descriptors run into the trailer", code_start_);
        for (size_t i = code_end_; i < img_.size(); ++i)
            if (img_[i] != kTrailerByte) return fail("trailer byte not zero", i);
        starts_.assign(img_.size(), false);
        targets_.push_back({kEntryTargetAddr, address_at(kEntryTargetAddr)});
        return true;
    }

    // ---- one routine per operand shape; each returns the operand's length or -1 ----
    int fixed(size_t pos, int size) {
        if (pos + size > code_end_) return fail("operand runs past the code", pos), -1;
        return size;
    }
    int code_address(size_t pos) {
        if (fixed(pos, 2) < 0) return -1;
        targets_.push_back({pos, address_at(pos)});
        return 2;
    }
    int cstring(size_t pos) {
        for (size_t i = pos; i < code_end_; ++i)
            if (img_[i] == 0) return static_cast<int>(i - pos + 1);
        return fail("string literal without its 0x00", pos), -1;
    }
    int operand(bc::Operand shape, size_t pos) {
        switch (shape) {
            case bc::Operand::CodeAddr: return code_address(pos);
            case bc::Operand::CString: return cstring(pos);
            default: return fixed(pos, bc::operand_size(shape));
        }
    }

    // A string store follows a closed value (or INPUT) as: hi lo 0xC7, with a
    // global data address.
    bool string_store_at(size_t pos) const {
        return pos + 3 <= code_end_ && address_at(pos) < imagefmt::kGlobalDataSize &&
               img_[pos + 2] == bc::OP_STORE_STR;
    }

    bool decode_code() {
        size_t pos = code_start_;
        while (pos < code_end_) {
            starts_[pos] = true;
            const uint8_t op = img_[pos];
            const bc::OpcodeInfo& info = bc::opcode_info(op);
            if (!info.mnemonic) return fail("byte 0x" + hex(op) + " is no instruction", pos);
            if (op == bc::OP_STORE_STR) return fail("0xC7 without its string address", pos);
            int length = operand(info.operand, pos + 1);
            if (length < 0) return false;
            pos += 1 + static_cast<size_t>(length);
            if ((op == bc::OP_EXPR_END || op == bc::OP_INPUT) && string_store_at(pos)) {
                starts_[pos] = true;
                pos += 3;
            }
        }
        return true;
    }

    bool targets_resolved() {
        for (const auto& t : targets_) {
            const size_t target = t.second;
            if (target == code_end_) continue;
            if (target < code_start_ || target > code_end_ || !starts_[target])
                return fail("code address " + std::to_string(target) + " is no instruction start", t.first);
        }
        return true;
    }

    // Defined tasks fill the slots from the first on; each points at an instruction.
    bool task_slots() {
        bool ended = false;
        for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
            const size_t slot = size_t(imagefmt::task_slot_addr(k));
            const size_t address = address_at(slot);
            if (address == 0) {
                ended = true;
                continue;
            }
            if (ended) return fail("task slot after an empty one", slot);
            if (address >= code_end_ || address < code_start_ || !starts_[address])
                return fail("task address " + std::to_string(address) + " is no instruction start", slot);
        }
        return true;
    }

    static std::string hex(uint8_t v) {
        static const char digits[] = "0123456789ABCDEF";
        return {digits[v >> 4], digits[v & 15]};
    }
};

inline std::string image_fault(const std::vector<uint8_t>& image) { return ImageCheck(image).fault(); }

}  // namespace bcfuzz
