// The compiler as its clients see it: one call that compiles a program from
// its command-line arguments and a reader of its files, and what the run
// produced (the console text, the files to write, the located diagnostics,
// the symbol index and the source map). The driver and the language server
// include this, not the compiler's inner parts.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "diagnostics.h"
#include "source_map.h"
#include "symbol_index.h"
#include "warning_table.h"

namespace bc {

constexpr int kMaxIncludeDepth = 16;
constexpr int kIncludeNameMax = 45;        // include file name, before ".kvb" is appended

// Reads a source file by name; no text when it cannot be read (FileText).
using FileReader = std::function<FileText(const std::string& name)>;

struct CompileOptions {
    WarningSet warnings;  // the warnings collected among the diagnostics
    // Keep every use of a name, with its place, in the result's symbols (for
    // editors); off, uses are only counted for the warnings.
    bool keep_uses = true;
    // Writes "source.kvb" once the program is loaded, before anything is
    // compiled; returns why it failed, "" when written. Unset: the text is
    // only returned in the result.
    std::function<std::string(const std::string& text)> write_echo;
    // Build the debug map (debug.kvo, common/debug_map.h) after a successful
    // compile: bcompile writes it beside the image; the language server does not.
    bool debug_map = false;
    // Where the reader finds include files, in words, for the message about
    // one it cannot read: "/home/robot, the folder this program compiles
    // from" (unset: "the working directory", as bcompile reads them).
    std::string includes_from;
};

// Everything one run produces; the driver writes the files from it.
struct CompileResult {
    int status = 1;
    std::string console;                  // everything printed on standard output
    std::optional<std::string> source;    // "source.kvb", when the loader wrote it
    bool outputs_created = false;         // "output.kvo" and "info.kvo" are to be written
    std::vector<uint8_t> image;           // "output.kvo"
    std::string info;                     // "info.kvo"
    std::string hex_name;                 // name + ".hex"
    std::optional<std::string> hex;       // the HEX file, only after success
    std::optional<std::string> debug_map; // "debug.kvo", after success with CompileOptions::debug_map
    SourceMap source_map;                 // where each byte of the expanded text came from
    std::vector<Diagnostic> diagnostics;  // located errors, warnings, notes, in order
    SymbolIndex symbols;                  // names defined and used, up to the end or the error
};

// Runs the compiler on the command-line arguments (without the program name).
CompileResult compile(const std::vector<std::string>& args, const FileReader& read_file);
CompileResult compile(const std::vector<std::string>& args, const FileReader& read_file,
                      const CompileOptions& options);

}  // namespace bc
