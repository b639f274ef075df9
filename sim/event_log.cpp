// The readable event log: one line per event, in time order.
#include <cstdio>

#include "stimuli.h"
#include "writers.h"

namespace bsim {

// Turns the events of a run into text lines with columns for time, task, device and value, and
// gathers the context names they use. EventLog::event() drops what quiet mode hides, then line()
// asks describe() for the device and value columns. An event that describe() refuses becomes an
// empty string, which event() takes as nothing to write. When the stream fails, the run is asked
// to end through the stop switch.
ContextNames context_names(const Program& program) {
    ContextNames names;
    for (int k = 0; k < kContexts; ++k) names[static_cast<size_t>(k)] = program.names[k];
    return names;
}

Contexts contexts_of(const Program& program) {
    Contexts c;
    c.names = context_names(program);
    // A negative entry marks a task as not defined; the main program counts as defined whatever
    // its entry.
    for (int k = 0; k < kContexts; ++k) c.defined[static_cast<size_t>(k)] = program.entry[k] >= 0 || k == kMainContext;
    return c;
}

std::string quoted(const std::string& text) {
    std::string out = "\"";
    // Read as unsigned, the byte 0xE9 prints as \xE9; as a negative char it would widen to int and
    // fill the buffer with F digits.
    for (unsigned char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
        } else if (c == '\r') {
            out += "\\r";
        } else if (c == '\n') {
            out += "\\n";
        } else if (c == '\t') {
            out += "\\t";
        } else if (c < 0x20 || c >= 0x7F) {
            char buf[8];
            std::snprintf(buf, sizeof buf, "\\x%02X", c);
            out += buf;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out + "\"";
}

namespace {

std::string numbered(const char* device, int channel) { return device + std::to_string(channel); }

// The bars keep trailing spaces visible: the lines "ab " and "cd" give |ab |cd|.
std::string lcd_value(const std::string& text) {
    std::string out = "|";
    for (char c : text) out += c == '\n' ? '|' : c;
    return out + "|";
}

std::string analog_value(const Event& e) {
    if (e.duration == 0) return std::to_string(e.value);
    return std::to_string(e.value2) + " -> " + std::to_string(e.value) + " over " + format_ms(e.duration) + " ms";
}

// Device and value columns; false for events the log leaves out.
bool describe(const Event& e, const ContextNames& names, std::string& device, std::string& value) {
    switch (e.kind) {
        case EventKind::Motor: device = numbered("motor", e.channel); value = std::to_string(e.value); return true;
        case EventKind::Out: device = numbered("out", e.channel); value = std::to_string(e.value); return true;
        case EventKind::In: device = numbered("in", e.channel); value = std::to_string(e.value); return true;
        case EventKind::Analog: device = numbered("analog", e.channel); value = analog_value(e); return true;
        case EventKind::Ir: device = "ir"; value = std::to_string(e.value); return true;
        case EventKind::SerialIn: device = "rx"; value = quoted(e.text); return true;
        case EventKind::SerialOut: device = "serial"; value = quoted(e.text); return true;
        case EventKind::Lcd: device = "lcd"; value = lcd_value(e.text); return true;
        case EventKind::Baud: device = "baud"; value = std::to_string(e.value); return true;
        // The channel is the index into the names, so a Task event must carry a context from 0 to
        // kContexts - 1, not kNoTask.
        case EventKind::Task: device = "task"; value = names[static_cast<size_t>(e.channel)] + " " + e.text; return true;
        case EventKind::Trace: device = "line"; value = e.text; return true;
        case EventKind::Error: device = "error"; value = e.text; return true;
        case EventKind::Note: device = "note"; value = e.text; return true;
        case EventKind::Watch: device = "watch"; value = e.text; return true;
        case EventKind::Log: device = "log"; value = e.text; return true;
        case EventKind::World: device = "world"; value = e.text; return true;
        case EventKind::End:
            device = e.channel == static_cast<int>(EndReason::Error) ? "error" : "end";
            value = e.text;
            return true;
        case EventKind::Running: return false;
    }
    return false;
}

}  // namespace

std::string EventLog::line(const Event& e, const ContextNames& names) {
    std::string device, value;
    if (!describe(e, names, device, value)) return "";
    const std::string task = e.task == kNoTask ? "-" : names[static_cast<size_t>(e.task)];
    char head[96];
    // The widths are minimums: short fields put the value after 33 characters, a longer one pushes
    // it right. The value is appended outside the buffer, so the buffer does not limit its length.
    std::snprintf(head, sizeof head, "%11s  %-10s %-8s ", format_ms(e.time).c_str(), task.c_str(), device.c_str());
    return head + value + "\n";
}

void EventLog::event(const Event& e) {
    if (quiet_ && e.kind != EventKind::End) return;
    const std::string text = line(e, names_);
    if (text.empty()) return;
    out_ << text;
    // The stream is tested after the write, so a failure ends the run instead of losing lines
    // unnoticed; request() keeps an earlier reason if one is set.
    if (!out_ && stop_) stop_->request(EndReason::OutputFailed);
}

}  // namespace bsim
