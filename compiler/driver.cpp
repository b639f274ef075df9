// The compile sequence of one run, error reporting, the name-size warning,
// trace output and the symbol information file.
#include <algorithm>
#include <cstdarg>
#include <cstdlib>

#include "byte_argument.h"
#include "compiler.h"
#include "debug_map.h"
#include "textout.h"

namespace bc {

CompileResult compile(const std::vector<std::string>& args, const FileReader& read_file) {
    return compile(args, read_file, CompileOptions{});
}

CompileResult compile(const std::vector<std::string>& args, const FileReader& read_file,
                      const CompileOptions& options) {
    // Each call gets its own Compiler, because run moves the console, names, image and diagnostics
    // out of it and leaves nothing to reuse.
    Compiler compiler(read_file, options);
    return compiler.run(args);
}

namespace {

// A command-line number: leading blanks, an optional sign, digits; anything
// else reads as 0. Only the low eight bits are kept, as a signed value.
}  // namespace

// Loads the source, then writes header, declarations, main block and trailer in one pass. Refused
// arguments or a failed load return early with status 1. A compile error also gives status 1, but
// the image and info gathered so far are still handed back.
CompileResult Compiler::run(const std::vector<std::string>& args) {
    CompileResult result;
    // Must come last on every path, since it moves members out of the compiler. Labels are
    // resolved before the symbols are taken. The explicit move is needed because a variable
    // captured by reference is not moved on return by itself.
    auto finish = [&](int status) {
        result.status = status;
        result.console = std::move(console);
        result.source_map = std::move(source_map);
        result.diagnostics = std::move(diagnostics);
        names.resolve_labels();
        result.symbols = names.take();
        if (source_written) result.source = std::move(source_echo);
        return std::move(result);
    };

    if (args.empty()) {
        say("Name des Sorce-Codes fehlt");
        return finish(1);
    }
    const std::string& name = args[0];
    // The limit applies to the name without its extension: 140 bytes pass, 141 are refused.
    if (name.size() > 140) {
        say("Name der Source Datei zu lang!");
        return finish(1);
    }
    if (load_program(0, name + ".kvb", 0) < 0) return finish(1);
    say("\n");
    // The two settings are read only after loading, so load_program still runs with their initial
    // values.
    debug_flag = cmdline::signed_byte_argument(args, 1);
    debug = cmdline::signed_byte_argument(args, 2);
    say("bcompile - BASIC compiler for the robot controller, version 1.0\n");
    say("single-pass bytecode compiler with tasks, functions, arrays and strings\n");

    // Set before compiling starts, so it stays true when a compile error follows.
    result.outputs_created = true;
    result.hex_name = name + ".hex";
    int status = 0;
    try {
        lex.seek(0);
        // The fixed header; the entry jump's target is a pending jump to main.
        for (int at = 0; at < imagefmt::kHeaderSize; ++at) {
            if (at == imagefmt::kEntryTargetAddr) {
                emit.add_target(infofmt::kMainLabel, emit.target_counter(), 0);
                trace(2, " Label: %s Index: %d Adress: %d\n", infofmt::kMainLabel,
                      static_cast<int>(emit.targets().size()) - 1, emit.target_counter());
            }
            if (at == imagefmt::kArrayCountAddr) trace(1, "adr=%d\n", emit.target_counter());
            put_byte(imagefmt::initial_header_byte(at));
        }
        declaration();
        block(BLOCK_MAIN);
        // Jumps may name labels defined further on, so they can be patched only once the main
        // block is complete.
        emit.set_labels();
        warnings.program_compiled();
        for (int i = 0; i < imagefmt::kTrailerSize; ++i) put_byte(imagefmt::kTrailerByte);
        info_output();
        if (debug_flag != 0) say("line numbers on");
        say("%d Bytes Code\n", emit.target_counter() - 1);
        // Built while the emitter still holds the image; take_image below gives the buffer away.
        result.hex = hex_file();
    } catch (const CompileError&) {
        status = 1;
    }
    result.image = emit.take_image();
    result.info = info.take();
    // Works on result.image, as the emitter's buffer is gone, and must run before finish moves
    // source_map out.
    if (status == 0 && options.debug_map) result.debug_map = debug_map_text(result.image);
    return finish(status);
}

// ---- debug map ----

// Each statement runs from its own address to the next statement's; the
// last one to the trailer. Its place is that of its first token.
std::string Compiler::debug_map_text(const std::vector<uint8_t>& image) const {
    const auto by_pc = [](const StatementMark& a, const StatementMark& b) { return a.pc < b.pc; };
    std::vector<StatementMark> sorted;
    if (!std::is_sorted(statement_marks.begin(), statement_marks.end(), by_pc)) {
        sorted = statement_marks;
        // Stable, so statements sharing an address keep the order in which they were recorded,
        // which the range rule below relies on.
        std::stable_sort(sorted.begin(), sorted.end(), by_pc);
    }
    const std::vector<StatementMark>& marks = sorted.empty() ? statement_marks : sorted;

    debugmap::Writer map(image.size(), debugmap::image_hash(image.data(), image.size()), marks.size());
    for (int f = 0; f < source_map.file_count(); ++f) map.file(static_cast<size_t>(f), source_map.file_name(f));
    for (int i = 0; i < sym.function_index(); ++i) {
        const FunctionRecord& f = sym.function(i);
        // A function "add" is found under the label "add_f_"; one without such a label is left out
        // of the map.
        const std::string label = f.name + "_f_";
        for (const LabelRecord& l : emit.labeltable()) {
            if (l.name != label) continue;
            int params = 0;
            while (params < kMaxParams && f.param_type[params] != VT_NONE) ++params;
            map.function({f.name, l.address, params});
            break;
        }
    }
    const int code_end = emit.target_counter() - imagefmt::kTrailerSize;
    for (size_t i = 0; i < marks.size(); ++i) {
        const SourcePos pos = marks[i].offset >= 0 ? source_map.at(static_cast<size_t>(marks[i].offset)) : SourcePos{};
        // A mark without a known position gets no entry, yet its address still ends the statement
        // before it.
        if (!pos.known()) continue;
        const int pc = marks[i].pc;
        // Of several statements at one address, only the last holds bytes.
        int end = pc;
        // With marks at 40, 40 and 46 and code ending at 52, the ranges are 40 to 40, 40 to 46 and
        // 46 to 52.
        if (i + 1 == marks.size()) end = code_end;
        else if (marks[i + 1].pc != pc) end = marks[i + 1].pc;
        // A last mark beyond code_end becomes an empty range instead of a negative one.
        map.statement({pc, std::max(end, pc), pos.file, pos.line, pos.col});
    }
    return map.finish();
}

// ---- console ----

void Compiler::vsay(const char* fmt, va_list ap) { textout::append_vformat(console, fmt, ap); }

void Compiler::say(const char* fmt, ...) {
    va_list ap;
    va_start(ap, fmt);
    vsay(fmt, ap);
    va_end(ap);
}

// The text is appended as it stands, so a percent sign in it is not read as a format.
void Compiler::say_line(const char* text) {
    console += text;
    console += '\n';
}

// ---- errors and warnings ----

void Compiler::warn_name(const std::string& full) {
    // Goes to the console text only, not to the diagnostics list, and reports the line the lexer
    // is on at the time of the call.
    say("\nWarning! Name-Size exceeded in line %d (%s)\n", lex.line_number(), full.c_str());
}

std::string Compiler::cut_name(std::string_view full, size_t warn_above, size_t keep) {
    return std::string(kept_name(full, warn_above, keep));
}

// ---- symbol information file ----

void Compiler::info_output() {
    if (debug >= 2) {
        say("vartable: %3d   Typ Adr \n", sym.var_index());
        for (int i = 0; i < sym.var_index(); ++i) {
            const VarRecord& v = sym.var(i);
            say("%15s %2d %5d\n", v.name.c_str(), v.type, v.address);
        }
        say("arraytable: %3d Typ Adr  D1  D2\n", sym.array_index());
        for (int i = 0; i < sym.array_index(); ++i) {
            const ArrayRecord& a = sym.array(i);
            say("%15s %2d %5d %2d %2d\n", a.name.c_str(), a.type, a.address, a.size1, a.size2);
        }
        say("varadr = %d \n", sym.var_adress());
        say("labeltable: %d\n", emit.labeltable().count());
    }
    // Runs at every debug level, because it also passes main's address to the symbol information;
    // that is why the level check returns only after it.
    for (const LabelRecord& label : emit.labeltable()) {
        trace(2, "%s %d \n", label.name.c_str(), label.address);
        if (label.name == infofmt::kMainLabel) info.main_label(label.address);
    }
    if (debug < 2) return;
    const std::vector<TargetRecord>& targets = emit.targets();
    say("labeltargets: %d\n", static_cast<int>(targets.size()));
    for (size_t i = 0; i < targets.size(); ++i)
        say("%03d %s %d \n", static_cast<int>(i), targets[i].name.c_str(), targets[i].patch);
    say("tasks: %d\n", sym.task_index());
    for (int i = 0; i < sym.task_index(); ++i) say("%s %d\n", sym.task(i).name.c_str(), sym.task(i).address);
    say("functions: %d\n", sym.function_index());
    for (int i = 0; i < sym.function_index(); ++i) {
        const FunctionRecord& f = sym.function(i);
        say("%s ", f.name.c_str());
        say("%3d ", f.return_type);
        for (int p = 0; p < 4; ++p) say("%3d ", f.param_type[p]);
        say("\n");
    }
    const int32_t count = emit.target_counter();
    say("Bytes: %d\n", count);
    // Bytes print as signed values: 200 appears as -56.
    for (int32_t i = 0; i < count && i < imagefmt::kImageCapacity; ++i)
        say("%3d ", static_cast<int8_t>(emit.target_buffer()[static_cast<size_t>(i)]));
}

}  // namespace bc
