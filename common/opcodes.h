// The instruction set of the board's bytecode: one list shared by the
// compiler, the listing tool and the simulator. Each entry names the opcode
// byte, its mnemonic, the shape of the inline bytes that follow it in the
// image, whether it is an operator, and the simulator's operation for it.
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

// What kind of operator an opcode is, for the checks that look at emitted
// code: None for every instruction that is not an operator.
enum class OperatorKind : uint8_t {
    None,
    Arithmetic,  // + - * / ^
    Comparison,  // = <> < > <= >= (and '%', compiled as >=)
    Logical,     // & | !
    Negation,    // unary minus
};

// X(name, byte, operand, operator kind, simulator operation)
// The simulator operation is the name of the operation of the simulator's
// compact form that runs the instruction (bsim::Op, sim/program.h): the same
// operation for a family (ALOAD for every array load, MATH for the
// trigonometric functions), the global form for scalar loads and stores, and
// UNMODELLED for an instruction the simulator does not run, which its tests
// refuse. Other users of the table ignore that column.
#define BC_OPCODES(X) \
    X(OP_EXCL, 0x21, None, Logical, XOR)                       /* the "!" operator on two values */ \
    X(OP_GE, 0x25, None, Comparison, GE)                       /* a >= b; also the "%" operator and the FOR loop test */ \
    X(OP_AND, 0x26, None, Logical, AND)                        /* the "&" operator */ \
    X(OP_MUL, 0x2A, None, Arithmetic, MUL)                     /* a * b */ \
    X(OP_ADD, 0x2B, None, Arithmetic, ADD)                     /* a + b, or two strings joined */ \
    X(OP_LE, 0x2C, None, Comparison, LE)                       /* a <= b */ \
    X(OP_SUB, 0x2D, None, Arithmetic, SUB)                     /* a - b */ \
    X(OP_NE, 0x2E, None, Comparison, NE)                       /* a <> b */ \
    X(OP_DIV, 0x2F, None, Arithmetic, DIV)                     /* a / b */ \
    X(OP_EQ, 0x3A, None, Comparison, EQ)                       /* a = b (the comparison; CASE tests with it) */ \
    X(OP_SEMICOLON, 0x3B, None, None, SEMICOLON)               /* the ";" of PRINT and LCDPRINT */ \
    X(OP_LT, 0x3C, None, Comparison, LT)                       /* a < b */ \
    X(OP_EXPR_END, 0x3D, None, None, NOP)                      /* closes a value: statement argument, index, call argument */ \
    X(OP_GT, 0x3E, None, Comparison, GT)                       /* a > b */ \
    X(OP_NEG, 0x40, None, Negation, NEG)                       /* unary minus */ \
    X(OP_POW, 0x5E, None, Arithmetic, POW)                     /* a ^ b */ \
    X(OP_LINE, 0x6F, Line, None, NOP)                          /* line-number record before a statement */ \
    X(OP_OR, 0x7C, None, Logical, OR)                          /* the "|" operator */ \
    X(OP_MOTOR, 0x80, None, None, MOTOR)                       /* MOTOR: motor number, speed */ \
    X(OP_OUT, 0x81, None, None, OUT)                           /* OUT: output number, value */ \
    X(OP_JUMP, 0x82, CodeAddr, None, JUMP)                     /* jump: GOTO, loop backs, block exits, the entry jump */ \
    X(OP_JUMP_FALSE, 0x87, CodeAddr, None, JUMP_FALSE)         /* jump when the closed condition is false */ \
    X(OP_RETURN, 0x8A, None, None, RETURN)                     /* end of a function without a value */ \
    X(OP_PUT, 0x8F, None, None, PUT)                           /* PUT: one value to the serial line */ \
    X(OP_TASK_END, 0x90, None, None, TASK_END)                 /* end of a task body */ \
    X(OP_START, 0x91, Byte, None, START)                       /* START a task by its number */ \
    X(OP_STOP, 0x92, Byte, None, STOP)                         /* STOP a task by its number */ \
    X(OP_CALL, 0x93, CodeAddr, None, CALL)                     /* call a user function */ \
    X(OP_KILL, 0x94, Byte, None, KILL)                         /* KILL a task by its number */ \
    X(OP_PRINT, 0x95, None, None, PRINT)                       /* PRINT one value */ \
    X(OP_WAITMS, 0x96, None, None, WAITMS)                     /* WAITMS: wait the closed number of milliseconds */ \
    X(OP_FRAME, 0x99, Byte, None, FRAME_ENTER)                 /* enter (size) or leave (minus size) a local area */ \
    X(OP_RETURN_VALUE, 0x9A, None, None, RETURN_VALUE)         /* end of a function, returning the closed value */ \
    X(OP_EDGE_OPEN, 0x9B, None, None, NOP)                     /* opens the three values of EDGE */ \
    X(OP_ON_ERROR, 0xA1, CodeAddr, None, ON_ERROR)             /* ON ERROR GOTO: sets the error handler */ \
    X(OP_RESTORE, 0xA2, CodeAddr, None, RESTORE)               /* RESTORE: next READ from the DATA at the label */ \
    X(OP_LCDPRINT, 0xA3, None, None, LCDPRINT)                 /* LCDPRINT one value */ \
    X(OP_LCDINIT, 0xA6, None, None, LCDINIT)                   /* LCDINIT: clear and set up the LCD */ \
    X(OP_EDGE, 0xA7, None, None, EDGE)                         /* EDGE with its three values */ \
    X(OP_BAUD, 0xA8, None, None, BAUD)                         /* BAUD: serial line speed */ \
    X(OP_LOAD_STR, 0xC6, DataAddr, None, LOAD_STR)             /* push a string variable */ \
    X(OP_STORE_STR, 0xC7, None, None, STORE_STR)               /* store the closed string at the address before it */ \
    X(OP_PUSH_LONG, 0xCA, Int32, None, PUSH_INT)               /* push a 32-bit integer literal */ \
    X(OP_PUSH_DOUBLE, 0xCC, Double, None, PUSH_DOUBLE)         /* push a double literal */ \
    X(OP_PUSH_STR, 0xCD, CString, None, PUSH_STR)              /* push a string literal */ \
    X(OP_LOAD_BYTE, 0xCF, DataAddr, None, LOAD_GLOBAL_BYTE)    /* push a byte variable */ \
    X(OP_LOAD_INT, 0xD0, DataAddr, None, LOAD_GLOBAL_INT)      /* push an int variable */ \
    X(OP_LOAD_LONG, 0xD1, DataAddr, None, LOAD_GLOBAL_LONG)    /* push a long variable */ \
    X(OP_LOAD_FLOAT, 0xD2, DataAddr, None, LOAD_GLOBAL_FLOAT)  /* push a float variable */ \
    X(OP_LOAD_DOUBLE, 0xD3, DataAddr, None, LOAD_GLOBAL_DOUBLE) /* push a double variable */ \
    X(OP_STORE_BYTE, 0xD4, DataAddr, None, STORE_GLOBAL_BYTE)  /* pop into a byte variable */ \
    X(OP_STORE_INT, 0xD5, DataAddr, None, STORE_GLOBAL_INT)    /* pop into an int variable */ \
    X(OP_STORE_LONG, 0xD6, DataAddr, None, STORE_GLOBAL_LONG)  /* pop into a long variable */ \
    X(OP_STORE_FLOAT, 0xD7, DataAddr, None, STORE_GLOBAL_FLOAT) /* pop into a float variable */ \
    X(OP_STORE_DOUBLE, 0xD8, DataAddr, None, STORE_GLOBAL_DOUBLE) /* pop into a double variable */ \
    X(OP_ASTORE_BYTE, 0xD9, DataAddr, None, ASTORE)            /* pop the value into a byte array element (indices on top) */ \
    X(OP_ASTORE_INT, 0xDA, DataAddr, None, ASTORE)             /* the same for an int array */ \
    X(OP_ASTORE_LONG, 0xDB, DataAddr, None, ASTORE)            /* the same for a long array */ \
    X(OP_ASTORE_FLOAT, 0xDC, DataAddr, None, ASTORE)           /* the same for a float array */ \
    X(OP_ASTORE_DOUBLE, 0xDD, DataAddr, None, ASTORE)          /* the same for a double array */ \
    X(OP_ALOAD_BYTE, 0xDE, DataAddr, None, ALOAD)              /* push a byte array element (indices on top) */ \
    X(OP_ALOAD_INT, 0xDF, DataAddr, None, ALOAD)               /* the same for an int array */ \
    X(OP_ALOAD_LONG, 0xE0, DataAddr, None, ALOAD)              /* the same for a long array */ \
    X(OP_ALOAD_FLOAT, 0xE1, DataAddr, None, ALOAD)             /* the same for a float array */ \
    X(OP_ALOAD_DOUBLE, 0xE2, DataAddr, None, ALOAD)            /* the same for a double array */ \
    X(OP_READ, 0xE6, None, None, READ)                         /* READ: the next DATA value, for the store after it */ \
    X(OP_GET, 0xE7, None, None, GET)                           /* get(): the next serial byte */ \
    X(OP_LEN, 0xE8, None, None, LEN)                           /* len(s) */ \
    X(OP_SYSVAR, 0xE9, None, None, SYSVAR)                     /* sysvar(n): a system variable */ \
    X(OP_ASC, 0xEA, None, None, ASC)                           /* asc(s): code of the first character */ \
    X(OP_VAL, 0xEB, None, None, VAL)                           /* val(s): integer value of a text */ \
    X(OP_VALF, 0xEC, None, None, VALF)                         /* valf(s): floating value of a text */ \
    X(OP_INPUT, 0xED, None, None, INPUT_STR)                   /* input(): a line from the serial line; INPUT stores it */ \
    X(OP_CHR, 0xEE, None, None, CHR)                           /* chr(n): one-character string */ \
    X(OP_STR, 0xEF, None, None, STR)                           /* str(n): integer as text */ \
    X(OP_STRF, 0xF0, None, None, STRF)                         /* strf(x): floating number as text */ \
    X(OP_RIGHT, 0xF1, None, None, RIGHT)                       /* right(s, n) */ \
    X(OP_LEFT, 0xF2, None, None, LEFT)                         /* left(s, n) */ \
    X(OP_MID, 0xF3, None, None, MID)                           /* mid(s, from, n) */ \
    X(OP_IR, 0xF4, None, None, IR)                             /* ir(): the last infrared code */ \
    X(OP_ANALOG, 0xF5, None, None, ANALOG)                     /* analog(n): an analog input */ \
    X(OP_IN, 0xF6, None, None, IN)                             /* in(n): a digital input */ \
    X(OP_ACOT, 0xF8, None, None, MATH)                         /* acot(x) */ \
    X(OP_ATAN, 0xF9, None, None, MATH)                         /* atan(x) */ \
    X(OP_ACOS, 0xFA, None, None, MATH)                         /* acos(x) */ \
    X(OP_ASIN, 0xFB, None, None, MATH)                         /* asin(x) */ \
    X(OP_COT, 0xFC, None, None, MATH)                          /* cot(x) */ \
    X(OP_TAN, 0xFD, None, None, MATH)                          /* tan(x) */ \
    X(OP_COS, 0xFE, None, None, MATH)                          /* cos(x) */ \
    X(OP_SIN, 0xFF, None, None, MATH)                          /* sin(x) */
enum Opcode : uint8_t {
#define BC_ENUM(name, byte, operand, kind, sim) name = byte,
    BC_OPCODES(BC_ENUM)
#undef BC_ENUM
};

struct OpcodeInfo {
    const char* mnemonic;  // nullptr: the byte is not an instruction
    Operand operand;
    OperatorKind kind;
};

// Indexed by opcode byte.
struct OpcodeTable {
    OpcodeInfo entry[256];
    constexpr OpcodeTable() : entry{} {
#define BC_ROW(name, byte, operand, kind, sim) entry[byte] = OpcodeInfo{#name, Operand::operand, OperatorKind::kind};
        BC_OPCODES(BC_ROW)
#undef BC_ROW
    }
};

inline constexpr OpcodeTable kOpcodes{};

// Each opcode byte has one row: a second row for a byte would overwrite the
// first in the table above without a word.
namespace detail {
constexpr uint8_t kOpcodeBytes[] = {
#define BC_BYTE(name, byte, operand, kind, sim) byte,
    BC_OPCODES(BC_BYTE)
#undef BC_BYTE
};
constexpr bool every_opcode_byte_once() {
    bool seen[256] = {};
    for (uint8_t byte : kOpcodeBytes) {
        if (seen[byte]) return false;
        seen[byte] = true;
    }
    return true;
}
}  // namespace detail
static_assert(detail::every_opcode_byte_once(), "two rows of BC_OPCODES have the same byte");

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

// The bytes of the instruction at the start of `code` (`size` bytes there):
// the opcode and its inline operand; 0 when it is no instruction or does not
// end within `size` (a string without its 0x00).
inline int instruction_size(const uint8_t* code, int size) {
    if (size <= 0 || !opcode_info(code[0]).mnemonic) return 0;
    const int operand = operand_size(opcode_info(code[0]).operand);
    if (operand >= 0) return 1 + operand <= size ? 1 + operand : 0;
    for (int i = 1; i < size; ++i)
        if (code[i] == 0) return i + 1;
    return 0;
}

inline bool is_operator(uint8_t byte) { return opcode_info(byte).kind != OperatorKind::None; }

}  // namespace bc
