// Decoding the image: header, array descriptors and the instructions of the
// code area, one small reader per operand shape.
#include <algorithm>
#include <cstring>

#include "bdis.h"

namespace bdis {

std::string mnemonic(uint8_t opcode) {
    const char* name = bc::opcode_info(opcode).mnemonic;
    if (!name) return "??";
    std::string text = name;
    if (text.rfind("OP_", 0) == 0) text.erase(0, 3);
    return text;
}

int DecodedImage::item_starting_at(int address) const {
    int offset = address - header.code_start;
    if (offset < 0 || offset >= static_cast<int>(item_at.size())) return -1;
    return item_at[offset];
}

int DecodedImage::item_covering(int address) const {
    int offset = address - header.code_start;
    if (offset < 0 || offset >= static_cast<int>(item_at.size())) return -1;
    // Items tile the code in address order: the last one starting at or before it.
    auto after = std::upper_bound(items.begin(), items.end(), address,
                                  [](int at, const Item& item) { return at < item.address; });
    return after == items.begin() ? -1 : static_cast<int>(after - items.begin()) - 1;
}

namespace {

// The code area: bytes [start, end) of the image.
struct Code {
    const std::vector<uint8_t>& bytes;
    int start;
    int end;
    bool has(int at, int count) const { return at >= start && count >= 0 && at + count <= end; }
    unsigned be16(int at) const { return (unsigned{bytes[at]} << 8) | bytes[at + 1]; }
};

// Each reader gets the address of the first inline byte, fills the operand
// fields and the item's size, and returns false when the code ends first.

bool read_none(const Code&, int, Item& item) {
    item.size = 1;
    return true;
}

bool read_byte(const Code& code, int at, Item& item) {
    if (!code.has(at, 1)) return false;
    item.value = code.bytes[at];
    item.size = 2;
    return true;
}

bool read_16(const Code& code, int at, Item& item) {
    if (!code.has(at, 2)) return false;
    item.value = code.be16(at);
    item.size = 3;
    return true;
}

bool read_int32(const Code& code, int at, Item& item) {
    if (!code.has(at, 4)) return false;
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | code.bytes[at + i];
    item.value = static_cast<int32_t>(v);
    item.size = 5;
    return true;
}

bool read_double(const Code& code, int at, Item& item) {
    if (!code.has(at, 8)) return false;
    uint64_t bits = 0;
    for (int i = 7; i >= 0; --i) bits = (bits << 8) | code.bytes[at + i];
    std::memcpy(&item.real, &bits, sizeof item.real);
    item.size = 9;
    return true;
}

bool read_cstring(const Code& code, int at, Item& item) {
    int nul = at;
    while (nul < code.end && code.bytes[nul] != 0) ++nul;
    if (nul >= code.end) return false;
    item.text.assign(code.bytes.begin() + at, code.bytes.begin() + nul);
    item.size = nul - at + 2;
    return true;
}

bool read_operand(bc::Operand shape, const Code& code, int at, Item& item) {
    switch (shape) {
        case bc::Operand::None: return read_none(code, at, item);
        case bc::Operand::Byte: return read_byte(code, at, item);
        case bc::Operand::Line:
        case bc::Operand::CodeAddr:
        case bc::Operand::DataAddr: return read_16(code, at, item);
        case bc::Operand::Int32: return read_int32(code, at, item);
        case bc::Operand::Double: return read_double(code, at, item);
        case bc::Operand::CString: return read_cstring(code, at, item);
    }
    return false;
}

// A string store carries its data address before the opcode: after the 0x3D
// that closes the value (or the 0xED of INPUT) come hi, lo, 0xC7. The pair is
// taken as an address when the info file names it as a string, or, without
// that knowledge, when it is a global data address (below 0x8000): strings
// live in global data memory, and no instruction that can follow 0x3D or 0xED
// starts with a byte below 0x80 and ends two bytes later (0x3B is followed by
// PRINT or LCDPRINT, never by 0xC7).
bool starts_string_store(const Code& code, int at, const Item* prev, const InfoFile* info) {
    if (!prev || prev->kind != Item::Kind::Instruction) return false;
    if (prev->opcode != bc::OP_EXPR_END && prev->opcode != bc::OP_INPUT) return false;
    if (!code.has(at, 3) || code.bytes[at + 2] != bc::OP_STORE_STR) return false;
    unsigned address = code.be16(at);
    return (info && info->is_string_address(address)) ||
           imagefmt::data_space(address) == imagefmt::DataSpace::Global;
}

Item decode_one(const Code& code, int at, const Item* prev, const InfoFile* info) {
    Item item;
    item.address = at;
    if (starts_string_store(code, at, prev, info)) {
        item.kind = Item::Kind::StringStore;
        item.opcode = bc::OP_STORE_STR;
        item.shape = bc::Operand::DataAddr;
        item.value = code.be16(at);
        item.size = 3;
        return item;
    }
    item.opcode = code.bytes[at];
    const bc::OpcodeInfo& op = bc::opcode_info(item.opcode);
    if (!op.mnemonic) {
        item.kind = Item::Kind::Unknown;
        return item;
    }
    item.shape = op.operand;
    if (!read_operand(op.operand, code, at + 1, item)) {
        item.kind = Item::Kind::CutOff;
        item.size = code.end - at;
    }
    return item;
}

bool is_data_literal(const Item& item) {
    return item.kind == Item::Kind::Instruction &&
           (item.opcode == bc::OP_PUSH_LONG || item.opcode == bc::OP_PUSH_DOUBLE);
}

// A DATA block is a forward jump over nothing but numeric literals, landing
// just after the last one. Statements never consist of literals alone, so
// such a run is recognised reliably.
void mark_data_blocks(DecodedImage& image) {
    auto& items = image.items;
    for (size_t i = 0; i < items.size(); ++i) {
        const Item& jump = items[i];
        if (jump.kind != Item::Kind::Instruction || jump.opcode != bc::OP_JUMP) continue;
        size_t j = i + 1;
        while (j < items.size() && is_data_literal(items[j]) && items[j].address < jump.value) ++j;
        int after = j < items.size() ? items[j].address : image.header.code_end;
        if (j == i + 1 || after != jump.value) continue;
        for (size_t k = i + 1; k < j; ++k) items[k].data_item = true;
    }
}

}  // namespace

DecodedImage decode_image_with_count(const std::vector<uint8_t>& bytes, int array_count,
                                     const InfoFile* info) {
    DecodedImage image;
    image.header = imagefmt::read_header(bytes, array_count);
    const Code code{bytes, image.header.code_start, image.header.code_end};
    image.item_at.assign(code.end - code.start, -1);
    int at = code.start;
    while (at < code.end) {
        const Item* prev = image.items.empty() ? nullptr : &image.items.back();
        Item item = decode_one(code, at, prev, info);
        image.item_at[at - code.start] = static_cast<int>(image.items.size());
        at += item.size;
        image.items.push_back(std::move(item));
    }
    mark_data_blocks(image);
    return image;
}

DecodedImage decode_image(const std::vector<uint8_t>& bytes, const InfoFile* info) {
    return decode_image_with_count(bytes, imagefmt::read_header(bytes).array_count, info);
}

}  // namespace bdis
