// The driver sequence of linkcomp over in-memory files: the byte emitter,
// error reporting, the compile run, the table dump and the link step that
// appends the program to the interpreter's HEX image.
#include <cstdarg>
#include <cstdlib>

#include "byte_argument.h"
#include "hexrecord.h"
#include "legacy.h"
#include "textout.h"

namespace legacy {

namespace {

// Indexed by error number, so the order must match the ERR_ codes. The array size comes from
// kErrorCount: one string too many does not compile, but a missing one leaves a null pointer at
// the end.
const char* const kMessages[kErrorCount] = {
    "syntax",
    "unbalanced paratheses",
    "no expression present",
    "equals sign expected",
    "not a variable",
    "label table full",
    "duplicate label",
    "undefined label",
    "END expected",
    "TO expected",
    "too many nested FOR loops",
    "NEXT without FOR",
    "too many nested GOSUBS",
    "RETURN without GOSUB",
    "undefined variable",
    "variable already defined",
    "function expected",
    "declaration not allowed",
    "duplicate task",
    "taskname not found",
    "ELSE without IF",
    "NEXT expected",
    "program too large",
    "variable table full",
    "jump table full",
    "too many tasks",
    "name too long",
    "nesting too deep",
    "number out of range",
};

const char kBanner[] = "linkcomp - compiler-linker for the legacy BASIC dialect, version 1.0\n";
const char kCredits[] = "compiles NAME.bas and links it with interpreter.ram into NAME.hex\n";
const char kInterpreterName[] = "interpreter.ram";
const char kImageName[] = "output.kvb";

}  // namespace

// Negative numbers and those from kErrorCount up give "unknown" instead of reading outside the
// table.
const char* error_message(int number) {
    return number >= 0 && number < kErrorCount ? kMessages[number] : "unknown";
}

Compiler::Compiler(std::string source_text, int8_t line_mode, int8_t trace_level)
    : source_(std::move(source_text)), line_mode_(line_mode), trace_level_(trace_level) {}

// Copies only the first target_counter_ bytes, so after a compile error it gives the part emitted
// up to then.
std::vector<uint8_t> Compiler::image() const {
    return std::vector<uint8_t>(target_buffer_.begin(), target_buffer_.begin() + target_counter_);
}

void Compiler::print(const char* format, ...) {
    va_list args;
    va_start(args, format);
    textout::append_vformat(console_, format, args);
    va_end(args);
}

// Makes no level check of its own; it appends to the same console as print(), which keeps trace
// output and messages in the order they arose.
void Compiler::trace_text(const char* format, ...) {
    va_list args;
    va_start(args, format);
    textout::append_vformat(console_, format, args);
    va_end(args);
}

// The limit is tested before the store: byte number kImageSize still fits, the next one raises the
// error.
void Compiler::put_byte(uint8_t b) {
    if (target_counter_ >= kImageSize) serror(ERR_PROGRAM_TOO_LARGE);
    target_buffer_[static_cast<size_t>(target_counter_++)] = b;
}

// Overwrites a byte that was already emitted, without moving target_counter_. A position that is
// negative or not yet emitted is silently ignored.
void Compiler::put_byte_adr(uint8_t b, int32_t pos) {
    if (pos >= 0 && pos < target_counter_) target_buffer_[static_cast<size_t>(pos)] = b;
}

// Image and data addresses: 16 bits, high byte first.
void Compiler::put_address(int32_t address) {
    // 0x1234 goes out as 0x12, 0x34; bits above the sixteenth are dropped.
    put_byte(static_cast<uint8_t>((address >> 8) & 0xFF));
    put_byte(static_cast<uint8_t>(address & 0xFF));
}

// Least significant byte first, the reverse of put_address(): -2 becomes 0xFE, 0xFF, 0xFF, 0xFF
// after the opcode. The byte count comes from the opcode table, so the two cannot drift apart.
void Compiler::put_long_const(int32_t value) {
    put_byte(OP_LONG_CONST);
    const uint32_t bits = static_cast<uint32_t>(value);
    for (int i = 0; i < inline_size(OP_LONG_CONST); ++i) put_byte(static_cast<uint8_t>(bits >> (8 * i)));
}

void Compiler::put_line_number() {
    if (line_mode_ != 1) return;
    put_byte(OP_LINE);
    put_address(line_number);
}

void Compiler::dump_tables() {
    print("vartable: %d\n", vartable_.count());
    for (int i = 0; i < vartable_.count(); ++i)
        print("%s %d %d\n", vartable_[i].name.c_str(), vartable_[i].type, vartable_[i].address);
    print("labeltable: %d\n", labeltable_.count());
    for (int i = 0; i < labeltable_.count(); ++i)
        print("%s %d \n", labeltable_[i].name.c_str(), labeltable_[i].address);
    print("labeltargets: %d\n", targets_.count());
    for (int i = 0; i < targets_.count(); ++i)
        print("%s %d \n", targets_[i].name.c_str(), targets_[i].patch);
    print("tasks: %d\n", tasktable_.count());
    for (int i = 0; i < tasktable_.count(); ++i)
        print("%s %d\n", tasktable_[i].name.c_str(), tasktable_[i].start);
    for (int32_t i = 0; i < target_counter_; ++i) print("%3d ", target_buffer_[static_cast<size_t>(i)]);
    print("\n");
}

void Compiler::compile() {
    put_byte(legacyfmt::kEntryJumpOpcode);
    // Registered right after the opcode, while target_counter_ is the position of the address
    // bytes that the jump to "main" needs.
    add_target("main", target_counter_);
    // Zeros hold the place of the rest of the header, so that the code of the first statement
    // starts at kHeaderSize.
    for (int i = legacyfmt::kEntryTargetAddr; i < kHeaderSize; ++i) put_byte(0);
    declaration();
    block(0);
    // Has to follow block(): a GOTO or a loop exit may name a label further down, whose address is
    // unknown when its two zero bytes are emitted.
    set_labels();
    if (trace_level_ > 1) dump_tables();
    if (line_mode_ != 0) print("line numbers on\n");
    print("%d Bytes Code\n", target_counter_ - 1);
}

// The compiler object lives outside the try block, so the partial image and the console text can
// still be collected after a CompileError. Other exceptions pass through to the caller.
CompileResult compile_program(const std::string& source, int8_t line_mode, int8_t trace) {
    Compiler compiler(source, line_mode, trace);
    CompileResult result;
    try {
        compiler.compile();
        result.ok = true;
    } catch (const CompileError& e) {
        result.error = e.number;
        result.error_line = e.line;
        result.fault = compiler.fault();
    }
    result.image = compiler.image();
    result.console = compiler.console();
    return result;
}

LinkResult link_image(const std::vector<uint8_t>& image, const std::optional<std::string>& interpreter) {
    LinkResult result;
    if (!interpreter) {
        // The literal is split after \xD6 because the "f" that follows is a hex digit and would be
        // read as part of the escape.
        result.console = "Fehler beim \xD6""ffnen der Interpreter-Datei\n";
        return result;
    }
    if (interpreter->size() > kMaxInterpreterSize) {
        result.console = "interpreter image too large\n";
        return result;
    }
    // The interpreter's end-of-file record is replaced by the program's
    // records; an image that is not sound HEX ending with one is refused.
    result.console = interpreter_image_fault(*interpreter);
    // An empty text means no fault was found. This return must stay ahead of the substr() below,
    // whose length would wrap round for a file shorter than kEofRecordLength.
    if (!result.console.empty()) return result;
    result.console = "ready.";
    result.hex = interpreter->substr(0, interpreter->size() - kEofRecordLength);
    result.hex += hexrec::data_records(image.data(), image.size(), kProgramLoadAddress, legacyfmt::kHexLineEnd);
    result.ok = true;
    return result;
}

// Messages go to the console text and output files into result.files; nothing is written to disk
// here. The early returns leave result.status at its initial value, and only the link step sets
// it.
RunResult run(const std::vector<std::string>& args, const FileReader& read_file) {
    RunResult result;
    if (args.empty()) {
        result.console = "Name des Sorce-Codes fehlt\n";
        return result;
    }
    const std::string& name = args[0];
    if (name.size() > kMaxSourceName) {
        result.console = "Name der Source Datei zu lang!\n";
        return result;
    }
    // Asks for one byte more than allowed, so that a source of exactly kSourceSize bytes can be
    // told from a longer one that was cut off.
    const std::optional<std::string> source = read_file(name + ".bas", kSourceSize + 1);
    // Adds no message: the reader passed in by main() has recorded the reason, and main() reports
    // it.
    if (!source) return result;
    if (source->size() > kSourceSize) {
        result.console = "source file too long (more than 10000 bytes)\n";
        return result;
    }
    const int8_t line_mode = cmdline::signed_byte_argument(args, 1);
    const int8_t trace = cmdline::signed_byte_argument(args, 2);
    result.console = std::string(kBanner) + kCredits;

    const CompileResult compiled = compile_program(*source, line_mode, trace);
    result.console += compiled.console;
    // Added before the error check, so a failed compile still hands back its partial image as
    // output.kvb.
    result.files.push_back({kImageName, std::string(compiled.image.begin(), compiled.image.end())});
    if (!compiled.ok) {
        result.console += located_diagnostic(name + ".bas", *source, compiled.fault);
        return result;
    }

    result.console += "Linking....\n";
    const std::optional<std::string> interpreter = read_file(kInterpreterName, kMaxInterpreterSize + 1);
    const LinkResult linked = link_image(compiled.image, interpreter);
    result.console += linked.console;
    // A failed link writes no HEX file: an older one stays as it was.
    if (linked.ok) result.files.push_back({name + ".hex", linked.hex});
    result.status = linked.ok ? 0 : 1;
    return result;
}

}  // namespace legacy
