// The playground's WebAssembly module. The page and the Node tests run the
// command-line programs bcompile and bsim in it, on files in the module's
// memory file system, so that the browser writes the same bytes and prints the
// same text as the programs on the PC; the editor takes its keywords from the
// compiler's own table; the simulator session (page_run.cpp) runs a program
// under run control for the page's board and debugger; the test runner
// (page_tests.cpp) runs a test file's tests.
#include <emscripten/bind.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "board_names.h"
#include "compile.h"
#include "fileio.h"
#include "keywords.h"
#include "page_run.h"
#include "page_tests.h"

int bcompile_main(int argc, char** argv);
int bsim_main(int argc, char** argv);

namespace {

// Runs `program` ("bcompile" or "bsim") with the arguments given one a line,
// in the current directory of the memory file system; returns its exit status.
// Standard output and error reach the module's stdout and stderr callbacks,
// flushed before the call returns.
int run(const std::string& program, const std::string& argument_lines) {
    std::vector<std::string> words{program};
    size_t start = 0;
    while (start < argument_lines.size()) {
        size_t end = argument_lines.find('\n', start);
        if (end == std::string::npos) end = argument_lines.size();
        words.push_back(argument_lines.substr(start, end - start));
        start = end + 1;
    }
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    // The runtime's umask starts at 0777, which would make every file the
    // programs create unreadable to them.
    ::umask(022);
    const int argc = static_cast<int>(words.size());
    int status = 2;
    if (program == "bcompile") status = bcompile_main(argc, argv.data());
    else if (program == "bsim") status = bsim_main(argc, argv.data());
    std::cout.flush();
    std::cerr.flush();
    std::fflush(nullptr);
    std::cout.clear();
    std::cerr.clear();
    return status;
}

const char* kind_name(bc::KeywordKind kind) {
    switch (kind) {
        case bc::KeywordKind::Statement: return "statement";
        case bc::KeywordKind::Declaration: return "declaration";
        case bc::KeywordKind::Type: return "type";
        case bc::KeywordKind::Closer: return "closer";
        case bc::KeywordKind::Part: return "part";
        case bc::KeywordKind::Function: return "function";
    }
    return "word";
}

// The words the editor highlights and explains, from the compiler's
// statement table and its named constants, as a JSON array of
// {kind, word, form, summary} and {kind: "constant", word: "#m1r", value}.
std::string keyword_list() {
    playground::Json j;
    j.open('[');
    for (const bc::KeywordEntry& k : bc::keyword_table)
        j.open('{').field("kind", kind_name(k.kind)).field("word", k.name).field("form", k.form)
            .field("summary", k.summary).close('}');
    for (const bc::ConstantEntry& c : bc::constant_table)
        j.open('{').field("kind", "constant").field("word", std::string("#") + c.name)
            .field("value", static_cast<int64_t>(c.value)).close('}');
    return j.close(']').str();
}

// The named constants that name each motor port and input (the simulator's
// table), as [{constant: "#a1", item: "analog", number: 3}].
std::string board_constants() {
    playground::Json j;
    j.open('[');
    for (const bsim::ConstantPort& c : bsim::kConstantPorts) {
        const char* item = c.item == bsim::BoardItem::Motor ? "motor" : c.item == bsim::BoardItem::Input ? "input" : "analog";
        j.open('{').field("constant", c.constant).field("item", item)
            .field("number", static_cast<int64_t>(c.number)).close('}');
    }
    return j.close(']').str();
}

void place_json(playground::Json& j, const bc::SourcePos& pos, const bc::SourceMap& map) {
    j.field("file", pos.known() ? map.file_name(pos.file) : std::string())
        .field("line", static_cast<int64_t>(pos.line)).field("column", static_cast<int64_t>(pos.col));
}

const char* severity_name(bc::Severity s) {
    switch (s) {
        case bc::Severity::Error: return "error";
        case bc::Severity::Warning: return "warning";
        case bc::Severity::Note: return "note";
    }
    return "error";
}

void diagnostic_json(playground::Json& j, const bc::Diagnostic& d, const bc::SourceMap& map) {
    const std::string text = bc::format_diagnostic(d, map);
    j.open('{').field("severity", severity_name(d.severity)).field("message", d.message)
        .field("length", static_cast<int64_t>(d.length)).field("text", text.substr(0, text.find('\n')));
    place_json(j, d.pos, map);
    j.open_field("fixes", '[');
    for (const bc::Fix& f : d.fixes) {
        j.open('{').field("title", f.title).open_field("edits", '[');
        for (const bc::TextEdit& e : f.edits) {
            j.open('{').field("length", static_cast<int64_t>(e.length)).field("text", e.text);
            place_json(j, e.at, map);
            j.close('}');
        }
        j.close(']').close('}');
    }
    j.close(']').close('}');
}

// The compile core on the files of the current directory, as bcompile reads
// them, writing nothing: {status, console, diagnostics: [{severity, message,
// file, line, column, length, text, fixes: [{title, edits: [{file, line,
// column, length, text}]}]}]}, `text` the located line bcompile prints.
std::string diagnose(const std::string& argument_lines) {
    std::vector<std::string> args;
    size_t start = 0;
    while (start < argument_lines.size()) {
        size_t end = argument_lines.find('\n', start);
        if (end == std::string::npos) end = argument_lines.size();
        args.push_back(argument_lines.substr(start, end - start));
        start = end + 1;
    }
    bc::CompileOptions options;
    options.keep_uses = false;
    const bc::FileReader reader = [](const std::string& name) {
        fileio::ReadResult file = fileio::read_file(name, bc::kMaxSourceFileBytes);
        if (!file.ok()) return bc::FileText::failure(file.reason);
        return bc::FileText(std::move(file.bytes));
    };
    const bc::CompileResult result = bc::compile(args, reader, options);
    playground::Json j;
    j.open('{').field("status", static_cast<int64_t>(result.status))
        .field("console", result.console + bc::format_diagnostics(result.diagnostics, result.source_map, result.console));
    j.open_field("diagnostics", '[');
    for (const bc::Diagnostic& d : result.diagnostics) diagnostic_json(j, d, result.source_map);
    return j.close(']').close('}').str();
}

}  // namespace

EMSCRIPTEN_BINDINGS(playground) {
    emscripten::function("run", &run);
    emscripten::function("keywords", &keyword_list);
    emscripten::function("boardConstants", &board_constants);
    emscripten::function("diagnose", &diagnose);
    emscripten::function("worldShape", &playground::world_shape);
    emscripten::function("runTests", &playground::run_tests);
    emscripten::function("actionNames", &playground::PageRun::action_names);
    emscripten::class_<playground::PageRun>("PageRun")
        .constructor<>()
        .function("open", &playground::PageRun::open)
        .function("setWorld", &playground::PageRun::set_world)
        .function("worldState", &playground::PageRun::world_state)
        .function("takePath", &playground::PageRun::take_path)
        .function("resume", &playground::PageRun::resume)
        .function("restart", &playground::PageRun::restart)
        .function("takeEvents", &playground::PageRun::take_events)
        .function("state", &playground::PageRun::state)
        .function("children", &playground::PageRun::children)
        .function("eventCount", &playground::PageRun::event_count)
        .function("setBreakpoints", &playground::PageRun::set_breakpoints)
        .function("setInput", &playground::PageRun::set_input)
        .function("setAnalog", &playground::PageRun::set_analog)
        .function("setIr", &playground::PageRun::set_ir)
        .function("sendSerial", &playground::PageRun::send_serial)
        .function("time", &playground::PageRun::time)
        .function("instructions", &playground::PageRun::instructions)
        .function("waiting", &playground::PageRun::waiting)
        .function("board", &playground::PageRun::board)
        .function("keepLogOnly", &playground::PageRun::keep_log_only)
        .function("takeLog", &playground::PageRun::take_log);
}
