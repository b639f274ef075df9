// Verifying and decoding an image with its companion files.
#include "loader.h"

namespace bsim {

namespace {

// The size test must come first: the start index is an unsigned subtraction, which would wrap to a
// huge value for an image shorter than the trailer.
bool has_trailer(const std::vector<uint8_t>& image) {
    if (image.size() < static_cast<size_t>(imagefmt::kHeaderSize + imagefmt::kTrailerSize)) return false;
    for (size_t k = image.size() - imagefmt::kTrailerSize; k < image.size(); ++k)
        if (image[k] != imagefmt::kTrailerByte) return false;
    return true;
}

// Either failure adds one note and returns before `program.map` is touched, so the program stays
// usable without the map.
void attach_map(const std::vector<uint8_t>& image, const std::string& text, Loaded& loaded) {
    auto map = std::make_shared<debugmap::DebugMap>();
    std::string why;
    if (!debugmap::parse(text, *map, why)) {
        loaded.notes.push_back(std::string(debugmap::kFileName) + " is not used: " + why);
        return;
    }
    if (!map->matches(image.data(), image.size())) {
        loaded.notes.push_back(std::string(debugmap::kFileName) +
                               " belongs to another image (an earlier compile); its places are not used");
        return;
    }
    loaded.program.map = std::move(map);
}

}  // namespace

std::string failed_compilation_line(const std::string& image_name) {
    return image_name + " is from a failed compilation; fix the errors first";
}

Loaded load_program(const std::vector<uint8_t>& image, const std::string* info_text,
                    const std::string* source_text, const std::string& source_name, const std::string* map_text) {
    Loaded loaded;
    infofmt::InfoFile info;
    if (info_text) info = infofmt::parse_info(*info_text);
    // Null, rather than an empty InfoFile, tells the verifier and build_program that no info text
    // was given.
    const infofmt::InfoFile* info_ptr = info_text ? &info : nullptr;
    loaded.faults = bdis::verify_image(image, info_ptr);
    if (!loaded.faults.empty()) {
        // The trailer is looked at only once there are faults, so this flag explains a refusal and
        // never causes one.
        loaded.failed_compilation = !has_trailer(image);
        // `program` is still default-constructed here, so callers must check `faults` before using
        // it.
        return loaded;
    }
    std::vector<std::string> source;
    if (source_text) source = bdis::split_source(*source_text);
    loaded.program = build_program(image, info_ptr, source_text ? &source : nullptr, source_name);
    // This has to follow build_program, whose result replaces the whole program, including any map
    // attached earlier.
    if (map_text) attach_map(image, *map_text, loaded);
    return loaded;
}

}  // namespace bsim
