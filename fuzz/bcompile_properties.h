// What every run of bcompile's core must satisfy, whatever its input: shared
// by the fuzz target and the corpus replay test. An input is split at its
// first 0x00 byte: the part before it is the program "p.kvb", the part after
// it is served for every include name (without a 0x00 there are no include
// files). It is compiled four times: plain, with line records, with full
// traces and with warnings off. Each run ends with status 0 or 1 and reports its failures; on
// success it leaves a well-formed image, its byte count and its exact HEX copy.
#pragma once

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "compiler.h"
#include "hex_readback.h"
#include "image_check.h"

namespace bcfuzz {

// An extra check of a successful run's image; "" when it passes.
using ImageOracle = std::function<std::string(const bc::CompileResult&)>;

inline bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

// Reads the HEX text back independently: the segment record, then data
// records from the image's load offset on that together hold exactly the image.
inline std::string hex_fault(const std::string& hex, const std::vector<uint8_t>& image) {
    size_t pos = 0;
    const std::string segment = hexcheck::segment_record_fault(hex, pos, imagefmt::kHexLineEnd, imagefmt::kHexSegment);
    if (!segment.empty()) return segment;
    return hexcheck::data_records_fault(hex, pos, imagefmt::kHexLineEnd, imagefmt::kHexLoadOffset, image);
}

// The properties of one run; "" when all hold.
inline std::string run_fault(const bc::CompileResult& r, const ImageOracle& oracle) {
    if (r.status != 0 && r.status != 1) return "status " + std::to_string(r.status);
    if (r.image.size() > static_cast<size_t>(imagefmt::kImageCapacity)) return "image beyond its capacity";
    if (r.status == 1) {
        if (r.hex) return "HEX file after a failure";
        if (!contains(r.console, " error at line ") && !contains(r.console, "File open Error") &&
            !contains(r.console, "Error loading include") && !contains(r.console, "Source too long"))
            return "failure without a report";
        return "";
    }
    const std::string fault = image_fault(r.image);
    if (!fault.empty()) return "malformed image: " + fault;
    const std::string count = std::to_string(r.image.size() - 1) + " Bytes Code\n";
    const size_t at = r.console.size() - std::min(r.console.size(), count.size());
    if (r.console.compare(at, std::string::npos, count) != 0 || (at > 0 && std::isdigit(r.console[at - 1] & 0xFF)))
        return "console does not end with the byte count " + count;
    if (!r.hex) return "no HEX file after success";
    const std::string hex = hex_fault(*r.hex, r.image);
    if (!hex.empty()) return hex;
    return oracle ? oracle(r) : "";
}

// Compiles `input` the four ways and checks every run; "" when all hold,
// else the violated property followed by the end of that run's console.
inline std::string input_fault(const std::string& input, const ImageOracle& oracle = nullptr) {
    const size_t split = input.find('\0');
    const std::string program = input.substr(0, split);
    const bool has_include = split != std::string::npos;
    const std::string include = has_include ? input.substr(split + 1) : std::string();
    bc::FileReader reader = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "p.kvb") return program;
        if (has_include) return include;
        return std::nullopt;
    };
    auto report = [](const std::string& what, const bc::CompileResult& r) {
        const std::string& c = r.console;
        return what + "\n--- console (end) ---\n" + c.substr(c.size() > 2000 ? c.size() - 2000 : 0);
    };

    const bc::CompileResult plain = bc::compile({"p"}, reader);
    std::string fault = run_fault(plain, oracle);
    if (!fault.empty()) return report(fault, plain);

    // Line records add bytes and change nothing else, so the outcome is the
    // same unless the larger image no longer fits.
    const bc::CompileResult lines = bc::compile({"p", "1"}, reader);
    fault = run_fault(lines, oracle);
    if (!fault.empty()) return report("with line records: " + fault, lines);
    if (lines.status != plain.status && !(plain.status == 0 && contains(lines.console, "Target Memory Overflow")))
        return report("line records changed the outcome", lines);

    // Traces only print.
    const bc::CompileResult traced = bc::compile({"p", "0", "3"}, reader);
    fault = run_fault(traced, oracle);
    if (!fault.empty()) return report("traced: " + fault, traced);
    if (traced.status != plain.status || traced.image != plain.image)
        return report("tracing changed the outcome or the image", traced);

    // Warnings only add diagnostics.
    bc::CompileOptions quiet;
    quiet.warnings.silence();
    const bc::CompileResult unwarned = bc::compile({"p"}, reader, quiet);
    if (unwarned.status != plain.status || unwarned.image != plain.image || unwarned.info != plain.info ||
        unwarned.console != plain.console || unwarned.hex != plain.hex)
        return report("warnings changed what is written", unwarned);
    for (const bc::Diagnostic& d : unwarned.diagnostics)
        if (d.severity == bc::Severity::Warning) return report("a warning with warnings off", unwarned);
    return "";
}

}  // namespace bcfuzz
