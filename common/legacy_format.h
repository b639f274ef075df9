// The legacy bytecode image "output.kvb" that linkcomp writes, and where the
// merged HEX file loads it. The instructions are listed in legacy/legacy_opcodes.h.
#pragma once

#include <cstdint>

namespace legacyfmt {

// ---- header (offsets from the first image byte) ----
constexpr int kEntryJumpAddr = 0;  // a jump instruction to the label main
constexpr uint8_t kEntryJumpOpcode = 0x82;
constexpr int kEntryTargetAddr = 1;  // its 16-bit target, high byte first
constexpr int kTaskSlotsAddr = 3;    // start addresses of the tasks, 2 bytes each,
constexpr int kTaskSlots = 10;       // in the order the tasks are defined; 0 = unused
constexpr int kTaskSlotSize = 2;
constexpr int kHeaderSize = 23;  // the code follows directly; there is no trailer

constexpr int task_slot_addr(int k) { return kTaskSlotsAddr + kTaskSlotSize * k; }

// ---- limits ----
constexpr int kImageCapacity = 2000;

// ---- data memory: variables from 0 upward, long 4 bytes, double 8 ----
constexpr int kLongSize = 4;
constexpr int kDoubleSize = 8;

// ---- the merged HEX file ----
// The interpreter's own records, then the image's data records from load
// address 0x8000 on, every record ended by CR LF, with no end-of-file record
// after them. The interpreter's records may not load anything from 0x8000 on.
constexpr uint16_t kLoadAddress = 0x8000;
constexpr const char* kHexLineEnd = "\r\n";

}  // namespace legacyfmt
