// libFuzzer target for the simulator: arbitrary images and stimuli. Input
// layout: image length (2 bytes, little-endian), a byte for the slice length
// and one for the instruction time (0 to 19 us, or from 0xE0 on the largest
// allowed time shifted right by the low five bits, so that runs reach the
// end of virtual time), the image, then the stimuli text. An image the
// verifier passes is run with a small step limit and a small waveform limit;
// every run must end within them and never pass the end of virtual time, with
// exactly one End event as its last event; the VCD's times must never go back
// and the SVG writer must render what the run produced.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "loader.h"
#include "machine.h"
#include "stimuli.h"
#include "writers.h"

namespace {

constexpr int64_t kStepLimit = 20000;
constexpr uint64_t kWaveformLimit = 1 << 16;

[[noreturn]] void violation(const std::string& what) {
    std::fprintf(stderr, "PROPERTY VIOLATED: %s\n", what.c_str());
    std::abort();
}

// Counts the events and checks that the End event comes last.
class Checker : public bsim::EventSink {
public:
    void event(const bsim::Event& e) override {
        if (ended) violation("an event after the End event");
        ended = e.kind == bsim::EventKind::End;
        ++count;
    }
    bool ended = false;
    int64_t count = 0;
};

// The time lines of a VCD ("#T") rise strictly.
void check_vcd_times(const std::string& vcd) {
    long long last = -1;
    for (size_t at = vcd.find("\n#"); at != std::string::npos; at = vcd.find("\n#", at + 1)) {
        const long long t = std::strtoll(vcd.c_str() + at + 2, nullptr, 10);
        if (t <= last) violation("the VCD's time went back from " + std::to_string(last) + " to " + std::to_string(t));
        last = t;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 4) return 0;
    const size_t image_size = std::min<size_t>(data[0] | (size_t{data[1]} << 8), size - 4);
    bsim::Options options;
    options.slice = 1 + data[2] % 64;
    options.instruction_time = data[3] >= 0xE0 ? bsim::kMaxInstructionTime >> (data[3] & 0x1F) : data[3] % 20;
    options.max_steps = kStepLimit;
    const std::vector<uint8_t> image(data + 4, data + 4 + image_size);
    const std::string stimuli_text(reinterpret_cast<const char*>(data + 4 + image_size), size - 4 - image_size);

    bsim::StimuliFile stimuli = bsim::parse_stimuli(stimuli_text, "fuzz.stim");
    bsim::Loaded loaded = bsim::load_program(image, nullptr, nullptr);
    if (!loaded.faults.empty()) return 0;

    const bsim::ContextNames names = bsim::context_names(loaded.program);
    Checker checker;
    bsim::StopSwitch stop;
    options.stop = &stop;
    bsim::StringSink waveform;
    bsim::VcdWriter vcd(loaded.program, waveform, &stop, kWaveformLimit);
    bsim::SvgWriter svg("fuzz", names);
    bsim::FanOut sinks;
    sinks.add(&checker);
    sinks.add(&vcd);
    sinks.add(&svg);
    bsim::Machine machine(loaded.program, stimuli.stimuli, options, sinks);
    const bsim::RunResult result = machine.run();
    if (result.steps > kStepLimit) violation("the run took " + std::to_string(result.steps) + " steps");
    if (!checker.ended) violation("the run ended without an End event");
    if (result.time > bsim::kEndOfTime) violation("the clock passed the end of virtual time");
    vcd.finish();
    if (waveform.text.find("#0\n$dumpvars\n") == std::string::npos) violation("no initial values in the VCD");
    if (waveform.text.size() > kWaveformLimit + 32) violation("the VCD passed its size limit");
    check_vcd_times(waveform.text);
    if (svg.render().find("</svg>") == std::string::npos) violation("an unfinished SVG");
    return 0;
}
