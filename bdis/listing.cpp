// The listing: header, array descriptors, code with names and source lines,
// trailer and faults, as text.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <unordered_map>

#include "bdis.h"

namespace bdis {

namespace {

// Turns image bytes into rows of address, raw bytes, mnemonic, operand and comment. A Lister
// decodes the image once when it is built, sorts the line records by pc and indexes the function
// entries; then run builds the full text, or code collects the item rows as data. Both paths go
// through list_item and row, and row looks at code_out_ to decide where its result goes. While run
// walks the items in address order, next_line_ moves forward through the sorted records, so source
// lines and labels land between the rows they belong to.
constexpr int kBytesPerRow = 8;
// Source lines are shown up to this many characters, so that a huge line
// named by many line records cannot blow the listing up.
constexpr size_t kShownSourceLength = 200;

// Keeps only the low 16 bits, so the text has four digits for any input: 5 gives "0005", and so
// does 0x10005.
std::string hex4(int value) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04X", static_cast<unsigned>(value) & 0xFFFFu);
    return buf;
}

// Never truncates: text already at or past the width comes back unchanged and pushes what follows
// to the right.
std::string pad(std::string text, size_t width) {
    if (text.size() < width) text.append(width - text.size(), ' ');
    return text;
}

// Shortest text that reads back as the same double, always with a point or
// an exponent so that it cannot be taken for an integer literal.
std::string format_double(double v) {
    // NaN is unequal to itself, so the read-back test below could not succeed for it, and an
    // infinity would come out as "inf.0". Both get fixed words before the loop.
    if (std::isnan(v)) return "nan";
    if (std::isinf(v)) return v < 0 ? "-inf" : "inf";
    char buf[40];
    // Seventeen significant digits identify any finite double, so a match is found by then at the
    // latest. 0.1 stops at precision 1, 2.25 at precision 3, and 100 at precision 1 as "1e+02".
    for (int precision = 1; precision <= 17; ++precision) {
        std::snprintf(buf, sizeof buf, "%.*g", precision, v);
        if (std::strtod(buf, nullptr) == v) break;
    }
    std::string text = buf;
    // 5 is printed as "5" and becomes "5.0", while "1e+02" already has its exponent and stays as
    // it is.
    if (text.find_first_of(".e") == std::string::npos) text += ".0";
    return text;
}

// The result stays on one line and in ASCII whatever the string holds: a newline shows as \x0A,
// and quotes and backslashes get a backslash in front.
std::string quote(const std::string& text) {
    std::string out = "\"";
    // With a signed char, byte 0xE9 would be negative and %02X would print its widened value,
    // FFFFFFE9, instead of E9.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c >= 0x20 && c < 0x7F) {
            out += static_cast<char>(c);
        } else {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        }
    }
    return out + "\"";
}

// Keeps references to the caller's bytes and input, so both must outlive the object. Call run once
// per object, because out_ and next_line_ are not reset.
class Lister {
public:
    Lister(const std::vector<uint8_t>& bytes, const ListingInput& in)
        : bytes_(bytes), in_(in), image_(decode_image(bytes, in.info)) {
        if (in.info) {
            lines_ = in.info->lines;
            // The forward cursor in annotate_up_to needs ascending pc. The sort is stable so that
            // records with the same pc keep the order of the info file, which decides both the
            // print order and the function name that is kept.
            std::stable_sort(lines_.begin(), lines_.end(),
                             [](const LineRecord& a, const LineRecord& b) { return a.pc < b.pc; });
        }
        // Works from lines_, so without an info file no function gets a name, even when the source
        // is there.
        index_functions();
    }

    std::string run() {
        const Header& h = image_.header;
        out_ += "; " + in_.image_name + ": " + std::to_string(bytes_.size()) + " bytes\n";
        list_header();
        // With an incomplete header the descriptors, code and trailer are skipped, but the faults
        // are still listed.
        if (!h.complete) {
            out_ += "; the image ends inside the header\n";
        } else {
            list_descriptors();
            list_code();
            list_trailer();
        }
        list_faults();
        return out_;
    }

    // Reuses list_item by pointing code_out_ at the local vector, so row appends entries there and
    // leaves out_ alone. Labels and line records are left out, and an incomplete header gives an
    // empty result.
    std::vector<CodeLine> code() {
        std::vector<CodeLine> lines;
        code_out_ = &lines;
        if (image_.header.complete)
            for (const Item& item : image_.items) list_item(item);
        // The vector is local, so the pointer must not outlast this call.
        code_out_ = nullptr;
        return lines;
    }

private:
    const std::vector<uint8_t>& bytes_;
    const ListingInput& in_;
    DecodedImage image_;
    std::vector<LineRecord> lines_;
    // Index of the first entry of lines_ not yet printed; it only moves forward.
    size_t next_line_ = 0;
    std::unordered_map<int, std::string> function_at_;  // entry address -> function name
    std::string out_;
    std::vector<CodeLine>* code_out_ = nullptr;  // code(): the rows as data instead

    // One row: address, raw bytes (more than eight continue on further rows),
    // mnemonic, operand and comment. Bytes beyond the image are not shown.
    void row(int address, int count, const std::string& name, const std::string& operand,
             const std::string& comment) {
        // raw_bytes indexes the image unchecked, so the count is cut here to what the image still
        // holds. Four bytes asked for two before the end become two; an address at or past the end
        // gives zero and a blank bytes column.
        count = std::max(0, std::min(count, static_cast<int>(bytes_.size()) - address));
        // The address and two spaces take 6 columns and the bytes 25 (eight times three, plus
        // one), so the text starts at column 31 and the operand at 45, counting from 0. Padding
        // the text to 60 - 6 - 25 = 29 puts the comment at column 60.
        constexpr size_t kBytesWidth = 25, kCommentColumn = 60;
        std::string text = pad(name, 14) + operand;
        if (!comment.empty()) text = pad(text, kCommentColumn - 6 - kBytesWidth) + "; " + comment;
        while (!text.empty() && text.back() == ' ') text.pop_back();
        // As data, an item is one entry with all its bytes in one string, not split into rows of
        // eight. The pop removes the space raw_bytes leaves at the end.
        if (code_out_) {
            std::string all = raw_bytes(address, count);
            if (!all.empty()) all.pop_back();
            code_out_->push_back({address, std::move(all), std::move(text)});
            return;
        }
        std::string line = hex4(address) + "  " + pad(raw_bytes(address, std::min(count, kBytesPerRow)), kBytesWidth) + text;
        while (!line.empty() && line.back() == ' ') line.pop_back();
        out_ += line + "\n";
        // A 20-byte item takes three rows of 8, 8 and 4 bytes. The later ones start at address + 8
        // and address + 16 and carry bytes alone.
        for (int done = kBytesPerRow; done < count; done += kBytesPerRow) {
            std::string more = hex4(address + done) + "  " + raw_bytes(address + done, std::min(count - done, kBytesPerRow));
            while (!more.empty() && more.back() == ' ') more.pop_back();
            out_ += more + "\n";
        }
    }

    std::string raw_bytes(int address, int count) const {
        std::string text;
        // Exactly room for two hex digits, the space and the terminating NUL.
        char buf[4];
        for (int i = 0; i < count; ++i) {
            std::snprintf(buf, sizeof buf, "%02X ", bytes_[address + i]);
            text += buf;
        }
        return text;
    }

    void list_header() {
        using namespace imagefmt;
        const Header& h = image_.header;
        out_ += "; header\n";
        // This row appears even for an empty image: row clips the bytes, and the comparison fails
        // when the range is not fully there, so the expected bytes are shown.
        row(kSignatureAddr, kSignatureSize, "signature", "", header_bytes_ok(kSignatureAddr, kSignatureSize) ? "" : "expected " + initial_bytes(kSignatureAddr, kSignatureSize));
        // The opcode of the entry jump is read straight from the image below, so a shorter image
        // has to stop here.
        if (bytes_.size() < kTaskSlotsAddr) return;
        std::string entry_note = "entry: main";
        if (bytes_[kEntryJumpAddr] != kEntryJumpOpcode) entry_note += " (expected opcode " + initial_bytes(kEntryJumpAddr, 1) + ")";
        row(kEntryJumpAddr, 3, mnemonic(bytes_[kEntryJumpAddr]), hex4(h.entry), entry_note);
        list_task_slots();
        if (bytes_.size() <= kArrayCountAddr) return;
        // Two bytes per pair. On a mismatch the note quotes just the first two pairs and the last
        // one.
        const int pairs_size = 2 * kFixedPairs;
        row(kFixedPairsAddr, pairs_size, "pairs", "0-" + std::to_string(kFixedPairs - 1),
            header_bytes_ok(kFixedPairsAddr, pairs_size)
                ? ""
                : "not the usual " + initial_bytes(kFixedPairsAddr, 4) + " ... " +
                      initial_bytes(kFixedPairsAddr + pairs_size - 2, 2));
        row(kArrayCountAddr, 1, "arrays", std::to_string(h.array_count), "");
    }

    void list_task_slots() {
        const Header& h = image_.header;
        std::string unused;
        for (int k = 0; k < imagefmt::kTaskSlots; ++k) {
            const int at = imagefmt::task_slot_addr(k);
            if (at + imagefmt::kTaskSlotSize > static_cast<int>(bytes_.size())) return;
            // A slot holding 0 is not in use. Such slots are gathered into one closing line, as in
            // "3 4 5", instead of taking a row each.
            if (h.task_slot[k] == 0) {
                unused += (unused.empty() ? "" : " ") + std::to_string(k);
                continue;
            }
            row(at, imagefmt::kTaskSlotSize, "task " + std::to_string(k), hex4(h.task_slot[k]), task_name(k));
        }
        if (!unused.empty()) out_ += "; task slots not in use: " + unused + "\n";
    }

    // The header bytes [at, at + count) hold what the compiler writes there.
    bool header_bytes_ok(int at, int count) const {
        // A range that runs past the image counts as a mismatch, which also keeps the loop inside
        // the bytes.
        if (at + count > static_cast<int>(bytes_.size())) return false;
        for (int i = at; i < at + count; ++i)
            if (bytes_[i] != imagefmt::initial_header_byte(i)) return false;
        return true;
    }

    // Those bytes as the listing shows raw bytes: "FC 00 01 08".
    static std::string initial_bytes(int at, int count) {
        std::string text;
        char buf[4];
        for (int i = at; i < at + count; ++i) {
            std::snprintf(buf, sizeof buf, "%02X", imagefmt::initial_header_byte(i));
            text += (i > at ? " " : "") + std::string(buf);
        }
        return text;
    }

    void list_descriptors() {
        const Header& h = image_.header;
        if (h.descriptors.empty()) return;
        out_ += "; arrays\n";
        for (size_t k = 0; k < h.descriptors.size(); ++k) {
            const ArrayDescriptor& d = h.descriptors[k];
            std::string sizes = std::to_string(d.size1);
            // A second size of 0 means one dimension: 10 and 0 print as "10", 10 and 5 as "10 x
            // 5".
            if (d.size2 != 0) sizes += " x " + std::to_string(d.size2);
            std::string note;
            // Descriptor k is matched with declaration k by position, not by address; with fewer
            // declarations the row simply has no name.
            if (in_.info && k < in_.info->arrays.size()) {
                const ArrayDecl& a = in_.info->arrays[k];
                note = a.name + " " + type_name(a.type);
            }
            row(d.at, imagefmt::kArrayDescriptorSize, "array " + std::to_string(k), "[" + hex4(d.address) + "] " + sizes,
                note);
        }
        if (static_cast<int>(h.descriptors.size()) < h.array_count)
            out_ += "; the image ends before all " + std::to_string(h.array_count) + " descriptors\n";
    }

    void list_code() {
        const Header& h = image_.header;
        // code_end is exclusive, so the last address shown is one lower: bounds 0x100 and 0x110
        // print as 0100-010F (16 bytes).
        if (h.code_end > h.code_start)
            out_ += "; code " + hex4(h.code_start) + "-" + hex4(h.code_end - 1) + " (" +
                    std::to_string(h.code_end - h.code_start) + " bytes)\n";
        else
            out_ += "; code: none\n";
        for (const Item& item : image_.items) {
            annotate_up_to(item.address);
            announce_line_record(item);
            list_item(item);
        }
        // No item starts at code_end, so labels and records for that address are printed here.
        // Records with a higher pc follow, so none is dropped.
        annotate_up_to(h.code_end);
        while (next_line_ < lines_.size()) print_line_record(lines_[next_line_++]);
    }

    // Source lines and labels that belong before the code at `address`: lines
    // left over from earlier addresses, the label, then the lines of `address`.
    void annotate_up_to(int address) {
        // Catches records whose pc falls inside an item: with items at 0x100 and 0x103, a record
        // for 0x101 is printed ahead of 0x103.
        while (next_line_ < lines_.size() && lines_[next_line_].pc < address)
            print_line_record(lines_[next_line_++]);
        std::string label = label_at(address);
        if (!label.empty()) out_ += label + ":\n";
        while (next_line_ < lines_.size() && lines_[next_line_].pc == address)
            print_line_record(lines_[next_line_++]);
    }

    // With line records on, the "L:" line points just past the 0x6F record of
    // its statement; show the source line above the record instead.
    void announce_line_record(const Item& item) {
        if (item.kind != Item::Kind::Instruction || item.opcode != bc::OP_LINE) return;
        if (next_line_ < lines_.size() && lines_[next_line_].pc == item.address + item.size &&
            lines_[next_line_].line == item.value)
            print_line_record(lines_[next_line_++]);
    }

    void print_line_record(const LineRecord& rec) {
        std::string text = "; line " + std::to_string(rec.line);
        const std::string* source = source_line(rec.line);
        // Decided before the blanks are trimmed, so the dots stand for text beyond the limit and
        // not for stripped spaces.
        const bool cut = source && source->size() > kShownSourceLength;
        if (source) text += ": " + source->substr(0, kShownSourceLength);
        while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.pop_back();
        if (cut) text += " ...";
        out_ += text + "\n";
    }

    const std::string* source_line(int line) const {
        if (!in_.source || line < 1 || line > static_cast<int>(in_.source->size())) return nullptr;
        return &(*in_.source)[line - 1];
    }

    // Names sharing an address are joined: if the entry and slot 0 hold the same address and the
    // slot has no name, the label is "main, task 0".
    std::string label_at(int address) const {
        std::string label;
        auto add = [&](const std::string& name) { label += (label.empty() ? "" : ", ") + name; };
        if (address == image_.header.entry) add("main");
        for (int k = 0; k < imagefmt::kTaskSlots; ++k)
            if (image_.header.task_slot[k] == address) add("task " + task_label(k));
        std::string function = function_at(address);
        if (!function.empty()) add("function " + function);
        return label;
    }

    std::string task_name(int k) const {
        // format_byte passes a raw operand byte, up to 255, so k is checked against the task list;
        // an unknown task gives "".
        if (in_.info && k >= 0 && k < static_cast<int>(in_.info->tasks.size())) return in_.info->tasks[k].name;
        return "";
    }

    std::string task_label(int k) const {
        std::string name = task_name(k);
        return name.empty() ? std::to_string(k) : name;
    }

    // A function is known by the source line of its definition, whose "L:"
    // line carries the function's entry address; the first such line wins.
    void index_functions() {
        if (!in_.source) return;
        FunctionLines names(in_.source);
        for (const LineRecord& rec : lines_) {
            const std::string& name = names.at(rec.line);
            if (!name.empty()) function_at_.emplace(rec.pc, name);
        }
    }

    std::string function_at(int address) const {
        auto found = function_at_.find(address);
        return found == function_at_.end() ? "" : found->second;
    }

    std::string target_name(int address) const {
        std::string label = label_at(address);
        // A jump may land just past the last instruction, where no item exists, so that address
        // gets a name of its own.
        if (address == image_.header.code_end) label += (label.empty() ? "" : ", ") + std::string("end of code");
        return label;
    }

    // The name of a local depends on where the code is, so its lookup takes pc as well. Globals go
    // by address alone and are tried before arrays; no match gives "".
    std::string data_name(unsigned address, int pc) const {
        if (!in_.info) return "";
        if (imagefmt::data_space(address) != imagefmt::DataSpace::Global) {
            const LocalVar* l = in_.info->local_at(address, pc);
            return l ? l->name + " (local)" : "";
        }
        if (const GlobalVar* g = in_.info->global_at(address)) return g->name;
        if (const ArrayDecl* a = in_.info->array_at(address))
            return a->name + (a->is_string() ? " (string)" : " (array)");
        return "";
    }

    void list_item(const Item& item) {
        switch (item.kind) {
            case Item::Kind::Unknown:
                row(item.address, 1, "??", "", "unknown opcode");
                return;
            case Item::Kind::CutOff:
                // The size of such an item reaches to the end of the code, so the row shows all
                // the bytes that are left.
                row(item.address, item.size, mnemonic(item.opcode), "", "cut off by the end of the code");
                return;
            // The address is in the first two bytes and the opcode in the third. When no name is
            // known, the note points out this order.
            case Item::Kind::StringStore: {
                std::string note = data_name(static_cast<unsigned>(item.value), item.address);
                row(item.address, item.size, "STORE_STR", "[" + hex4(static_cast<int>(item.value)) + "]",
                    note.empty() ? "address before the opcode" : note);
                return;
            }
            case Item::Kind::Instruction: break;
        }
        std::string comment;
        std::string operand = format_operand(item, comment);
        if (item.data_item) comment = comment.empty() ? "DATA" : "DATA, " + comment;
        row(item.address, item.size, mnemonic(item.opcode), operand, comment);
    }

    // One formatter per operand shape; `comment` receives the name, if any.
    std::string format_operand(const Item& item, std::string& comment) const {
        switch (item.shape) {
            case bc::Operand::None: return "";
            case bc::Operand::Byte: return format_byte(item, comment);
            case bc::Operand::Line: return std::to_string(item.value);
            case bc::Operand::CodeAddr:
                comment = target_name(static_cast<int>(item.value));
                return hex4(static_cast<int>(item.value));
            case bc::Operand::DataAddr:
                comment = data_name(static_cast<unsigned>(item.value), item.address);
                return "[" + hex4(static_cast<int>(item.value)) + "]";
            case bc::Operand::Int32: return std::to_string(item.value);
            case bc::Operand::Double: return format_double(item.real);
            case bc::Operand::CString: return quote(item.text);
        }
        return "";
    }

    std::string format_byte(const Item& item, std::string& comment) const {
        if (item.opcode == bc::OP_FRAME) {
            // The operand was decoded as 0 to 255 but is signed: 0xF8 is stored as 248 and becomes
            // -8, shown as "-8", while 8 is shown as "+8" and 0 as "+0".
            int size = static_cast<int8_t>(item.value);
            comment = size < 0 ? "release local area" : size > 0 ? "claim local area" : "no local area";
            return (size < 0 ? "" : "+") + std::to_string(size);
        }
        if (item.opcode == bc::OP_START || item.opcode == bc::OP_STOP || item.opcode == bc::OP_KILL)
            comment = task_name(static_cast<int>(item.value));
        return std::to_string(item.value);
    }

    void list_trailer() {
        const Header& h = image_.header;
        out_ += "; trailer\n";
        int count = static_cast<int>(bytes_.size()) - h.code_end;
        row(h.code_end, count, "trailer", "", h.trailer_ok ? "" : "expected 00 00 00 00");
    }

    void list_faults() {
        std::vector<std::string> faults = verify_image(bytes_, in_.info);
        if (faults.empty()) {
            out_ += "; no faults found\n";
            return;
        }
        out_ += "; faults: " + std::to_string(faults.size()) + "\n";
        for (const std::string& f : faults) out_ += "; - " + f + "\n";
    }
};

}  // namespace

// The temporary Lister uses its references only within this statement, and the returned rows own
// their text.
std::vector<CodeLine> code_lines(const std::vector<uint8_t>& image, const ListingInput& input) {
    return Lister(image, input).code();
}

std::string list_image(const std::vector<uint8_t>& image, const ListingInput& input) {
    return Lister(image, input).run();
}

}  // namespace bdis
