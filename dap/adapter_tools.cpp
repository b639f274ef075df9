// The debug console's requests: evaluate (expressions and the console's own
// commands) and disassemble.

#include <algorithm>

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
        // A quote opens a quoted word only where a word starts; later in an unquoted word it is an
        // ordinary character, so a"b stays one word. The closing quote ends the word even with no
        // blank after it: "ab"cd gives ab and cd, and "" gives an empty word.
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

// At most nine characters are taken, so the largest value is 999999999 and std::stoi cannot
// overflow an int. A lone "-" and a leading "+" are refused, and `value` is left alone on failure.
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

namespace {

// The verbs are matched in evaluate() and console_command(), so a command added there must be
// added to this text by hand.
const char* const kConsoleHelp =
    "Commands of the debug console:\n"
    "  run TIME         run to the virtual time TIME (1500ms, 2s, 40us) as fast as it goes\n"
    "  run +TIME        run TIME more\n"
    "  speed X          run at X times real time (0.01 to 1000), or speed max; also while running\n"
    "  in PORT 0|1      set digital input PORT (0 to 15)\n"
    "  analog CH VALUE  set analog input CH (0 to 15) to VALUE (0 to 1023)\n"
    "  ir CODE          an infrared key code (0 to 255)\n"
    "  send \"TEXT\"      serial text received (\\n \\r \\t \\\" inside the quotes)\n"
    "  help             this list\n"
    "Anything else is an expression of the program's language over:\n"
    "  its variables and elements (count, table(3), grid(1, 2), label),\n"
    "  a task's or a function's locals by their owner (ticker.n),\n"
    "  the built-in functions (in(2), analog(#a1), len(label), ...; the program's own functions cannot be called),\n"
    "  the board: motor1..motor10, out0..out15, in0..in15, analog0..analog15, ir, lcd1, lcd2, baud, serial_in, serial_out.\n";

}  // namespace

// Tries the text in a fixed order: the commands allowed during a run, then, with the program
// stopped, the other console commands, then a variable that can be expanded, and last run
// control's own evaluation. Commands count only in the "repl" context, so a watch or hover cannot
// set an input or start the run.
void Adapter::evaluate(const json& args, json& body) {
    const std::string expression = utf8_to_latin1(text_arg(args, "expression"));
    const std::string where = text_arg(args, "context", "repl");
    std::vector<std::string> words;
    if (!split_words(expression, words)) throw RequestError{Failure::BadArgument, "a quote is not closed"};
    const std::string verb = words.empty() ? "" : words[0];
    // The commands that work while the program runs.
    if (where == "repl" && ((verb == "help" && words.size() == 1) || (verb == "speed" && words.size() == 2))) {
        if (verb == "help") {
            body = {{"result", kConsoleHelp}, {"variablesReference", 0}};
            return;
        }
        set_speed(words[1]);
        // The reply follows the value set_speed() left in speed_, where 0 means the run is not
        // paced.
        body = {{"result", speed_ > 0 ? "speed " + words[1] + " times real time" : std::string("speed: as fast as it goes")},
                {"variablesReference", 0}};
        return;
    }
    // Called for its check, not its result: the code below and console_command() use run_ directly
    // and rely on a stopped run being there.
    stopped_run();
    int context = 0, frame = 0;
    // Without a frameId the expression is evaluated in context 0, frame 0. An id that is given
    // must still be in frames_, so one from an earlier stop is refused rather than read against
    // another frame.
    if (!member(args, "frameId").is_null()) {
        auto it = frames_.find(static_cast<int>(int_arg(args, "frameId", -1, 0, kMostId)));
        if (it == frames_.end()) throw RequestError{Failure::StaleReference, "unknown or stale frameId"};
        std::tie(context, frame) = it->second;
    }
    // These verbs are only candidates, since some are also names in the language. "ir" alone has
    // too few words for the command, so console_command() leaves `body` empty and the text goes on
    // as an expression.
    if (where == "repl" && (verb == "run" || verb == "in" || verb == "analog" || verb == "ir" || verb == "send")) {
        console_command(words, context, body);
        if (!body.is_null() && !body.empty()) return;
    }
    std::string path;
    // Taken before plain evaluation because variable() supplies a reference through which the
    // editor can open the value; the evaluation further down always answers with reference 0.
    if (const std::optional<bsim::VarInfo> v = expandable(expression, context, frame, path)) {
        json shown = variable(*v, path, context, frame);
        body = {{"result", shown["value"]}, {"type", shown["type"]}, {"variablesReference", shown["variablesReference"]}};
        if (shown.contains("indexedVariables")) body["indexedVariables"] = shown["indexedVariables"];
        return;
    }
    const bsim::EvalResult r = run_->evaluate(expression, context, frame);
    if (!r.ok) throw RequestError{Failure::NotEvaluated, latin1_to_utf8(r.error)};
    body = {{"result", shown_value(r.value)}, {"type", r.type}, {"variablesReference", 0}};
}

// A console command that moves the run or sets an input; leaves `body`
// empty when the words are no command (an expression then).
void Adapter::console_command(const std::vector<std::string>& words, int context, json& body) {
    bsim::RunControl& run = *run_;
    const std::string& verb = words[0];
    int a = 0, b = 0;
    std::string refused, said;
    if (verb == "run" && words.size() == 2) {
        const bool relative = !words[1].empty() && words[1][0] == '+';
        std::string why;
        const auto t = bsim::parse_time(relative ? words[1].substr(1) : words[1], &why);
        if (!t) throw RequestError{Failure::BadArgument, "run TIME or run +TIME: " + why};
        // At 1500 ms, "run +500ms" and "run 2s" both give a target of 2000 ms, while "run 1s" lies
        // in the past and is refused. A target equal to the present time is accepted.
        const bsim::Micros target = relative ? run.time() + *t : *t;
        if (target < run.time())
            throw RequestError{Failure::BadArgument, "the time " + bsim::format_ms(target) + " ms has passed; step back or restart"};
        bsim::Command c;
        c.action = bsim::Action::RunToTime;
        c.time = target;
        c.thread = context;
        body = {{"result", "running to " + bsim::format_ms(target) + " ms"}, {"variablesReference", 0}};
        // Queued so that the response to evaluate goes out before the "continued" event and the
        // run itself. The command is captured by value because `c` is gone by then. Thread ids on
        // the wire are the context plus 1.
        after_.push_back([this, c] {
            event("continued", {{"threadId", c.thread + 1}, {"allThreadsContinued", true}});
            go(c);
        });
        return;
    } else if (verb == "in" && words.size() == 3 && whole_number(words[1], a) && whole_number(words[2], b)) {
        // The number tests are part of the branch conditions, so "in 3 x" is no command and falls
        // through to the expression, while "in 3 2" is a command and is refused. The port's range
        // is left to set_input(), which returns its refusal as text, empty on success.
        refused = b == 0 || b == 1 ? run.set_input(a, b) : "a digital input is 0 or 1, not " + words[2];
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
        return;
    }
    // The words were made Latin-1 in evaluate(), so whatever is sent back is converted to UTF-8
    // again. `body` is filled only after the refusal test.
    if (!refused.empty()) throw RequestError{Failure::RefusedWrite, latin1_to_utf8(refused)};
    body = {{"result", latin1_to_utf8(said)}, {"variablesReference", 0}};
}

// An empty listing_ means not asked for yet, so the listing is fetched on first use and the same
// vector is returned from then on.
const std::vector<bsim::InstructionLine>& Adapter::listing() {
    if (listing_.empty() && run_) listing_ = run_->disassembly();
    return listing_;
}

// Finds the first instruction at or after the address plus the byte offset, moves by
// instructionOffset entries, and returns exactly instructionCount rows from there. With code at 0,
// 2, 4 and 8, reference 4, instructionOffset -3 and count 3, the index goes from 2 to -1: one
// placeholder, then the instructions at 0 and 2.
void Adapter::disassemble(const json& args, json& body) {
    stopped_run();
    const std::string reference = text_arg(args, "memoryReference");
    int base = 0;
    char* end = nullptr;
    // Base 0 takes 0x as hexadecimal and a leading 0 as octal, so "0123" is 83. A number too large
    // for long comes back as LONG_MAX, or LONG_MIN when negative, and fails the range test below.
    const long address = std::strtol(reference.c_str(), &end, 0);
    if (reference.empty() || *end != 0 || address < 0 || address > 0xFFFF)
        throw RequestError{Failure::BadArgument, "memoryReference is an address such as 0x0123"};
    base = static_cast<int>(address);
    const int64_t offset = int_arg(args, "offset", 0, -0x10000, 0x10000);
    const int64_t instruction_offset = int_arg(args, "instructionOffset", 0, -kMostItems, kMostItems);
    const int64_t count = int_arg(args, "instructionCount", 0, 0, 100000);
    const std::vector<bsim::InstructionLine>& code = listing();
    // May be negative or past the last instruction: the search then stops at index 0 or at
    // code.size().
    const int64_t target = base + offset;
    int64_t first = 0;
    while (first < static_cast<int64_t>(code.size()) && code[static_cast<size_t>(first)].address < target) ++first;
    first += instruction_offset;
    body["instructions"] = json::array();
    for (int64_t i = first; i < first + count; ++i) {
        // The protocol expects as many rows as were asked for, so places outside the listing are
        // filled with invalid rows instead of being left out.
        if (i < 0 || i >= static_cast<int64_t>(code.size())) {
            body["instructions"].push_back({{"address", address_text(0)}, {"instruction", "??"}, {"presentationHint", "invalid"}});
            continue;
        }
        const bsim::InstructionLine& in = code[static_cast<size_t>(i)];
        json out = {{"address", address_text(in.address)}, {"instructionBytes", in.bytes}, {"instruction", latin1_to_utf8(in.text)}};
        if (in.place.known()) {
            out["location"] = source_of(in.place.file);
            out["line"] = line_out(in.place.line);
            // A column below 1 is raised to 1, so that col_out() cannot give -1 to a client that
            // counts from 0.
            out["column"] = col_out(std::max(in.place.column, 1));
        }
        body["instructions"].push_back(std::move(out));
    }
}

}  // namespace dap
