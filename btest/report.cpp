/*
 * Turns the runner's outcomes into text, TAP, JUnit XML and JSON. The text and JUnit forms share
 * failure_text for the details of a failure, while outcome_json adds a launch configuration to a
 * failure that has a time. A negative time means that the failure has no point in the run, so its
 * time, place and log are left out.
 */
#include "report.h"

#include <cstdio>
#include <filesystem>

#include "stimuli.h"

namespace btest {

namespace {

std::string ms(Micros t) { return bsim::format_ms(t) + " ms"; }

// Serves both attribute values and element text. A newline becomes a character reference because
// an XML parser turns a raw one inside an attribute into a space. Other control characters except
// tab become "?", since XML 1.0 does not allow most of them even as references.
std::string xml_escaped(const std::string& s) {
    std::string out;
    // The bytes must be unsigned: where char is signed, a UTF-8 byte such as 0xC3 would be
    // negative, pass the test for less than 0x20 and come out as "?".
    for (unsigned char c : s) {
        if (c == '&') out += "&amp;";
        else if (c == '<') out += "&lt;";
        else if (c == '>') out += "&gt;";
        else if (c == '"') out += "&quot;";
        else if (c == '\n') out += "&#10;";
        else if (c < 0x20 && c != '\t') out += "?";
        else out += static_cast<char>(c);
    }
    return out;
}

// The message of a failure in the compiler's form, then its details, each indented.
std::string failure_text(const Outcome& o, const Failure& f) {
    std::string out = o.file + ":" + std::to_string(f.line) + ":" + std::to_string(f.column) + ": error: ";
    // With neither a time nor an expected text, actual is the whole message, so the "expected ...;
    // was ..." form does not fit.
    if (f.time < 0 && f.expected.empty()) return out + f.actual + "\n";
    out += "expected " + f.expected + "; was " + f.actual + "\n";
    if (f.time >= 0) {
        out += "  first failed at " + ms(f.time);
        if (!f.place.empty()) out += ", in task " + f.task + " at " + f.place;
        out += "\n";
        // The runner notes a failure before it logs the event that caused it, so that event's own
        // line, if it has one, comes first below the marker.
        if (!f.log_before.empty() || !f.log_after.empty()) {
            out += "  log:\n";
            for (const std::string& l : f.log_before) out += "    " + l + "\n";
            out += "  > here, at " + ms(f.time) + "\n";
            for (const std::string& l : f.log_after) out += "    " + l + "\n";
        }
    }
    return out;
}

// Relative paths are taken from the working directory, and "." and ".." are resolved by text
// alone, without looking at links. If the system gives an error, the path comes back as it was.
std::string absolute(const std::string& path) {
    if (path.empty()) return path;
    std::error_code ec;
    const std::filesystem::path p = std::filesystem::absolute(path, ec);
    return ec ? path : p.lexically_normal().string();
}

}  // namespace

std::string text_report(const Outcome& o) {
    // The marks are all five characters wide, so the file names line up.
    const char* mark = o.status == Status::Passed ? "ok   " : o.status == Status::Failed ? "FAIL " : "ERROR";
    std::string out = std::string(mark) + " " + o.file + ": " + o.name + "\n";
    // The message stands in for details only when there are none. A test with name faults has
    // both, and there the failures say more.
    if (o.status == Status::Error && !o.message.empty() && o.failures.empty())
        out += o.file + ":" + std::to_string(o.line) + ":1: error: " + o.message + "\n";
    for (const Failure& f : o.failures) out += failure_text(o, f);
    return out;
}

std::string summary_line(const std::vector<Outcome>& all) {
    size_t passed = 0, failed = 0, errors = 0;
    // The conditional picks one of the three counters itself, not a copy, and the ++ outside
    // raises it. A status that is neither Passed nor Failed counts as an error, so one of each
    // gives "3 tests: 1 passed, 1 failed, 1 could not run".
    for (const Outcome& o : all) (o.status == Status::Passed ? passed : o.status == Status::Failed ? failed : errors)++;
    std::string out = std::to_string(all.size()) + (all.size() == 1 ? " test: " : " tests: ") + std::to_string(passed) +
                      " passed, " + std::to_string(failed) + " failed";
    if (errors) out += ", " + std::to_string(errors) + " could not run";
    return out + "\n";
}

// The plan line "1..N" comes first, and test numbers start at 1. A test that could not run is "not
// ok" as well; only the status in its YAML block tells it from a failed one.
std::string tap_report(const std::vector<Outcome>& all) {
    std::string out = "TAP version 13\n1.." + std::to_string(all.size()) + "\n";
    for (size_t k = 0; k < all.size(); ++k) {
        const Outcome& o = all[k];
        out += std::string(o.status == Status::Passed ? "ok " : "not ok ") + std::to_string(k + 1) + " - " + o.file +
               ": " + o.name + "\n";
        if (o.status == Status::Passed) continue;
        out += "  ---\n  status: " + std::string(status_name(o.status)) + "\n";
        // A JSON string is also a valid double-quoted YAML scalar, so quotes and newlines in the
        // text cannot break the block's layout.
        if (!o.message.empty()) out += "  message: " + nlohmann::json(o.message).dump() + "\n";
        if (!o.failures.empty()) out += "  failures:\n";
        for (const Failure& f : o.failures) {
            out += "    - line: " + std::to_string(f.line) + "\n";
            out += "      expected: " + nlohmann::json(f.expected).dump() + "\n";
            out += "      actual: " + nlohmann::json(f.actual).dump() + "\n";
            if (f.time >= 0) out += "      time_ms: " + bsim::format_ms(f.time) + "\n";
            if (!f.place.empty()) out += "      place: " + nlohmann::json(f.place).dump() + "\n";
        }
        out += "  ...\n";
    }
    return out;
}

// `seconds` is matched to `all` by index; an outcome past its end counts as 0.
std::string junit_report(const std::vector<Outcome>& all, const std::vector<double>& seconds) {
    auto time_of = [&](size_t k) {
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", k < seconds.size() ? seconds[k] : 0.0);
        return std::string(buf);
    };
    // One suite per test file, in the order the files came.
    std::vector<std::string> files;
    // Files are collected by search, not by comparing neighbours, so a file whose tests are not
    // adjacent still gets a single suite.
    for (const Outcome& o : all)
        if (std::find(files.begin(), files.end(), o.file) == files.end()) files.push_back(o.file);
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<testsuites>\n";
    for (const std::string& file : files) {
        size_t tests = 0, failures = 0, errors = 0;
        double total = 0;
        for (size_t k = 0; k < all.size(); ++k) {
            if (all[k].file != file) continue;
            ++tests;
            // The comparison adds 1 or 0.
            failures += all[k].status == Status::Failed;
            errors += all[k].status == Status::Error;
            total += k < seconds.size() ? seconds[k] : 0;
        }
        char buf[32];
        std::snprintf(buf, sizeof buf, "%.3f", total);
        out += "  <testsuite name=\"" + xml_escaped(file) + "\" tests=\"" + std::to_string(tests) + "\" failures=\"" +
               std::to_string(failures) + "\" errors=\"" + std::to_string(errors) + "\" time=\"" + buf + "\">\n";
        for (size_t k = 0; k < all.size(); ++k) {
            const Outcome& o = all[k];
            if (o.file != file) continue;
            out += "    <testcase classname=\"" + xml_escaped(file) + "\" name=\"" + xml_escaped(o.name) + "\" time=\"" +
                   time_of(k) + "\"";
            if (o.status == Status::Passed) {
                out += "/>\n";
                continue;
            }
            std::string details;
            for (const Failure& f : o.failures) details += failure_text(o, f);
            // The short message attribute describes the first failure only, and the element's text
            // holds them all. Without failures, as when the program does not compile, both fall
            // back to the outcome's message.
            const std::string first = o.failures.empty() ? o.message
                                      : o.failures[0].expected.empty()
                                          ? o.failures[0].actual
                                          : "expected " + o.failures[0].expected + "; was " + o.failures[0].actual;
            const char* tag = o.status == Status::Failed ? "failure" : "error";
            out += ">\n      <" + std::string(tag) + " message=\"" + xml_escaped(first) + "\">" +
                   xml_escaped(details.empty() ? o.message : details) + "</" + tag + ">\n    </testcase>\n";
        }
        out += "  </testsuite>\n";
    }
    return out + "</testsuites>\n";
}

nlohmann::json launch_configuration(const Outcome& o, const Failure& f, const std::string& stimuli) {
    // Made absolute before it is split into file name and folder, so that "cwd" does not depend on
    // where the launch is started.
    const std::filesystem::path program(absolute(o.program));
    nlohmann::json c = {
        {"type", "bsim"},
        {"request", "launch"},
        {"name", "btest: " + o.name},
        {"program", program.filename().string()},
        {"cwd", program.parent_path().string()},
    };
    // A line count of 0 is left out of the configuration.
    if (o.lines) c["lines"] = o.lines;
    if (!stimuli.empty()) c["stimuli"] = absolute(stimuli);
    if (!o.world.empty()) c["world"] = absolute(o.world);
    c["until"] = std::to_string(o.run) + "us";
    // The runner leaves the instruction at 0 when no event came before the failure; the launch
    // then stops on entry.
    if (f.instruction > 0) c["stopAtInstruction"] = f.instruction;
    else c["stopOnEntry"] = true;
    return c;
}

nlohmann::json outcome_json(const Outcome& o, const std::string& launch_stimuli) {
    nlohmann::json failures = nlohmann::json::array();
    for (const Failure& f : o.failures) {
        nlohmann::json j = {{"line", f.line}, {"column", f.column}, {"expected", f.expected}, {"actual", f.actual}};
        if (!f.expectation.empty()) j["expectation"] = f.expectation;
        // Only a failure with a time has a point in the run, so the place, log and launch keys are
        // absent from the others. A reader must test for them.
        if (f.time >= 0) {
            // Microseconds to milliseconds: 1500 gives 1.5.
            j["time_ms"] = static_cast<double>(f.time) / 1000.0;
            j["place"] = f.place;
            j["task"] = f.task;
            j["instruction"] = f.instruction;
            j["log_before"] = f.log_before;
            j["log_after"] = f.log_after;
            j["launch"] = launch_configuration(o, f, launch_stimuli);
        }
        failures.push_back(j);
    }
    nlohmann::json j = {{"file", o.file},         {"name", o.name},     {"line", o.line},
                        {"status", status_name(o.status)}, {"points", o.points}, {"max_points", o.max_points},
                        {"failures", failures}};
    if (!o.message.empty()) j["message"] = o.message;
    return j;
}

}  // namespace btest
