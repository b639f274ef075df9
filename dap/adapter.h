// One debug session: the Debug Adapter Protocol's requests answered over the
// simulator's run control. The session is driven by one thread: handle()
// takes each message as it arrives, and while the program runs, work() runs
// it a bounded stretch at a time, so that requests are answered between
// stretches (a pause within one).
#pragma once

#include <chrono>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "arguments.h"
#include "launch.h"
#include "run_control.h"
#include "writers.h"

namespace dap {

using json = nlohmann::json;

class Adapter {
public:
    using Send = std::function<void(json message)>;  // adds "seq"
    explicit Adapter(Send send);
    ~Adapter();

    void handle(const json& message);             // one message
    void refuse(const std::string& problem);      // a body that is no message: an error response
    bool running() const { return running_; }
    void work();                           // one stretch of the running program
    // How long the caller may wait for a message before work() has more to
    // do (a run paced to real time, output to send); 0 when it has now.
    std::chrono::milliseconds idle_for() const;
    bool finished() const { return finished_; }  // after disconnect

    // Instructions one stretch may run before messages are looked at again.
    static constexpr int64_t kStretch = 20000;
    // Output events are gathered and sent at most this often while the program runs.
    static constexpr std::chrono::milliseconds kOutputEvery{100};
    // Caps on what requests may make the adapter keep (docs/debugging.md).
    static constexpr size_t kMostBreakpoints = 10000;  // in one set (a file's, the functions', the data)
    static constexpr size_t kMostSourcePaths = 1000;   // files with breakpoints

private:
    using Handler = void (Adapter::*)(const json& args, json& body);
    // What a request needs before it is taken.
    enum class Needs { Nothing, Initialize, Launch };
    // A request's row: its handler and the capabilities initialize announces for it.
    struct Row {
        const char* name;
        Handler handler;
        Needs needs;
        std::vector<const char*> capabilities;
    };
    static const std::vector<Row>& handlers();
    static const std::vector<const char*>& general_capabilities();
    void check_order(const Row& row) const;

    // requests
    void initialize(const json& args, json& body);
    void launch(const json& args, json& body);
    void configuration_done(const json& args, json& body);
    void set_breakpoints(const json& args, json& body);
    void set_function_breakpoints(const json& args, json& body);
    void set_exception_breakpoints(const json& args, json& body);
    void data_breakpoint_info(const json& args, json& body);
    void set_data_breakpoints(const json& args, json& body);
    void breakpoint_locations(const json& args, json& body);
    void threads(const json& args, json& body);
    void stack_trace(const json& args, json& body);
    void scopes(const json& args, json& body);
    void variables(const json& args, json& body);
    void set_variable(const json& args, json& body);
    void evaluate(const json& args, json& body);
    void continue_(const json& args, json& body);
    void next(const json& args, json& body);
    void step_in(const json& args, json& body);
    void step_out(const json& args, json& body);
    void step_back(const json& args, json& body);
    void reverse_continue(const json& args, json& body);
    void pause(const json& args, json& body);
    void restart(const json& args, json& body);
    void disconnect(const json& args, json& body);
    void terminate(const json& args, json& body);
    void exception_info(const json& args, json& body);
    void disassemble(const json& args, json& body);

    // the run
    class Sink;
    void go(bsim::Command command);
    void step(const json& args, bsim::Action action);
    void after_response();
    void report(const bsim::Stop& stop);
    void end_session(int exit_status);
    bool paced() const;  // a continue at the launch's speed, not as fast as it goes
    void pace_from_now();
    void run_after_configuration();
    void read_launch(const json& args);
    bool open_program(std::string& first_error);
    bsim::RunControl& stopped_run() const;
    int context_of(const json& args) const;  // a thread of the program that has started and not ended
    void console_command(const std::vector<std::string>& words, int context, json& body);
    void set_speed(const std::string& text);

    // places and values on the wire
    json source_of(const std::string& file) const;
    std::string file_of(const json& source) const;  // "" when not a file of the program
    int line_out(int line) const { return line - (lines_from_1_ ? 0 : 1); }
    int col_out(int col) const { return col - (columns_from_1_ ? 0 : 1); }
    int line_in(int line) const { return line + (lines_from_1_ ? 0 : 1); }
    int col_in(int col) const { return col + (columns_from_1_ ? 0 : 1); }
    void put_place(json& to, const bsim::Place& place) const;
    json variable(const bsim::VarInfo& v, const std::string& path, int context = 0, int frame = 0, bool row = false);
    struct Ref;
    std::string local_path(const Ref& scope, const std::string& name) const;  // "TASK.NAME", "" when none
    std::optional<bsim::VarInfo> expandable(const std::string& name, int context, int frame, std::string& path) const;

    // Breakpoint ids on the wire: run control gives new ids whenever a set is
    // replaced, so that a restart (which opens a new run) keeps the ids the
    // editor knows, the adapter hands out its own and maps run ids to them.
    json wire_breakpoint(const std::string& set, size_t index, const bsim::BreakpointState& s);
    std::vector<int> wire_ids(const std::vector<int>& run_ids) const;
    std::map<int, int> wire_of_;                      // run id -> id on the wire
    std::map<std::string, std::vector<int>> set_ids_;  // each set's ids, in request order
    int next_wire_id_ = 1;
    bool restarting_ = false;  // sets made again by restart keep their ids
    std::vector<json> changed_;  // breakpoint events a restart sends

    // references handed out while stopped; all are forgotten when the run goes on
    struct Ref {
        bool is_scope = false;
        bsim::Scope scope = bsim::Scope::Globals;
        int context = 0, frame = 0;
        bsim::VarRef var;
        int64_t children = 0;
        std::string path;  // the name a data breakpoint uses ("count", "A(3)"), "" when none
        bool has_rows = false;  // a 2-D array: its children are rows
        bool is_text = false;  // a string's characters, from `text`
        std::string text;
    };
    int add_ref(Ref ref);
    const Ref& ref(const json& args, const char* key) const;
    void forget_refs();

    void event(const std::string& name, json body = json::object());
    void output(const std::string& category, const std::string& text);
    void flush_output();
    std::vector<std::pair<std::string, std::string>> output_;  // category, text, not yet sent
    std::chrono::steady_clock::time_point output_since_;

    Send send_;
    std::unique_ptr<Sink> sink_;
    std::unique_ptr<bsim::RunControl> run_;
    bsim::ContextNames names_;
    std::string response_command_;
    std::vector<std::function<void()>> after_;  // to do once the response is out
    std::vector<std::function<void()>> after_failure_;  // to do once it is out when the request failed

    bool initialized_ = false, launched_ = false, configured_ = false;
    bool running_ = false, terminated_ = false, finished_ = false;
    bool stop_on_entry_ = false;
    bool lines_from_1_ = true, columns_from_1_ = true;
    bsim::Command command_;
    std::string last_error_;
    int end_status_ = 0;                 // bsim's exit status, once the run is over
    std::set<int> function_breakpoints_;
    std::map<int, std::string> running_threads_;  // tasks started and not ended, by context  // ids, to tell their stops from line breakpoints'
    bool last_error_handled_ = false;
    bool last_error_world_ = false;  // the last "error" is the robot touching a wall
    bool stop_on_touch_ = false;     // the exception filter "wall"
    std::string touched_;            // the contact that asked the run to pause
    std::shared_ptr<world::WorldProvider> world_;
    void add_world(bsim::Micros t, std::vector<bsim::VarInfo>& list) const;
    std::map<std::string, std::string> path_to_file_;  // normal path -> file as the run names it
    std::map<std::string, json> pending_breakpoints_;  // setBreakpoints before launch, the last per path
    // What restart needs to open the program again as it was configured.
    LaunchRequest launch_request_;
    std::map<std::string, json> line_breakpoints_;  // the last setBreakpoints of each file
    json function_breakpoint_args_, data_breakpoint_args_;
    bool stop_uncaught_ = true, stop_caught_ = false;

    // Speed: virtual time per real time while a continue runs (0: as fast as it goes).
    double speed_ = 1.0;
    std::chrono::steady_clock::time_point pace_real_;
    bsim::Micros pace_virtual_ = 0;

    std::map<int, Ref> refs_;
    int next_ref_ = 1;
    std::map<int, std::pair<int, int>> frames_;  // frame id -> context, frame
    int next_frame_ = 1;

    // for disassembly: run control's listing of the code, asked for once
    const std::vector<bsim::InstructionLine>& listing();
    std::vector<bsim::InstructionLine> listing_;
};

}  // namespace dap
