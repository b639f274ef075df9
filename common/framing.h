// Messages over a byte stream as the language and debug protocols frame them:
// a header block ("Content-Length: N" and other lines, each ended by CR LF,
// then an empty line) followed by N bytes of JSON. Shared by the language
// server and the debug adapter: a reader with caps on what one message may
// cost, a writer that several threads may share, and an inbox that reads on
// a thread of its own so that a request can arrive while the program works.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>

#include <nlohmann/json.hpp>

namespace framing {

using nlohmann::json;

// What one message may cost. The byte cap holds the largest document a client
// sends (a 1 MiB ISO-8859-1 file is up to about 6 MiB as escaped JSON). The
// depth and value caps are far above any real message (a document is one
// string) and keep a body of brackets or of short values from being built
// into millions of parsed values: a message within all three costs at most
// a few times its bytes.
constexpr size_t kMaxBodyBytes = size_t{8} << 20;
constexpr int kMaxDepth = 64;
constexpr size_t kMaxValues = size_t{1} << 17;
constexpr size_t kMaxHeaderLine = 8192;  // a longer header line keeps its last bytes

struct Limits {
    size_t max_body = kMaxBodyBytes;
    int max_depth = kMaxDepth;
    size_t max_values = kMaxValues;  // arrays, objects and the values in them
};

// One frame from the stream, before its body is parsed.
struct Frame {
    enum class Kind {
        Body,     // `text` is the body, at most max_body bytes
        Damaged,  // a header block without a usable length; `text` says why
        End,      // the input ended (a body cut off by the end is dropped)
    };
    Kind kind = Kind::End;
    std::string text;
};

// One message from the stream.
struct Incoming {
    enum class Kind {
        Message,  // `message` holds the JSON
        NotJson,  // a body that is not JSON text: answer with a parse error
        Refused,  // a body over max_depth or max_values, refused before parsing
        Damaged,  // as Frame::Damaged: the frame is skipped and reading goes on
        End,
    };
    Kind kind = Kind::End;
    json message;
    std::string problem;  // what was wrong, for the log and an error answer
};

// A body parsed under the limits: Message, NotJson or Refused.
Incoming parse_body(std::string_view body, const Limits& limits = {});

// Fills up to `size` bytes of `buffer`; returns 0 at the end of the input.
using Source = std::function<size_t(char* buffer, size_t size)>;

// Reads frames one after the other. A header block whose Content-Length is
// missing, not a number or over the cap is reported as Damaged at once; the
// bytes after it are read as header lines again until the next header, so a
// wrong length costs that one message and never swallows the traffic after
// it. A length within the cap is read whole.
class Reader {
public:
    explicit Reader(Source source, Limits limits = {}) : source_(std::move(source)), limits_(limits) {}

    Frame next_frame();
    Incoming read();  // next_frame, its body parsed
    const Limits& limits() const { return limits_; }

private:
    bool fill();
    bool read_line(std::string& line);  // false at the end of the input

    Source source_;
    Limits limits_;
    std::string buffer_;
    size_t pos_ = 0;
    bool eof_ = false;
};

// One message framed for sending. Text that is not valid UTF-8 is replaced,
// never thrown on.
std::string frame(const json& message);

// Writes whole frames; any number of threads may share one writer (a debug
// adapter sends events from its run thread and answers from its reader).
class Writer {
public:
    // Writes all of `bytes`; false when the output is gone.
    using Sink = std::function<bool(std::string_view bytes)>;
    explicit Writer(Sink sink) : sink_(std::move(sink)) {}

    // False once a write failed; nothing is written after that.
    bool write(const json& message);
    bool failed() const;

private:
    mutable std::mutex mutex_;
    Sink sink_;
    bool failed_ = false;
};

// A file descriptor as a source (EINTR retried; an error reads as the end)
// and as a sink (short writes continued; EPIPE and other errors fail it).
Source fd_source(int fd);
Writer::Sink fd_sink(int fd);

// Reads messages on a thread of its own into a short queue (the thread waits
// while the queue is full), so that the consumer can look for a request such
// as a pause between the steps of a long run.
class Inbox {
public:
    static constexpr size_t kQueue = 64;

    // Reads `fd`; the destructor wakes a read that waits on it.
    explicit Inbox(int fd, Limits limits = {});
    // Reads `source`, which must come to its end by itself for the
    // destructor to return.
    explicit Inbox(Source source, Limits limits = {});
    ~Inbox();
    Inbox(const Inbox&) = delete;
    Inbox& operator=(const Inbox&) = delete;

    Incoming next();                   // waits; End for ever once the input ended
    std::optional<Incoming> poll();    // without waiting
    std::optional<Incoming> next_for(std::chrono::milliseconds wait);

private:
    void start(Source source, Limits limits);
    void run(Reader reader);
    std::optional<Incoming> take(std::unique_lock<std::mutex>& lock);

    std::mutex mutex_;
    std::condition_variable changed_;
    std::deque<Incoming> queue_;
    bool ended_ = false;
    bool stopping_ = false;
    int wake_[2] = {-1, -1};  // written to by the destructor to end a waiting read
    std::thread thread_;
};

// The command line of a program that speaks a protocol on standard input
// and output: --help (-h) and --version answered on standard output,
// --stdio (the one transport, named as clients often do) taken, anything
// else refused on standard error with the usage.
struct StdioProgram {
    const char* name;
    const char* usage;    // the whole --help text
    const char* version;  // the --version line
    int wrong_usage_status;
    // A program's own option: true when it answered it and the program ends
    // with status 0; none when unset.
    std::function<bool(const std::string& option)> answer = nullptr;
};

// The exit status when the command line ends the program, none when it goes on.
std::optional<int> answer_options(int argc, char** argv, const StdioProgram& program);

}  // namespace framing
