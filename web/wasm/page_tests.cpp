/*
 * Turns one test file into a JSON text: run_tests writes the parser's messages first, then runs
 * the tests in file order through a single Runner, only if the parse is ok. The helpers append to
 * the one Json that run_tests owns, so the order of calls is the order of the text, and each
 * helper must close every bracket it opens.
 */
#include "page_tests.h"

#include "fileio.h"
#include "page_run.h"
#include "runner.h"
#include "test_file.h"

namespace playground {

namespace {

// One limit, 4,194,304 bytes, for both the test file and a stimuli file named by a test.
constexpr size_t kMaxTestFile = 1 << 22;

void message_json(Json& j, const btest::Message& m, const std::string& path) {
    // Cutting by length relies on folder_of giving a leading part of `path`.
    const std::string name = path.substr(btest::folder_of(path).size());
    j.open('{').field("severity", m.severity == btest::Severity::Error ? "error" : "warning")
        .field("line", static_cast<int64_t>(m.line)).field("column", static_cast<int64_t>(m.column))
        .field("text", m.line > 0 ? btest::format_message(name, m) : name + ": error: " + m.text).close('}');
}

void failure_json(Json& j, const btest::Failure& f) {
    j.open('{').field("line", static_cast<int64_t>(f.line)).field("column", static_cast<int64_t>(f.column))
        .field("expectation", f.expectation).field("time", static_cast<int64_t>(f.time))
        .field("expected", f.expected).field("actual", f.actual)
        .field("instruction", static_cast<int64_t>(f.instruction)).field("place", f.place)
        .field("task", f.task).close('}');
}

// The inputs the test's run had, as one stimuli text ("" when none or unreadable).
std::string stimuli_of(const btest::Outcome& o) {
    if (o.stimuli_file.empty()) return o.inline_inputs;
    // Read after the run is over; a failed read leaves the outcome in the results, with empty
    // stimuli.
    fileio::ReadResult text = fileio::read_file(o.stimuli_file, kMaxTestFile);
    return text.ok() ? text.bytes : "";
}

void outcome_json(Json& j, const btest::Outcome& o) {
    j.open('{').field("name", o.name).field("line", static_cast<int64_t>(o.line))
        .field("status", btest::status_name(o.status)).field("message", o.message)
        .field("stimuli", stimuli_of(o)).field("lines", static_cast<int64_t>(o.lines));
    j.open_field("failures", '[');
    for (const btest::Failure& f : o.failures) failure_json(j, f);
    j.close(']').close('}');
}

}  // namespace

std::string run_tests(const std::string& path) {
    Json j;
    j.open('{').open_field("messages", '[');
    fileio::ReadResult text = fileio::read_file(path, kMaxTestFile);
    if (!text.ok()) {
        btest::Message m;
        m.text = "cannot read the test file: " + text.reason;
        message_json(j, m, path);
        // The tests array is written even here, empty, so the page finds the same two fields
        // whether or not the file could be read.
        return j.close(']').open_field("tests", '[').close(']').close('}').str();
    }
    const btest::TestFile file = btest::read_test_file(text.bytes, path);
    for (const btest::Message& m : file.messages) message_json(j, m, path);
    j.close(']').open_field("tests", '[');
    // Messages alone do not stop the run: ok() decides.
    if (file.ok()) {
        btest::Runner runner(btest::RunOptions{});
        for (const btest::Test& t : file.tests) outcome_json(j, runner.run(path, t));
    }
    return j.close(']').close('}').str();
}

}  // namespace playground
