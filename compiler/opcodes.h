// The instruction set of the board's bytecode: one list shared by the compiler
// and the listing tool. Each entry names the opcode byte, its mnemonic and the
// shape of the inline bytes that follow it in the image.
#pragma once

#include <cstdint>

namespace bc {

// Shapes of the inline operand that follows an opcode byte.
enum class Operand : uint8_t {
    None,      // no inline bytes
    Byte,      // one byte (task number, frame size)
    Line,      // 16-bit source line number, high byte first
    CodeAddr,  // 16-bit image address, high byte first
    DataAddr,  // 16-bit data address, high byte first
    Int32,     // 32-bit two's complement, least significant byte first
    Double,    // IEEE 754 binary64, least significant byte first
    CString,   // characters up to and including a 0x00 byte
};

// X(name, byte, operand)
#define BC_OPCODES(X)                         \
    X(OP_EXCL, 0x21, None)                    \
    X(OP_GE, 0x25, None)                      \
    X(OP_AND, 0x26, None)                     \
    X(OP_MUL, 0x2A, None)                     \
    X(OP_ADD, 0x2B, None)                     \
    X(OP_LE, 0x2C, None)                      \
    X(OP_SUB, 0x2D, None)                     \
    X(OP_NE, 0x2E, None)                      \
    X(OP_DIV, 0x2F, None)                     \
    X(OP_EQ, 0x3A, None)                      \
    X(OP_SEMICOLON, 0x3B, None)               \
    X(OP_LT, 0x3C, None)                      \
    X(OP_EXPR_END, 0x3D, None)                \
    X(OP_GT, 0x3E, None)                      \
    X(OP_NEG, 0x40, None)                     \
    X(OP_POW, 0x5E, None)                     \
    X(OP_LINE, 0x6F, Line)                    \
    X(OP_OR, 0x7C, None)                      \
    X(OP_MOTOR, 0x80, None)                   \
    X(OP_OUT, 0x81, None)                     \
    X(OP_JUMP, 0x82, CodeAddr)                \
    X(OP_JUMP_FALSE, 0x87, CodeAddr)          \
    X(OP_RETURN, 0x8A, None)                  \
    X(OP_PUT, 0x8F, None)                     \
    X(OP_TASK_END, 0x90, None)                \
    X(OP_START, 0x91, Byte)                   \
    X(OP_STOP, 0x92, Byte)                    \
    X(OP_CALL, 0x93, CodeAddr)                \
    X(OP_KILL, 0x94, Byte)                    \
    X(OP_PRINT, 0x95, None)                   \
    X(OP_WAITMS, 0x96, None)                  \
    X(OP_FRAME, 0x99, Byte)                   \
    X(OP_RETURN_VALUE, 0x9A, None)            \
    X(OP_EDGE_OPEN, 0x9B, None)               \
    X(OP_ON_ERROR, 0xA1, CodeAddr)            \
    X(OP_RESTORE, 0xA2, CodeAddr)             \
    X(OP_LCDPRINT, 0xA3, None)                \
    X(OP_LCDINIT, 0xA6, None)                 \
    X(OP_EDGE, 0xA7, None)                    \
    X(OP_BAUD, 0xA8, None)                    \
    X(OP_LOAD_STR, 0xC6, DataAddr)            \
    X(OP_STORE_STR, 0xC7, None)               \
    X(OP_PUSH_LONG, 0xCA, Int32)              \
    X(OP_PUSH_DOUBLE, 0xCC, Double)           \
    X(OP_PUSH_STR, 0xCD, CString)             \
    X(OP_LOAD_BYTE, 0xCF, DataAddr)           \
    X(OP_LOAD_INT, 0xD0, DataAddr)            \
    X(OP_LOAD_LONG, 0xD1, DataAddr)           \
    X(OP_LOAD_FLOAT, 0xD2, DataAddr)          \
    X(OP_LOAD_DOUBLE, 0xD3, DataAddr)         \
    X(OP_STORE_BYTE, 0xD4, DataAddr)          \
    X(OP_STORE_INT, 0xD5, DataAddr)           \
    X(OP_STORE_LONG, 0xD6, DataAddr)          \
    X(OP_STORE_FLOAT, 0xD7, DataAddr)         \
    X(OP_STORE_DOUBLE, 0xD8, DataAddr)        \
    X(OP_ASTORE_BYTE, 0xD9, DataAddr)         \
    X(OP_ASTORE_INT, 0xDA, DataAddr)          \
    X(OP_ASTORE_LONG, 0xDB, DataAddr)         \
    X(OP_ASTORE_FLOAT, 0xDC, DataAddr)        \
    X(OP_ASTORE_DOUBLE, 0xDD, DataAddr)       \
    X(OP_ALOAD_BYTE, 0xDE, DataAddr)          \
    X(OP_ALOAD_INT, 0xDF, DataAddr)           \
    X(OP_ALOAD_LONG, 0xE0, DataAddr)          \
    X(OP_ALOAD_FLOAT, 0xE1, DataAddr)         \
    X(OP_ALOAD_DOUBLE, 0xE2, DataAddr)        \
    X(OP_READ, 0xE6, None)                    \
    X(OP_GET, 0xE7, None)                     \
    X(OP_LEN, 0xE8, None)                     \
    X(OP_SYSVAR, 0xE9, None)                  \
    X(OP_ASC, 0xEA, None)                     \
    X(OP_VAL, 0xEB, None)                     \
    X(OP_VALF, 0xEC, None)                    \
    X(OP_INPUT, 0xED, None)                   \
    X(OP_CHR, 0xEE, None)                     \
    X(OP_STR, 0xEF, None)                     \
    X(OP_STRF, 0xF0, None)                    \
    X(OP_RIGHT, 0xF1, None)                   \
    X(OP_LEFT, 0xF2, None)                    \
    X(OP_MID, 0xF3, None)                     \
    X(OP_IR, 0xF4, None)                      \
    X(OP_ANALOG, 0xF5, None)                  \
    X(OP_IN, 0xF6, None)                      \
    X(OP_ACOT, 0xF8, None)                    \
    X(OP_ATAN, 0xF9, None)                    \
    X(OP_ACOS, 0xFA, None)                    \
    X(OP_ASIN, 0xFB, None)                    \
    X(OP_COT, 0xFC, None)                     \
    X(OP_TAN, 0xFD, None)                     \
    X(OP_COS, 0xFE, None)                     \
    X(OP_SIN, 0xFF, None)

enum Opcode : uint8_t {
#define BC_ENUM(name, byte, operand) name = byte,
    BC_OPCODES(BC_ENUM)
#undef BC_ENUM
};

struct OpcodeInfo {
    const char* mnemonic;  // nullptr: the byte is not an instruction
    Operand operand;
};

// Indexed by opcode byte.
struct OpcodeTable {
    OpcodeInfo entry[256];
    constexpr OpcodeTable() : entry{} {
#define BC_ROW(name, byte, operand) entry[byte] = OpcodeInfo{#name, Operand::operand};
        BC_OPCODES(BC_ROW)
#undef BC_ROW
    }
};

inline constexpr OpcodeTable kOpcodes{};

inline const OpcodeInfo& opcode_info(uint8_t byte) { return kOpcodes.entry[byte]; }

// Number of inline bytes of an operand shape; -1 for CString, whose length is
// found by scanning for its terminating 0x00.
constexpr int operand_size(Operand op) {
    switch (op) {
        case Operand::None: return 0;
        case Operand::Byte: return 1;
        case Operand::Line:
        case Operand::CodeAddr:
        case Operand::DataAddr: return 2;
        case Operand::Int32: return 4;
        case Operand::Double: return 8;
        case Operand::CString: return -1;
    }
    return 0;
}

// Image layout constants shared by the compiler and the listing tool.
constexpr int kHeaderSize = 50;          // fixed header before the array descriptors
constexpr int kEntryJumpAddr = 5;        // operand of the entry jump to main
constexpr int kTaskSlotsAddr = 7;        // ten task start addresses, two bytes each
constexpr int kTaskSlots = 10;
constexpr int kArrayCountAddr = 49;      // number of array descriptors
constexpr int kArrayDescriptorSize = 6;  // address, first size, second size
constexpr int kTrailerSize = 4;          // four 0x00 bytes after the code
constexpr int kImageCapacity = 16384;

}  // namespace bc
