// The three outputs of a run: the event log (text, as the run goes), the VCD
// waveform and the SVG plot (written from the whole run at its end).
#pragma once

#include <array>
#include <ostream>
#include <string>
#include <vector>

#include "events.h"
#include "program.h"

namespace bsim {

// Context names for the writers: "main", then the task names.
using ContextNames = std::array<std::string, kContexts>;
ContextNames context_names(const Program& program);

// One line per event: time in ms, task, device, value. With `quiet` only the
// last line.
class EventLog : public EventSink {
public:
    EventLog(std::ostream& out, const ContextNames& names, bool quiet) : out_(out), names_(names), quiet_(quiet) {}
    void event(const Event& e) override;
    static std::string line(const Event& e, const ContextNames& names);  // "" for events it does not show

private:
    std::ostream& out_;
    const ContextNames& names_;
    bool quiet_;
};

// Text with C escapes in double quotes.
std::string quoted(const std::string& text);

// Both keep the events they need and render the file at the end.
class VcdWriter : public EventSink {
public:
    explicit VcdWriter(const ContextNames& names) : names_(names) {}
    void event(const Event& e) override;
    std::string render() const;

private:
    const ContextNames& names_;
    std::vector<Event> events_;
    Micros end_ = 0;
};

class SvgWriter : public EventSink {
public:
    explicit SvgWriter(std::string title) : title_(std::move(title)) {}
    void event(const Event& e) override;
    std::string render() const;

private:
    std::string title_;
    std::vector<Event> events_;
    Micros end_ = 0;
};

}  // namespace bsim
