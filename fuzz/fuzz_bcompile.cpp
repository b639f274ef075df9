// libFuzzer target for bcompile's core: every input must keep the properties
// of bcompile_properties.h; with bdis built, the listing tool's verifier must
// also pass every image the compiler writes.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "bcompile_properties.h"
#ifdef BC_FUZZ_WITH_BDIS
#include "bdis.h"
#endif

namespace {

std::string bdis_fault(const bc::CompileResult& r) {
#ifdef BC_FUZZ_WITH_BDIS
    // With the info file too, whenever that parses cleanly.
    for (const std::string& f : bdis::verify_image(r.image, nullptr)) return "bdis: " + f;
    const bdis::InfoFile info = bdis::parse_info(r.info);
    if (info.warnings.empty())
        for (const std::string& f : bdis::verify_image(r.image, &info)) return "bdis with info: " + f;
#else
    (void)r;
#endif
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string fault = bcfuzz::input_fault(std::string(reinterpret_cast<const char*>(data), size), bdis_fault);
    if (!fault.empty()) {
        std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", fault.c_str());
        std::abort();
    }
    return 0;
}
