// Translating the decoded image (bdis) into the compact form the machine runs.
#include <algorithm>
#include <cstdio>

#include "program.h"

namespace bsim {

namespace {

using bdis::Item;

// Holds the image being read and the program being filled, for the helpers that translate one item
// at a time. The arrays and the statement lines must be in the program before the first
// instruction is translated: array_at() searches program.arrays and call() asks
// starts_statement(). The literal pools, by contrast, grow during the translation.
struct Builder {
    const bdis::DecodedImage& image;
    Program& program;

    // Items and code entries share their indexes, so an item's index serves as a jump target. The
    // address just past the code gives items.size(), which is where build_program puts
    // END_OF_CODE. A negative result means that no item starts at the address.
    int index_of(int address) const {
        if (address == image.header.code_end) return static_cast<int>(image.items.size());
        return image.item_starting_at(address);
    }
    const Item* next_item(size_t i) const { return i + 1 < image.items.size() ? &image.items[i + 1] : nullptr; }
    // Matches only the exact start address of an array; an address inside one gives -1. If two
    // descriptors had the same address, the first would be found.
    int array_at(int address) const {
        for (size_t k = 0; k < program.arrays.size(); ++k)
            if (program.arrays[k].address == address) return static_cast<int>(k);
        return -1;
    }
};

// Takes null, so that the result of next_item() can be passed in for the last item too. The range
// test relies on the store opcodes from byte to double being consecutive.
bool is_scalar_store(const Item* item) {
    return item && item->kind == Item::Kind::Instruction && item->opcode >= bc::OP_STORE_BYTE &&
           item->opcode <= bc::OP_STORE_DOUBLE;
}

bool is_return(const Item* item) {
    return item && item->kind == Item::Kind::Instruction &&
           (item->opcode == bc::OP_RETURN || item->opcode == bc::OP_RETURN_VALUE);
}

// A target where no item starts doesn't end the translation: the instruction becomes BAD_TARGET
// and keeps its place, so the indexes of all others stay right.
Ins jump(const Builder& b, uint8_t op, const Item& item) {
    Ins ins;
    ins.arg = b.index_of(static_cast<int>(item.value));
    ins.op = ins.arg < 0 ? static_cast<uint8_t>(BAD_TARGET) : op;
    return ins;
}

// A load or store of a scalar: the global form when the whole variable lies
// in global memory, else the checked local form.
Ins variable(uint8_t global_op, uint8_t local_op, int type, const Item& item) {
    Ins ins;
    ins.type = static_cast<uint8_t>(type);
    ins.addr = static_cast<uint16_t>(item.value);
    // The whole variable counts, not just its start: four bytes starting two below kGlobalMemory
    // end outside it and get the checked local form. The sum global_op + type - 1 needs the
    // operations in Op to stand in the order of the type codes, so type 3 on LOAD_GLOBAL_BYTE
    // gives LOAD_GLOBAL_LONG.
    ins.op = item.value + kTypeSize[type] <= kGlobalMemory ? static_cast<uint8_t>(global_op + type - 1) : local_op;
    return ins;
}

// The size of the frame a call claims: the FRAME after the parameter stores
// at the function's entry.
int entry_frame_size(const Builder& b, int target) {
    const auto& items = b.image.items;
    // Steps over scalar stores until it meets a FRAME. Store, store, FRAME 6 gives 6, but store,
    // load, FRAME 6 gives 0, because the load ends the entry. A target at the end of the code
    // skips the loop and gives 0 as well.
    for (size_t i = static_cast<size_t>(target); i < items.size(); ++i) {
        const Item& item = items[i];
        if (item.kind == Item::Kind::Instruction && item.opcode == bc::OP_FRAME) return static_cast<int>(item.value);
        if (!is_scalar_store(&item)) break;
    }
    return 0;
}

// The value 0 in statement_line means that no statement starts there.
bool starts_statement(const Program& p, int index) {
    return index < static_cast<int>(p.statement_line.size()) && p.statement_line[static_cast<size_t>(index)] != 0;
}

Ins call(const Builder& b, const Item& item, size_t i) {
    Ins ins = jump(b, CALL, item);
    // A BAD_TARGET has a negative arg, which is no position to search for a frame from.
    if (ins.op != CALL) return ins;
    ins.addr = static_cast<uint16_t>(entry_frame_size(b, ins.arg));
    // A call standing as a statement: the value it returns is not used.
    ins.type = starts_statement(b.program, static_cast<int>(i) + 1) ? 1 : 0;
    return ins;
}

Ins simple(uint8_t op) {
    Ins ins;
    ins.op = op;
    return ins;
}

// The operand goes into both fields: arg has it as 32 bits, addr only its low 16. An operand of
// 70000 leaves 4464 in addr.
Ins with_operand(uint8_t op, const Item& item) {
    Ins ins;
    ins.op = op;
    ins.addr = static_cast<uint16_t>(item.value);
    ins.arg = static_cast<int32_t>(item.value);
    return ins;
}

// Here arg is the index of the array that starts at the address, or -1 if none does, so the search
// is done once, at translation.
Ins string_access(const Builder& b, uint8_t op, const Item& item) {
    Ins ins;
    ins.op = op;
    ins.addr = static_cast<uint16_t>(item.value);
    ins.arg = b.array_at(static_cast<int>(item.value));
    return ins;
}

Ins array_access(const Builder& b, uint8_t op, int type, const Item& item) {
    Ins ins = string_access(b, op, item);
    ins.type = static_cast<uint8_t>(type);
    return ins;
}

// An integer fits into arg itself. Doubles and strings go to the end of their pool, and arg is the
// pool size before the push, which is the index of the new entry. Equal literals each get an entry
// of their own.
Ins literal(Program& p, const Item& item) {
    Ins ins;
    if (item.opcode == bc::OP_PUSH_LONG) {
        ins.op = PUSH_INT;
        ins.arg = static_cast<int32_t>(item.value);
    } else if (item.opcode == bc::OP_PUSH_DOUBLE) {
        ins.op = PUSH_DOUBLE;
        ins.arg = static_cast<int32_t>(p.doubles.size());
        p.doubles.push_back(item.real);
    } else {
        ins.op = PUSH_STR;
        ins.arg = static_cast<int32_t>(p.strings.size());
        p.strings.push_back(item.text);
    }
    return ins;
}

// The compact operation of each opcode, from the opcode table; BAD for a
// byte that is no instruction.
struct CompactTable {
    uint8_t op[256];
    // Each byte starts as BAD, then the opcode table overwrites the ones it names, so the order of
    // the two steps matters.
    constexpr CompactTable() : op{} {
        for (uint8_t& o : op) o = BAD;
#define BSIM_COMPACT(name, byte, operand, kind, sim) op[byte] = sim;
        BC_OPCODES(BSIM_COMPACT)
#undef BSIM_COMPACT
    }
};
constexpr CompactTable kCompact{};

Ins decode_instruction(Builder& b, size_t i) {
    const Item& item = b.image.items[i];
    const Item* next = b.next_item(i);
    // A string store is known by the kind of its item, not by its opcode. It has to be tested
    // before the next line, which turns the other kinds that are not instructions into BAD.
    if (item.kind == Item::Kind::StringStore) return string_access(b, STORE_STR, item);
    if (item.kind != Item::Kind::Instruction) return simple(BAD);
    const uint8_t op = kCompact.op[item.opcode];
    switch (op) {
        case LOAD_GLOBAL_BYTE:
        case LOAD_GLOBAL_INT:
        case LOAD_GLOBAL_LONG:
        case LOAD_GLOBAL_FLOAT:
        // The distance from the byte form gives the type code: LOAD_GLOBAL_LONG is two further on,
        // so 2 + 1 is T_LONG. The opcode table names the global form, and variable() changes it to
        // LOAD_LOCAL where the address asks for it.
        case LOAD_GLOBAL_DOUBLE: return variable(LOAD_GLOBAL_BYTE, LOAD_LOCAL, op - LOAD_GLOBAL_BYTE + 1, item);
        case STORE_GLOBAL_BYTE:
        case STORE_GLOBAL_INT:
        case STORE_GLOBAL_LONG:
        case STORE_GLOBAL_FLOAT:
        case STORE_GLOBAL_DOUBLE: return variable(STORE_GLOBAL_BYTE, STORE_LOCAL, op - STORE_GLOBAL_BYTE + 1, item);
        // All typed array stores share one compact operation, so the type has to come from the
        // image opcode.
        case ASTORE: return array_access(b, ASTORE, item.opcode - bc::OP_ASTORE_BYTE + 1, item);
        case ALOAD: return array_access(b, ALOAD, item.opcode - bc::OP_ALOAD_BYTE + 1, item);
        case MATH:
        case UNMODELLED: {
            Ins ins = simple(op);
            ins.type = item.opcode;
            return ins;
        }
        case PUSH_INT:
        case PUSH_DOUBLE:
        case PUSH_STR: return literal(b.program, item);
        case JUMP:
        case JUMP_FALSE:
        case ON_ERROR: return jump(b, op, item);
        case CALL: return call(b, item, i);
        case RESTORE:
        case START:
        case STOP:
        case KILL: return with_operand(op, item);
        // The FRAME that closes a function is followed by its return, which
        // releases the frame; every other FRAME claims an area.
        case FRAME_ENTER: return is_return(next) ? simple(NOP) : with_operand(FRAME_ENTER, item);
        case LOAD_STR: return string_access(b, LOAD_STR, item);
        case STORE_STR: return simple(BAD);  // only the decoded string store is one
        // READ and INPUT as statements are followed directly by the store.
        case READ: return simple(is_scalar_store(next) ? READ : READ_ARG);
        case INPUT_STR: return simple(is_scalar_store(next) ? INPUT_NUMBER : INPUT_STR);
        // Operations without an operand end here, and so does BAD for an unknown byte.
        default: return simple(op);
    }
}

// A name is taken only if the info file has the same address at the same position; otherwise it
// stays empty. Negative sizes become 0.
void collect_arrays(const imagefmt::Header& h, const infofmt::InfoFile* info, Program& p) {
    for (const imagefmt::ArrayDescriptor& d : h.descriptors) {
        const size_t k = p.arrays.size();
        const bool named = info && k < info->arrays.size() && info->arrays[k].address == d.address;
        p.arrays.push_back(ArrayInfo{d.address, std::max<int>(d.size1, 0), std::max<int>(d.size2, 0),
                                     named ? info->arrays[k].name : std::string()});
    }
}

// Keeps the items in image order. The binary search in data_index_at() needs their addresses to be
// ascending.
void collect_data(const bdis::DecodedImage& image, Program& p) {
    for (const Item& item : image.items) {
        if (!item.data_item) continue;
        DataItem d;
        d.address = item.address;
        d.value = item.opcode == bc::OP_PUSH_DOUBLE ? double_value(item.real)
                                                    : int_value(static_cast<int32_t>(item.value));
        p.data.push_back(d);
    }
}

// Line marks from the image's line records, or else from the info file; where
// several "L:" lines share an address the last one names the statement.
void collect_lines(const bdis::DecodedImage& image, const infofmt::InfoFile* info, Program& p) {
    for (const Item& item : image.items)
        if (item.kind == Item::Kind::Instruction && item.opcode == bc::OP_LINE)
            p.lines.push_back(LineMark{item.address, static_cast<int>(item.value)});
    if (p.lines.empty() && info)
        for (const infofmt::LineRecord& r : info->lines) p.lines.push_back(LineMark{r.pc, r.line});
    std::stable_sort(p.lines.begin(), p.lines.end(),
                     [](const LineMark& a, const LineMark& b) { return a.address < b.address; });
    p.statement_line.assign(image.items.size() + 1, 0);
    for (const LineMark& mark : p.lines) {
        // A mark that doesn't fall on the start of an item sets no statement line, but it stays in
        // p.lines for line_at().
        int index = image.item_starting_at(mark.address);
        if (index >= 0) p.statement_line[static_cast<size_t>(index)] = mark.line;
    }
}

// Task slot k fills entry k + 1. A slot of 0 is empty and gives -1. A task without a name in the
// info file is called after its slot, so slot 2 becomes "task2".
void collect_entries(const bdis::DecodedImage& image, const infofmt::InfoFile* info, Program& p) {
    auto index_of = [&](int address) {
        if (address == image.header.code_end) return static_cast<int>(image.items.size());
        return image.item_starting_at(address);
    };
    p.entry[kMainContext] = index_of(image.header.entry);
    p.names[kMainContext] = "main";
    for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
        const int slot = image.header.task_slot[k];
        p.entry[k + 1] = slot ? index_of(slot) : -1;
        const bool named = info && k < static_cast<int>(info->tasks.size()) && !info->tasks[k].name.empty();
        p.names[k + 1] = named ? info->tasks[k].name : "task" + std::to_string(k);
    }
}

}  // namespace

// Grows code, address and opcode in step, so that one index means the same instruction in all
// three. The debug map is not set here and stays null.
Program build_program(const std::vector<uint8_t>& bytes, const infofmt::InfoFile* info,
                      const std::vector<std::string>* source, const std::string& source_name) {
    Program p;
    const bdis::DecodedImage image = bdis::decode_image(bytes, info);
    collect_arrays(image.header, info, p);
    collect_data(image, p);
    collect_lines(image, info, p);
    collect_entries(image, info, p);
    Builder b{image, p};
    for (size_t i = 0; i < image.items.size(); ++i) {
        p.code.push_back(decode_instruction(b, i));
        p.address.push_back(image.items[i].address);
        p.opcode.push_back(image.items[i].opcode);
    }
    // The closing entry gives a jump to the end of the code something to land on, and an address
    // to report.
    p.code.push_back(simple(END_OF_CODE));
    p.address.push_back(image.header.code_end);
    p.opcode.push_back(0);
    if (source) p.source = *source;
    p.source_name = source_name;
    return p;
}

int Program::line_at(int code_index) const {
    if (code_index < 0 || code_index >= static_cast<int>(address.size())) return 0;
    const int at = address[static_cast<size_t>(code_index)];
    auto it = std::upper_bound(lines.begin(), lines.end(), at,
                               [](int a, const LineMark& m) { return a < m.address; });
    return it == lines.begin() ? 0 : std::prev(it)->line;
}

std::string Program::place(int code_index) const {
    if (!map || code_index < 0 || code_index >= static_cast<int>(address.size())) return "";
    const debugmap::Statement* s = map->statement_at(address[static_cast<size_t>(code_index)]);
    if (!s) return "";
    return map->files[static_cast<size_t>(s->file)] + ":" + std::to_string(s->line) + ":" + std::to_string(s->column);
}

// Goes from the most telling form to the least: source text behind a place, the place alone, the
// line number, the address. Lines count from 1, so line - 1 is the index into source.
std::string Program::where(int code_index) const {
    const int line = line_at(code_index);
    const std::string user_place = place(code_index);
    if (line > 0 && line <= static_cast<int>(source.size())) {
        const std::string& text = source[static_cast<size_t>(line - 1)];
        const size_t first = text.find_first_not_of(" \t");
        const size_t last = text.find_last_not_of(" \t\r");
        const std::string shown = first == std::string::npos ? "" : text.substr(first, last - first + 1);
        return (user_place.empty() ? source_name + ":" + std::to_string(line) : user_place) + ": " + shown;
    }
    if (!user_place.empty()) return user_place;
    if (line > 0) return "line " + std::to_string(line);
    char buf[32];
    const int at = code_index >= 0 && code_index < static_cast<int>(address.size())
                       ? address[static_cast<size_t>(code_index)] : 0;
    std::snprintf(buf, sizeof buf, "address 0x%04X", static_cast<unsigned>(at));
    return buf;
}

std::string Program::not_modelled(int code_index) const {
    const bool known = code_index >= 0 && code_index < static_cast<int>(opcode.size());
    char buf[64];
    std::snprintf(buf, sizeof buf, "instruction 0x%02X at 0x%04X is not modelled",
                  known ? opcode[static_cast<size_t>(code_index)] : 0u,
                  known ? static_cast<unsigned>(address[static_cast<size_t>(code_index)]) : 0u);
    return buf;
}

uint8_t compact_op(uint8_t opcode) { return kCompact.op[opcode]; }

// Gives data.size() when no item is left. With items at 0x40 and 0x45, address 0x41 gives 1 and
// 0x46 gives 2.
int Program::data_index_at(int at) const {
    auto it = std::lower_bound(data.begin(), data.end(), at,
                               [](const DataItem& d, int a) { return d.address < a; });
    return static_cast<int>(it - data.begin());
}

}  // namespace bsim
