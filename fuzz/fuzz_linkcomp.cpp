// libFuzzer target for linkcomp's core: the input up to its first 0x00 byte
// is the legacy program "p.bas"; the rest, when there is a 0x00, is the
// interpreter image "interpreter.ram", else a small valid one. Every input runs
// plain, with line records and with full traces; each run must end with
// status 0 or 1 and report its failures, and on success the image must parse
// as legacy statements with balanced postfix expressions and every jump at a
// statement start, and the HEX file must be the interpreter's records followed
// by exactly the image.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hex_readback.h"
#include "legacy.h"

namespace {

// One data record (4 bytes at address 0, checksum 0xF2 because 04+01+02+03+04 is 0x0E) and the end
// record, so hex_fault has both a head to compare and a tail to cut off.
const std::string kDefaultInterpreter = ":0400000001020304F2\r\n:00000001FF\r\n";
constexpr size_t kEofRecord = 13;  // ":00000001FF" and CR LF

// Being noreturn matters to check_run, which dereferences `hex` right after its null test and
// relies on this call to end the process there.
[[noreturn]] void violation(const std::string& what, const std::string& console) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n--- console (last 2000 bytes) ---\n%s\n", what.c_str(),
                 console.substr(console.size() > 2000 ? console.size() - 2000 : 0).c_str());
    std::abort();
}

// Parses the legacy image: statements from the end of the header on, each
// expression a postfix sequence that leaves exactly one value at its 0x3D.
class LegacyImageCheck {
public:
    // One flag more than the image has bytes, so that the position just past the last byte can be
    // marked as a target too. Only a reference to the image is kept, so the vector must outlive
    // the checker.
    explicit LegacyImageCheck(const std::vector<uint8_t>& image) : img_(image), starts_(image.size() + 1, false) {}

    // Works in two passes, since a jump may lead forward to a statement not yet parsed: the walk
    // marks starts_ and gathers targets_, and only then are the targets looked up. Both
    // accumulate, so use a fresh object for each image.
    std::string fault() {
        // Has to come first: the entry jump and the task slots are read below without bounds
        // checks of their own.
        if (img_.size() < static_cast<size_t>(legacy::kHeaderSize)) return "image shorter than its header";
        if (img_.size() > static_cast<size_t>(legacy::kImageSize)) return "image beyond its buffer";
        if (img_[legacyfmt::kEntryJumpAddr] != legacy::OP_JUMP) return "no jump at the image start";
        targets_.push_back(address(legacyfmt::kEntryTargetAddr));
        // A slot holding 0 contributes no target.
        for (int k = 0; k < legacyfmt::kTaskSlots; ++k)
            if (size_t slot = address(size_t(legacyfmt::task_slot_addr(k)))) targets_.push_back(slot);
        size_t pos = legacy::kHeaderSize;
        while (fault_.empty() && pos < img_.size()) pos = statement(pos);
        // A jump to the very end is accepted: in a 200-byte image, target 200 passes although no
        // statement begins there.
        starts_[img_.size()] = true;
        // The range tests stand before starts_[t] to keep the index inside the vector. After a
        // parse fault nothing is looked up, because starts_ is then incomplete.
        for (size_t t : targets_)
            if (fault_.empty() && (t < size_t(legacy::kHeaderSize) || t > img_.size() || !starts_[t]))
                fail("jump target " + std::to_string(t) + " is no statement start", t);
        return fault_;
    }

private:
    const std::vector<uint8_t>& img_;
    std::vector<bool> starts_;
    std::vector<size_t> targets_;
    std::string fault_;

    // Keeps the first fault only and returns the image end as the next position. Callers can pass
    // that on as if parsing had advanced: loops stop there, and follow-up failures do not replace
    // the original message.
    size_t fail(const std::string& what, size_t at) {
        if (fault_.empty()) fault_ = what + " at " + std::to_string(at);
        return img_.size();
    }
    // High byte first: 0x12 0x34 gives 0x1234. The caller must have made sure that both bytes
    // exist.
    size_t address(size_t pos) const { return size_t{img_[pos]} << 8 | img_[pos + 1]; }
    bool has(size_t pos, size_t n) const { return pos + n <= img_.size(); }

    size_t jump_operand(size_t pos) {
        if (!has(pos, 2)) return fail("address cut off", pos);
        targets_.push_back(address(pos));
        return pos + 2;
    }

    // One expression up to and including its 0x3D.
    size_t expression(size_t pos) {
        // Values on the evaluation stack so far: two constants and an OP_ADD take it through 1, 2
        // and back to 1, which is what the end byte demands. An empty expression ends at 0 and
        // fails.
        int depth = 0;
        while (pos < img_.size()) {
            const uint8_t b = img_[pos];
            int size = 1, pops = 0;
            switch (b) {
                case legacy::OP_EXPR_END:
                    if (depth != 1) return fail("expression leaves " + std::to_string(depth) + " values", pos);
                    return pos + 1;
                case legacy::OP_LONG_CONST:
                case legacy::OP_DOUBLE_CONST:
                case legacy::OP_LOAD_LONG:
                // Inline operand bytes are skipped together with their opcode, so a 0x3D inside a
                // constant is not mistaken for the end of the expression.
                case legacy::OP_LOAD_DOUBLE: size = 1 + legacy::inline_size(b); break;
                case legacy::OP_EXCL: case legacy::OP_MOD: case legacy::OP_AND: case legacy::OP_MUL:
                case legacy::OP_ADD: case legacy::OP_SUB: case legacy::OP_DIV: case legacy::OP_POWER:
                case legacy::OP_OR:
                    pops = 2;
                    break;
                default:
                    // These take one value and leave one. The range from OP_ACOT up has no upper
                    // bound here, but opcodes with a case label above never reach it.
                    if (b == legacy::OP_NEGATE || b == legacy::OP_ANALOG || b == legacy::OP_INPUT || b >= legacy::OP_ACOT)
                        pops = 1;
                    else
                        return fail("byte " + std::to_string(b) + " inside an expression", pos);
            }
            if (!has(pos, size_t(size))) return fail("operand cut off", pos);
            // Tested at each operator, as the final depth alone would not reveal a wrong order:
            // constant, OP_ADD, constant also sums to 1, but fails here with depth 1 of 2.
            if (depth < pops) return fail("operator without its operands", pos);
            depth += 1 - pops;
            pos += size_t(size);
        }
        return fail("expression without its 0x3D", pos);
    }

    size_t statement(size_t pos) {
        starts_[pos] = true;
        const uint8_t op = img_[pos];
        switch (op) {
            case legacy::OP_LINE: return has(pos, 3) ? pos + 3 : fail("line record cut off", pos);
            case legacy::KW_MOTOR:
            // Two expressions back to back. If the first fails, the second starts at the image end
            // and its own failure leaves the first message in place.
            case legacy::KW_OUTPUT: return expression(expression(pos + 1));
            case legacy::KW_PRINT:
            case legacy::KW_WAITMS: return expression(pos + 1);
            case legacy::OP_JUMP: return jump_operand(pos + 1);
            case legacy::KW_START:
            case legacy::KW_STOP:
            case legacy::KW_KILL: return has(pos, 2) ? pos + 2 : fail("task number cut off", pos);
            case legacy::OP_TASK_END: return pos + 1;
            // Layout: left expression, one or two comparison bytes, right expression, two-byte
            // jump target.
            case legacy::OP_IF: {
                size_t at = expression(pos + 1);
                if (at >= img_.size()) return fail("IF without its comparison", pos);
                ++at;  // the comparison's first character, whatever it was
                // An optional second comparison byte, as in OP_LESS followed by OP_EXPR_END.
                // Taking OP_EXPR_END here is unambiguous, since no valid expression can begin with
                // it.
                if (at < img_.size() && (img_[at] == legacy::OP_LESS || img_[at] == legacy::OP_EXPR_END ||
                                         img_[at] == legacy::OP_GREATER))
                    ++at;
                return jump_operand(expression(at));
            }
            // Assignments have no leading opcode, so the value expression starts at `pos` itself
            // and an unknown statement byte surfaces as an expression fault.
            default: {  // an assignment: value, store opcode, address
                size_t at = expression(pos);
                if (!fault_.empty()) return at;
                // One opcode byte and two address bytes; the address itself is not checked.
                if (!has(at, 3) || (img_[at] != legacy::OP_STORE_LONG && img_[at] != legacy::OP_STORE_DOUBLE))
                    return fail("assignment without its store", at);
                return at + 3;
            }
        }
    }
};

// The interpreter's text without its end-of-file record, then data records
// from the program's load address with CR LF ends that hold exactly the image.
std::string hex_fault(const std::string& hex, const std::vector<uint8_t>& image, const std::string& interpreter) {
    // Keeps the subtraction below from wrapping around.
    if (interpreter.size() < kEofRecord) return "linked with an interpreter image shorter than its end record";
    // Cut by length, without looking at the content: the default text has 34 characters, leaving
    // the 21 of its data record.
    const std::string head = interpreter.substr(0, interpreter.size() - kEofRecord);
    if (hex.compare(0, head.size(), head) != 0) return "HEX file does not start with the interpreter's records";
    // Reads to the end of the file and accepts data records only, so an end record after the image
    // counts as a fault.
    return hexcheck::data_records_fault(hex, head.size(), legacyfmt::kHexLineEnd, legacyfmt::kLoadAddress, image);
}

// The number printed before the last " Bytes Code".
std::string reported_count(const std::string& console) {
    // Collects the whole run of digits, so a printed 1120 cannot pass for 120. Without the phrase
    // or digits the result is "", which matches no count.
    const size_t at = console.rfind(" Bytes Code\n");
    if (at == std::string::npos) return "";
    size_t begin = at;
    while (begin > 0 && std::isdigit(static_cast<unsigned char>(console[begin - 1]))) --begin;
    return console.substr(begin, at - begin);
}

// The pointer refers into `r.files` and is valid only as long as `r` is.
const legacy::OutputFile* file_named(const legacy::RunResult& r, const std::string& name) {
    for (const legacy::OutputFile& f : r.files)
        if (f.name == name) return &f;
    return nullptr;
}

// Empty when the run left no such file, so two runs without one compare as equal.
std::vector<uint8_t> image_of(const legacy::RunResult& r) {
    const legacy::OutputFile* f = file_named(r, "output.kvb");
    return f ? std::vector<uint8_t>(f->bytes.begin(), f->bytes.end()) : std::vector<uint8_t>();
}

void check_run(const legacy::RunResult& r, const std::string& interpreter) {
    if (r.status != 0 && r.status != 1) violation("status " + std::to_string(r.status), r.console);
    if (r.status == 1) {
        bool reported = false;
        // One of these phrases anywhere in the console is enough.
        for (const char* report : {" error at line ", "source file too long", "Fehler beim", "interpreter image", "interpreter.ram:"})
            reported = reported || r.console.find(report) != std::string::npos;
        if (!reported) violation("failure without a report", r.console);
        // A compile error is followed by its located line, source line and caret.
        const size_t error = r.console.find(" error at line ");
        if (error != std::string::npos) {
            // Each search starts from the previous hit, so the parts must appear in this order
            // after the error message.
            const size_t located = r.console.find("\np.bas:", error);
            if (located == std::string::npos || r.console.find(": error: ", located) == std::string::npos ||
                r.console.find("^\n", located) == std::string::npos)
                violation("compile error without its located diagnostic", r.console);
        }
        return;
    }
    const std::vector<uint8_t> image = image_of(r);
    // Precedes the byte count because size() - 1 would wrap on an empty image; one shorter than
    // its header is stopped here.
    const std::string fault = LegacyImageCheck(image).fault();
    if (!fault.empty()) violation("malformed image: " + fault, r.console);
    if (reported_count(r.console) != std::to_string(image.size() - 1))
        violation("byte count is not " + std::to_string(image.size() - 1), r.console);
    const legacy::OutputFile* hex = file_named(r, "p.hex");
    if (!hex) violation("no HEX file after success", r.console);
    const std::string hex_problem = hex_fault(hex->bytes, image, interpreter);
    if (!hex_problem.empty()) violation(hex_problem, r.console);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string source = input.substr(0, split);
    // Only a missing 0x00 selects the default. An input ending in its first 0x00 supplies an empty
    // interpreter, and later zero bytes belong to the interpreter text.
    const std::string interpreter = split == std::string::npos ? kDefaultInterpreter : input.substr(split + 1);
    legacy::FileReader reader = [&](const std::string& name, size_t max_bytes) -> std::optional<std::string> {
        if (name == "p.bas") return source.substr(0, max_bytes);
        if (name == "interpreter.ram") return interpreter.substr(0, max_bytes);
        return std::nullopt;
    };

    const legacy::RunResult plain = legacy::run({"p"}, reader);
    check_run(plain, interpreter);

    const legacy::RunResult lines = legacy::run({"p", "1"}, reader);
    check_run(lines, interpreter);
    // The one difference allowed is a plain success that becomes too large with line records; the
    // reverse is a violation. Images are not compared, as the records add bytes.
    if (lines.status != plain.status &&
        !(plain.status == 0 && lines.console.find("program too large") != std::string::npos))
        violation("line records changed the outcome", lines.console);

    // Line records stay off here, so the image must equal the plain one byte for byte.
    const legacy::RunResult traced = legacy::run({"p", "0", "3"}, reader);
    check_run(traced, interpreter);
    if (traced.status != plain.status || image_of(traced) != image_of(plain))
        violation("tracing changed the outcome or the image", traced.console);
    return 0;
}
