// Reading and writing the program's variables while a run is stopped: names
// and types from info.kvo, values from the machine's memory, task areas and
// call frames; the call stack with function names from the debug map.
// Internal to run control.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "info_format.h"
#include "run_types.h"
#include "run_state.h"

namespace bsim {

// What VarRef::kind holds.
enum RefKind : uint8_t { kNoRef, kScalar, kString, kArray, kRow, kElement, kBoardItem };

// Where a scalar, string or array lives: global memory, a task's own area
// (0x8000 on) or a call's frame (0xC000 on), as the machine keeps them.
class Inspector {
public:
    Inspector(const Program& program, const infofmt::InfoFile* info) : program_(program), info_(info) {}

    // Frames of a context, innermost first; the last one is its body.
    std::vector<FrameInfo> stack(const Machine& m, int thread) const;
    Place place_of(int code_index) const;
    std::string function_name(int entry_index) const;  // by the code index a CALL jumps to

    std::vector<VarInfo> globals(const Machine& m) const;
    std::vector<VarInfo> locals(const Machine& m, int thread, int frame) const;
    std::vector<VarInfo> board(const Machine& m) const;
    std::vector<VarInfo> children(const Machine& m, const VarRef& ref, int64_t start, int64_t count) const;

    // A name as the user writes it: "count", "A(3)", "A(1,2)", "TASK.NAME",
    // "FUNCTION.NAME"; a local of the innermost frame of `thread` first.
    // Empty with `error` set when there is no such variable.
    std::optional<VarRef> find(const Machine& m, const std::string& name, int thread, int frame,
                               std::string& error) const;
    // The bytes of the variable now (for watches), empty when it does not live now.
    std::optional<std::string> raw(const Machine& m, const VarRef& ref) const;
    VarInfo describe(const Machine& m, const std::string& name, const VarRef& ref) const;
    std::optional<Value> number(const Machine& m, const VarRef& ref) const;
    std::optional<std::string> text(const Machine& m, const VarRef& ref) const;
    std::string write(Machine& m, const VarRef& ref, const std::string& text) const;
    // The info scope of a frame (-1: none, the main program's body) and
    // whether it is a function's; the parameters it has.
    int frame_scope(const Machine& m, int thread, int frame, bool& function, int& params) const;
    const CallRecord* frame_call(const Machine& m, int thread, int frame) const { return call_of(m, thread, frame); }
    const infofmt::InfoFile* info() const { return info_; }

private:
    static bool sane(const VarRef& ref);
    std::string not_live(const Machine& m, const VarRef& ref) const;
    uint8_t* bytes(Machine& m, const VarRef& ref, int size) const;
    const uint8_t* bytes(const Machine& m, const VarRef& ref, int size) const;
    int frame_count(const Machine& m, int thread) const;
    const CallRecord* call_of(const Machine& m, int thread, int frame) const;
    int scope_of_frame(const Machine& m, int thread, int frame) const;
    int params_of_frame(const Machine& m, int thread, int frame) const;
    VarRef local_ref(const infofmt::LocalVar& v, int thread, int frame) const;

    const Program& program_;
    const infofmt::InfoFile* info_;
};

// Type names: "byte" ... "double", "string".
const char* type_name(int type_code);
int type_code_of_letter(char letter);

}  // namespace bsim
