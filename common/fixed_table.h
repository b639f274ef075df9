// A symbol table of fixed capacity, as both compilers keep them: records
// added in order, looked up by name, never removed. Adding to a full table is
// refused, so a caller reports it as an error instead of writing past the end.
#pragma once

#include <array>
#include <cstddef>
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
        records_[static_cast<size_t>(count_++)] = record;
        return true;
    }
    // Index of the first record named `name`, or -1.
    int find(const std::string& name) const {
        for (int i = 0; i < count_; ++i)
            if (records_[static_cast<size_t>(i)].name == name) return i;
        return -1;
    }
    // Record i, for 0 <= i < count().
    const Record& operator[](int i) const { return records_[static_cast<size_t>(i)]; }
    Record& operator[](int i) { return records_[static_cast<size_t>(i)]; }
    void clear() { count_ = 0; }

    const Record* begin() const { return records_.data(); }
    const Record* end() const { return records_.data() + count_; }

private:
    std::array<Record, Capacity> records_{};
    int count_ = 0;
};

}  // namespace fixedtable
