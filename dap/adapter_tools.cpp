// The debug console's requests: evaluate (expressions and the console's own
// commands) and disassemble.

#include <algorithm>
#include <cstdio>

#include "arguments.h"
#include "adapter.h"
#include "stimuli.h"
#include "wire_text.h"

namespace dap {

namespace {

// A console command's words; a quoted word keeps its blanks, with \" \\ \n
// \r and \t inside. false on an unclosed quote.
bool split_words(const std::string& text, std::vector<std::string>& words) {
    size_t i = 0;
    while (i < text.size()) {
        if (text[i] == ' ' || text[i] == '\t') {
            ++i;
            continue;
        }
        std::string word;
        if (text[i] == '"') {
            bool closed = false;
            for (++i; i < text.size(); ++i) {
                char c = text[i];
                if (c == '"') {
                    closed = true;
                    ++i;
                    break;
                }
                if (c == '\\' && i + 1 < text.size()) {
                    c = text[++i];
                    c = c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
                }
                word += c;
            }
            if (!closed) return false;
        } else {
            while (i < text.size() && text[i] != ' ' && text[i] != '\t') word += text[i++];
        }
        words.push_back(word);
    }
    return true;
}

bool whole_number(const std::string& text, int& value) {
    if (text.empty() || text.size() > 9) return false;
    size_t i = text[0] == '-' ? 1 : 0;
    if (i == text.size()) return false;
    for (size_t k = i; k < text.size(); ++k)
        if (text[k] < '0' || text[k] > '9') return false;
    value = std::stoi(text);
    return true;
}

}  // namespace

void Adapter::evaluate(const json& args, json& body) {
    const std::string expression = utf8_to_latin1(text_arg(args, "expression"));
    bsim::RunControl& run = stopped_run();
    int context = 0, frame = 0;
    if (!member(args, "frameId").is_null()) {
        auto it = frames_.find(static_cast<int>(int_arg(args, "frameId", -1)));
        if (it == frames_.end()) throw RequestError{"unknown or stale frameId"};
        std::tie(context, frame) = it->second;
    }
    std::vector<std::string> words;
    if (!split_words(expression, words)) throw RequestError{"a quote is not closed"};
    const std::string verb = words.empty() ? "" : words[0];
    int a = 0, b = 0;
    std::string refused, said;
    if (verb == "run" && words.size() == 2) {
        std::string why;
        const auto t = bsim::parse_time(words[1], &why);
        if (!t) throw RequestError{"run TIME: " + why};
        if (*t < run.time()) throw RequestError{"the time " + bsim::format_ms(*t) + " ms has passed; step back or restart"};
        bsim::Command c;
        c.action = bsim::Action::RunToTime;
        c.time = *t;
        c.thread = context;
        body = {{"result", "running to " + bsim::format_ms(*t) + " ms"}, {"variablesReference", 0}};
        after_.push_back([this, c] {
            event("continued", {{"threadId", c.thread + 1}, {"allThreadsContinued", true}});
            go(c);
        });
        return;
    } else if (verb == "in" && words.size() == 3 && whole_number(words[1], a) && whole_number(words[2], b)) {
        refused = run.set_input(a, b);
        said = "in" + words[1] + " = " + words[2];
    } else if (verb == "analog" && words.size() == 3 && whole_number(words[1], a) && whole_number(words[2], b)) {
        refused = run.set_analog(a, b);
        said = "analog" + words[1] + " = " + words[2];
    } else if (verb == "ir" && words.size() == 2 && whole_number(words[1], a)) {
        refused = run.set_ir(a);
        said = "ir = " + words[1];
    } else if (verb == "send" && words.size() == 2) {
        refused = run.send_serial(words[1]);
        said = "sent " + bsim::quoted(words[1]);
    } else {
        std::string path;
        if (const std::optional<bsim::VarInfo> v = expandable(expression, context, frame, path)) {
            json shown = variable(*v, path);
            body = {{"result", shown["value"]}, {"type", shown["type"]}, {"variablesReference", shown["variablesReference"]}};
            if (shown.contains("indexedVariables")) body["indexedVariables"] = shown["indexedVariables"];
            return;
        }
        const bsim::EvalResult r = run.evaluate(expression, context, frame);
        if (!r.ok) throw RequestError{latin1_to_utf8(r.error)};
        body = {{"result", shown_value(r.value)}, {"type", r.type}, {"variablesReference", 0}};
        return;
    }
    if (!refused.empty()) throw RequestError{latin1_to_utf8(refused)};
    body = {{"result", latin1_to_utf8(said)}, {"variablesReference", 0}};
}

const std::vector<bsim::InstructionLine>& Adapter::listing() {
    if (listing_.empty() && run_) listing_ = run_->disassembly();
    return listing_;
}

void Adapter::disassemble(const json& args, json& body) {
    stopped_run();
    const std::string reference = text_arg(args, "memoryReference");
    int base = 0;
    if (std::sscanf(reference.c_str(), "%i", &base) != 1) throw RequestError{"memoryReference is an address such as 0x0123"};
    const int64_t offset = int_arg(args, "offset", 0);
    const int64_t instruction_offset = int_arg(args, "instructionOffset", 0);
    const int64_t count = int_arg(args, "instructionCount", 0);
    if (count < 0 || count > 100000) throw RequestError{"instructionCount is 0 to 100000"};
    const std::vector<bsim::InstructionLine>& code = listing();
    const int64_t target = base + offset;
    int64_t first = 0;
    while (first < static_cast<int64_t>(code.size()) && code[static_cast<size_t>(first)].address < target) ++first;
    first += instruction_offset;
    body["instructions"] = json::array();
    for (int64_t i = first; i < first + count; ++i) {
        if (i < 0 || i >= static_cast<int64_t>(code.size())) {
            body["instructions"].push_back({{"address", address_text(0)}, {"instruction", "??"}, {"presentationHint", "invalid"}});
            continue;
        }
        const bsim::InstructionLine& in = code[static_cast<size_t>(i)];
        json out = {{"address", address_text(in.address)}, {"instructionBytes", in.bytes}, {"instruction", latin1_to_utf8(in.text)}};
        if (in.place.known()) {
            out["location"] = source_of(in.place.file);
            out["line"] = line_out(in.place.line);
            out["column"] = col_out(std::max(in.place.column, 1));
        }
        body["instructions"].push_back(std::move(out));
    }
}

}  // namespace dap
