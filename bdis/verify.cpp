// Checking an image for faults: header, array descriptors, instructions,
// jump and call targets, task slots and trailer.
#include <cstdio>

#include "bdis.h"

namespace bdis {

namespace {

using Faults = std::vector<std::string>;

using imagefmt::kMaxArrays;

std::string hex16(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "0x%04X", static_cast<unsigned>(value) & 0xFFFFu);
    return buf;
}

std::string hex8(int value) {
    char buf[8];
    std::snprintf(buf, sizeof buf, "0x%02X", static_cast<unsigned>(value) & 0xFFu);
    return buf;
}

// "1 array", "2 arrays".
std::string count_of(int n, const std::string& noun) {
    return std::to_string(n) + " " + noun + (n == 1 ? "" : "s");
}

// code_end is the first address after the code, so the printed range stops one below it: a start
// of 0x0040 and an end of 0x0050 read "0x0040-0x004F". Empty code has no last byte and gets its
// own wording.
std::string code_area(const Header& h) {
    if (h.code_start >= h.code_end) return "the code area (empty, the trailer starts at " + hex16(h.code_end) + ")";
    return "the code area " + hex16(h.code_start) + "-" + hex16(h.code_end - 1);
}

// Why `target` is not a valid destination, or "" when it is. A jump may land
// on the end of the code (a label after the last statement); a task or a
// function always has code and may not.
std::string target_problem(const DecodedImage& d, int target, bool end_allowed) {
    const Header& h = d.header;
    // This has to come before the range test, which would refuse code_end as outside. It also
    // accepts the entry of an image with no code, where code_start and code_end are equal.
    if (end_allowed && target == h.code_end) return "";
    if (target < h.code_start || target >= h.code_end)
        return hex16(target) + " is outside " + code_area(h);
    // Being in range is not enough: a target must also be the first byte of a decoded item. A
    // cut-off instruction still counts as a destination here, because check_item reports it on its
    // own.
    int index = d.item_starting_at(target);
    if (index >= 0 && d.items[index].kind != Item::Kind::Unknown) return "";
    if (index >= 0) return hex16(target) + " is not at the start of an instruction (the byte there is no opcode)";
    int inside = d.item_covering(target);
    return hex16(target) + " is not at the start of an instruction (it falls inside the one at " +
           hex16(d.items[inside].address) + ")";
}

// The signature, the entry jump's opcode and the fixed pairs.
void check_fixed_header(const std::vector<uint8_t>& bytes, Faults& faults) {
    // The index is not checked against the image size, since verify_image has already turned away
    // anything shorter than header plus trailer. Each wrong byte gets its own message.
    for (int at = 0; at < imagefmt::kHeaderSize; ++at) {
        if (!imagefmt::is_fixed_header_byte(at)) continue;
        const int expected = imagefmt::initial_header_byte(at);
        if (bytes[at] != expected)
            faults.push_back("header byte at " + hex16(at) + " is " + hex8(bytes[at]) + ", expected " +
                             hex8(expected));
    }
}

// The subtraction would wrap around on an image shorter than the trailer; the length test in
// verify_image rules that out. The bytes are collected even after a mismatch, so the message can
// show them together, for example "00 00 01 00".
void check_trailer(const std::vector<uint8_t>& bytes, Faults& faults) {
    const size_t at = bytes.size() - imagefmt::kTrailerSize;
    bool ok = true;
    std::string last;
    for (size_t i = at; i < bytes.size(); ++i) {
        ok = ok && bytes[i] == imagefmt::kTrailerByte;
        last += (i > at ? " " : "") + hex8(bytes[i]).substr(2);
    }
    if (!ok) faults.push_back("trailer: the image does not end with four 0x00 bytes (last four: " + last + ")");
}

void check_descriptors(const Header& h, Faults& faults) {
    for (size_t k = 0; k < h.descriptors.size(); ++k)
        if (h.descriptors[k].size1 == 0)
            faults.push_back("array " + std::to_string(k) + " descriptor at " + hex16(h.descriptors[k].at) +
                             " has first size 0");
}

void check_entry_and_tasks(const DecodedImage& d, Faults& faults) {
    std::string problem = target_problem(d, d.header.entry, true);
    if (!problem.empty()) faults.push_back("entry jump to main: target " + problem);
    for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
        // A slot of 0 means that no task is there, so it is skipped and not checked as an address.
        if (d.header.task_slot[k] == 0) continue;
        problem = target_problem(d, d.header.task_slot[k], false);
        if (!problem.empty()) faults.push_back("task slot " + std::to_string(k) + ": entry " + problem);
    }
}

bool is_code_address_operand(const Item& item) {
    return item.kind == Item::Kind::Instruction && item.shape == bc::Operand::CodeAddr;
}

// Checks one decoded item and adds at most one fault. A cut-off instruction is caught first, so
// its value is not used as an address or task number. A string store recognised by the decoder is
// kept apart from a bare STORE_STR, which is a fault in itself.
void check_item(const DecodedImage& d, const Item& item, const InfoFile* info, Faults& faults) {
    const std::string at = "at " + hex16(item.address) + ": ";
    if (item.kind == Item::Kind::CutOff) {
        faults.push_back(at + mnemonic(item.opcode) + " cut off by the end of the code at " +
                         hex16(d.header.code_end));
    } else if (item.kind == Item::Kind::StringStore) {
        if (info && !info->is_string_address(static_cast<unsigned>(item.value)))
            faults.push_back(at + "string store to " + hex16(static_cast<int>(item.value)) +
                             ", which the info file does not declare as a string");
    } else if (item.kind == Item::Kind::Instruction && item.opcode == bc::OP_STORE_STR) {
        faults.push_back(at + "STORE_STR without a string address before it");
    } else if (is_code_address_operand(item)) {
        // A call enters a function, which always has code; other targets are labels.
        bool end_allowed = item.opcode != bc::OP_CALL;
        std::string problem = target_problem(d, static_cast<int>(item.value), end_allowed);
        if (!problem.empty()) faults.push_back(at + mnemonic(item.opcode) + " target " + problem);
    } else if (item.kind == Item::Kind::Instruction &&
               (item.opcode == bc::OP_START || item.opcode == bc::OP_STOP || item.opcode == bc::OP_KILL)) {
        int task = static_cast<int>(item.value);
        // The bound is tested first because the next branch uses the operand as an index into
        // task_slot; task 10 stops here.
        if (task >= imagefmt::kTaskSlots)
            faults.push_back(at + mnemonic(item.opcode) + " of task " + std::to_string(task) +
                             ", beyond the ten task slots");
        else if (d.header.task_slot[task] == 0)
            faults.push_back(at + mnemonic(item.opcode) + " of task " + std::to_string(task) +
                             ", whose task slot is empty");
    }
}

// Runs of bytes that are no opcode are reported once, at their first byte.
void check_code(const DecodedImage& d, const InfoFile* info, Faults& faults) {
    const auto& items = d.items;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].kind != Item::Kind::Unknown) {
            check_item(d, items[i], info, faults);
            continue;
        }
        // run moves to the last item of the unbroken stretch. With unknown items 3, 4 and 5, i is
        // 3 and run becomes 5, so the message counts 2 more bytes; setting i to run lets the loop
        // go on at item 6.
        size_t run = i;
        while (run + 1 < items.size() && items[run + 1].kind == Item::Kind::Unknown) ++run;
        std::string msg = "at " + hex16(items[i].address) + ": unknown opcode " + hex8(items[i].opcode);
        if (run == i + 1) msg += " (and 1 more byte that is no opcode)";
        if (run > i + 1) msg += " (and " + std::to_string(run - i) + " more bytes that are no opcode)";
        faults.push_back(msg);
        i = run;
    }
}

// Everything that depends on where the code starts, that is on the array count.
Faults layout_faults(const std::vector<uint8_t>& bytes, int count, const InfoFile* info) {
    // The faults go into a list of their own instead of the caller's, so that clean_array_count
    // can try other counts and verify_image can throw the result away.
    Faults faults;
    if (count > kMaxArrays)
        faults.push_back("array count " + std::to_string(count) + " is more than the " +
                         std::to_string(kMaxArrays) + " arrays a program can declare");
    const int descriptors_end = imagefmt::descriptor_addr(count);
    const int code_end = static_cast<int>(bytes.size()) - imagefmt::kTrailerSize;
    // Equality is allowed and means an image with no code. Past that point there is no room for
    // code, so decoding is skipped and this fault is the last one for this count.
    if (descriptors_end > code_end) {
        faults.push_back("array count " + std::to_string(count) + ": its descriptors would end at " +
                         hex16(descriptors_end) + ", beyond the end of the code at " + hex16(code_end));
        return faults;
    }
    DecodedImage d = decode_image_with_count(bytes, count, info);
    check_descriptors(d.header, faults);
    check_entry_and_tasks(d, faults);
    check_code(d, info, faults);
    return faults;
}

// Cheap tests that rule out a code start before anything is decoded: the
// entry and the task slots must lie in the code, which must not begin with a
// byte that is no opcode.
bool may_start_code(const std::vector<uint8_t>& bytes, int code_start) {
    // Expects code_start not to exceed code_end, which the break in clean_array_count ensures. The
    // limits match those in target_problem: the entry may equal code_end, a used task slot may
    // not. If they were stricter here, a count that decodes without faults could be discarded.
    const int code_end = static_cast<int>(bytes.size()) - imagefmt::kTrailerSize;
    auto be16 = [&](int at) { return static_cast<int>(imagefmt::be16_at(bytes, static_cast<size_t>(at))); };
    const int entry = be16(imagefmt::kEntryTargetAddr);
    if (entry < code_start || entry > code_end) return false;
    for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
        const int slot = be16(imagefmt::task_slot_addr(k));
        if (slot != 0 && (slot < code_start || slot >= code_end)) return false;
    }
    // With no code at all, bytes[code_start] would be the first trailer byte, so the opcode test
    // is bypassed.
    return code_start == code_end || bc::opcode_info(bytes[code_start]).mnemonic != nullptr;
}

// The array count that lets the code decode without a single fault, or -1.
int clean_array_count(const std::vector<uint8_t>& bytes, int stated, const InfoFile* info) {
    // Tries the counts upwards and returns the first that fits, so the smallest wins if several
    // do. The stated count is left out because verify_image calls this only after that count has
    // produced faults.
    for (int count = 0; count <= kMaxArrays; ++count) {
        if (count == stated) continue;
        const int descriptors_end = imagefmt::descriptor_addr(count);
        if (descriptors_end > static_cast<int>(bytes.size()) - imagefmt::kTrailerSize) break;
        if (may_start_code(bytes, descriptors_end) && layout_faults(bytes, count, info).empty()) return count;
    }
    return -1;
}

// Used slots must run from slot 0 without a gap. Only the first empty slot is remembered: with
// slots 0, 2 and 3 in use, both 2 and 3 are reported against slot 1.
void check_task_slot_order(const Header& h, Faults& faults) {
    int first_empty = -1;
    for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
        if (h.task_slot[k] == 0) {
            if (first_empty < 0) first_empty = k;
        } else if (first_empty >= 0) {
            faults.push_back("task slot " + std::to_string(k) + " is in use, but slot " +
                             std::to_string(first_empty) + " before it is empty");
        }
    }
}

// Compares by position: slot k with task k and descriptor k with array k of the info file. A
// negative main_address switches the entry comparison off. Arrays that only one side has are
// passed over, as verify_image reports differing counts itself.
void check_against_info(const Header& h, const InfoFile& info, Faults& faults) {
    if (info.main_address >= 0 && info.main_address != h.entry)
        faults.push_back("entry jump to main targets " + hex16(h.entry) + ", but the info file puts main at " +
                         hex16(info.main_address));
    for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
        const int slot = h.task_slot[k];
        const std::string name = "task slot " + std::to_string(k);
        if (k < static_cast<int>(info.tasks.size())) {
            const TaskEntry& t = info.tasks[k];
            if (slot != t.entry)
                faults.push_back(name + (slot ? " holds " + hex16(slot) : std::string(" is empty")) +
                                 ", but the info file gives task " + t.name + " at " + hex16(t.entry));
        } else if (slot != 0) {
            faults.push_back(name + " holds " + hex16(slot) + ", but the info file defines only " +
                             count_of(static_cast<int>(info.tasks.size()), "task"));
        }
    }
    for (size_t k = 0; k < h.descriptors.size() && k < info.arrays.size(); ++k) {
        const ArrayDescriptor& d = h.descriptors[k];
        const ArrayDecl& a = info.arrays[k];
        if (d.address == a.address && d.size1 == a.size1 && d.size2 == a.size2) continue;
        faults.push_back("array " + std::to_string(k) + " descriptor at " + hex16(d.at) + " (address " +
                         hex16(d.address) + ", sizes " + std::to_string(d.size1) + " x " +
                         std::to_string(d.size2) + ") disagrees with the info file (" + a.name + ": address " +
                         hex16(a.address) + ", sizes " + std::to_string(a.size1) + " x " +
                         std::to_string(a.size2) + ")");
    }
}

}  // namespace

std::vector<std::string> verify_image(const std::vector<uint8_t>& bytes, const InfoFile* info) {
    Faults faults;
    const size_t size = bytes.size();
    // This is the one fault that ends the checking, because the steps below read header and
    // trailer at fixed offsets and need those bytes to be there. An oversized image, in contrast,
    // is reported and still checked in full.
    if (size < imagefmt::kHeaderSize + imagefmt::kTrailerSize) {
        faults.push_back("image is " + std::to_string(size) + " bytes, too short for the " +
                         std::to_string(imagefmt::kHeaderSize) + "-byte header and the " +
                         std::to_string(imagefmt::kTrailerSize) + "-byte trailer");
        return faults;
    }
    if (size > static_cast<size_t>(imagefmt::kImageCapacity))
        faults.push_back("image is " + std::to_string(size) + " bytes, larger than the " +
                         std::to_string(imagefmt::kImageCapacity) + "-byte image memory");
    check_fixed_header(bytes, faults);

    const int stated = bytes[imagefmt::kArrayCountAddr];
    // -1 stands for no info file and can never equal a count found by clean_array_count, so the
    // test against clean below still adds its message.
    const int declared = info ? static_cast<int>(info->arrays.size()) : -1;
    if (info && declared != stated)
        faults.push_back("array count " + std::to_string(stated) + " disagrees with the info file, which declares " +
                         count_of(declared, "array"));
    Faults layout = layout_faults(bytes, stated, info);
    if (!layout.empty()) {
        // A wrong count shifts the assumed start of the code and can turn one bad byte into many
        // faults. If another count decodes without any, those faults are dropped for a single
        // message: with a stated 3, a clean 2 and no info file, it says the code decodes cleanly
        // only after 2 descriptors.
        int clean = clean_array_count(bytes, stated, info);
        if (clean >= 0) {
            layout.clear();
            // When the clean count is the declared one, the mismatch with the info file is already
            // in faults, so nothing is added.
            if (clean != declared)
                layout.push_back("array count " + std::to_string(stated) +
                                 " disagrees with the descriptors: the code decodes cleanly only after " +
                                 count_of(clean, "descriptor"));
        }
    }
    faults.insert(faults.end(), layout.begin(), layout.end());

    const Header header = decode_image(bytes, info).header;
    check_task_slot_order(header, faults);
    if (info) check_against_info(header, *info, faults);
    check_trailer(bytes, faults);
    return faults;
}

}  // namespace bdis
