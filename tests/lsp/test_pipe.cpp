// The real bcompile-lsp over a pipe, driven by the recorded sessions in
// sessions/. A session file is a list of lines:
//   -> JSON          a message to send, framed
//   => TEXT          bytes to send as they are (\r \n \xNN escapes), for damaged frames
//   <- JSON          the next message with this id (or this method) must contain JSON
//   exit N           standard input is closed; the server must end with status N
// In JSON, ${EXAMPLES} stands for the path of the examples folder and
// ${TEXT:name} for the text of an example file as a JSON string.
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "framing.h"
#include "text.h"

namespace fs = std::filesystem;
using nlohmann::json;

namespace {

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::string substitute(std::string s) {
    const std::string examples = EXAMPLES_DIR;
    for (size_t at; (at = s.find("${EXAMPLES}")) != std::string::npos;) s.replace(at, 11, examples);
    for (size_t at; (at = s.find("${TEXT:")) != std::string::npos;) {
        const size_t end = s.find('}', at);
        const std::string name = s.substr(at + 7, end - at - 7);
        s.replace(at, end - at + 1, json(lsp::latin1_to_utf8(read_file(fs::path(examples) / name))).dump());
    }
    return s;
}

std::string unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '\\' || i + 1 == s.size()) {
            out += s[i];
            continue;
        }
        const char c = s[++i];
        if (c == 'r') out += '\r';
        else if (c == 'n') out += '\n';
        else if (c == 'x' && i + 2 < s.size()) {
            out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
            i += 2;
        } else out += c;
    }
    return out;
}

// Every key of `expected` is in `actual` with a matching value; arrays match
// element by element and must be of the same length.
bool contains(const json& actual, const json& expected) {
    if (expected.is_object()) {
        if (!actual.is_object()) return false;
        for (auto it = expected.begin(); it != expected.end(); ++it)
            if (!actual.contains(it.key()) || !contains(actual[it.key()], it.value())) return false;
        return true;
    }
    if (expected.is_array()) {
        if (!actual.is_array() || actual.size() != expected.size()) return false;
        for (size_t i = 0; i < expected.size(); ++i)
            if (!contains(actual[i], expected[i])) return false;
        return true;
    }
    return actual == expected;
}

// The server as a child process with its standard input and output on pipes.
class ServerProcess {
public:
    // `address_space`: a limit on the server's memory, in bytes (0: none).
    explicit ServerProcess(rlim_t address_space = 0) {
        int in[2], out[2];
        if (pipe(in) != 0 || pipe(out) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            if (address_space) {
                const rlimit limit{address_space, address_space};
                setrlimit(RLIMIT_AS, &limit);
            }
            dup2(in[0], 0);
            dup2(out[1], 1);
            close(in[0]), close(in[1]), close(out[0]), close(out[1]);
            execl(LSP_PATH, LSP_PATH, static_cast<char*>(nullptr));
            _exit(127);
        }
        close(in[0]);
        close(out[1]);
        to_ = in[1];
        from_ = out[0];
        reader_ = std::make_unique<framing::Reader>([this](char* buf, size_t size) { return read_some(buf, size); });
    }
    ~ServerProcess() {
        if (to_ >= 0) close(to_);
        if (pid_ > 0 && !waited_) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (from_ >= 0) close(from_);
    }
    bool send(const std::string& bytes) {
        signal(SIGPIPE, SIG_IGN);
        for (size_t done = 0; done < bytes.size();) {
            const ssize_t n = write(to_, bytes.data() + done, bytes.size() - done);
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    }
    std::optional<json> receive() {
        const framing::Frame f = reader_->next_frame();
        if (f.kind != framing::Frame::Kind::Body) return std::nullopt;
        return json::parse(f.text, nullptr, false);
    }
    int finish() {
        close(to_);
        to_ = -1;
        int status = 0;
        waitpid(pid_, &status, 0);
        waited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // Waits for output; a server that says nothing for a minute counts as hung
    // and reads as the end of its output.
    size_t read_some(char* buf, size_t size) {
        pollfd p{from_, POLLIN, 0};
        if (poll(&p, 1, 60000) <= 0) return 0;
        const ssize_t n = read(from_, buf, size);
        return n > 0 ? static_cast<size_t>(n) : 0;
    }
    pid_t pid_ = -1;
    int to_ = -1, from_ = -1;
    bool waited_ = false;
    std::unique_ptr<framing::Reader> reader_;
};

class Session : public testing::TestWithParam<std::string> {};

TEST_P(Session, RunsAsRecorded) {
    std::ifstream in(fs::path(SESSIONS_DIR) / (GetParam() + ".session"));
    ServerProcess server;
    std::string line;
    int line_no = 0;
    bool ended = false;
    while (std::getline(in, line)) {
        ++line_no;
        if (line.size() < 2 || line[0] == '#') continue;
        SCOPED_TRACE(GetParam() + ".session:" + std::to_string(line_no));
        const std::string arg = line.size() > 3 ? substitute(line.substr(3)) : "";
        if (line.compare(0, 3, "-> ") == 0) {
            ASSERT_TRUE(server.send(framing::frame(json::parse(arg))));
        } else if (line.compare(0, 3, "=> ") == 0) {
            ASSERT_TRUE(server.send(unescape(arg)));
        } else if (line.compare(0, 3, "<- ") == 0) {
            const json expected = json::parse(arg);
            std::vector<std::string> skipped;
            for (;;) {
                std::optional<json> got = server.receive();
                ASSERT_TRUE(got) << "no message like " << expected.dump() << "; skipped:\n"
                                 << testing::PrintToString(skipped);
                const bool same = expected.contains("id") ? got->value("id", json()) == expected["id"]
                                                          : got->value("method", "") == expected.value("method", "");
                if (same) {
                    EXPECT_TRUE(contains(*got, expected)) << "got      " << got->dump() << "\nexpected " << expected.dump();
                    break;
                }
                skipped.push_back(got->dump());
            }
        } else if (line.compare(0, 5, "exit ") == 0) {
            EXPECT_EQ(server.finish(), std::stoi(line.substr(5)));
            ended = true;
        } else {
            FAIL() << "unreadable line: " << line;
        }
    }
    EXPECT_TRUE(ended) << "a session ends with an exit line";
}

std::vector<std::string> sessions() {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(SESSIONS_DIR))
        if (e.path().extension() == ".session") names.push_back(e.path().stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

INSTANTIATE_TEST_SUITE_P(Lsp, Session, testing::ValuesIn(sessions()),
                         [](const testing::TestParamInfo<std::string>& info) { return info.param; });

}  // namespace

namespace {

#if defined(__SANITIZE_ADDRESS__)
#define BC_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define BC_SANITIZED 1
#endif
#endif

// What one message may cost, under a memory limit that a server building the
// messages below into values would pass many times over: 64 MiB of nested
// objects (over the byte cap: a damaged header, its bytes read past), the
// same within the cap (refused unparsed), a cap's worth of tiny values.
TEST(Program, OneMessageCostsBoundedMemory) {
#ifdef BC_SANITIZED
    GTEST_SKIP() << "the sanitizers' own memory passes the limit; the caps are tested in test_framing";
#else
    ServerProcess server(rlim_t{128} << 20);
    auto send_body = [&](const std::string& body) {
        return server.send("Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body);
    };
    auto nested = [](size_t bytes) {
        std::string s;
        while (s.size() < bytes) s += "{\"a\":";
        return s;
    };
    auto answered = [&](int id) {
        EXPECT_TRUE(server.send(framing::frame({{"jsonrpc", "2.0"}, {"id", id}, {"method", "shutdown"}})));
        const std::optional<json> reply = server.receive();
        return reply && reply->value("id", 0) == id;
    };
    ASSERT_TRUE(send_body(nested(size_t{64} << 20)));
    EXPECT_TRUE(answered(1));
    ASSERT_TRUE(send_body(nested(framing::kMaxBodyBytes - 8)));
    std::optional<json> refused = server.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"]["code"], -32600);
    std::string many = "[0";
    while (many.size() < framing::kMaxBodyBytes - 8) many += ",0";
    ASSERT_TRUE(send_body(many + "]"));
    refused = server.receive();
    ASSERT_TRUE(refused);
    EXPECT_EQ((*refused)["error"]["code"], -32600);
    EXPECT_TRUE(answered(2));
#endif
}

// Includes come from disk as bcompile reads them: a FIFO (or a device) named
// like an include is refused, never opened and waited on.
TEST(Program, AnIncludeThatIsAFifoIsRefusedNotWaitedOn) {
    const fs::path dir = fs::temp_directory_path() / ("lsp-fifo-" + std::to_string(getpid()));
    fs::remove_all(dir);
    fs::create_directories(dir);
    ASSERT_EQ(mkfifo((dir / "lib.kvb").c_str(), 0600), 0);
    {
        ServerProcess server;
        const std::string root = "file://" + dir.string();
        ASSERT_TRUE(server.send(framing::frame(
            {{"jsonrpc", "2.0"}, {"id", 1}, {"method", "initialize"}, {"params", {{"rootUri", root}}}})));
        ASSERT_TRUE(server.send(framing::frame(
            {{"jsonrpc", "2.0"},
             {"method", "textDocument/didOpen"},
             {"params", {{"textDocument", {{"uri", root + "/p.kvb"}, {"text", "#include lib\r\nmain:\r\n"}}}}}})));
        std::optional<json> got;
        do got = server.receive();
        while (got && !got->contains("method"));
        ASSERT_TRUE(got) << "no diagnostics: the server waits on the FIFO";
        const json& d = (*got)["params"]["diagnostics"];
        ASSERT_EQ(d.size(), 1u) << got->dump();
        EXPECT_EQ(d[0]["severity"], 1);
    }
    fs::remove_all(dir);
}

TEST(Program, HelpAndUnknownOptions) {
    const std::string lsp = LSP_PATH;
    EXPECT_EQ(std::system((lsp + " --help | grep -q 'Language Server Protocol'").c_str()), 0);
    EXPECT_EQ(WEXITSTATUS(std::system((lsp + " --bogus 2>/dev/null </dev/null").c_str())), 1);
}

}  // namespace
