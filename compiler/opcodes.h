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
    X(OP_EXCL, 0x21, None)            /* the "!" operator on two values */ \
    X(OP_GE, 0x25, None)              /* a >= b; also the "%" operator and the FOR loop test */ \
    X(OP_AND, 0x26, None)             /* the "&" operator */ \
    X(OP_MUL, 0x2A, None)             /* a * b */ \
    X(OP_ADD, 0x2B, None)             /* a + b, or two strings joined */ \
    X(OP_LE, 0x2C, None)              /* a <= b */ \
    X(OP_SUB, 0x2D, None)             /* a - b */ \
    X(OP_NE, 0x2E, None)              /* a <> b */ \
    X(OP_DIV, 0x2F, None)             /* a / b */ \
    X(OP_EQ, 0x3A, None)              /* a = b (the comparison; CASE tests with it) */ \
    X(OP_SEMICOLON, 0x3B, None)       /* the ";" of PRINT and LCDPRINT */ \
    X(OP_LT, 0x3C, None)              /* a < b */ \
    X(OP_EXPR_END, 0x3D, None)        /* closes a value: statement argument, index, call argument */ \
    X(OP_GT, 0x3E, None)              /* a > b */ \
    X(OP_NEG, 0x40, None)             /* unary minus */ \
    X(OP_POW, 0x5E, None)             /* a ^ b */ \
    X(OP_LINE, 0x6F, Line)            /* line-number record before a statement */ \
    X(OP_OR, 0x7C, None)              /* the "|" operator */ \
    X(OP_MOTOR, 0x80, None)           /* MOTOR: motor number, speed */ \
    X(OP_OUT, 0x81, None)             /* OUT: output number, value */ \
    X(OP_JUMP, 0x82, CodeAddr)        /* jump: GOTO, loop backs, block exits, the entry jump */ \
    X(OP_JUMP_FALSE, 0x87, CodeAddr)  /* jump when the closed condition is false */ \
    X(OP_RETURN, 0x8A, None)          /* end of a function without a value */ \
    X(OP_PUT, 0x8F, None)             /* PUT: one value to the serial line */ \
    X(OP_TASK_END, 0x90, None)        /* end of a task body */ \
    X(OP_START, 0x91, Byte)           /* START a task by its number */ \
    X(OP_STOP, 0x92, Byte)            /* STOP a task by its number */ \
    X(OP_CALL, 0x93, CodeAddr)        /* call a user function */ \
    X(OP_KILL, 0x94, Byte)            /* KILL a task by its number */ \
    X(OP_PRINT, 0x95, None)           /* PRINT one value */ \
    X(OP_WAITMS, 0x96, None)          /* WAITMS: wait the closed number of milliseconds */ \
    X(OP_FRAME, 0x99, Byte)           /* enter (size) or leave (minus size) a local area */ \
    X(OP_RETURN_VALUE, 0x9A, None)    /* end of a function, returning the closed value */ \
    X(OP_EDGE_OPEN, 0x9B, None)       /* opens the three values of EDGE */ \
    X(OP_ON_ERROR, 0xA1, CodeAddr)    /* ON ERROR GOTO: sets the error handler */ \
    X(OP_RESTORE, 0xA2, CodeAddr)     /* RESTORE: next READ from the DATA at the label */ \
    X(OP_LCDPRINT, 0xA3, None)        /* LCDPRINT one value */ \
    X(OP_LCDINIT, 0xA6, None)         /* LCDINIT: clear and set up the LCD */ \
    X(OP_EDGE, 0xA7, None)            /* EDGE with its three values */ \
    X(OP_BAUD, 0xA8, None)            /* BAUD: serial line speed */ \
    X(OP_LOAD_STR, 0xC6, DataAddr)    /* push a string variable */ \
    X(OP_STORE_STR, 0xC7, None)       /* store the closed string at the address before it */ \
    X(OP_PUSH_LONG, 0xCA, Int32)      /* push a 32-bit integer literal */ \
    X(OP_PUSH_DOUBLE, 0xCC, Double)   /* push a double literal */ \
    X(OP_PUSH_STR, 0xCD, CString)     /* push a string literal */ \
    X(OP_LOAD_BYTE, 0xCF, DataAddr)   /* push a byte variable */ \
    X(OP_LOAD_INT, 0xD0, DataAddr)    /* push an int variable */ \
    X(OP_LOAD_LONG, 0xD1, DataAddr)   /* push a long variable */ \
    X(OP_LOAD_FLOAT, 0xD2, DataAddr)  /* push a float variable */ \
    X(OP_LOAD_DOUBLE, 0xD3, DataAddr) /* push a double variable */ \
    X(OP_STORE_BYTE, 0xD4, DataAddr)  /* pop into a byte variable */ \
    X(OP_STORE_INT, 0xD5, DataAddr)   /* pop into an int variable */ \
    X(OP_STORE_LONG, 0xD6, DataAddr)  /* pop into a long variable */ \
    X(OP_STORE_FLOAT, 0xD7, DataAddr) /* pop into a float variable */ \
    X(OP_STORE_DOUBLE, 0xD8, DataAddr)/* pop into a double variable */ \
    X(OP_ASTORE_BYTE, 0xD9, DataAddr) /* pop the value into a byte array element (indices on top) */ \
    X(OP_ASTORE_INT, 0xDA, DataAddr)  /* the same for an int array */ \
    X(OP_ASTORE_LONG, 0xDB, DataAddr) /* the same for a long array */ \
    X(OP_ASTORE_FLOAT, 0xDC, DataAddr)/* the same for a float array */ \
    X(OP_ASTORE_DOUBLE, 0xDD, DataAddr)/* the same for a double array */ \
    X(OP_ALOAD_BYTE, 0xDE, DataAddr)  /* push a byte array element (indices on top) */ \
    X(OP_ALOAD_INT, 0xDF, DataAddr)   /* the same for an int array */ \
    X(OP_ALOAD_LONG, 0xE0, DataAddr)  /* the same for a long array */ \
    X(OP_ALOAD_FLOAT, 0xE1, DataAddr) /* the same for a float array */ \
    X(OP_ALOAD_DOUBLE, 0xE2, DataAddr)/* the same for a double array */ \
    X(OP_READ, 0xE6, None)            /* READ: the next DATA value, for the store after it */ \
    X(OP_GET, 0xE7, None)             /* get(): the next serial byte */ \
    X(OP_LEN, 0xE8, None)             /* len(s) */ \
    X(OP_SYSVAR, 0xE9, None)          /* sysvar(n): a system variable */ \
    X(OP_ASC, 0xEA, None)             /* asc(s): code of the first character */ \
    X(OP_VAL, 0xEB, None)             /* val(s): integer value of a text */ \
    X(OP_VALF, 0xEC, None)            /* valf(s): floating value of a text */ \
    X(OP_INPUT, 0xED, None)           /* input(): a line from the serial line; INPUT stores it */ \
    X(OP_CHR, 0xEE, None)             /* chr(n): one-character string */ \
    X(OP_STR, 0xEF, None)             /* str(n): integer as text */ \
    X(OP_STRF, 0xF0, None)            /* strf(x): floating number as text */ \
    X(OP_RIGHT, 0xF1, None)           /* right(s, n) */ \
    X(OP_LEFT, 0xF2, None)            /* left(s, n) */ \
    X(OP_MID, 0xF3, None)             /* mid(s, from, n) */ \
    X(OP_IR, 0xF4, None)              /* ir(): the last infrared code */ \
    X(OP_ANALOG, 0xF5, None)          /* analog(n): an analog input */ \
    X(OP_IN, 0xF6, None)              /* in(n): a digital input */ \
    X(OP_ACOT, 0xF8, None)            /* acot(x) */ \
    X(OP_ATAN, 0xF9, None)            /* atan(x) */ \
    X(OP_ACOS, 0xFA, None)            /* acos(x) */ \
    X(OP_ASIN, 0xFB, None)            /* asin(x) */ \
    X(OP_COT, 0xFC, None)             /* cot(x) */ \
    X(OP_TAN, 0xFD, None)             /* tan(x) */ \
    X(OP_COS, 0xFE, None)             /* cos(x) */ \
    X(OP_SIN, 0xFF, None)             /* sin(x) */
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

}  // namespace bc
