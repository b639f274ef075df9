// The instruction set of the legacy bytecode, in prefix order: a statement's
// opcode comes first and each argument expression follows, closed by
// EXPR_END; inside an expression, operands come before their operator.
#pragma once

#include <cstdint>

namespace legacy {

// X(name, byte, inline bytes): the bytes that follow the opcode (addresses and
// line numbers high byte first, constants least significant byte first); each
// row says what the instruction does.
#define LEGACY_OPCODES(X)                                                                          \
    /* binary operators, after both operands; each is its operator character */                    \
    X(OP_EXCL, 0x21, 0)         /* '!' */                                                          \
    X(OP_MOD, 0x25, 0)          /* '%' */                                                          \
    X(OP_AND, 0x26, 0)          /* '&' */                                                          \
    X(OP_MUL, 0x2A, 0)          /* '*' */                                                          \
    X(OP_ADD, 0x2B, 0)          /* '+' */                                                          \
    X(OP_SUB, 0x2D, 0)          /* '-' */                                                          \
    X(OP_DIV, 0x2F, 0)          /* '/' */                                                          \
    X(OP_POWER, 0x5E, 0)        /* '^', right-associative */                                       \
    X(OP_OR, 0x7C, 0)           /* '|' */                                                          \
    /* comparison characters of IF, between its two expressions ("<", "<=", "<>", ...) */          \
    X(OP_LESS, 0x3C, 0)         /* '<' */                                                          \
    X(OP_EXPR_END, 0x3D, 0)     /* closes an expression; also '=' in a comparison */               \
    X(OP_GREATER, 0x3E, 0)      /* '>' */                                                          \
    X(OP_NEGATE, 0x40, 0)       /* negates the value before it */                                  \
    X(OP_LINE, 0x6F, 2)         /* source line record, with line records on */                     \
    /* statements */                                                                               \
    X(OP_MOTOR, 0x80, 0)        /* motor number, speed: two expressions */                         \
    X(OP_OUTPUT, 0x81, 0)       /* port, value: two expressions */                                 \
    X(OP_JUMP, 0x82, 2)         /* goes to the address */                                          \
    X(OP_IF, 0x87, 0)           /* expr, comparison, expr, then the address of the false part */   \
    X(OP_TASK_END, 0x90, 0)     /* ends the running task */                                        \
    X(OP_START, 0x91, 1)        /* starts the task */                                              \
    X(OP_STOP, 0x92, 1)         /* stops the task */                                               \
    X(OP_KILL, 0x94, 1)         /* kills the task */                                               \
    X(OP_PRINT, 0x95, 0)        /* prints one expression */                                        \
    X(OP_WAITMS, 0x96, 0)       /* waits the milliseconds of one expression */                     \
    /* operands */                                                                                 \
    X(OP_LONG_CONST, 0xC8, 4)   /* pushes a 32-bit integer */                                      \
    X(OP_DOUBLE_CONST, 0xC9, 8) /* pushes a double */                                              \
    X(OP_LOAD_LONG, 0xD1, 2)    /* pushes a long variable */                                       \
    X(OP_LOAD_DOUBLE, 0xD3, 2)  /* pushes a double variable */                                     \
    X(OP_STORE_LONG, 0xD4, 2)   /* stores the closed value into a long variable */                 \
    X(OP_STORE_DOUBLE, 0xD6, 2) /* stores the closed value into a double variable */               \
    /* built-in functions, after their one argument (closed by EXPR_END) */                        \
    X(OP_ANALOG, 0xF5, 0)       /* reads an analog input */                                        \
    X(OP_INPUT, 0xF6, 0)        /* reads a digital input */                                        \
    X(OP_ACOT, 0xF8, 0)                                                                            \
    X(OP_ATAN, 0xF9, 0)                                                                            \
    X(OP_ACOS, 0xFA, 0)                                                                            \
    X(OP_ASIN, 0xFB, 0)                                                                            \
    X(OP_COT, 0xFC, 0)                                                                             \
    X(OP_TAN, 0xFD, 0)                                                                             \
    X(OP_COS, 0xFE, 0)                                                                             \
    X(OP_SIN, 0xFF, 0)

enum Opcode : uint8_t {
#define LEGACY_ENUM(name, byte, inline_bytes) name = byte,
    LEGACY_OPCODES(LEGACY_ENUM)
#undef LEGACY_ENUM
};

// The operators are written as the characters the source spells them with.
static_assert(OP_ADD == '+' && OP_SUB == '-' && OP_MUL == '*' && OP_DIV == '/' && OP_MOD == '%' &&
                  OP_EXCL == '!' && OP_AND == '&' && OP_OR == '|' && OP_POWER == '^',
              "operator opcodes are their characters");
static_assert(OP_LESS == '<' && OP_EXPR_END == '=' && OP_GREATER == '>', "comparison opcodes are their characters");

// The number of inline bytes after `opcode`; 0 for a byte that is no opcode.
constexpr int inline_size(uint8_t opcode) {
    switch (opcode) {
#define LEGACY_SIZE(name, byte, inline_bytes) \
    case byte: return inline_bytes;
        LEGACY_OPCODES(LEGACY_SIZE)
#undef LEGACY_SIZE
    }
    return 0;
}

}  // namespace legacy
