// Verifying and decoding an image with its companion files.
#include "loader.h"

namespace bsim {

// Checks an image and decodes it only when the verifier reports no faults. After a refusal program
// stays default-built, so a caller must look at faults first.
Loaded load_program(const std::vector<uint8_t>& image, const std::string* info_text,
                    const std::string* source_text, const std::string& source_name) {
    Loaded loaded;
    infofmt::InfoFile info;
    if (info_text) info = infofmt::parse_info(*info_text);
    // A null pointer, rather than an empty InfoFile, tells both callees that no symbol file was
    // given.
    const infofmt::InfoFile* info_ptr = info_text ? &info : nullptr;
    loaded.faults = bdis::verify_image(image, info_ptr);
    if (!loaded.faults.empty()) return loaded;
    std::vector<std::string> source;
    if (source_text) source = bdis::split_source(*source_text);
    loaded.program = build_program(image, info_ptr, source_text ? &source : nullptr, source_name);
    return loaded;
}

}  // namespace bsim
