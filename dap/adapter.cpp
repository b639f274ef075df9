/*
 * Carries a debugging session between a client's JSON messages and a bsim run. handle() finds a
 * request's row, checks its order and calls its handler, then sends the response and only
 * afterwards runs what the handler queued in after_, so that events caused by a request follow its
 * answer. Commands that move the program only arm it in go(); work() then resumes it one stretch
 * per call until a real stop reaches report(), which sends the stopped event or ends the session.
 * run_, running_ and terminated_ decide which requests are accepted. Ids of frames and variables
 * handed out at a stop last until the program moves again.
 */
#include "adapter.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <limits>

#include "arguments.h"
#include "launch.h"
#include "stimuli.h"
#include "wire_text.h"
#include "writers.h"

namespace dap {

namespace {

namespace fs = std::filesystem;

// The ids of the exception filters. initialize() announces them, set_exception_breakpoints()
// compares with them and exception_info() returns them as the exceptionId, so all three places
// must use the same text.
constexpr const char* kUncaught = "error";
constexpr const char* kCaught = "handled";
constexpr const char* kTouch = "wall";  // the robot of a world touches a wall

// Gives one spelling per file, so that paths from the client and names from the run can meet as
// map keys. weakly_canonical also works when the end of the path does not exist. When it fails,
// the path is tidied by its text alone, and when even the absolute path cannot be made, it is
// returned as given. A relative path depends on the current folder, which read_launch() may
// change.
std::string normal_path(const std::string& path) {
    std::error_code ec;
    const fs::path absolute = fs::absolute(path, ec);
    if (ec) return path;
    const fs::path normal = fs::weakly_canonical(absolute, ec);
    return (ec ? absolute.lexically_normal() : normal).string();
}

// A time given as a number of `unit` microseconds or as text such as "250ms".
bsim::Micros time_arg(const json& args, const char* key, bsim::Micros fallback, bsim::Micros unit) {
    // A bare integer is multiplied by `unit`: 5 with a unit of 1000 becomes 5000 microseconds,
    // while text goes through bsim::parse_time and carries its own unit. Only a missing or null
    // argument gives the fallback.
    const json& v = member(args, key);
    if (v.is_null()) return fallback;
    // The limit of 2^40 is tested before the multiplication; with the units used here, at most
    // 1000, the product stays far inside 64 bits. A negative integer, a fraction or another type
    // drops through to the throw.
    if (v.is_number_integer() && v.get<int64_t>() >= 0 && v.get<int64_t>() < (int64_t{1} << 40))
        return v.get<int64_t>() * unit;
    std::string why = "a time such as 250ms, 2s or 40us";
    if (v.is_string())
        if (auto t = bsim::parse_time(v.get<std::string>(), &why)) return *t;
    // Not a RequestError, so handle() catches it as a std::exception and puts "bad arguments: "
    // before the text.
    throw std::invalid_argument(std::string("\"") + key + "\": " + why);
}

// The word for a stopped event's reason. Start reads as a step, and reasons without a case of
// their own, such as a Time stop of a run that is not paced, read as a pause. The caller decides
// whether a breakpoint stop came from function breakpoints alone.
const char* reason_name(bsim::StopReason r, bool function_breakpoint) {
    switch (r) {
        case bsim::StopReason::Entry: return "entry";
        case bsim::StopReason::Breakpoint: return function_breakpoint ? "function breakpoint" : "breakpoint";
        case bsim::StopReason::Data: return "data breakpoint";
        case bsim::StopReason::Step:
        case bsim::StopReason::Start: return "step";
        case bsim::StopReason::Exception: return "exception";
        default: return "pause";
    }
}

}  // namespace

// Every event of the run: the lines bsim logs become output events, the
// tasks' starts and ends thread events.
class Adapter::Sink : public bsim::EventSink {
public:
    explicit Sink(Adapter& s) : s_(s) {}
    // Follows the tasks in running_threads_, which context_of() and threads() use while the
    // program runs and its own thread list is not asked. A channel is a context number counted
    // from 0 and a threadId is one more, so channel 2 is announced as thread 3.
    void event(const bsim::Event& e) override {
        if (e.kind == bsim::EventKind::Task) {
            // A task event with any other text leaves the thread list alone but can still be
            // logged below.
            const bool started = e.text == "started", gone = e.text == "killed" || e.text == "ended";
            if (started) s_.running_threads_[e.channel] = s_.names_[static_cast<size_t>(e.channel)];
            if (gone) s_.running_threads_.erase(e.channel);
            if (started || gone) s_.event("thread", {{"reason", started ? "started" : "exited"}, {"threadId", e.channel + 1}});
        }
        // Only text beginning with these words counts. run_ is still empty while open_program()
        // opens the first run, so there is nothing to pause then. The saved text is what lets
        // report() tell this pause from one the user asked for.
        if (e.kind == bsim::EventKind::World && s_.stop_on_touch_ && s_.run_ && e.text.rfind("robot touches", 0) == 0) {
            s_.touched_ = e.text;  // stops at the end of the slice, as a pause
            s_.run_->request_pause();
        }
        // An event that has no log line gives empty text and sends no output.
        const std::string line = bsim::EventLog::line(e, s_.names_);
        if (!line.empty()) s_.output("stdout", line);
    }

private:
    Adapter& s_;
};

// The sink keeps a reference to this adapter, so the adapter must stay at the address where it was
// built. The sink is handed on to each run that open_program() opens.
Adapter::Adapter(Send send) : send_(std::move(send)), sink_(std::make_unique<Sink>(*this)) {}
// Defined here, where Sink is a complete type, because destroying the unique_ptr to it needs the
// full class.
Adapter::~Adapter() = default;

// Each request with what it needs first and the capabilities initialize
// announces for it; a request without its capability is never sent.
const std::vector<Adapter::Row>& Adapter::handlers() {
    using N = Needs;
    // Built once and then shared by handle(), which looks requests up by name, and initialize(),
    // which announces the capabilities listed. A new row is therefore both reachable and announced
    // without further code. A capability named in two rows, such as supportsStepBack, is simply
    // set to true twice.
    static const std::vector<Row> table = {
        {"initialize", &Adapter::initialize, N::Nothing, {}},
        {"launch", &Adapter::launch, N::Initialize, {}},
        {"configurationDone", &Adapter::configuration_done, N::Launch, {"supportsConfigurationDoneRequest"}},
        {"setBreakpoints", &Adapter::set_breakpoints, N::Initialize, {}},
        {"setFunctionBreakpoints", &Adapter::set_function_breakpoints, N::Launch, {"supportsFunctionBreakpoints"}},
        {"setExceptionBreakpoints", &Adapter::set_exception_breakpoints, N::Initialize, {}},
        {"dataBreakpointInfo", &Adapter::data_breakpoint_info, N::Launch, {"supportsDataBreakpoints"}},
        {"setDataBreakpoints", &Adapter::set_data_breakpoints, N::Launch, {"supportsDataBreakpoints"}},
        {"breakpointLocations", &Adapter::breakpoint_locations, N::Launch, {"supportsBreakpointLocationsRequest"}},
        {"threads", &Adapter::threads, N::Initialize, {}},
        {"stackTrace", &Adapter::stack_trace, N::Launch, {}},
        {"scopes", &Adapter::scopes, N::Launch, {}},
        {"variables", &Adapter::variables, N::Launch, {}},
        {"setVariable", &Adapter::set_variable, N::Launch, {"supportsSetVariable"}},
        {"evaluate", &Adapter::evaluate, N::Launch, {}},
        {"continue", &Adapter::continue_, N::Launch, {}},
        {"next", &Adapter::next, N::Launch, {}},
        {"stepIn", &Adapter::step_in, N::Launch, {}},
        {"stepOut", &Adapter::step_out, N::Launch, {}},
        {"stepBack", &Adapter::step_back, N::Launch, {"supportsStepBack"}},
        {"reverseContinue", &Adapter::reverse_continue, N::Launch, {"supportsStepBack"}},
        {"pause", &Adapter::pause, N::Launch, {}},
        {"restart", &Adapter::restart, N::Launch, {"supportsRestartRequest"}},
        {"disconnect", &Adapter::disconnect, N::Nothing, {}},
        {"terminate", &Adapter::terminate, N::Launch, {"supportsTerminateRequest"}},
        {"exceptionInfo", &Adapter::exception_info, N::Launch, {"supportsExceptionInfoRequest"}},
        {"disassemble", &Adapter::disassemble, N::Launch, {"supportsDisassembleRequest"}},
    };
    return table;
}

// Capabilities of no request of their own: what the arguments of the
// breakpoint, stepping and evaluate requests may carry.
const std::vector<const char*>& Adapter::general_capabilities() {
    // Each name is announced as true. Conditions, hit conditions and log messages are read in
    // set_breakpoints(), the granularity in by_instruction(); a name belongs here only once the
    // argument behind it is read.
    static const std::vector<const char*> list = {
        "supportsConditionalBreakpoints", "supportsHitConditionalBreakpoints", "supportsLogPoints",
        "supportsSteppingGranularity",   "supportsEvaluateForHovers",
    };
    return list;
}

// The test for initialize comes first, so a stackTrace sent as the very first message is told
// about initialize and not about launch. launched_ is set as soon as a launch begins, even one
// that fails, so passing this check does not prove that there is a run: handlers still test run_
// themselves.
void Adapter::check_order(const Row& row) const {
    if (row.needs != Needs::Nothing && !initialized_)
        throw RequestError{Failure::OutOfOrder, std::string("\"") + row.name + "\" before initialize: initialize comes first"};
    if (row.needs == Needs::Launch && !launched_)
        throw RequestError{Failure::OutOfOrder, std::string("\"") + row.name + "\" before launch: launch the program first"};
}

// ---- messages ----

namespace {

// The body of a failed response. The number of the Failure value goes out as the error's id, so
// renumbering that enum changes what clients see. showUser is left out, not set to false, when the
// failure is not meant for the user.
json error_body(Failure failure, const std::string& message) {
    json error = {{"id", static_cast<int>(failure)}, {"format", message}};
    if (shown_to_user(failure)) error["showUser"] = true;
    return {{"error", std::move(error)}};
}

}  // namespace

// Answers input from which no request could be read, so request_seq is 0 and the command is empty.
void Adapter::refuse(const std::string& problem) {
    send_({{"type", "response"}, {"request_seq", 0}, {"success", false}, {"command", ""}, {"message", problem},
           {"body", error_body(Failure::BadArgument, problem)}});
}

// Sends at most one response per message, whether the handler returns or throws. A RequestError
// brings its own failure code and text; other standard exceptions count as bad arguments.
void Adapter::handle(const json& message) {
    // Starts as a failure, and only a handler that returns normally turns it into a success.
    json response = {{"type", "response"}, {"request_seq", 0}, {"success", false}, {"command", ""}};
    if (!message.is_object()) {
        refuse("a message is a JSON object");
        return;
    }
    const json& seq = member(message, "seq");
    const json& command = member(message, "command");
    // Copied before the message is checked further, so that the refusal of a malformed request
    // still names the message it answers.
    if (seq.is_number_integer()) response["request_seq"] = seq;
    if (member(message, "type") != "request" || !command.is_string()) {
        if (member(message, "type") == "response") return;  // answers to reverse requests: none are sent
        const std::string problem = "not a request (\"type\": \"request\" and a \"command\" string are needed)";
        response["message"] = problem;
        response["body"] = error_body(Failure::BadArgument, problem);
        send_(std::move(response));
        return;
    }
    response["command"] = command;
    const std::string name = command.get<std::string>();
    const auto row = std::find_if(handlers().begin(), handlers().end(), [&](const Row& r) { return name == r.name; });
    json body = json::object();
    Failure failure = Failure::BadArgument;
    try {
        // Thrown inside the try, so that an unknown command takes the same way to a failed
        // response as a handler's own error.
        if (row == handlers().end()) throw RequestError{Failure::UnknownRequest, "unknown request \"" + name + "\""};
        check_order(*row);
        (this->*row->handler)(member(message, "arguments"), body);
        // Reached only when the handler did not throw. A body left empty is omitted; on failure
        // whatever the handler had already put in it is lost, as the error body takes its place.
        response["success"] = true;
        if (!body.empty()) response["body"] = std::move(body);
    } catch (const RequestError& e) {
        failure = e.failure;
        response["message"] = e.message;
    } catch (const std::exception& e) {
        response["message"] = std::string("bad arguments: ") + e.what();
    }
    if (!response["success"].get<bool>()) {
        response["body"] = error_body(failure, response["message"].get<std::string>());
        // What the failed request had queued is dropped; what its failure needs is kept.
        after_.clear();
        // A launch that fails, for example, has put end_session(1) in after_failure_; it becomes
        // the queue here and runs once the failed response is out.
        after_.swap(after_failure_);
    }
    // On success too, nothing may stay behind, or it would run after some later request's failure.
    after_failure_.clear();
    // The response goes before the queued work, so a client sees the answer to a continue before
    // the events of the run it starts.
    send_(std::move(response));
    after_response();
}

// The queue is moved out first, so a function that queues another does not change the vector being
// walked; the new one waits for the next call.
void Adapter::after_response() {
    std::vector<std::function<void()>> todo;
    todo.swap(after_);
    for (auto& f : todo) f();
}

// All events pass here, which keeps gathered output in its place relative to stops, thread changes
// and the end. Output events are exempt, since flush_output() itself sends through this method.
void Adapter::event(const std::string& name, json body) {
    if (name != "output") flush_output();  // the output before a stop or the end comes before it
    send_({{"type", "event"}, {"event", name}, {"body", std::move(body)}});
}

// While the program runs, output is gathered and sent every kOutputEvery;
// otherwise at once. Consecutive text of one category is one event.
void Adapter::output(const std::string& category, const std::string& text) {
    // Marks the age of the oldest text waiting, not the newest. work() and idle_for() measure from
    // it, so a steady stream of output cannot keep putting off the flush.
    if (output_.empty()) output_since_ = std::chrono::steady_clock::now();
    // The text is converted from Latin-1 because JSON strings are UTF-8. Texts "a" and "b" for
    // stdout followed by "c" for stderr become two events, "ab" and "c", so the order between
    // categories is kept.
    if (!output_.empty() && output_.back().first == category) output_.back().second += latin1_to_utf8(text);
    else output_.emplace_back(category, latin1_to_utf8(text));
    if (!running_) flush_output();
}

// Empties output_ before sending, so the next text starts a new batch with a new time.
void Adapter::flush_output() {
    std::vector<std::pair<std::string, std::string>> out;
    out.swap(output_);
    for (auto& [category, text] : out) event("output", {{"category", category}, {"output", std::move(text)}});
}

// ---- start order ----

void Adapter::initialize(const json& args, json& body) {
    // Accepted once, since a second one could change the numbering of lines and columns in the
    // middle of a session.
    if (initialized_) throw RequestError{Failure::OutOfOrder, "initialize was already received"};
    // From here on line_in(), line_out() and their column counterparts convert between the
    // client's numbering and the run's, which counts from 1.
    lines_from_1_ = bool_arg(args, "linesStartAt1", true);
    columns_from_1_ = bool_arg(args, "columnsStartAt1", true);
    initialized_ = true;
    body = json::object();
    for (const Row& row : handlers())
        for (const char* capability : row.capabilities) body[capability] = true;
    for (const char* capability : general_capabilities()) body[capability] = true;
    body["supportsInstructionBreakpoints"] = false;
    body["supportsValueFormattingOptions"] = false;
    // The default is only what the client shows as ticked at first; what the adapter stops at
    // comes from set_exception_breakpoints().
    body["exceptionBreakpointFilters"] =
         json::array({{{"filter", kUncaught}, {"label", "Run-time errors"}, {"default", true}},
                      {{"filter", kCaught}, {"label", "Errors taken by ON ERROR GOTO"}, {"default", false}},
                      {{"filter", kTouch}, {"label", "Robot touches a wall"}, {"default", false}}});
}

void Adapter::launch(const json& args, json& body) {
    (void)body;
    // The flag is set before anything can fail, so a second launch is refused even after a failed
    // first one.
    if (launched_) throw RequestError{Failure::OutOfOrder, "a program is already launched"};
    launched_ = true;
    // However it fails, the session ends with it.
    try {
        read_launch(args);
    } catch (const RequestError&) {
        // Queued in after_failure_ and not in after_, because handle() drops after_ when a request
        // fails. The client gets the refusal first and then the exited and terminated events.
        after_failure_.push_back([this] { end_session(1); });
        throw;
    }
    std::string first_error;
    if (!open_program(first_error)) {
        flush_output();
        after_failure_.push_back([this] { end_session(1); });
        throw RequestError{Failure::LaunchFailed, first_error};
    }
    // Configuration (breakpoints) is asked for once the launch is accepted.
    after_.insert(after_.begin(), [this] { event("initialized"); });
    // Breakpoints sent before the launch were only stored. Now that run_ is set, set_breakpoints()
    // sends each stored request to the run and keeps it in line_breakpoints_. The map is emptied
    // first so that nothing stays pending, and the new answers are dropped, since those requests
    // were answered long ago.
    std::map<std::string, json> pending;
    pending.swap(pending_breakpoints_);
    for (const auto& [path, request_args] : pending) {
        json ignored;
        set_breakpoints(request_args, ignored);
    }
}

void Adapter::read_launch(const json& args) {
    // A misspelt argument such as "stopOnEnty" is refused instead of being silently ignored. Keys
    // that begin with two underscores, and type, request and name, are let through because editors
    // add them to a launch configuration. Arguments that are not an object skip the loop.
    for (auto it = args.begin(); args.is_object() && it != args.end(); ++it)
        if (it.key().rfind("__", 0) != 0 && it.key() != "type" && it.key() != "request" && it.key() != "name" &&
            std::find(kLaunchArguments.begin(), kLaunchArguments.end(), it.key()) == kLaunchArguments.end())
            throw RequestError{Failure::BadArgument, "unknown launch argument \"" + it.key() + "\""};
    // Filled here and copied to launch_request_ only at the end, so a refused argument leaves no
    // half-read request behind for prepare().
    LaunchRequest request;
    request.program = text_arg(args, "program");
    request.image = text_arg(args, "image");
    request.stimuli = text_arg(args, "stimuli");
    request.world = text_arg(args, "world");
    request.lines = static_cast<int>(int_arg(args, "lines", 0, 0, 1));
    stop_on_entry_ = bool_arg(args, "stopOnEntry", false);
    request.options.instruction_time = time_arg(args, "instructionTime", 10, 1);
    // The units differ: a bare instructionTime is in microseconds, a bare until in milliseconds,
    // so an until of 20 becomes 20000 microseconds. The fallback of -1 means no limit, which
    // paced() recognises by its sign.
    request.options.until = time_arg(args, "until", -1, 1000);
    request.options.slice = int_arg(args, "slice", 100, 1, INT32_MAX);
    request.options.max_steps = int_arg(args, "maxSteps", INT64_MAX, 1, INT64_MAX);
    // -1 lies outside the range a client may give, so it can only mean that the argument is
    // absent.
    request.stop_at_instruction = int_arg(args, "stopAtInstruction", -1, 0, INT64_MAX);
    // A number is turned back into text so that set_speed() has a single form to check: 0.5
    // arrives as "0.5". Other types, such as true, become text that it refuses.
    const json& speed = member(args, "speed");
    if (speed.is_string()) set_speed(speed.get<std::string>());
    else if (!speed.is_null()) set_speed(speed.dump());
    // Paths are taken relative to cwd; without one, an image's folder is the
    // folder (its places name the files as the compile there saw them).
    std::string cwd = text_arg(args, "cwd");
    std::error_code ec;
    if (!cwd.empty()) fs::current_path(cwd, ec);
    // The image and stimuli paths are made absolute before the folder changes, or they would be
    // looked up from the new one. Started in /work with the image out/a.img and the stimuli s.txt,
    // they become /work/out/a.img and /work/s.txt, and then /work/out becomes the current folder.
    if (!ec && cwd.empty() && !request.image.empty()) {
        request.image = fs::absolute(request.image, ec).string();
        if (!request.stimuli.empty()) request.stimuli = fs::absolute(request.stimuli, ec).string();
        cwd = fs::path(request.image).parent_path().string();
        fs::current_path(cwd, ec);
    }
    if (ec) throw RequestError{Failure::LaunchFailed, "cannot change to the folder " + cwd + ": " + ec.message()};
    launch_request_ = request;
}

// "max", or a factor of real time from 0.01 to 1000.
void Adapter::set_speed(const std::string& text) {
    // A speed_ of 0 stands for no pacing at all; paced() tests for it, which also keeps idle_for()
    // from dividing by it.
    if (text == "max" || text == "\"max\"") {
        speed_ = 0;
    } else {
        char* end = nullptr;
        const double v = std::strtod(text.c_str(), &end);
        // Refuses empty text, text with something after the number, such as "2x", and values out
        // of range. The range is written as a negated "inside" test so that a NaN, for which every
        // comparison is false, is refused too.
        if (end == text.c_str() || *end != 0 || !(v >= 0.01 && v <= 1000))
            throw RequestError{Failure::BadArgument, "\"speed\" is a factor of real time from 0.01 to 1000, or \"max\""};
        speed_ = v;
    }
    // The new factor counts from this moment. Without that, going from 1 to 2 after ten seconds
    // would make the run due at twenty seconds at once.
    pace_from_now();
}

// Compiles or reads the program and opens its run. When it cannot run, its
// messages are sent as output and `first_error` says the first of them.
bool Adapter::open_program(std::string& first_error) {
    // Preparing and opening can each fail. Both cases end with opened.run empty, so one branch
    // below handles them, with the messages of both steps joined in order.
    Prepared prepared = prepare(launch_request_);
    std::vector<std::string> errors = prepared.errors;
    bsim::OpenResult opened;
    if (prepared.ok) {
        listing_.clear();
        opened = bsim::open_run(std::move(prepared.inputs), *sink_);
        errors.insert(errors.end(), opened.errors.begin(), opened.errors.end());
        for (const std::string& n : opened.notes) prepared.console += n + "\n";
    }
    if (!opened.run) {
        // After a failed restart the earlier program must not stay reachable; requests then get
        // "no program" and do not act on the old run.
        run_.reset();
        if (!prepared.console.empty()) output("stderr", prepared.console);
        std::string text;
        for (const std::string& e : errors) text += e + "\n";
        if (!text.empty()) output("stderr", text);
        // The message chosen by prepare() wins, then the first of the joined errors, then a
        // general sentence, so the refusal always carries some text.
        first_error = !prepared.first_error.empty() ? prepared.first_error
                      : !errors.empty()             ? errors.front()
                                                    : "the program cannot run";
        return false;
    }
    // On a restart the earlier run lives until here and is destroyed by this assignment, so what
    // belongs to a run has to be set again on the new one: the instruction stop below, breakpoints
    // and exception stops in restart().
    run_ = std::move(opened.run);
    world_ = prepared.world;
    run_->set_instruction_stop(launch_request_.stop_at_instruction);
    names_ = run_->contexts().names;
    // Maps the normal form of each path to the name the run itself uses. file_of() needs it
    // because a client sends its own spelling, while the run's breakpoint calls are given the
    // run's names.
    path_to_file_.clear();
    for (const std::string& file : run_->files()) path_to_file_[normal_path(file)] = file;
    // Copied into the queued function, because prepared is gone by the time the response has been
    // sent. launch() puts the initialized event in front of this output.
    const std::string console = prepared.console;
    if (!console.empty()) after_.push_back([this, console] { output("console", console); });
    return true;
}

void Adapter::configuration_done(const json&, json&) {
    if (configured_) throw RequestError{Failure::OutOfOrder, "configurationDone was already received"};
    configured_ = true;
    // Queued so that the response precedes the first stopped event. Without a run, as after a
    // failed launch, there is nothing to start.
    if (run_) after_.push_back([this] { run_after_configuration(); });
}

// The start of the program both after configurationDone and after a restart.
void Adapter::run_after_configuration() {
    if (stop_on_entry_) {
        // This stop is made up here without resuming the run, which still stands at time 0; hence
        // the fixed description.
        bsim::Stop entry;
        entry.reason = bsim::StopReason::Entry;
        entry.description = "entry, 0.000 ms";
        report(entry);
    } else {
        go(bsim::Command{});
    }
}

// ---- running ----

bsim::RunControl& Adapter::stopped_run() const {
    // The gate for requests that inspect or move the program: it must exist, must not be
    // terminated and must be standing still. Some handlers call it for the check alone and ignore
    // the result. The reference is good until open_program() replaces the run.
    if (!run_ || terminated_) throw RequestError{Failure::NoProgram, "no program is running"};
    if (running_) throw RequestError{Failure::NotStopped, "the program is running; pause it first"};
    return *run_;
}

// Turns a threadId into a context by taking off 1, so 3 means context 2, and a missing one means
// the main program. Throws when that thread is not live.
int Adapter::context_of(const json& args) const {
    const int64_t id = int_arg(args, "threadId", 1, 1, kMostId);
    const int context = static_cast<int>(id - 1);
    // While the program runs, the task events decide and the main program counts as live. When it
    // stands still, the run's own thread states replace this answer.
    bool live = context == bsim::kMainContext || running_threads_.count(context) > 0;
    if (run_ && !running_) {
        live = false;
        for (const bsim::ThreadInfo& t : run_->threads())
            live = live || (t.id == context && (context == bsim::kMainContext ||
                                                 (t.state != bsim::TaskState::NotStarted && t.state != bsim::TaskState::Ended)));
    }
    if (!live) throw RequestError{Failure::NoSuchThread, "no thread " + std::to_string(id) + " is running"};
    return context;
}

void Adapter::go(bsim::Command command) {
    // Values and frames may differ after any movement, so ids given out at this stop must not be
    // used at the next.
    forget_refs();
    // Going on from the stop at an error not taken: the run is over, as bsim ends it.
    if (run_->ended() && command.action != bsim::Action::StepBack && command.action != bsim::Action::StepBackInstruction &&
        command.action != bsim::Action::ReverseContinue) {
        // The status was saved by report() when the run ended; the error text is printed only now,
        // when the user leaves the stop.
        if (end_status_ == 1) output("stderr", last_error_ + "\n");
        end_session(end_status_);
        return;
    }
    // Makes resume() come back after a stretch at the latest, so that requests such as pause can
    // be handled between calls of work().
    command.budget = kStretch;
    // Kept because work() gives the same command to the run again after each stretch. No
    // instruction is executed here.
    command_ = command;
    running_ = true;
    pace_from_now();
}

// A continue goes at the launch's speed; moving to a place (a step, run TIME,
// the launch's `until` or `stopAtInstruction`) goes as fast as it can.
bool Adapter::paced() const {
    // Works out afresh at each call, since the answer can change as the run moves: with an until
    // of 20000 a continue is unpaced at time 19999 and paced from 20000 on.
    const bsim::Micros until = launch_request_.options.until;
    const int64_t count = launch_request_.stop_at_instruction;
    return speed_ > 0 && command_.action == bsim::Action::Continue && !(until >= 0 && run_->time() < until) &&
           !(count >= 0 && run_->instructions() < count);
}

// Takes real and virtual time at the same moment. work() and idle_for() compute from this pair, so
// it must be renewed whenever the speed changes or a command starts.
void Adapter::pace_from_now() {
    pace_real_ = std::chrono::steady_clock::now();
    pace_virtual_ = run_ ? run_->time() : 0;
}

// Does one stretch and returns, so it has to be called again for as long as running_ holds.
void Adapter::work() {
    if (!running_) return;
    bsim::Command command = command_;
    const bool pacing = paced();
    if (pacing) {
        const double real_us =
            std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - pace_real_).count();
        // At speed 2, five real milliseconds after the pace was taken, the run is due 10000
        // virtual microseconds past pace_virtual_. A run behind that point is sent there with
        // RunToTime.
        const bsim::Micros due = pace_virtual_ + static_cast<bsim::Micros>(real_us * speed_);
        if (run_->time() < due) {
            command.action = bsim::Action::RunToTime;
            command.time = due;
        }
    }
    // When the run is already ahead of its due time, nothing is resumed and this preset reason
    // makes the call count as a finished stretch.
    bsim::Stop stop;
    stop.reason = bsim::StopReason::Budget;
    if (!pacing || command.action == bsim::Action::RunToTime) stop = run_->resume(command);
    // A Time stop while pacing only means that the run has caught up with the clock. Without
    // pacing it is a stop to be reported.
    if (stop.reason == bsim::StopReason::Budget || (pacing && stop.reason == bsim::StopReason::Time)) {
        if (!output_.empty() && std::chrono::steady_clock::now() - output_since_ >= kOutputEvery) flush_output();
        return;
    }
    // Cleared before reporting, so that output goes out at once and requests find the program
    // stopped.
    running_ = false;
    report(stop);
}

// How long the caller may sleep before work() has something to do. It is 0 when the run is not
// paced, since then the next stretch can start at once; a paced run waits for its due time or for
// the next output flush, whichever is sooner.
std::chrono::milliseconds Adapter::idle_for() const {
    using std::chrono::milliseconds;
    if (!running_) return milliseconds(0);
    const auto now = std::chrono::steady_clock::now();
    milliseconds wait = kOutputEvery;
    if (!output_.empty()) wait = std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(output_since_ + kOutputEvery - now));
    if (!paced()) return milliseconds(0);
    // The real time at which the run's virtual time is due again.
    const double ahead_us = static_cast<double>(run_->time() - pace_virtual_) / speed_;
    // The reverse of the sum in work(): 10000 virtual microseconds ahead at speed 2 are due 5
    // milliseconds after pace_real_. paced() has already established that speed_ is above 0.
    const auto due = pace_real_ + std::chrono::microseconds(static_cast<int64_t>(ahead_us));
    return std::min(wait, std::max(milliseconds(0), std::chrono::duration_cast<milliseconds>(due - now)));
}

void Adapter::report(const bsim::Stop& stop) {
    // An end closes the session at once, except an end by an error that stopped the run: that one
    // goes on below as a stop, so that the variables can still be inspected, and go() closes the
    // session later.
    if (stop.reason == bsim::StopReason::Ended || (stop.ended && stop.reason != bsim::StopReason::Exception)) {
        if (stop.reason == bsim::StopReason::Ended && stop.result.reason == bsim::EndReason::Error)
            output("stderr", stop.description + "\n");
        end_session(stop.result.status);
        return;
    }
    // Kept for exception_info(). An error that did not end the run was taken by the program's own
    // handler.
    if (stop.reason == bsim::StopReason::Exception) {
        last_error_ = stop.error;
        last_error_handled_ = !stop.ended;
        last_error_world_ = false;
    }
    // A touch becomes the stop's reason only if the run stopped through the pause the sink asked
    // for. If a breakpoint, say, came first, the stop keeps its own reason.
    const bool touched = !touched_.empty() && stop.reason == bsim::StopReason::Pause;
    if (touched) {
        last_error_ = touched_;
        last_error_world_ = true;
    }
    // Cleared whether or not it was used, or a later pause by the user would be shown as a touch.
    touched_.clear();
    if (stop.ended) end_status_ = stop.result.status;
    // True only when at least one breakpoint was hit and all of those hit are function
    // breakpoints. The ids are translated first, because function_breakpoints_ holds the ids the
    // client knows.
    bool function_breakpoint = !stop.breakpoints.empty();
    for (int id : wire_ids(stop.breakpoints)) function_breakpoint = function_breakpoint && function_breakpoints_.count(id) > 0;
    // Thread numbers count from 1; a stop that names no thread is given to the main program.
    json body = {{"reason", touched ? "exception" : reason_name(stop.reason, function_breakpoint)},
                 {"threadId", stop.thread >= 0 ? stop.thread + 1 : 1},
                 {"allThreadsStopped", true},
                 {"description", latin1_to_utf8(stop.description)}};
    if (!stop.breakpoints.empty()) body["hitBreakpointIds"] = wire_ids(stop.breakpoints);
    if (!stop.error.empty()) body["text"] = latin1_to_utf8(stop.error);
    // Replaces the pause wording set above by the text of the touch.
    if (touched) body["text"] = body["description"] = last_error_;
    event("stopped", std::move(body));
}

void Adapter::end_session(int exit_status) {
    // More than one way leads to the end, so the flag keeps the client from hearing of it twice.
    if (terminated_) return;
    running_ = false;
    terminated_ = true;
    // event() flushes gathered output first, so the program's last lines arrive before its exit
    // code.
    event("exited", {{"exitCode", exit_status}});
    event("terminated");
}

void Adapter::continue_(const json& args, json& body) {
    // Called for its checks only. The threadId is not read, as a continue moves all threads.
    stopped_run();
    (void)args;
    body["allThreadsContinued"] = true;
    after_.push_back([this] { go(bsim::Command{}); });
}

namespace {
// A missing granularity, like any value other than "instruction", means stepping by the larger
// unit.
bool by_instruction(const json& args) { return text_arg(args, "granularity") == "instruction"; }
}  // namespace

// A stepping request: the command for the thread it names, run once its
// response has gone out.
void Adapter::step(const json& args, bsim::Action action) {
    // State and thread are checked now, so that a wrong one fails the request itself; only the
    // movement waits for the response. The command is captured by value because this frame is gone
    // by then.
    stopped_run();
    bsim::Command c;
    c.action = action;
    c.thread = context_of(args);
    after_.push_back([this, c] { go(c); });
}

void Adapter::next(const json& args, json&) {
    // Stepping by instruction makes no difference between going over and going in, so next and
    // stepIn give the same command.
    step(args, by_instruction(args) ? bsim::Action::StepInstruction : bsim::Action::StepOver);
}

void Adapter::step_in(const json& args, json&) {
    step(args, by_instruction(args) ? bsim::Action::StepInstruction : bsim::Action::StepIn);
}

// The granularity is not read here, nor in reverse_continue().
void Adapter::step_out(const json& args, json&) { step(args, bsim::Action::StepOut); }

void Adapter::step_back(const json& args, json&) {
    step(args, by_instruction(args) ? bsim::Action::StepBackInstruction : bsim::Action::StepBack);
}

void Adapter::reverse_continue(const json& args, json&) { step(args, bsim::Action::ReverseContinue); }

void Adapter::pause(const json& args, json&) {
    if (!run_ || terminated_) throw RequestError{Failure::NoProgram, "no program is running"};
    const int context = context_of(args);
    // The request still succeeds, without a second stopped event.
    if (!running_) return;  // already stopped: nothing to do
    // By the time this runs no resume() is in progress, as the run only moves inside work().
    // Clearing running_ is therefore enough to halt a forward command, and the stop is put
    // together here.
    after_.push_back([this, context] {
        running_ = false;
        bsim::Stop stop;
        stop.reason = bsim::StopReason::Pause;
        stop.thread = context;
        stop.description = "paused, " + bsim::format_ms(run_->time()) + " ms";
        // A replay under way (step back, reverse continue) is ended where it
        // got to, so that the next backward command starts from this stop.
        const bsim::Action a = command_.action;
        if (a == bsim::Action::StepBack || a == bsim::Action::StepBackInstruction || a == bsim::Action::ReverseContinue) {
            // The pause is requested before resuming, so that the replay gives up where it is and
            // does not go on to its goal. The time may have moved in the meantime, so the
            // description is written again.
            run_->request_pause();
            const bsim::Stop ended = run_->resume(command_);
            if (ended.reason == bsim::StopReason::Pause) stop.description = "paused, " + bsim::format_ms(run_->time()) + " ms";
        }
        report(stop);
    });
}

// A program is compiled again (the user may have changed it), its
// breakpoints set again from the last requests; an image runs again from
// time 0.
void Adapter::restart(const json&, json&) {
    // Only a run is needed, not a stopped one: a running program is simply abandoned, and one that
    // has terminated is brought back by clearing the flag.
    if (!run_) throw RequestError{Failure::NoProgram, "no program is launched"};
    running_ = false;
    terminated_ = false;
    forget_refs();
    running_threads_.clear();
    // Without a source program there is nothing to compile, and the same run object goes back to
    // its start, so its breakpoints are not set again here.
    if (launch_request_.program.empty()) {
        run_->restart();
    } else {
        std::string first_error;
        if (!open_program(first_error)) {
            flush_output();
            after_failure_.push_back([this] { end_session(1); });
            throw RequestError{Failure::LaunchFailed, first_error};
        }
        // The sets again, with the ids they had; the editor hears where each now stands.
        restarting_ = true;
        // While restarting_ is set, wire_breakpoint() keeps the ids it gave earlier and gathers
        // each breakpoint's new state in changed_.
        changed_.clear();
        json ignored;
        for (const auto& [path, args] : line_breakpoints_) set_breakpoints(args, ignored);
        // A kept request that is null was never made, so there is no set to restore.
        if (!function_breakpoint_args_.is_null()) set_function_breakpoints(function_breakpoint_args_, ignored);
        if (!data_breakpoint_args_.is_null()) set_data_breakpoints(data_breakpoint_args_, ignored);
        restarting_ = false;
        // The new run knows nothing of the filters chosen earlier.
        run_->set_exception_stops(stop_uncaught_, stop_caught_);
        // Queued ahead of the start below, so the client learns where its breakpoints now stand
        // before it can hear of a stop at one.
        for (json& b : changed_)
            after_.push_back([this, b] { event("breakpoint", {{"reason", "changed"}, {"breakpoint", b}}); });
        changed_.clear();
    }
    after_.push_back([this] { run_after_configuration(); });
}

void Adapter::disconnect(const json&, json&) {
    // terminated goes out before the response: the client may close the stream on it.
    if (!terminated_) {
        // Set before the event, so that functions which test the flag do not announce the end
        // again.
        terminated_ = true;
        event("terminated");
    }
    running_ = false;
    // Set only once the response has been sent, so that the session is not counted as finished
    // while its last answer is due.
    after_.push_back([this] { finished_ = true; });
}

// Unlike disconnect, answers first and announces the end afterwards. No exited event is sent,
// because the program did not finish with a status of its own.
void Adapter::terminate(const json&, json&) {
    after_.push_back([this] {
        if (terminated_) return;
        running_ = false;
        terminated_ = true;
        event("terminated");
    });
}

// ---- breakpoints ----

std::string Adapter::file_of(const json& source) const {
    // Finds the run's name for a client's source. An empty result means that the file is not part
    // of the program, which callers answer with unverified breakpoints or an empty list; only a
    // missing path is an error.
    const std::string path = text_arg(source, "path");
    if (path.empty()) throw RequestError{Failure::BadArgument, "the source needs a \"path\""};
    auto it = path_to_file_.find(normal_path(path));
    return it == path_to_file_.end() ? "" : it->second;
}

// The opposite way to file_of(): the name the run uses becomes a full path the editor can open. An
// unknown file gives an empty object.
json Adapter::source_of(const std::string& file) const {
    if (file.empty()) return json::object();
    return {{"name", fs::path(file).filename().string()}, {"path", normal_path(file)}};
}

void Adapter::put_place(json& to, const bsim::Place& place) const {
    to["source"] = source_of(place.file);
    to["line"] = line_out(std::max(place.line, 1));
    to["column"] = col_out(std::max(place.column, 1));
}

// The breakpoint `index` of the set `set` ("file:PATH", "function", "data"):
// a restart's set keeps the id it had there, any other gets new ids.
json Adapter::wire_breakpoint(const std::string& set, size_t index, const bsim::BreakpointState& s) {
    // The run's ids may differ after a new compile, so the client is given ids of the adapter's
    // own. If a file's set holds 4 and 5, a new request with two breakpoints gets, say, 6 and 7,
    // while a restart keeps 4 and 5.
    std::vector<int>& ids = set_ids_[set];
    // Index 0 marks the start of a new set, so callers must go through a set in order from 0.
    if (!restarting_ && index == 0) ids.clear();
    if (index >= ids.size()) ids.resize(index + 1, 0);
    if (ids[index] == 0) ids[index] = next_wire_id_++;
    // Lets wire_ids() translate the breakpoints named in a stop.
    wire_of_[s.id] = ids[index];
    json b = {{"id", ids[index]}, {"verified", s.verified}};
    if (!s.message.empty()) b["message"] = s.message;
    if (s.place.known()) put_place(b, s.place);
    if (restarting_) changed_.push_back(b);
    return b;
}

// An id the adapter has not translated is passed on unchanged.
std::vector<int> Adapter::wire_ids(const std::vector<int>& run_ids) const {
    std::vector<int> out;
    for (int id : run_ids) {
        auto it = wire_of_.find(id);
        out.push_back(it == wire_of_.end() ? id : it->second);
    }
    return out;
}

namespace {

// A set of breakpoints from a request: entries that are objects, no more than the cap.
const json& breakpoint_list(const json& args, size_t most) {
    const json& list = array_arg(args, "breakpoints", true);
    // Refuses the whole set and does not cut it short, so the client never believes that
    // breakpoints are set which were dropped.
    if (list.size() > most)
        throw RequestError{Failure::TooMany, "at most " + std::to_string(most) + " breakpoints in one set, not " +
                                                 std::to_string(list.size())};
    return list;
}

}  // namespace

// One set per file, each request replacing the file's set (before launch
// too); the sets are kept for a restart, for at most kMostSourcePaths files.
void Adapter::set_breakpoints(const json& args, json& body) {
    const json& source = member(args, "source");
    const json& list = breakpoint_list(args, kMostBreakpoints);
    const std::string given = text_arg(source, "path");
    if (given.empty()) throw RequestError{Failure::BadArgument, "the source needs a \"path\""};
    const std::string path = normal_path(given);
    // The entries are all read before anything is stored, so a request with one bad entry leaves
    // the file's earlier set as it was.
    std::vector<bsim::LineBreakpoint> wanted;
    for (const json& b : list) {
        bsim::LineBreakpoint bp;
        if (member(b, "line").is_null()) throw RequestError{Failure::BadArgument, "each breakpoint needs a \"line\""};
        // The limits are in the client's numbering: line_out(1) is the lowest line it can send.
        // The result is converted to the run's count from 1.
        bp.line = line_in(static_cast<int>(int_arg(b, "line", 0, line_out(1), kMostLine)));
        // 0 stands for no column given; it cannot clash with a real one, since those start at 1
        // after conversion.
        bp.column = member(b, "column").is_null() ? 0 : col_in(static_cast<int>(int_arg(b, "column", 0, col_out(1), kMostLine)));
        // Conditions and messages are brought to Latin-1, the encoding of the run's text, the
        // reverse of what output() does.
        bp.condition = utf8_to_latin1(text_arg(b, "condition"));
        bp.hit_condition = text_arg(b, "hitCondition");
        bp.log_message = utf8_to_latin1(text_arg(b, "logMessage"));
        wanted.push_back(bp);
    }
    std::map<std::string, json>& sets = run_ ? line_breakpoints_ : pending_breakpoints_;
    // Only a file not yet in the map can exceed the limit; replacing the set of a known file is
    // still possible when the map is full.
    if (!sets.count(path) && sets.size() >= kMostSourcePaths)
        throw RequestError{Failure::TooMany, "breakpoints in at most " + std::to_string(kMostSourcePaths) + " files"};
    // Kept for a restart (which passes the kept request itself back in).
    json& kept = sets[path];
    // On a restart args is the stored object itself, and the comparison of addresses avoids
    // assigning it to itself.
    if (&kept != &args) kept = args;
    if (!run_) {
        body["breakpoints"] = json::array();
        for (size_t i = 0; i < list.size(); ++i)
            body["breakpoints"].push_back({{"verified", false}, {"message", "set when the program is launched"}});
        return;
    }
    const std::string file = file_of(source);
    for (bsim::LineBreakpoint& bp : wanted) bp.file = file;
    body["breakpoints"] = json::array();
    // The request has been kept all the same, so after a restart whose program does contain the
    // file these breakpoints are tried again.
    if (file.empty()) {
        for (size_t i = 0; i < wanted.size(); ++i)
            body["breakpoints"].push_back({{"verified", false}, {"message", "not a file of this program"}});
        return;
    }
    const std::vector<bsim::BreakpointState> states = run_->set_breakpoints(file, wanted);
    // wire_breakpoint() drops the old ids at index 0, which an empty set never reaches, so they
    // are dropped here.
    if (states.empty() && !restarting_) set_ids_["file:" + file].clear();
    for (size_t i = 0; i < states.size(); ++i) body["breakpoints"].push_back(wire_breakpoint("file:" + file, i, states[i]));
}

void Adapter::set_function_breakpoints(const json& args, json& body) {
    if (!run_) throw RequestError{Failure::NoProgram, "no program is launched"};
    // Kept for a restart, which passes this same object back in; see the same test in
    // set_breakpoints().
    if (&function_breakpoint_args_ != &args) function_breakpoint_args_ = args;
    std::vector<bsim::FunctionBreakpoint> wanted;
    for (const json& b : breakpoint_list(args, kMostBreakpoints))
        wanted.push_back({utf8_to_latin1(text_arg(b, "name")), utf8_to_latin1(text_arg(b, "condition")),
                         text_arg(b, "hitCondition")});
    body["breakpoints"] = json::array();
    // Holds the client's ids of this set alone. report() uses it to choose between "function
    // breakpoint" and "breakpoint".
    function_breakpoints_.clear();
    const std::vector<bsim::BreakpointState> states = run_->set_function_breakpoints(wanted);
    if (states.empty() && !restarting_) set_ids_["function"].clear();
    for (size_t i = 0; i < states.size(); ++i) {
        json b = wire_breakpoint("function", i, states[i]);
        function_breakpoints_.insert(b["id"].get<int>());
        body["breakpoints"].push_back(std::move(b));
    }
}

void Adapter::set_exception_breakpoints(const json& args, json&) {
    bool uncaught = false, caught = false;
    // Each request replaces the whole choice, so a filter it does not name is switched off.
    stop_on_touch_ = false;
    for (const json& f : array_arg(args, "filters")) {
        if (!f.is_string()) throw RequestError{Failure::BadArgument, "filters are strings"};
        uncaught = uncaught || f == kUncaught;
        caught = caught || f == kCaught;
        stop_on_touch_ = stop_on_touch_ || f == kTouch;
    }
    stop_uncaught_ = uncaught;
    stop_caught_ = caught;
    // The run is told of errors only. Touches are watched by the adapter's own sink, which reads
    // stop_on_touch_, and the two saved flags let restart() set up a new run.
    if (run_) run_->set_exception_stops(uncaught, caught);
}

// Builds the name by which set_data_breakpoints() can later find the variable, or explains why
// there is none. Without a variablesReference the name is taken as it stands.
void Adapter::data_breakpoint_info(const json& args, json& body) {
    const std::string name = text_arg(args, "name");
    std::string data_id;
    std::string why = "only variables and their elements can be watched";
    if (member(args, "variablesReference").is_null()) {
        data_id = name;
    } else {
        const Ref& r = ref(args, "variablesReference");
        if (r.is_scope && r.scope == bsim::Scope::Globals) data_id = name;
        if (r.is_scope && r.scope == bsim::Scope::Locals) data_id = local_path(r, name);
        if (r.is_scope && r.scope == bsim::Scope::Board) why = "board items are inputs and outputs, not variables: they cannot be watched";
        if (r.is_text) why = "a character is watched through its string";
        // An element is shown as "(3)" under its array: the array's name in front.
        const size_t open = name.find_first_not_of("([");
        // The brackets around the shown name are taken off and put back after the array's path:
        // "(3)" under A gives "A(3)", and "(1, 2)" gives "A(1, 2)".
        const size_t close = name.find_last_not_of(")]");
        if (!r.is_scope && !r.path.empty() && open != std::string::npos && close >= open)
            data_id = r.path + "(" + name.substr(open, close - open + 1) + ")";
        // Comes last because it overrides the name just built: the children of this reference are
        // whole rows.
        if (r.has_rows) {
            data_id.clear();
            why = "a row of a 2-D array is not watched as a whole: watch its elements";
        }
    }
    // A null dataId tells the client that the item cannot be watched, and the description says
    // why.
    if (data_id.empty()) {
        body = {{"dataId", nullptr}, {"description", why}};
        return;
    }
    body = {{"dataId", data_id}, {"description", data_id}, {"accessTypes", {"write"}}, {"canPersist", false}};
}

// The dataIds are names and not addresses, so the kept request can be set again in a freshly
// compiled program whose variables may lie elsewhere.
void Adapter::set_data_breakpoints(const json& args, json& body) {
    if (!run_) throw RequestError{Failure::NoProgram, "no program is launched"};
    if (&data_breakpoint_args_ != &args) data_breakpoint_args_ = args;
    std::vector<bsim::DataBreakpoint> wanted;
    for (const json& b : breakpoint_list(args, kMostBreakpoints))
        wanted.push_back({utf8_to_latin1(text_arg(b, "dataId")), utf8_to_latin1(text_arg(b, "condition")),
                         text_arg(b, "hitCondition")});
    body["breakpoints"] = json::array();
    const std::vector<bsim::BreakpointState> states = run_->set_data_breakpoints(wanted);
    if (states.empty() && !restarting_) set_ids_["data"].clear();
    for (size_t i = 0; i < states.size(); ++i) body["breakpoints"].push_back(wire_breakpoint("data", i, states[i]));
}

void Adapter::breakpoint_locations(const json& args, json& body) {
    if (!run_) throw RequestError{Failure::NoProgram, "no program is launched"};
    const std::string file = file_of(member(args, "source"));
    const int first = line_in(static_cast<int>(int_arg(args, "line", line_out(1), line_out(1), kMostLine)));
    // A missing endLine falls back to the first line, which asks about that line alone. The
    // fallback is converted with line_out() because line_in() is applied to the result.
    const int last = line_in(static_cast<int>(int_arg(args, "endLine", line_out(first), line_out(1), kMostLine)));
    body["breakpoints"] = json::array();
    if (file.empty()) return;
    for (const bsim::Place& p : run_->statements(file, first, last))
        body["breakpoints"].push_back({{"line", line_out(p.line)}, {"column", col_out(std::max(p.column, 1))}});
}

void Adapter::exception_info(const json& args, json& body) {
    stopped_run();
    // Called only to refuse a thread that is not live; the error itself is kept for the whole
    // program.
    context_of(args);
    if (last_error_.empty()) throw RequestError{Failure::BadArgument, "the program did not stop at an error"};
    // A touch is tested before the handled flag, since that flag describes the last run-time error
    // and not the touch.
    body = {{"exceptionId", last_error_world_ ? kTouch : last_error_handled_ ? kCaught : kUncaught},
            {"description", latin1_to_utf8(last_error_)},
            {"breakMode", last_error_handled_ ? "always" : "unhandled"},
            {"details", {{"message", latin1_to_utf8(last_error_)}}}};
}

// ---- state ----

void Adapter::threads(const json&, json& body) {
    body["threads"] = json::array();
    // The list comes from what the sink recorded, as the run is asked only when it stands still.
    // Before a launch this answers with main alone.
    if (!run_ || running_) {
        // While it runs: main and the tasks the thread events said have started.
        body["threads"].push_back({{"id", 1}, {"name", "main"}});
        for (const auto& [context, name] : running_threads_)
            if (context != bsim::kMainContext) body["threads"].push_back({{"id", context + 1}, {"name", latin1_to_utf8(name)}});
        return;
    }
    for (const bsim::ThreadInfo& t : run_->threads()) {
        // Tasks that have not started or have ended are left out by the same rule context_of()
        // applies, so a thread listed here is also accepted in requests.
        if (t.id != bsim::kMainContext &&
            (t.state == bsim::TaskState::NotStarted || t.state == bsim::TaskState::Ended))
            continue;
        body["threads"].push_back({{"id", t.id + 1}, {"name", latin1_to_utf8(t.name)}});
    }
}

void Adapter::stack_trace(const json& args, json& body) {
    bsim::RunControl& run = stopped_run();
    const int context = context_of(args);
    const std::vector<bsim::FrameInfo> frames = run.stack(context);
    const int64_t start = int_arg(args, "startFrame", 0, 0, kMostItems);
    const int64_t levels = int_arg(args, "levels", 0, 0, kMostItems);
    body["stackFrames"] = json::array();
    // Zero levels means all the rest: of five frames, startFrame 1 with levels 2 gives those at 1
    // and 2. A start beyond the end gives an empty list.
    for (int64_t i = start; i < static_cast<int64_t>(frames.size()) && (levels <= 0 || i < start + levels); ++i) {
        const bsim::FrameInfo& f = frames[static_cast<size_t>(i)];
        // New ids are made at each request; older ones from the same stop stay valid until
        // forget_refs().
        const int id = next_frame_++;
        frames_[id] = {context, f.index};
        json frame = {{"id", id}, {"name", latin1_to_utf8(f.function)}};
        put_place(frame, f.place);
        if (!f.place.known()) frame["presentationHint"] = "subtle";
        if (f.address >= 0) frame["instructionPointerReference"] = address_text(f.address);
        body["stackFrames"].push_back(std::move(frame));
    }
    // The full depth, not the number sent, so that a client reading in portions knows how many
    // remain.
    body["totalFrames"] = frames.size();
}

void Adapter::scopes(const json& args, json& body) {
    stopped_run();
    const int64_t id = int_arg(args, "frameId", -1, 0, kMostId);
    auto it = frames_.find(static_cast<int>(id));
    if (it == frames_.end()) throw RequestError{Failure::StaleReference, "unknown or stale frameId " + std::to_string(id)};
    const int context = it->second.first, frame = it->second.second;
    // A scope is only a note of which context and frame to read. The values are fetched when
    // variables() is called with the reference, so opening no scope costs nothing.
    auto scope = [&](const char* name, bsim::Scope kind, const char* hint) {
        Ref r;
        r.is_scope = true;
        r.scope = kind;
        r.context = context;
        r.frame = frame;
        return json{{"name", name}, {"variablesReference", add_ref(r)}, {"expensive", false}, {"presentationHint", hint}};
    };
    body["scopes"] = json::array({scope("Locals", bsim::Scope::Locals, "locals"),
                                  scope("Globals", bsim::Scope::Globals, "globals"),
                                  scope("Board", bsim::Scope::Board, "registers")});
}

namespace {

// A value as setVariable takes it without evaluating: a number or a quoted string.
bool literal(const std::string& text) {
    if (text.size() >= 2 && text.front() == '"' && text.back() == '"') return true;
    char* end = nullptr;
    std::strtod(text.c_str(), &end);
    // The number must use up the whole text. strtod skips blanks in front, so those are looked for
    // separately; " 5" is therefore evaluated as an expression, as is "a+1".
    return !text.empty() && end != text.c_str() && *end == 0 && text.find_first_of(" \t") == std::string::npos;
}

}  // namespace

// Turns one value into what the client shows. A variablesReference of 0 means that it does not
// open; strings and arrays get a reference that remembers how to list their parts. `path` is the
// array's name for data breakpoints.
json Adapter::variable(const bsim::VarInfo& v, const std::string& path, int context, int frame, bool row) {
    json out = {{"name", latin1_to_utf8(v.name)}, {"value", shown_value(v.value)},
                {"type", v.type}, {"variablesReference", 0}};
    // The value still has its quotes, so a length of 2 is the empty string, which has no
    // characters to open.
    const bool text = v.type.rfind("string", 0) == 0 && v.value.size() > 2 && v.value.front() == '"';
    if (text) {
        // A string opens into its characters, each with its code.
        Ref r;
        r.is_text = true;
        r.text = unquoted(v.value);
        // The size is read before the next line moves the text away.
        out["indexedVariables"] = r.text.size();
        out["variablesReference"] = add_ref(std::move(r));
    } else if (v.children > 0) {
        Ref r;
        r.var = v.ref;
        r.children = v.children;
        r.path = path;
        r.context = context;
        r.frame = frame;
        // A 2-D array first opens into rows, and each row then opens into elements. `row` says
        // that this value is such a row already, so its children are not taken for rows again.
        r.has_rows = !row && v.ref.size2 > 0;
        out["variablesReference"] = add_ref(r);
        out["indexedVariables"] = v.children;
    }
    if (!v.writable) out["presentationHint"] = {{"attributes", {"readOnly"}}};
    return out;
}

// A local as a data breakpoint names it: its task's or function's name in front.
std::string Adapter::local_path(const Ref& scope, const std::string& name) const {
    // For the local n of a function blink the result is "blink.n". Empty means that there is no
    // such name, and data_breakpoint_info() then says it cannot be watched.
    const std::vector<bsim::FrameInfo> frames = run_->stack(scope.context);
    if (scope.frame < 0 || scope.frame >= static_cast<int>(frames.size())) return "";
    // The outermost frame is the last in the list. In the main context it is the main program's
    // body, which is no function or task to put in front.
    const bool main_body = scope.context == bsim::kMainContext && scope.frame + 1 == static_cast<int>(frames.size());
    return main_body ? "" : frames[static_cast<size_t>(scope.frame)].function + "." + name;
}

// A bare name of an array or a string in the frame's locals or the globals,
// for an evaluate whose result opens as `variables` shows it.
std::optional<bsim::VarInfo> Adapter::expandable(const std::string& name, int context, int frame, std::string& path) const {
    // Anything beyond letters, digits and underscores is an expression and not a bare name. The
    // cast keeps Latin-1 characters above 127 from reaching isalnum as negative numbers, which it
    // does not allow.
    if (name.empty() || !std::all_of(name.begin(), name.end(), [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }))
        return std::nullopt;
    // Compares without regard to case, while the path returned uses the spelling of the
    // declaration.
    auto same = [&](const std::string& other) {
        return other.size() == name.size() && std::equal(name.begin(), name.end(), other.begin(), [](char a, char b) {
                   return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
               });
    };
    // Locals are searched first, so an array or string of the frame hides a global one with the
    // same name.
    for (const bsim::Scope scope : {bsim::Scope::Locals, bsim::Scope::Globals})
        for (const bsim::VarInfo& v : run_->variables(scope, context, frame)) {
            if (!same(v.name) || (v.children == 0 && v.type.rfind("string", 0) != 0)) continue;
            // Filled only as far as local_path() reads it, which is the context and the frame.
            Ref r;
            r.context = context;
            r.frame = frame;
            path = scope == bsim::Scope::Globals ? v.name : local_path(r, v.name);
            return v;
        }
    return std::nullopt;
}

// The Board scope's rows of the world: the robot's pose, then each sensor's value.
void Adapter::add_world(bsim::Micros t, std::vector<bsim::VarInfo>& list) const {
    // world_ must be set, which variables() checks. The rows are marked as not writable and
    // without children, and set_variable() does not find them, because it lists only the run's own
    // variables.
    const world::Model& m = world_->model();
    const world::Pose p = m.pose_at(t);
    // fmod keeps the sign of the heading, so the result lies between -360 and 360 and a turn is
    // added to negative ones: -90 degrees is shown as 270.
    double degrees = std::fmod(p.heading * 180 / world::kPi, 360.0);
    if (degrees < 0) degrees += 360;
    char pose[96];
    std::snprintf(pose, sizeof pose, "x %.3f y %.3f heading %.3f", p.x, p.y, degrees);
    list.push_back({"robot", "pose (mm, degrees)", pose, 0, false, {}});
    const auto& sensors = m.world().robot.sensors;
    for (size_t i = 0; i < sensors.size(); ++i)
        list.push_back({"sensor " + sensors[i].name, "world " + world::input_name(sensors[i]),
                        std::to_string(m.sensor_value_at(static_cast<int>(i), t)), 0, false, {}});
}

void Adapter::variables(const json& args, json& body) {
    bsim::RunControl& run = stopped_run();
    // A copy, because variable() below adds to refs_ while r is still being read.
    const Ref r = ref(args, "variablesReference");
    const int64_t start = int_arg(args, "start", 0, 0, kMostItems);
    const int64_t count = int_arg(args, "count", 0, 0, kMostItems);
    std::vector<bsim::VarInfo> list;
    if (r.is_text) {
        // For the text abc, a start of 1 and a count of 1 list the single entry "(2)" with the
        // character b and its code 98. Both ends are held to the text's length, and a count of 0
        // means up to the end.
        const size_t to = count > 0 ? std::min(r.text.size(), static_cast<size_t>(start + count)) : r.text.size();
        for (size_t i = static_cast<size_t>(std::min<int64_t>(start, static_cast<int64_t>(r.text.size()))); i < to; ++i) {
            const unsigned char c = static_cast<unsigned char>(r.text[i]);
            list.push_back({"(" + std::to_string(i + 1) + ")", "character",
                            bsim::quoted(std::string(1, static_cast<char>(c))) + " " + std::to_string(c), 0, false, {}});
        }
    } else if (r.is_scope) {
        list = run.variables(r.scope, r.context, r.frame);
        // Added before the list is cut, so that start and count take in the world's rows too.
        if (r.scope == bsim::Scope::Board && world_) add_world(run.time(), list);
        // variables() of the run returns a whole scope, so the portion is cut out here; for
        // arrays, children() is given the portion directly.
        if (start > 0 || count > 0) {
            const size_t from = std::min(list.size(), static_cast<size_t>(start));
            const size_t to = count > 0 ? std::min(list.size(), from + static_cast<size_t>(count)) : list.size();
            list = std::vector<bsim::VarInfo>(list.begin() + static_cast<std::ptrdiff_t>(from),
                                              list.begin() + static_cast<std::ptrdiff_t>(to));
        }
    } else {
        // A count of 0 asks for all children, whose number was stored with the reference.
        list = run.children(r.var, start, count > 0 ? count : r.children);
    }
    body["variables"] = json::array();
    for (const bsim::VarInfo& v : list) {
        std::string path;
        if (r.is_scope && r.scope == bsim::Scope::Globals) path = v.name;
        if (r.is_scope && r.scope == bsim::Scope::Locals) path = local_path(r, v.name);
        // A row of a 2-D array names its elements "(1, 2)": the array's name goes in front.
        if (r.has_rows) path = r.path;
        body["variables"].push_back(variable(v, path, r.context, r.frame, r.has_rows));
    }
}

// Writes one variable and answers with its value as read back, which need not be the text that was
// typed.
void Adapter::set_variable(const json& args, json& body) {
    bsim::RunControl& run = stopped_run();
    const Ref r = ref(args, "variablesReference");
    const std::string name = utf8_to_latin1(text_arg(args, "name"));
    const std::string value = utf8_to_latin1(text_arg(args, "value"));
    if (r.is_text) throw RequestError{Failure::RefusedWrite, "a character is written through its string"};
    // Lists all siblings anew at each call: once to find the variable, once more after the write
    // to see what was stored.
    auto list = [&] { return r.is_scope ? run.variables(r.scope, r.context, r.frame) : run.children(r.var, 0, r.children); };
    // A number or a quoted string is written as it is, and so is the Board's
    // text (serial input received); anything else is an expression,
    // evaluated where the variable is shown.
    std::string written = value;
    const bool board = r.is_scope && r.scope == bsim::Scope::Board;
    if (!board && !literal(value)) {
        // Evaluated in the context and frame of the reference, so the names in the expression mean
        // what they mean where the variable is shown.
        const bsim::EvalResult e = run.evaluate(value, r.context, r.frame);
        // Only the error message is shortened; the whole text has been evaluated.
        const std::string shown = value.size() > 40 ? value.substr(0, 40) + "..." : value;
        if (!e.ok) throw RequestError{Failure::RefusedWrite, "'" + latin1_to_utf8(shown) + "': " + latin1_to_utf8(e.error)};
        written = e.value;
    }
    for (const bsim::VarInfo& v : list()) {
        // An exact comparison in Latin-1, which is why the client's name was converted above.
        if (v.name != name) continue;
        // Empty text means that the value was written; anything else is the reason for refusing
        // it.
        const std::string refused = run.set_value(v.ref, written);
        if (!refused.empty()) throw RequestError{Failure::RefusedWrite, latin1_to_utf8(refused)};
        for (const bsim::VarInfo& now : list())
            if (now.name == name) body = {{"value", shown_value(now.value)}, {"type", now.type}};
        return;
    }
    throw RequestError{Failure::BadArgument, "no variable \"" + latin1_to_utf8(name) + "\" here"};
}

// ---- references ----

int Adapter::add_ref(Ref r) {
    // The id stays valid until forget_refs().
    const int id = next_ref_++;
    refs_[id] = std::move(r);
    return id;
}

// Finds what an id given out earlier stands for. An id from before the last movement of the
// program is no longer in the map and is refused as stale, so it cannot show values of another
// moment. The result is good until forget_refs().
const Adapter::Ref& Adapter::ref(const json& args, const char* key) const {
    const int64_t id = int_arg(args, key, 0, 0, kMostId);
    auto it = refs_.find(static_cast<int>(id));
    if (it == refs_.end()) throw RequestError{Failure::StaleReference, "unknown or stale " + std::string(key) + " " + std::to_string(id)};
    return it->second;
}

// Ids keep growing, so that one given out before is never taken for a new one.
void Adapter::forget_refs() {
    // Both maps are emptied together, as the references in one were made from frames in the other.
    // go() and restart() call this before the program moves.
    refs_.clear();
    frames_.clear();
}

}  // namespace dap
