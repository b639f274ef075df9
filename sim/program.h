// A decoded program: the image's instructions translated once into a compact
// array that the machine dispatches over, with jump targets as indexes, the
// literals in pools, the array descriptors, the DATA items and the line table.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bdis.h"
#include "debug_map.h"
#include "image_format.h"
#include "info_format.h"
#include "events.h"
#include "value.h"

namespace bsim {

// Operations of the compact form. The opcode table (opcodes.h) names the
// operation of each image opcode; a few image opcodes split by where they
// stand (see decode_instruction).
enum Op : uint8_t {
    NOP,          // 0x3D, 0x9B, 0x6F, FRAME before a return
    END_OF_CODE,  // the first byte of the trailer
    BAD,          // not an instruction (never reached in a verified image)
    BAD_TARGET,   // a jump whose target is no instruction
    UNMODELLED,   // an instruction the simulator does not run; Ins::type holds its opcode
    SEMICOLON,
    // binary operators
    GE, AND, MUL, ADD, LE, SUB, NE, DIV, EQ, LT, GT, POW, OR, XOR,
    NEG,
    PUSH_INT, PUSH_DOUBLE, PUSH_STR,
    // Scalars wholly inside global memory, one operation per type (byte .. double).
    LOAD_GLOBAL_BYTE, LOAD_GLOBAL_INT, LOAD_GLOBAL_LONG, LOAD_GLOBAL_FLOAT, LOAD_GLOBAL_DOUBLE,
    STORE_GLOBAL_BYTE, STORE_GLOBAL_INT, STORE_GLOBAL_LONG, STORE_GLOBAL_FLOAT, STORE_GLOBAL_DOUBLE,
    LOAD_LOCAL, STORE_LOCAL,  // any other address, type in Ins::type, checked at run time
    ALOAD, ASTORE,
    LOAD_STR, STORE_STR,
    JUMP, JUMP_FALSE, CALL, RETURN, RETURN_VALUE, FRAME_ENTER,
    TASK_END, START, STOP, KILL, WAITMS, ON_ERROR, RESTORE,
    MOTOR, OUT, PUT, PRINT, LCDPRINT, LCDINIT, EDGE, BAUD,
    READ, READ_ARG,           // statement READ; read(x) in an expression
    INPUT_STR, INPUT_NUMBER,  // into a string or from input(); into a number
    GET, IR, ANALOG, IN, SYSVAR,
    LEN, ASC, VAL, VALF, CHR, STR, STRF, RIGHT, LEFT, MID,
    MATH,  // Ins::type holds the image opcode 0xF8..0xFF
};

// Type codes of loads and stores, as in the symbol tables.
enum Type : uint8_t { T_BYTE = 1, T_INT = 2, T_LONG = 3, T_FLOAT = 4, T_DOUBLE = 5 };

// Bytes of a scalar, by type code (0 for none), from the image format's table of types.
struct TypeSizes {
    int size[T_DOUBLE + 1];
    constexpr TypeSizes() : size{} {
        for (const imagefmt::DataType& t : imagefmt::kDataTypes)
            if (t.code > 0 && t.code <= T_DOUBLE) size[t.code] = t.size;
    }
};
inline constexpr TypeSizes kTypeSizes{};
constexpr const int* kTypeSize = kTypeSizes.size;
constexpr int kGlobalMemory = static_cast<int>(imagefmt::kGlobalDataSize);

struct Ins {
    uint8_t op = NOP;
    uint8_t type = 0;   // load/store type; CALL: 1 = the result is dropped
    uint16_t addr = 0;  // data address, task number, frame size
    int32_t arg = 0;    // jump target index, literal, pool index, array index
};

struct ArrayInfo {
    uint16_t address = 0;
    int size1 = 0;
    int size2 = 0;     // 0: one index
    std::string name;  // from info.kvo; empty when unknown
};

struct DataItem {
    int address = 0;
    Value value;
};

struct LineMark {
    int address = 0;
    int line = 0;
};

struct Program {
    std::vector<Ins> code;         // one per image instruction, then END_OF_CODE
    std::vector<int> address;      // image address of each entry of code
    std::vector<uint8_t> opcode;   // image opcode of each entry of code (0 for END_OF_CODE)
    std::vector<double> doubles;
    std::vector<std::string> strings;
    std::vector<ArrayInfo> arrays;
    std::vector<DataItem> data;
    int entry[kContexts] = {};     // code index where each context starts, -1 none
    std::string names[kContexts];  // "main", then task names
    // Where statements begin: from the line records in the image when there
    // are any, else from the "L:" lines of the info file. Sorted by address.
    std::vector<LineMark> lines;
    std::vector<int> statement_line;  // per code index: the line a statement starting there has, or 0
    std::vector<std::string> source;  // lines of the expanded source, when known
    std::string source_name;          // how the source is named in messages

    // The user's places, from a debug map that belongs to the image; null without one.
    std::shared_ptr<const debugmap::DebugMap> map;

    int line_at(int code_index) const;  // 0 when unknown
    // "lib/calc.kvb:4:5: text" with a map; else "source.kvb:7: text", "line 7", or "address 0x0123"
    std::string where(int code_index) const;
    std::string place(int code_index) const;  // "lib/calc.kvb:4:5" from the map, "" without one
    int data_index_at(int address) const;     // first DATA item at or after address
    // "instruction 0xNN at 0xADDR is not modelled", for the entry at code_index.
    std::string not_modelled(int code_index) const;
};

// The compact operation of an image opcode, as the opcode table names it;
// BAD for a byte that is no instruction.
uint8_t compact_op(uint8_t opcode);

// Decodes a verified image. `info` and `source` may be null.
Program build_program(const std::vector<uint8_t>& image, const infofmt::InfoFile* info,
                      const std::vector<std::string>* source, const std::string& source_name);

}  // namespace bsim
