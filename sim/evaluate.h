// Expressions over a stopped run's variables, for breakpoint conditions, log
// points and the debugger's evaluate: parsed by the language's levels and
// computed by the machine's own operators on a scratch context, so that
// every operator means what it means in the program. Internal to run control.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "inspect.h"

namespace bsim {

EvalResult evaluate_expression(const Inspector& inspector, const Machine& m, const std::string& expression,
                               int thread, int frame);

// What a name in an expression stands for, when the names come from
// elsewhere than a stopped machine (the checks of a test file).
struct NameValue {
    Value number = int_value(0);
    std::optional<std::string> text;  // a string's value
    std::optional<VarRef> ref;        // when it names a variable or element
};
class NameSource {
public:
    virtual ~NameSource() = default;
    // `word` as written (it may hold '.' and '#'), `args` the indexes given
    // in parentheses; nullopt with `why` set when the name means nothing.
    virtual std::optional<NameValue> value(const std::string& word, const std::vector<int>& args,
                                           std::string& why) const = 0;
};

// The same reader and operators over names the caller resolves.
EvalResult evaluate_names(const std::string& expression, const NameSource& names);

// Why the text is no expression at all ("')' expected"), "" when it reads
// as one: what its names hold does not matter.
std::string expression_syntax_error(const std::string& expression);

// True when the result is a number other than 0.
bool is_true(const EvalResult& r);

}  // namespace bsim
