/*
 * Opens a run of the compiled program without resuming it, gathers the names of its contexts and
 * globals, and lets a Checker compare the test's names with them. A fault becomes an error message
 * at its line and column. The result is also empty when the test has a world or the program does
 * not open.
 */
#include "program_names.h"

#include "check.h"
#include "run_control.h"

namespace btest {

std::vector<Message> name_faults(const Test& test, const Resolved& settings, const CompiledProgram& program) {
    if (!settings.world.empty()) return {};
    bsim::RunInputs inputs;
    inputs.image = program.image;
    inputs.info = program.info;
    inputs.source = program.source;
    inputs.map = program.map;
    inputs.checkpoints = false;
    bsim::FanOut sinks;
    bsim::OpenResult opened = bsim::open_run(std::move(inputs), sinks);
    if (!opened.run) return {};
    bsim::RunControl& control = *opened.run;
    const bsim::Contexts contexts = control.contexts();
    ProgramNames names;
    names.contexts.assign(contexts.names.begin(), contexts.names.end());
    // An undefined context gets an empty name instead of being removed, so an index still equals
    // its context number.
    for (int k = 0; k < bsim::kContexts; ++k)
        if (!contexts.defined[static_cast<size_t>(k)]) names.contexts[static_cast<size_t>(k)].clear();
    for (const bsim::VarInfo& v : control.variables(bsim::Scope::Globals, bsim::kMainContext, 0))
        names.globals.push_back(v.name);
    names.variable_error = [&](const std::string& name) { return control.set_watches({name}); };
    std::vector<Message> out;
    const Checker checker(test, settings, names);
    for (const NameFault& f : checker.faults())
        out.push_back({Severity::Error, f.line, f.column, f.text});
    return out;
}

}  // namespace btest
