/*
 * Exchanges JSON messages framed by a Content-Length header, and checks the limits of a body
 * before parsing it. Reader::read gets a frame through next_frame, read_line and fill and turns it
 * into an Incoming; a damaged header becomes an Incoming too, so that reading can go on after it.
 * Inbox runs a Reader on its own thread and passes the results to its callers through a bounded
 * queue, with mutex_ guarding the state and changed_ signalling in both directions. Writer sends
 * whole frames under a lock of its own.
 */
#include "framing.h"

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>

namespace framing {

namespace {

// Why `body` is over the limits of nesting or of values, counted outside
// strings; empty when it is within them. The values are the message itself
// and every element of an array and member of an object: the first in a
// container that is not empty, and one more for each comma. The scan stops
// at the first value too many, so a refused body is never parsed.
std::string over_limits(std::string_view body, const Limits& limits) {
    int depth = 0;
    // Starts at 1 for the message itself. [1,{"a":2}] counts 4: the array, the 1 after '[', the
    // object after the comma, and the member after '{'.
    size_t values = 1;
    bool in_string = false;
    bool opened = false;  // just after '{' or '['
    for (size_t i = 0; i < body.size(); ++i) {
        const char c = body[i];
        if (in_string) {
            // Skips the escaped byte, so that \" does not end the string.
            if (c == '\\') ++i;
            else if (c == '"') in_string = false;
            continue;
        }
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r') continue;
        // The first byte that is neither blank nor a closing bracket shows that the container is
        // not empty; [] and {} add nothing here.
        if (opened && c != '}' && c != ']') ++values;
        opened = false;
        if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limits.max_depth)
                return "the message nests deeper than " + std::to_string(limits.max_depth) + " levels";
            opened = true;
        } else if (c == '}' || c == ']') {
            // Brackets are not matched by kind and the depth may fall below zero; rejecting such
            // text is left to the parser.
            --depth;
        } else if (c == ',') {
            ++values;
        }
        if (values > limits.max_values)
            return "the message holds more than " + std::to_string(limits.max_values) + " values";
    }
    return {};
}

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// What a "Content-Length:" line says (name case-insensitive): nullopt for
// other lines; else the length, or in `problem` why there is none. Bytes left
// over from a body whose length was given too short may stand before the name.
struct Length {
    size_t value = 0;
    std::string problem;
};

std::optional<Length> content_length(const std::string& line, size_t cap) {
    static const std::string name = "content-length:";
    // The lowered copy is as long as the line, so the position found in it holds for the line too.
    const size_t at = lower(line).find(name);
    if (at == std::string::npos) return std::nullopt;
    size_t i = at + name.size();
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    size_t end = i;
    while (end < line.size() && line[end] != ' ' && line[end] != '\t') ++end;
    std::string digits = line.substr(i, end - i);
    Length out;
    const bool number = !digits.empty() && std::all_of(digits.begin(), digits.end(), [](char c) {
        return std::isdigit(static_cast<unsigned char>(c));
    });
    // Shortens the value for the messages only; the number itself is computed from the line.
    if (digits.size() > 40) digits = digits.substr(0, 40) + "...";
    if (!number) {
        out.problem = "Content-Length '" + digits + "' is not a number";
        return out;
    }
    // Stopping at the first value above the cap keeps a long row of digits from overflowing. With
    // a cap of 1000, 99999 stops at 9999, which is enough to refuse it.
    for (size_t k = i; k < end && out.value <= cap; ++k) out.value = out.value * 10 + static_cast<size_t>(line[k] - '0');
    if (out.value > cap)
        out.problem = "Content-Length " + digits + " is over the limit of " + std::to_string(cap) + " bytes";
    return out;
}

}  // namespace

Incoming parse_body(std::string_view body, const Limits& limits) {
    Incoming in;
    in.problem = over_limits(body, limits);
    if (!in.problem.empty()) {
        in.kind = Incoming::Kind::Refused;
        return in;
    }
    // The last argument turns exceptions off, so malformed text gives a discarded value, replaced
    // below by a plain null.
    in.message = json::parse(body.begin(), body.end(), nullptr, false);
    if (in.message.is_discarded()) {
        in.kind = Incoming::Kind::NotJson;
        in.message = nullptr;
        in.problem = "the message is not JSON";
        return in;
    }
    in.kind = Incoming::Kind::Message;
    return in;
}

bool Reader::fill() {
    if (eof_) return false;
    // The buffer is emptied only when all of it has been consumed; otherwise new bytes are
    // appended and pos_ stays valid.
    if (pos_ == buffer_.size()) {
        buffer_.clear();
        pos_ = 0;
    }
    char chunk[65536];
    const size_t n = source_(chunk, sizeof chunk);
    if (n == 0) {
        // The end is remembered, so the source is not asked again after it has returned 0.
        eof_ = true;
        return false;
    }
    buffer_.append(chunk, n);
    return true;
}

// A header line without its line end (LF, or CR LF).
bool Reader::read_line(std::string& line) {
    line.clear();
    for (;;) {
        // At the end of the input, a last line without a line end is still returned; false means
        // that nothing was left.
        if (pos_ == buffer_.size() && !fill()) return !line.empty();
        const size_t lf = buffer_.find('\n', pos_);
        const size_t end = lf == std::string::npos ? buffer_.size() : lf;
        line.append(buffer_, pos_, end - pos_);
        pos_ = end;
        // Only the tail of a long line can hold the next header's name.
        if (line.size() > 2 * kMaxHeaderLine) line.erase(0, line.size() - kMaxHeaderLine);
        if (lf != std::string::npos) {
            ++pos_;
            break;
        }
    }
    // The loop trims only beyond twice the limit, which spares an erase for each piece read, so
    // the final cut to the limit is made here.
    if (line.size() > kMaxHeaderLine) line.erase(0, line.size() - kMaxHeaderLine);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return true;
}

Frame Reader::next_frame() {
    std::string line;
    std::optional<Length> length;
    // Tells a blank line that ends a header from one that stands before it.
    bool any = false;
    while (read_line(line)) {
        if (line.empty()) {
            if (any) break;
            continue;  // blank lines between messages
        }
        any = true;
        // Other header lines are ignored, and of several Content-Length lines the last one counts.
        if (auto n = content_length(line, limits_.max_body)) length = std::move(n);
    }
    if (!any) return {};
    if (!length) return {Frame::Kind::Damaged, "a header without Content-Length"};
    // Only the header has been consumed. The body cannot be skipped without a usable length, so
    // the next call reads its bytes as header lines, and content_length finds a name even behind
    // such leftovers.
    if (!length->problem.empty()) return {Frame::Kind::Damaged, length->problem};
    Frame body{Frame::Kind::Body, {}};
    body.text.reserve(std::min(length->value, size_t{1} << 20));  // grows as the bytes come
    while (body.text.size() < length->value) {
        if (pos_ == buffer_.size() && !fill()) return {};  // cut off: nothing to answer
        // Takes no more than this body needs; bytes of the next message stay in the buffer.
        const size_t take = std::min(length->value - body.text.size(), buffer_.size() - pos_);
        body.text.append(buffer_, pos_, take);
        pos_ += take;
    }
    return body;
}

Incoming Reader::read() {
    Frame f = next_frame();
    switch (f.kind) {
    case Frame::Kind::Body: return parse_body(f.text, limits_);
    case Frame::Kind::Damaged: {
        Incoming in;
        in.kind = Incoming::Kind::Damaged;
        in.problem = std::move(f.text);
        return in;
    }
    case Frame::Kind::End: break;
    }
    return {};
}

std::string frame(const json& message) {
    // The length must count the bytes of the dumped text. Invalid UTF-8 in a string is replaced,
    // where the default handler would throw.
    const std::string body = message.dump(-1, ' ', false, json::error_handler_t::replace);
    return "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

bool Writer::write(const json& message) {
    // The frame is built before locking. The lock then covers the whole write, so frames from two
    // threads cannot mix.
    const std::string bytes = frame(message);
    std::lock_guard<std::mutex> hold(mutex_);
    // After a failure the sink is not called again, since part of a frame may already have gone
    // out.
    if (!failed_ && !sink_(bytes)) failed_ = true;
    return !failed_;
}

bool Writer::failed() const {
    std::lock_guard<std::mutex> hold(mutex_);
    return failed_;
}

Source fd_source(int fd) {
    return [fd](char* buffer, size_t size) -> size_t {
        for (;;) {
            const ssize_t n = ::read(fd, buffer, size);
            if (n >= 0) return static_cast<size_t>(n);
            // A read error looks like the end of the input to the Reader.
            if (errno != EINTR) return 0;
        }
    };
}

Writer::Sink fd_sink(int fd) {
    return [fd](std::string_view bytes) {
        size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
            if (n < 0 && errno == EINTR) continue;
            if (n <= 0) return false;
            done += static_cast<size_t>(n);
        }
        return true;
    };
}

Inbox::Inbox(int fd, Limits limits) {
    // The pipe lets the destructor wake a thread that waits for input. Without a pipe only fd is
    // polled, and a waiting thread notices the stop only after fd has something to report.
    if (::pipe(wake_) != 0) wake_[0] = wake_[1] = -1;
    const int wake = wake_[0];
    Source read_or_wake = [fd, wake](char* buffer, size_t size) -> size_t {
        for (;;) {
            pollfd p[2] = {{fd, POLLIN, 0}, {wake, POLLIN, 0}};
            const int n = ::poll(p, wake >= 0 ? 2 : 1, -1);
            if (n < 0 && errno == EINTR) continue;
            // The wake-up is checked before the input, so pending bytes do not delay the stop.
            if (n < 0 || (wake >= 0 && p[1].revents != 0)) return 0;
            return fd_source(fd)(buffer, size);
        }
    };
    start(std::move(read_or_wake), limits);
}

Inbox::Inbox(Source source, Limits limits) { start(std::move(source), limits); }

void Inbox::start(Source source, Limits limits) {
    // The Reader moves into the thread, which alone uses it, so reading and parsing need no lock.
    thread_ = std::thread(&Inbox::run, this, Reader(std::move(source), limits));
}

// The order matters: the flag is set first, then the notification frees a thread waiting at a full
// queue and the byte frees one waiting in poll. The pipe is closed only after the join, when
// nothing polls it any more. An Inbox built on a Source has no such wake-up, so the join lasts
// until that source returns.
Inbox::~Inbox() {
    {
        std::lock_guard<std::mutex> hold(mutex_);
        stopping_ = true;
    }
    changed_.notify_all();
    if (wake_[1] >= 0) {
        const char byte = 0;
        while (::write(wake_[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }
    if (thread_.joinable()) thread_.join();
    for (int fd : wake_)
        if (fd >= 0) ::close(fd);
}

void Inbox::run(Reader reader) {
    for (;;) {
        Incoming in = reader.read();
        const bool end = in.kind == Incoming::Kind::End;
        std::unique_lock<std::mutex> lock(mutex_);
        // A full queue holds the thread here, so input is not read faster than it is taken. A
        // message in hand when the inbox stops is dropped.
        changed_.wait(lock, [&] { return stopping_ || queue_.size() < kQueue; });
        if (stopping_) return;
        if (end) {
            // The end is a flag and not a queue entry, so each take() after the last message
            // reports it again.
            ended_ = true;
        } else {
            queue_.push_back(std::move(in));
        }
        lock.unlock();
        changed_.notify_all();
        if (end) return;
    }
}

// Must be called with the lock held; it is released only when a message is taken, before the
// reader is told of the free place. The queue is checked before ended_, so messages that came
// before the end are delivered first.
std::optional<Incoming> Inbox::take(std::unique_lock<std::mutex>& lock) {
    if (queue_.empty()) {
        if (ended_) return Incoming{};
        return std::nullopt;
    }
    Incoming in = std::move(queue_.front());
    queue_.pop_front();
    lock.unlock();
    changed_.notify_all();
    return in;
}

Incoming Inbox::next() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return !queue_.empty() || ended_; });
    // The wait ended with a message or the end under the same lock, so take() cannot return
    // nullopt here.
    return *take(lock);
}

std::optional<Incoming> Inbox::poll() {
    std::unique_lock<std::mutex> lock(mutex_);
    return take(lock);
}

std::optional<Incoming> Inbox::next_for(std::chrono::milliseconds wait) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, wait, [&] { return !queue_.empty() || ended_; });
    // After a timeout with nothing queued and no end this gives nullopt, which callers can tell
    // from the end.
    return take(lock);
}

// Returns the exit status when an argument settles the run, or nullopt when the program should go
// on. Arguments are handled in order and the first that settles it wins; the program's own answer
// is asked before --stdio is passed over.
std::optional<int> answer_options(int argc, char** argv, const StdioProgram& program) {
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(program.usage, stdout);
            return 0;
        }
        if (arg == "--version") {
            std::puts(program.version);
            return 0;
        }
        if (program.answer && program.answer(arg)) return 0;
        if (arg == "--stdio") continue;
        std::fprintf(stderr, "%s: unknown option %s\n%s", program.name, arg.c_str(), program.usage);
        return program.wrong_usage_status;
    }
    return std::nullopt;
}

}  // namespace framing
