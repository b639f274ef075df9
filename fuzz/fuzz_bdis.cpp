// libFuzzer target for bdis's core: arbitrary images, info files and sources
// through every entry point (parse, decode, verify, list, data map). Input
// layout: info length (2 bytes, little-endian), source length (2 bytes), an
// array count byte, the info text, the source text, then the image; lengths
// are cut to what is there. Besides running to the end without a sanitizer
// report, the decoded items must tile the code area, and an image that bdis
// passes must also pass the fuzzers' own image check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "bdis.h"
#include "image_check.h"

namespace {

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what.c_str());
    std::abort();
}

struct Reader {
    const uint8_t* data;
    size_t size;
    size_t pos = 0;
    size_t u16() {
        size_t v = 0;
        for (int i = 0; i < 2 && pos < size; ++i) v |= size_t{data[pos++]} << (8 * i);
        return v;
    }
    int byte() { return pos < size ? data[pos++] : 0; }
    std::string text(size_t n) {
        n = std::min(n, size - pos);
        std::string s(reinterpret_cast<const char*>(data + pos), n);
        pos += n;
        return s;
    }
};

// Items follow each other without gaps from the code start to the trailer,
// and the address index finds each of them.
void check_tiling(const bdis::DecodedImage& d) {
    int at = d.header.code_start;
    for (size_t i = 0; i < d.items.size(); ++i) {
        const bdis::Item& item = d.items[i];
        if (item.address != at || item.size < 1) violation("item " + std::to_string(i) + " does not follow on");
        if (d.item_starting_at(at) != static_cast<int>(i)) violation("item index misses " + std::to_string(at));
        if (d.item_covering(at + item.size - 1) != static_cast<int>(i)) violation("item_covering misses an item");
        at += item.size;
    }
    if (at != d.header.code_end && !(d.items.empty() && d.header.code_start >= d.header.code_end))
        violation("items end at " + std::to_string(at) + ", the code at " + std::to_string(d.header.code_end));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Reader in{data, size};
    const size_t info_length = in.u16();
    const size_t source_length = in.u16();
    const int array_count = in.byte();
    const std::string info_text = in.text(info_length);
    const std::string source_text = in.text(source_length);
    const std::string rest = in.text(size);
    const std::vector<uint8_t> image(rest.begin(), rest.end());

    const bdis::InfoFile info = bdis::parse_info(info_text);
    const std::vector<std::string> lines = bdis::split_source(source_text);
    for (const std::string& line : lines) (void)bdis::function_name_in(line);
    for (unsigned address : {0u, 4u, imagefmt::kTaskLocalBase - 1, imagefmt::kTaskLocalBase, imagefmt::kFunctionLocalBase, 0xFFFFu}) {
        (void)info.global_at(address);
        (void)info.array_at(address);
        (void)info.is_string_address(address);
        (void)info.local_at(address, static_cast<int>(image.size()) / 2);
    }

    for (const bdis::InfoFile* with : {static_cast<const bdis::InfoFile*>(nullptr), &info}) {
        check_tiling(bdis::decode_image(image, with));
        const std::vector<std::string> faults = bdis::verify_image(image, with);
        if (!with && faults.empty()) {
            const std::string fault = bcfuzz::image_fault(image);
            if (!fault.empty()) violation("bdis passes an image with a fault: " + fault);
        }
    }
    bdis::ListingInput listing;
    listing.info = &info;
    listing.source = &lines;
    (void)bdis::list_image(image, listing);
    check_tiling(bdis::decode_image_with_count(image, array_count, &info));
    (void)bdis::data_map(info, &lines);
    (void)bdis::data_map(info, nullptr);
    return 0;
}
