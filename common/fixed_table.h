// A symbol table of fixed capacity, as both compilers keep them: records
// added in order, looked up by name, never removed. Adding to a full table is
// refused, so a caller reports it as an error instead of writing past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace fixedtable {

template <typename Record, int Capacity>
class FixedTable {
public:
    static constexpr int capacity = Capacity;

    int count() const { return count_; }
    bool full() const { return count_ >= Capacity; }
    // False, and nothing added, when the table is full.
    bool add(const Record& record) {
        if (full()) return false;
        records_[static_cast<size_t>(count_)] = record;
        index(count_);
        ++count_;
        return true;
    }
    // Index of the first record named `name`, or -1.
    int find(const std::string& name) const {
        for (size_t slot = hash(name); slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
            const int i = slots_[slot] - 1;
            if (records_[static_cast<size_t>(i)].name == name) return i;
        }
        return -1;
    }
    // Record i, for 0 <= i < count(). Read only: the index holds the names.
    const Record& operator[](int i) const { return records_[static_cast<size_t>(i)]; }
    void clear() {
        count_ = 0;
        slots_.fill(0);
    }

    const Record* begin() const { return records_.data(); }
    const Record* end() const { return records_.data() + count_; }

private:
    // The names are indexed by hash: an open-addressed table of record
    // numbers (plus one; 0 is a free slot) with room for at least twice the
    // capacity, so a look-up compares one or two names instead of every record.
    static constexpr size_t slots_for(size_t records) {
        size_t n = 1;
        while (n < 2 * records) n *= 2;
        return n;
    }
    static constexpr size_t kSlots = slots_for(static_cast<size_t>(Capacity));
    static_assert(Capacity < 32767, "record numbers are kept in 16 bits");

    static size_t hash(const std::string& name) {
        uint32_t h = 2166136261u;  // FNV-1a
        for (char c : name) h = (h ^ static_cast<uint8_t>(c)) * 16777619u;
        return (h ^ (h >> 16)) & (kSlots - 1);
    }
    // Enters record i under its name, unless an earlier record has that name.
    void index(int i) {
        const std::string& name = records_[static_cast<size_t>(i)].name;
        size_t slot = hash(name);
        for (; slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1))
            if (records_[static_cast<size_t>(slots_[slot] - 1)].name == name) return;
        slots_[slot] = static_cast<int16_t>(i + 1);
    }

    std::array<Record, Capacity> records_{};
    std::array<int16_t, kSlots> slots_{};
    int count_ = 0;
};

}  // namespace fixedtable
