// The symbol tables: global variables, arrays, the local variables of the
// function or task being compiled, functions and tasks. Fixed tables with the
// classic limits; a full table is reported by the caller, never overrun.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "fixed_table.h"
#include "image_format.h"
#include "info_format.h"

namespace bc {

// Variable type codes, stored in every symbol table and in last_type; the
// same codes as the image format's data types.
enum VarType : int8_t {
    VT_NONE = imagefmt::kTypeNone, VT_BYTE = 1, VT_INT = 2, VT_LONG = 3, VT_FLOAT = 4, VT_DOUBLE = 5,
    VT_STRING = 6,
};

// The size and info letter of a type code VT_BYTE..VT_STRING.
constexpr const imagefmt::DataType& data_type(int type) { return imagefmt::kDataTypes[type - VT_BYTE]; }
static_assert(data_type(VT_BYTE).letter == 'B' && data_type(VT_INT).letter == 'I' && data_type(VT_LONG).letter == 'L' &&
                  data_type(VT_FLOAT).letter == 'F' && data_type(VT_DOUBLE).letter == 'D' &&
                  data_type(VT_STRING).letter == imagefmt::kStringLetter,
              "type codes must index the image format's data types");

// A numeric type keyword with its type code and trace name; nullptr for
// every other keyword code.
struct NumericType {
    uint8_t keyword;
    int8_t type;
    const char* name;
    int size() const { return data_type(type).size; }
    char letter() const { return data_type(type).letter; }
};
const NumericType* numeric_type(uint8_t keyword);

// kept characters of variable, array, label and task names, and of functions
constexpr int kNameLength = static_cast<int>(infofmt::kNameLength);
constexpr int kFunctionNameLength = static_cast<int>(infofmt::kFunctionNameLength);
constexpr int kMaxVars = 100;
constexpr int kMaxArrays = imagefmt::kMaxArrays;
constexpr int kMaxLocals = 100;
constexpr int kMaxFunctions = 50;
constexpr int kMaxTasks = imagefmt::kTaskSlots;
constexpr int kMaxParams = 6;
constexpr int kMaxLocalArea = imagefmt::kMaxLocalArea;
constexpr int kTaskBase = imagefmt::kTaskLocalBase;          // task locals, above all globals
constexpr int kFunctionBase = imagefmt::kFunctionLocalBase;  // function parameters and locals
constexpr int kGlobalDataSize = imagefmt::kGlobalDataSize;

struct VarRecord {
    std::string name;
    int8_t type = VT_NONE;
    int32_t address = 0;
};
struct ArrayRecord {
    std::string name;
    int8_t type = VT_NONE;
    int16_t size1 = 0;
    int16_t size2 = 0;
    uint16_t address = 0;
};
struct FunctionRecord {
    std::string name;
    int8_t return_type = VT_NONE;
    int8_t param_type[kMaxParams] = {};
    uint16_t param_address[kMaxParams] = {};
};
struct TaskRecord {
    std::string name;
    int32_t address = 0;
};

// A variable found by name: a local first, then a global.
struct VarRef {
    const VarRecord* record = nullptr;
    bool local = false;
    int index = -1;  // in its table; -1 when the name is neither
};

// A name to look up, hashed once for all the tables it is looked up in.
using fixedtable::NameKey;

class Symbols {
public:
    // ---- global variables (VAR) and arrays (DIM), from data address 0 up ----
    // The look-ups by name return a table index, -1 when the name is not there.
    int check_var(const NameKey& name) const { return vartable_.find(name); }
    bool globals_full() const { return vartable_.full(); }
    // Enters a global at `var_adress` and moves `var_adress` on; false, and
    // the name not entered, when the global data then reaches the task locals.
    bool add_var(const std::string& name, const NumericType& type);
    int var_index() const { return vartable_.count(); }
    const VarRecord& var(int i) const { return vartable_[i]; }
    int32_t var_adress() const { return var_adress_; }

    int check_array(const NameKey& name) const { return arraytable_.find(name); }
    bool arrays_full() const { return arraytable_.full(); }
    // Enters an array of `storage` bytes at `var_adress`; false, and not
    // entered, when it would reach the task locals.
    bool add_array(ArrayRecord array, int64_t storage);
    int array_index() const { return arraytable_.count(); }
    const ArrayRecord& array(int i) const { return arraytable_[i]; }

    // ---- the body of a function or task and its local variables ----
    // Opening starts an empty local table whose addresses begin at `base`
    // (kFunctionBase or kTaskBase); closing empties it again.
    void open_body(int32_t base);
    void close_body();
    bool in_definition() const { return in_definition_; }
    int sub_check_var(const NameKey& name) const { return sub_vartable_.find(name); }
    bool locals_full() const { return sub_vartable_.full(); }
    // Enters a local at `sub_var_adress` and moves it on; false, and the name
    // not entered, when the local area then exceeds one byte's size.
    bool sub_add_var(const std::string& name, const NumericType& type);
    int sub_var_index() const { return sub_vartable_.count(); }
    const VarRecord& local(int i) const { return sub_vartable_[i]; }
    int32_t sub_var_adress() const { return sub_var_adress_; }
    int32_t local_area_size() const { return sub_var_adress_ - sub_var_base_; }

    // The one look-up of a variable by name: the locals of the body being
    // compiled come first and hide the globals of the same name.
    VarRef find_variable(const NameKey& name) const {
        const int local = sub_check_var(name);
        if (local >= 0) return {&sub_vartable_[local], true, local};
        const int global = check_var(name);
        if (global >= 0) return {&vartable_[global], false, global};
        return {};
    }

    // ---- user functions ----
    // Functions keep fewer characters of their names than the other tables.
    int check_function(const NameKey& name) const {
        if (name.text.size() <= static_cast<size_t>(kFunctionNameLength)) return functiontable_.find(name);
        return functiontable_.find(NameKey(name.text.substr(0, kFunctionNameLength)));
    }
    bool functions_full() const { return functiontable_.full(); }
    // A function is known to calls from its entry on, after its heading.
    void add_function(const FunctionRecord& f) { functiontable_.add(f); }
    int function_index() const { return functiontable_.count(); }
    const FunctionRecord& function(int i) const { return functiontable_[i]; }

    // ---- tasks ----
    int check_task(const NameKey& name) const { return tasktable_.find(name); }
    bool tasks_full() const { return tasktable_.full(); }
    int add_task(const std::string& name, int32_t address);  // its index
    int task_index() const { return tasktable_.count(); }
    const TaskRecord& task(int i) const { return tasktable_[i]; }

private:
    template <typename Record, int Capacity>
    using Table = fixedtable::FixedTable<Record, Capacity>;

    Table<VarRecord, kMaxVars> vartable_;
    int32_t var_adress_ = 0;  // next free global data address
    Table<ArrayRecord, kMaxArrays> arraytable_;
    Table<VarRecord, kMaxLocals> sub_vartable_;
    int32_t sub_var_adress_ = 0;  // next free local data address
    int32_t sub_var_base_ = 0;
    bool in_definition_ = false;  // a function or task body is open
    Table<FunctionRecord, kMaxFunctions> functiontable_;
    Table<TaskRecord, kMaxTasks> tasktable_;
};

}  // namespace bc
