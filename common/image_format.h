// The bytecode image "output.kvo": its header, array descriptors, code and
// trailer, the data address spaces the code refers to, and where the HEX copy
// places the image. The compiler writes images by these numbers; the listing
// tool, the fuzz checks, a simulator and an editor read them back through
// `read_header`. The instructions inside the code are listed in the opcode
// table (opcodes.h).
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "opcodes.h"

namespace imagefmt {

// ---- header (offsets from the first image byte) ----
constexpr int kSignatureAddr = 0;  // four bytes the board's loader checks
constexpr int kSignatureSize = 4;
constexpr uint8_t kSignature[kSignatureSize] = {0xFC, 0x00, 0x01, 0x08};
constexpr int kEntryJumpAddr = 4;  // a jump instruction to the label main
constexpr uint8_t kEntryJumpOpcode = bc::OP_JUMP;
constexpr int kEntryTargetAddr = 5;  // its 16-bit target
constexpr int kTaskSlotsAddr = 7;    // start addresses of the tasks, 2 bytes each,
constexpr int kTaskSlots = 10;       // in the order the tasks are defined; 0 = unused
constexpr int kTaskSlotSize = 2;
constexpr int kFixedPairsAddr = 27;  // byte k then 0x00, for k = 0 to 10
constexpr int kFixedPairs = 11;
constexpr int kArrayCountAddr = 49;  // number of array descriptors that follow
constexpr uint8_t kArrayCountPlaceholder = 0x63;  // written first, patched after the declarations
constexpr int kHeaderSize = 50;

// ---- array descriptors, from kHeaderSize on ----
// Three 16-bit fields, high byte first: data address, first size, second size
// (0 for one dimension and for strings).
constexpr int kArrayDescriptorSize = 6;
constexpr int kDescriptorAddressField = 0;
constexpr int kDescriptorSize1Field = 2;
constexpr int kDescriptorSize2Field = 4;

// ---- trailer: the last bytes of every image ----
constexpr int kTrailerSize = 4;
constexpr uint8_t kTrailerByte = 0x00;

// ---- limits ----
constexpr int kImageCapacity = 16384;  // bytes of image memory on the board
constexpr int kMaxArrays = 10;         // arrays and strings a program declares
constexpr int kMaxLocalArea = 255;     // bytes of one task's or function's locals (one frame byte)

// Address of task slot k and of array descriptor k.
constexpr int task_slot_addr(int k) { return kTaskSlotsAddr + kTaskSlotSize * k; }
constexpr int descriptor_addr(int k) { return kHeaderSize + kArrayDescriptorSize * k; }

// The header byte at `offset` as the compiler first writes it: the signature,
// the entry jump with a zero target, empty task slots, the fixed pairs and
// the array-count placeholder.
constexpr uint8_t initial_header_byte(int offset) {
    if (offset < kSignatureSize) return kSignature[offset];
    if (offset == kEntryJumpAddr) return kEntryJumpOpcode;
    if (offset == kArrayCountAddr) return kArrayCountPlaceholder;
    if (offset >= kFixedPairsAddr && offset < kFixedPairsAddr + 2 * kFixedPairs)
        return (offset - kFixedPairsAddr) % 2 == 0 ? static_cast<uint8_t>((offset - kFixedPairsAddr) / 2) : 0;
    return 0;
}

// True for the header bytes that never change after they are written: the
// signature, the entry jump opcode and the fixed pairs.
constexpr bool is_fixed_header_byte(int offset) {
    return offset <= kEntryJumpAddr || (offset >= kFixedPairsAddr && offset < kFixedPairsAddr + 2 * kFixedPairs);
}

// ---- data memory ----
// Globals, arrays and strings live from 0x0000; the local variables of the
// running task from 0x8000, the parameters and locals of a function from 0xC000.
constexpr unsigned kGlobalBase = 0x0000;
constexpr unsigned kTaskLocalBase = 0x8000;
constexpr unsigned kFunctionLocalBase = 0xC000;
constexpr unsigned kGlobalDataSize = kTaskLocalBase;  // global data ends where task locals begin

enum class DataSpace { Global, TaskLocal, FunctionLocal };
constexpr DataSpace data_space(unsigned address) {
    return address >= kFunctionLocalBase ? DataSpace::FunctionLocal
           : address >= kTaskLocalBase   ? DataSpace::TaskLocal
                                         : DataSpace::Global;
}
constexpr unsigned data_space_base(DataSpace space) {
    return space == DataSpace::FunctionLocal ? kFunctionLocalBase
           : space == DataSpace::TaskLocal   ? kTaskLocalBase
                                             : kGlobalBase;
}

// ---- value types ----
// The compiler's type codes, the letters of the info file and the bytes a
// value takes in data memory (strings: their characters, see array_storage).
struct DataType {
    int8_t code;
    char letter;
    int size;
    const char* name;
};
constexpr int8_t kTypeNone = 0;
constexpr DataType kDataTypes[] = {
    {1, 'B', 1, "byte"}, {2, 'I', 2, "int"},    {3, 'L', 4, "long"},
    {4, 'F', 4, "float"}, {5, 'D', 8, "double"}, {6, 'S', 0, "string"},
};
constexpr char kStringLetter = 'S';

// nullptr when no type has that code or letter.
const DataType* type_by_code(int code);
const DataType* type_by_letter(char letter);

// Bytes an array or string reserves in global data: a string holds its
// capacity plus three bytes, an array its elements plus four (a second size
// of 0 means one dimension). 0 for an unknown letter.
int64_t array_storage(char letter, int64_t size1, int64_t size2);

// ---- the HEX copy ----
// bcompile: an extended segment record for 0x5000, then the image from load
// offset 0x0100 on, every record ended by LF.
constexpr uint16_t kHexSegment = 0x5000;
constexpr uint16_t kHexLoadOffset = 0x0100;
constexpr const char* kHexLineEnd = "\n";

// ---- reading an image ----
struct ArrayDescriptor {
    int at = 0;  // image address of the descriptor
    uint16_t address = 0;
    int16_t size1 = 0;
    int16_t size2 = 0;
};

struct Header {
    bool complete = false;  // the image holds the whole fixed header
    int entry = 0;          // target of the entry jump (label main)
    int task_slot[kTaskSlots] = {};
    int array_count = 0;                       // as read, or as given
    std::vector<ArrayDescriptor> descriptors;  // those that fit in the image
    int code_start = 0;                        // first byte after the descriptors
    int code_end = 0;                          // first byte of the trailer
    bool trailer_ok = false;                   // the image ends with the zero trailer
};

// 16-bit big-endian value at `at`; 0 where the image ends first.
unsigned be16_at(const std::vector<uint8_t>& image, size_t at);

// The header fields, the descriptors and the code bounds of any byte string.
// The code runs from just after the descriptors to the trailer; a short
// image gives an incomplete header and an empty code area. Never fails.
Header read_header(const std::vector<uint8_t>& image);
// Same, with the array count given instead of read (kept to one byte's range).
Header read_header(const std::vector<uint8_t>& image, int array_count);

}  // namespace imagefmt
