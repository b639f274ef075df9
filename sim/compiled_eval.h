// Expressions compiled by the compiler core's own expression routines against
// the program's symbols, and run on a scratch copy of the stopped machine:
// the symbols of info.kvo are declared again in their order (so that every
// variable has its address), the expression is the value of a PRINT in the
// frame's function, task or main program, and the code up to that PRINT runs
// in a scratch machine holding a copy of the run's memory, board, time and
// frame. Internal to run control.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "inspect.h"

namespace bsim {

class CompiledExpressions {
public:
    CompiledExpressions();
    ~CompiledExpressions();
    // Empty when the program's symbols cannot be declared again as they were
    // (no info file, a layout that comes out different): the caller reads the
    // expression itself then.
    std::optional<EvalResult> evaluate(const Inspector& inspector, const Machine& m, const std::string& expression,
                                       int thread, int frame);

private:
    struct Entry;
    const Entry& compiled(const Inspector& inspector, const Machine& m, const std::string& expression, int thread,
                          int frame);
    std::map<std::string, std::unique_ptr<Entry>> cache_;
};

}  // namespace bsim
