// bdis core: decodes a bytecode image ("output.kvo") held in memory, checks it,
// and renders a listing or a data-memory map. Nothing here touches the file
// system: the caller reads the image, "info.kvo" and "source.kvb" and passes
// their contents in, so tests and fuzzers can run everything in-process.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "image_format.h"
#include "info_format.h"
#include "opcodes.h"

namespace bdis {

// ---------------------------------------------------------------------------
// Symbol information ("info.kvo")

// Type letters as the info file writes them: 'B' 'I' 'L' 'F' 'D' 'S', or 0
// when the line carried none (a declaration the compiler entered untyped).
int type_size(char letter);              // 1, 2, 4, 4, 8; 0 for 'S' and none
const char* type_name(char letter);      // "byte" ... "string", "untyped"

using infofmt::ArrayDecl;
using infofmt::GlobalVar;
using infofmt::InfoFile;
using infofmt::LineRecord;
using infofmt::LocalVar;
using infofmt::Scope;
using infofmt::TaskEntry;

// Parses the text of "info.kvo". Never fails: malformed lines are recorded in
// `warnings` and skipped.
using infofmt::parse_info;

// Splits the text of "source.kvb" into lines (CR LF or LF ends, up to the
// first NUL byte). Element 0 is source line 1.
std::vector<std::string> split_source(std::string_view text);

// The function name in a definition line such as "function add(a int) int",
// or "" when the line is not a function definition.
std::string function_name_in(std::string_view source_line);

// The function defined on each source line, each line read once however often
// the info file names it.
class FunctionLines {
public:
    explicit FunctionLines(const std::vector<std::string>* source) : source_(source) {}
    // "" when line `line` defines no function, or there is no source.
    const std::string& at(int line);

private:
    const std::vector<std::string>* source_;
    std::unordered_map<int, std::string> names_;
};

// ---------------------------------------------------------------------------
// Decoded image

// The header fields and the code bounds, as the image format reads them.
using imagefmt::ArrayDescriptor;
using imagefmt::Header;

// One decoded unit of the code area.
struct Item {
    enum class Kind {
        Instruction,  // opcode and its full inline operand
        StringStore,  // data address hi lo followed by 0xC7
        Unknown,      // a byte that is no opcode
        CutOff,       // opcode whose operand runs past the end of the code
    };
    Kind kind = Kind::Instruction;
    int address = 0;
    int size = 1;
    uint8_t opcode = 0;
    bc::Operand shape = bc::Operand::None;
    int64_t value = 0;      // Byte, Line, CodeAddr, DataAddr, Int32 operands
    double real = 0;        // Double operand
    std::string text;       // CString operand, without its 0x00
    bool data_item = false; // a literal inside a DATA block
};

struct DecodedImage {
    Header header;
    std::vector<Item> items;
    // Index of the item that starts at each code address, -1 elsewhere;
    // indexed by address - header.code_start.
    std::vector<int> item_at;
    int item_starting_at(int address) const;
    int item_covering(int address) const;  // -1 outside the code
};

// Decodes the header, the array descriptors and the code. The code area is
// taken to run from just after `array_count` descriptors up to the last four
// bytes (the trailer). Never fails; faults show up as Unknown/CutOff items and
// through verify_image.
DecodedImage decode_image(const std::vector<uint8_t>& image, const InfoFile* info);

// Same, with the array count given instead of read from address 49.
DecodedImage decode_image_with_count(const std::vector<uint8_t>& image, int array_count,
                                     const InfoFile* info);

// ---------------------------------------------------------------------------
// Verification

// Checks an image and returns one message per fault, empty when the image is
// sound. `info` (may be null) supplies the string addresses for recognising
// string stores and is cross-checked against the header (main, task entries,
// array descriptors). Safe on any input, including empty and random bytes.
// Messages are listed in docs/bdis.md.
std::vector<std::string> verify_image(const std::vector<uint8_t>& image, const InfoFile* info);

// ---------------------------------------------------------------------------
// Rendering

struct ListingInput {
    std::string image_name = "output.kvo";
    const InfoFile* info = nullptr;                 // names, lines; optional
    const std::vector<std::string>* source = nullptr;  // source text; optional
};

// The full listing: header, array descriptors, code, trailer, and the faults
// verify_image finds (as comments at the end).
std::string list_image(const std::vector<uint8_t>& image, const ListingInput& input);

// The code part of the listing as data: one entry per decoded item, with
// all its bytes ("3A 00 05") and its text as the listing writes it after
// the bytes (mnemonic, operand, comment).
struct CodeLine {
    int address = 0;
    std::string bytes;
    std::string text;
};
std::vector<CodeLine> code_lines(const std::vector<uint8_t>& image, const ListingInput& input);

// The data-memory map of the program described by `info`.
std::string data_map(const InfoFile& info, const std::vector<std::string>* source);

// Mnemonic without its "OP_" prefix, e.g. "JUMP"; "??" for a byte that is no opcode.
std::string mnemonic(uint8_t opcode);

}  // namespace bdis
