// The playground's WebAssembly module. The page and the Node tests run the
// command-line programs bcompile and bsim in it, on files in the module's
// memory file system, so that the browser writes the same bytes and prints the
// same text as the programs on the PC; the editor takes its keywords from the
// compiler's own table; the simulator session (page_run.cpp) runs a program
// under run control for the page's board and debugger.
#include <emscripten/bind.h>
#include <sys/stat.h>

#include <cstdio>
#include <iostream>
#include <string>
#include <vector>

#include "keywords.h"
#include "page_run.h"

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

}  // namespace

EMSCRIPTEN_BINDINGS(playground) {
    emscripten::function("run", &run);
    emscripten::function("keywords", &keyword_list);
    emscripten::class_<playground::PageRun>("PageRun")
        .constructor<>()
        .function("open", &playground::PageRun::open)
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
        .function("time", &playground::PageRun::time);
}
