// A tiny helper for writing bytecode images by hand in tests.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "image_format.h"
#include "opcodes.h"

namespace bdis_test {

class ImageBuilder {
public:
    // The fixed header with no tasks, no arrays and the entry jump at 0.
    ImageBuilder() {
        bytes = {0xFC, 0x00, 0x01, 0x08, bc::OP_JUMP, 0, 0};
        bytes.resize(27, 0);
        for (uint8_t k = 0; k <= 10; ++k) {
            bytes.push_back(k);
            bytes.push_back(0);
        }
        bytes.push_back(0);  // array count
    }

    int here() const { return static_cast<int>(bytes.size()); }

    // Array descriptors must come before any code.
    ImageBuilder& array(uint16_t address, int16_t size1, int16_t size2) {
        be16(address).be16(static_cast<uint16_t>(size1)).be16(static_cast<uint16_t>(size2));
        ++bytes[imagefmt::kArrayCountAddr];
        return *this;
    }
    ImageBuilder& main_here() { return patch16(imagefmt::kEntryTargetAddr, here()); }
    ImageBuilder& task_here(int slot) { return patch16(imagefmt::task_slot_addr(slot), here()); }
    ImageBuilder& patch16(int at, int value) {
        bytes[at] = static_cast<uint8_t>(value >> 8);
        bytes[at + 1] = static_cast<uint8_t>(value);
        return *this;
    }

    ImageBuilder& op(uint8_t b) { return u8(b); }
    ImageBuilder& u8(uint8_t b) {
        bytes.push_back(b);
        return *this;
    }
    ImageBuilder& be16(uint16_t v) { return u8(static_cast<uint8_t>(v >> 8)).u8(static_cast<uint8_t>(v)); }
    ImageBuilder& op16(uint8_t opcode, uint16_t v) { return op(opcode).be16(v); }
    ImageBuilder& push_long(int32_t v) {
        op(bc::OP_PUSH_LONG);
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) u8(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    ImageBuilder& push_double(double v) {
        op(bc::OP_PUSH_DOUBLE);
        uint64_t u;
        std::memcpy(&u, &v, sizeof u);
        for (int i = 0; i < 8; ++i) u8(static_cast<uint8_t>(u >> (8 * i)));
        return *this;
    }
    ImageBuilder& push_str(const std::string& s) {
        op(bc::OP_PUSH_STR);
        for (char c : s) u8(static_cast<uint8_t>(c));
        return u8(0);
    }

    // The image with its four-byte trailer.
    std::vector<uint8_t> finish() const {
        std::vector<uint8_t> image = bytes;
        image.insert(image.end(), 4, 0);
        return image;
    }

    std::vector<uint8_t> bytes;
};

// The info file of the small task program: var count int / task t1 /
// var n byte / stop t1 / end / main: / start t1.
inline const char* const kSmallInfo =
    "VG: count 0 I 50\n"
    "L:2:50\n"
    "Task: t1 50\n"
    "VL: n 32768 B 50\n"
    "L:4:52\n"
    "L:5:54\n"
    " 54\n"
    "L:6:55\n"
    "L:7:55\n"
    "main 55\n";

}  // namespace bdis_test
