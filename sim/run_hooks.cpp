// Refusals for inputs a provider owns.
#include "run_hooks.h"

namespace bsim {

// An empty result means the input is free, so callers test for that instead of asking the provider
// first. For an owned analog input 2 the text starts "analog2 is driven by".
std::string driven_by(const InputProvider* provider, bool analog, int number) {
    if (!provider || !(analog ? provider->owns_analog(number) : provider->owns_input(number))) return "";
    return (analog ? "analog" : "in") + std::to_string(number) + " is driven by the world's " +
           provider->owner(analog, number);
}

std::vector<std::string> owned_stimuli_errors(const std::vector<Stimulus>& stimuli, const InputProvider* provider,
                                              const std::string& file_name) {
    std::vector<std::string> errors;
    for (const Stimulus& s : stimuli) {
        const bool digital = s.kind == Stimulus::Kind::In;
        // Only In and Analog stimuli are checked against the provider; past this line, a stimulus
        // that is not digital is analog.
        if (!digital && s.kind != Stimulus::Kind::Analog) continue;
        const std::string why = driven_by(provider, !digital, s.channel);
        if (!why.empty()) errors.push_back(file_name + ":" + std::to_string(s.line) + ": error: " + why);
    }
    return errors;
}

}  // namespace bsim
