// The symbol tables: global variables, arrays, the local variables of the
// function or task being compiled, functions and tasks. Fixed tables with the
// classic limits; a full table is reported by the caller, never overrun.
#pragma once

#include <array>
#include <cstdint>
#include <string>

namespace bc {

// Variable type codes, stored in every symbol table and in last_type.
enum VarType : int8_t {
    VT_NONE = 0, VT_BYTE = 1, VT_INT = 2, VT_LONG = 3, VT_FLOAT = 4, VT_DOUBLE = 5, VT_STRING = 6,
};

// A numeric type keyword: its type code, size in bytes, info-file letter and
// trace name. nullptr for every other keyword code.
struct NumericType {
    uint8_t keyword;
    int8_t type;
    int size;
    const char* letter;
    const char* name;
};
const NumericType* numeric_type(uint8_t keyword);

constexpr int kNameLength = 29;  // kept characters of variable, array, label and task names
constexpr int kFunctionNameLength = 26;
constexpr int kMaxVars = 100;
constexpr int kMaxArrays = 10;
constexpr int kMaxLocals = 100;
constexpr int kMaxFunctions = 50;
constexpr int kMaxTasks = 10;
constexpr int kMaxParams = 6;
constexpr int kMaxLocalArea = 255;  // bytes of one local area: its size travels in one byte
constexpr int kTaskBase = 0x8000;      // data addresses of task locals, above all globals
constexpr int kFunctionBase = 0xC000;  // data addresses of function parameters and locals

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

class Symbols {
public:
    // ---- global variables (VAR) and arrays (DIM), from data address 0 up ----
    int check_var(const std::string& name) const;
    bool globals_full() const { return var_index_ >= kMaxVars; }
    // Enters a global at `var_adress` and moves `var_adress` on; false, and
    // the name not entered, when the global data then reaches the task locals.
    bool add_var(const std::string& name, const NumericType& type);
    int var_index() const { return var_index_; }
    const VarRecord& var(int i) const { return vartable_[static_cast<size_t>(i)]; }
    int32_t var_adress() const { return var_adress_; }

    int check_array(const std::string& name) const;
    bool arrays_full() const { return array_index_ >= kMaxArrays; }
    // Enters an array of `storage` bytes at `var_adress`; false, and not
    // entered, when it would reach the task locals.
    bool add_array(ArrayRecord array, int64_t storage);
    int array_index() const { return array_index_; }
    const ArrayRecord& array(int i) const { return arraytable_[static_cast<size_t>(i)]; }

    // ---- the body of a function or task and its local variables ----
    // Opening starts an empty local table whose addresses begin at `base`
    // (kFunctionBase or kTaskBase); closing empties it again.
    void open_body(int32_t base);
    void close_body();
    bool in_definition() const { return in_definition_; }
    int sub_check_var(const std::string& name) const;
    bool locals_full() const { return sub_var_index_ >= kMaxLocals; }
    // Enters a local at `sub_var_adress` and moves it on; false, and the name
    // not entered, when the local area then exceeds one byte's size.
    bool sub_add_var(const std::string& name, const NumericType& type);
    int sub_var_index() const { return sub_var_index_; }
    const VarRecord& local(int i) const { return sub_vartable_[static_cast<size_t>(i)]; }
    int32_t sub_var_adress() const { return sub_var_adress_; }
    int32_t local_area_size() const { return sub_var_adress_ - sub_var_base_; }

    // The one look-up of a variable by name: the locals of the body being
    // compiled hide the globals.
    VarRef find_variable(const std::string& name) const;

    // ---- user functions ----
    int check_function(const std::string& key) const;
    bool functions_full() const { return function_index_ >= kMaxFunctions; }
    // The record of the function being defined: filled while its heading is
    // compiled, known to calls only once `commit_function` counts it.
    FunctionRecord& new_function(const std::string& name);
    void commit_function() { ++function_index_; }
    int function_index() const { return function_index_; }
    const FunctionRecord& function(int i) const { return functiontable_[static_cast<size_t>(i)]; }

    // ---- tasks ----
    int check_task(const std::string& name) const;
    bool tasks_full() const { return task_index_ >= kMaxTasks; }
    int add_task(const std::string& name, int32_t address);  // its index
    int task_index() const { return task_index_; }
    const TaskRecord& task(int i) const { return tasktable_[static_cast<size_t>(i)]; }

private:
    std::array<VarRecord, kMaxVars> vartable_;
    int var_index_ = 0;
    int32_t var_adress_ = 0;  // next free global data address
    std::array<ArrayRecord, kMaxArrays> arraytable_;
    int array_index_ = 0;
    std::array<VarRecord, kMaxLocals> sub_vartable_;
    int sub_var_index_ = 0;
    int32_t sub_var_adress_ = 0;  // next free local data address
    int32_t sub_var_base_ = 0;
    bool in_definition_ = false;  // a function or task body is open
    std::array<FunctionRecord, kMaxFunctions> functiontable_;
    int function_index_ = 0;
    std::array<TaskRecord, kMaxTasks> tasktable_;
    int task_index_ = 0;
};

}  // namespace bc
