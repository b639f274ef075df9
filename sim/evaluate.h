// Expressions over a stopped run's variables, for breakpoint conditions, log
// points and the debugger's evaluate: parsed by the language's levels and
// computed by the machine's own operators on a scratch context, so that
// every operator means what it means in the program. Internal to run control.
#pragma once

#include <string>

#include "inspect.h"

namespace bsim {

EvalResult evaluate_expression(const Inspector& inspector, const Machine& m, const std::string& expression,
                               int thread, int frame);

// True when the result is a number other than 0.
bool is_true(const EvalResult& r);

}  // namespace bsim
