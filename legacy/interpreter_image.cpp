// Checking the interpreter's HEX image before the program is linked to it.
// The program's records replace the image's end-of-file record and load from
// 0x8000, so the image must be Intel HEX that ends with exactly that record,
// leaves no extended address in force, and loads nothing where the program
// goes. Anything else would give a HEX file that loads a different program,
// or none, without a word.
#include <cstdio>
#include <string_view>

#include "hexrecord.h"
#include "legacy.h"

namespace legacy {

namespace {

const char kImageFile[] = "interpreter.ram";
const char kNoEndRecord[] = "interpreter image does not end with the end-of-file record and CR LF";
constexpr uint32_t kProgramEnd = 0x10000;  // the program's load addresses run up to 0xFFFF

std::string hex_address(uint32_t value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, value > 0xFFFF ? "0x%05X" : "0x%04X", static_cast<unsigned>(value));
    return buf;
}

std::string located(size_t line, size_t column, const std::string& reason) {
    return std::string(kImageFile) + ":" + std::to_string(line) + ":" + std::to_string(column) +
           ": error: " + reason + "\n";
}

// Number of the line the text's last character belongs to (1 for an empty text).
size_t last_line_number(std::string_view text) {
    size_t lines = 1;
    for (size_t i = 0; i + 1 < text.size(); ++i)
        if (text[i] == '\n') ++lines;
    return lines;
}

// The first data byte of `record` that falls into the program's addresses, if any.
bool loads_into_program(const hexrec::Record& record, uint32_t base, uint32_t& first) {
    for (size_t i = 0; i < record.data.size(); ++i) {
        const uint32_t address = base + ((record.offset + i) & 0xFFFFu);
        if (address >= kProgramLoadAddress && address < kProgramEnd) {
            first = address;
            return true;
        }
    }
    return false;
}

}  // namespace

bool ends_with_eof_record(const std::string& text) {
    const size_t length = kEofRecordLength;
    if (text.size() < length || text.compare(text.size() - 2, 2, legacyfmt::kHexLineEnd) != 0) return false;
    hexrec::Record record;
    return !hexrec::parse_record(std::string_view(text).substr(text.size() - length, length - 2), record) &&
           record.type == hexrec::kEndOfFile;
}

std::string interpreter_image_fault(const std::string& text) {
    if (!ends_with_eof_record(text)) return located(last_line_number(text), 1, kNoEndRecord);
    uint32_t base = 0;        // set by the last extended address record
    size_t base_line = 0;     // where it was set
    size_t number = 0;
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find('\n', pos);
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        hexrec::Record record;
        if (auto error = hexrec::parse_record(line, record)) return located(number, error->column, error->reason);
        switch (record.type) {
            case hexrec::kEndOfFile:
                if (pos < text.size())
                    return located(number, 1,
                                   "end-of-file record before the end of the image: HEX readers stop here "
                                   "and would never load the program");
                break;
            case hexrec::kExtendedSegment:
            case hexrec::kExtendedLinear:
                base = hexrec::extended_base(record);
                base_line = number;
                break;
            case hexrec::kData: {
                uint32_t first = 0;
                if (loads_into_program(record, base, first))
                    return located(number, 4,
                                   "data at " + hex_address(first) + ", where the program is loaded (" +
                                       hex_address(kProgramLoadAddress) + " to " + hex_address(kProgramEnd - 1) + ")");
                break;
            }
            default: break;
        }
    }
    if (base != 0)
        return located(base_line, 10,
                       "extended address " + hex_address(base) + " is still in force at the end: the program would "
                       "load at " + hex_address(base + kProgramLoadAddress) + " instead of " +
                       hex_address(kProgramLoadAddress));
    return "";
}

}  // namespace legacy
