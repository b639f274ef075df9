/*
 * Decodes image bytes that may be cut short. The 16-bit fields go through one bounds-checked
 * helper, and the header reader works forward from the fixed part over the descriptors to the
 * code, then checks the trailer. The type look-ups scan one small table, which also supplies the
 * element sizes for array storage.
 */
#include "image_format.h"

#include <algorithm>

namespace imagefmt {

const DataType* type_by_code(int code) {
    for (const DataType& t : kDataTypes)
        if (t.code == code) return &t;
    return nullptr;
}

const DataType* type_by_letter(char letter) {
    for (const DataType& t : kDataTypes)
        if (t.letter == letter) return &t;
    return nullptr;
}

// An int array of 10 with second size 0 takes 2 * 10 * 1 + 4 = 24 bytes; a string of 20 takes 23.
int64_t array_storage(char letter, int64_t size1, int64_t size2) {
    if (letter == kStringLetter) return size1 + 3;
    const DataType* type = type_by_letter(letter);
    if (!type) return 0;
    return type->size * size1 * (size2 == 0 ? 1 : size2) + 4;
}

unsigned be16_at(const std::vector<uint8_t>& image, size_t at) {
    // The second test catches the largest size_t, where at + 1 wraps to 0.
    if (at + 1 >= image.size() || at + 1 < at) return 0;
    return (unsigned{image[at]} << 8) | image[at + 1];
}

Header read_header(const std::vector<uint8_t>& image) {
    const int count = image.size() > static_cast<size_t>(kArrayCountAddr) ? image[kArrayCountAddr] : 0;
    return read_header(image, count);
}

Header read_header(const std::vector<uint8_t>& image, int array_count) {
    Header h;
    const int size = static_cast<int>(std::min<size_t>(image.size(), 0x7FFFFFFF));
    h.complete = size >= kHeaderSize;
    h.entry = static_cast<int>(be16_at(image, kEntryTargetAddr));
    for (int k = 0; k < kTaskSlots; ++k) h.task_slot[k] = static_cast<int>(be16_at(image, task_slot_addr(k)));
    // The count comes from one image byte; a caller's value is kept in that range.
    h.array_count = std::clamp(array_count, 0, 255);
    if (!h.complete) {
        h.code_start = h.code_end = size;
        return h;
    }
    for (int k = 0; k < h.array_count; ++k) {
        const int at = descriptor_addr(k);
        // array_count keeps its value even when fewer descriptors fit.
        if (at + kArrayDescriptorSize > size) break;
        ArrayDescriptor d;
        d.at = at;
        d.address = static_cast<uint16_t>(be16_at(image, at + kDescriptorAddressField));
        d.size1 = static_cast<int16_t>(be16_at(image, at + kDescriptorSize1Field));
        d.size2 = static_cast<int16_t>(be16_at(image, at + kDescriptorSize2Field));
        h.descriptors.push_back(d);
    }
    h.code_start = std::min(descriptor_addr(h.array_count), size);
    // With 100 bytes and two descriptors the code runs from 62 up to 96. With 64 bytes the end is
    // held at 62, and since 62 + 4 is not 64 the trailer test fails.
    h.code_end = std::max(h.code_start, size - kTrailerSize);
    h.trailer_ok = h.code_end + kTrailerSize == size;
    for (int at = h.code_end; h.trailer_ok && at < size; ++at) h.trailer_ok = image[at] == kTrailerByte;
    return h;
}

}  // namespace imagefmt
