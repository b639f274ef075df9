// A symbol table of fixed capacity, as both compilers keep them: records
// added in order, looked up by name, never removed. Adding to a full table is
// refused, so a caller reports it as an error instead of writing past the end.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <utility>

namespace fixedtable {

// A name to look up, hashed once: a compiler often looks one name up in
// several tables in a row (locals, globals, arrays, functions).
struct NameKey {
    std::string_view text;
    uint32_t hash;

    NameKey(std::string_view name) : text(name), hash(hash_of(name)) {}
    NameKey(const std::string& name) : NameKey(std::string_view(name)) {}
    NameKey(const char* name) : NameKey(std::string_view(name)) {}

    // Names of four bytes or more are hashed and compared four bytes at a
    // time, the last four read whether or not they overlap the ones before:
    // up to eight bytes take two reads. Shorter ones go byte by byte.
    static uint32_t hash_of(std::string_view name) {
        const char* p = name.data();
        const size_t n = name.size();
        uint32_t h = static_cast<uint32_t>(n);
        if (n < 4) {
            for (size_t i = 0; i < n; ++i) h = (h ^ static_cast<uint8_t>(p[i])) * 16777619u;
            return h ^ (h >> 16);
        }
        for (size_t i = 0; i + 4 < n; i += 4) h = mixed(h, word_at(p + i));
        return mixed(h, word_at(p + n - 4));
    }
    bool names(const std::string& name) const {
        const size_t n = text.size();
        if (name.size() != n) return false;
        const char* a = text.data();
        const char* b = name.data();
        if (n < 4) {
            for (size_t i = 0; i < n; ++i)
                if (a[i] != b[i]) return false;
            return true;
        }
        for (size_t i = 0; i + 4 < n; i += 4)
            if (word_at(a + i) != word_at(b + i)) return false;
        return word_at(a + n - 4) == word_at(b + n - 4);
    }

private:
    static uint32_t word_at(const char* p) {
        uint32_t w;
        std::memcpy(&w, p, sizeof w);
        return w;
    }
    static uint32_t mixed(uint32_t h, uint32_t w) {
        h = (h ^ w) * 0x9E3779B1u;
        return h ^ (h >> 15);
    }
};

template <typename Record, int Capacity>
class FixedTable {
public:
    static constexpr int capacity = Capacity;

    int count() const { return count_; }
    bool full() const { return count_ >= Capacity; }
    // False, and nothing added, when the table is full.
    bool add(Record record) {
        if (full()) return false;
        records_[static_cast<size_t>(count_)] = std::move(record);
        index(count_);
        ++count_;
        return true;
    }
    // Index of the first record named `key`, or -1.
    int find(const NameKey& key) const {
        for (size_t slot = key.hash & (kSlots - 1); slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1)) {
            const int i = slots_[slot] - 1;
            if (key.names(records_[static_cast<size_t>(i)].name)) return i;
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

    // Enters record i under its name, unless an earlier record has that name.
    void index(int i) {
        const NameKey key(records_[static_cast<size_t>(i)].name);
        size_t slot = key.hash & (kSlots - 1);
        for (; slots_[slot] != 0; slot = (slot + 1) & (kSlots - 1))
            if (key.names(records_[static_cast<size_t>(slots_[slot] - 1)].name)) return;
        slots_[slot] = static_cast<int16_t>(i + 1);
    }

    std::array<Record, Capacity> records_{};
    std::array<int16_t, kSlots> slots_{};
    int count_ = 0;
};

}  // namespace fixedtable
