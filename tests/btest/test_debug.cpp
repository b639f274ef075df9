// A failure's launch configuration, given to bsim-dap as an editor gives it:
// the debugger stops where the expectation first failed, with the failing
// state on the board and in the variables.
#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "framing.h"
#include "program_folder.h"

namespace fs = std::filesystem;
using framing::json;

namespace {

// bsim-dap on two pipes, spoken to in the protocol's messages.
class Adapter {
public:
    Adapter() {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[1]);
            close(out[0]);
            execl(BSIM_DAP_PATH, BSIM_DAP_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        reader_ = std::make_unique<framing::Reader>(framing::fd_source(from_));
    }
    ~Adapter() {
        close(to_);
        close(from_);
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
    }
    // Sends a request and returns its response; events before it are kept.
    json request(const std::string& command, const json& args = json::object()) {
        const int seq = ++seq_;
        const std::string bytes = framing::frame({{"seq", seq}, {"type", "request"}, {"command", command}, {"arguments", args}});
        if (write(to_, bytes.data(), bytes.size()) != static_cast<ssize_t>(bytes.size())) return json();
        for (;;) {
            const json m = next();
            if (m.is_null() || (m.value("type", "") == "response" && m.value("request_seq", 0) == seq)) return m;
            events_.push_back(m);
        }
    }
    json event(const std::string& name) {
        for (;;) {
            for (size_t k = 0; k < events_.size(); ++k)
                if (events_[k].value("event", "") == name) {
                    json e = events_[k];
                    events_.erase(events_.begin() + static_cast<long>(k));
                    return e;
                }
            const json m = next();
            if (m.is_null()) return m;
            events_.push_back(m);
        }
    }

private:
    json next() {
        const framing::Incoming in = reader_->read();
        return in.kind == framing::Incoming::Kind::Message ? in.message : json();
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1, seq_ = 0;
    std::unique_ptr<framing::Reader> reader_;
    std::vector<json> events_;
};

class DebugTest : public clitest::ProgramFolder {
protected:
    DebugTest() : ProgramFolder("btest_debug_") {}
};

TEST_F(DebugTest, TheDebuggerStopsWhereTheTestFirstFailed) {
    fs::copy_file(EXAMPLES_DIR "/blink.kvb", dir / "blink.kvb");
    std::ofstream(dir / "blink.kvt") << "test late\n  expect motor1 = 40 at 1.2 s\n  expect count = 3 at 1.2 s\n";
    const clitest::Result r = run(BTEST_PATH, "--debug late blink.kvt");
    ASSERT_EQ(r.status, 1) << r.err;
    const json launch = json::parse(r.out);
    ASSERT_TRUE(launch.contains("stopAtInstruction")) << r.out;

    Adapter dap;
    ASSERT_TRUE(dap.request("initialize", {{"adapterID", "bsim"}}).value("success", false));
    const json launched = dap.request("launch", launch);
    ASSERT_TRUE(launched.value("success", false)) << launched.dump();
    dap.request("configurationDone");
    const json stopped = dap.event("stopped");
    ASSERT_FALSE(stopped.is_null());
    // the state there is the one the test saw fail: motor 1 at 30 with count 3
    const json count = dap.request("evaluate", {{"expression", "count"}, {"context", "watch"}});
    EXPECT_EQ(count["body"]["result"], "3") << count.dump();
    const json time = dap.request("evaluate", {{"expression", "sysvar(0)"}, {"context", "watch"}});
    EXPECT_EQ(time["body"]["result"], "1000") << time.dump();  // the motor's last change before 1.2 s
}

}  // namespace
