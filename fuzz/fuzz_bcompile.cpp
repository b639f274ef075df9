// libFuzzer target for bcompile's core. The input is split at its first 0x00
// byte: the part before it is the program "p.kvb", the part after it is served
// for every include name (without a 0x00 there are no include files). Every
// input is compiled three times: plain, with line records, and with full
// traces; each run must end with status 0 or 1, report its failures, and on
// success leave a well-formed image and its exact HEX copy.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "compiler.h"
#ifdef BC_FUZZ_WITH_BDIS
#include "bdis.h"
#endif
#include "image_check.h"

namespace {

[[noreturn]] void violation(const std::string& what, const bc::CompileResult& r) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n--- console (last 2000 bytes) ---\n%s\n", what.c_str(),
                 r.console.substr(r.console.size() > 2000 ? r.console.size() - 2000 : 0).c_str());
    std::abort();
}

bool contains(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

int hex_value(const std::string& line, size_t pos) {
    return static_cast<int>(std::strtol(line.substr(pos, 2).c_str(), nullptr, 16));
}

// Reads the HEX text back independently: the segment record, then data
// records from load offset 0x0100 on that together hold exactly the image.
std::string hex_fault(const std::string& hex, const std::vector<uint8_t>& image) {
    const std::string segment = ":020000025000AC\n";
    if (hex.compare(0, segment.size(), segment) != 0) return "HEX file does not start with the segment record";
    std::vector<uint8_t> data;
    size_t pos = segment.size();
    while (pos < hex.size()) {
        size_t end = hex.find('\n', pos);
        if (end == std::string::npos) return "HEX line without LF";
        const std::string line = hex.substr(pos, end - pos);
        pos = end + 1;
        if (line.size() < 11 || line[0] != ':' || line.find_first_not_of("0123456789ABCDEF", 1) != std::string::npos)
            return "malformed HEX line " + line;
        const int n = hex_value(line, 1);
        if (line.size() != 11 + 2 * static_cast<size_t>(n) || n == 0 || n > 16) return "bad record length " + line;
        if (hex_value(line, 7) != 0) return "record type not data " + line;
        if (hex_value(line, 3) * 256 + hex_value(line, 5) != 0x100 + static_cast<int>(data.size()))
            return "load offset out of order " + line;
        int sum = 0;
        for (size_t i = 1; i + 1 < line.size(); i += 2) sum += hex_value(line, i);
        if (sum % 256 != 0) return "checksum wrong " + line;
        for (int i = 0; i < n; ++i) data.push_back(static_cast<uint8_t>(hex_value(line, 9 + 2 * size_t(i))));
    }
    if (data != image) return "HEX data differ from the image";
    return "";
}

void check_run(const bc::CompileResult& r) {
    if (r.status != 0 && r.status != 1) violation("status " + std::to_string(r.status), r);
    if (r.image.size() > static_cast<size_t>(bc::kImageCapacity)) violation("image beyond its capacity", r);
    if (r.status == 1) {
        if (r.hex) violation("HEX file after a failure", r);
        if (!contains(r.console, " error at line ") && !contains(r.console, "File open Error") &&
            !contains(r.console, "Error loading include") && !contains(r.console, "Source too long"))
            violation("failure without a report", r);
        return;
    }
    const std::string fault = bcfuzz::image_fault(r.image);
    if (!fault.empty()) violation("malformed image: " + fault, r);
    const std::string count = std::to_string(r.image.size() - 1) + " Bytes Code\n";
    const size_t at = r.console.size() - std::min(r.console.size(), count.size());
    if (r.console.compare(at, std::string::npos, count) != 0 || (at > 0 && std::isdigit(r.console[at - 1] & 0xFF)))
        violation("console does not end with the byte count " + count, r);
    if (!r.hex) violation("no HEX file after success", r);
    const std::string hex = hex_fault(*r.hex, r.image);
    if (!hex.empty()) violation(hex, r);
#ifdef BC_FUZZ_WITH_BDIS
    // The listing tool's verifier must pass every image the compiler writes;
    // with its info file too, whenever that parses cleanly.
    for (const std::string& f : bdis::verify_image(r.image, nullptr)) violation("bdis: " + f, r);
    const bdis::InfoFile info = bdis::parse_info(r.info);
    if (info.warnings.empty())
        for (const std::string& f : bdis::verify_image(r.image, &info)) violation("bdis with info: " + f, r);
#endif
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string input(reinterpret_cast<const char*>(data), size);
    const size_t split = input.find('\0');
    const std::string program = input.substr(0, split);
    const bool has_include = split != std::string::npos;
    const std::string include = has_include ? input.substr(split + 1) : std::string();
    bc::FileReader reader = [&](const std::string& name) -> std::optional<std::string> {
        if (name == "p.kvb") return program;
        if (has_include) return include;
        return std::nullopt;
    };

    const bc::CompileResult plain = bc::compile({"p"}, reader);
    check_run(plain);

    // Line records add bytes and change nothing else, so the outcome is the
    // same unless the larger image no longer fits.
    const bc::CompileResult lines = bc::compile({"p", "1"}, reader);
    check_run(lines);
    if (lines.status != plain.status && !(plain.status == 0 && contains(lines.console, "Target Memory Overflow")))
        violation("line records changed the outcome", lines);

    // Traces only print.
    const bc::CompileResult traced = bc::compile({"p", "0", "3"}, reader);
    check_run(traced);
    if (traced.status != plain.status || traced.image != plain.image)
        violation("tracing changed the outcome or the image", traced);
    return 0;
}
