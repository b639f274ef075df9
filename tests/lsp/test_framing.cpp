// The message framing shared by the language server and the debug adapter:
// reading frames whatever the chunking, damaged headers reported and
// resynchronised on, the caps on one message, the shared writer and the
// inbox that reads on its own thread.
#include <gtest/gtest.h>
#include <unistd.h>

#include <thread>
#include <vector>

#include "framing.h"

namespace {

using framing::Frame;
using framing::Incoming;
using nlohmann::json;

framing::Source from_string(const std::string& input, size_t chunk = 4096) {
    auto pos = std::make_shared<size_t>(0);
    return [input, chunk, pos](char* buf, size_t size) {
        const size_t n = std::min({size, chunk, input.size() - *pos});
        std::copy_n(input.data() + *pos, n, buf);
        *pos += n;
        return n;
    };
}

// Every frame of `input` as "body" or "!" for a damaged header, in order.
std::vector<std::string> frames(const std::string& input, size_t chunk = 3) {
    framing::Reader reader(from_string(input, chunk));
    std::vector<std::string> out;
    for (Frame f = reader.next_frame(); f.kind != Frame::Kind::End; f = reader.next_frame())
        out.push_back(f.kind == Frame::Kind::Body ? f.text : "!");
    return out;
}

TEST(Framing, ReadsMessagesWhateverTheChunking) {
    const std::string input =
        "Content-Length: 2\r\n\r\n{}"
        "content-length:3\r\nContent-Type: application/vscode-jsonrpc; charset=utf-8\r\n\r\n[1]"
        "Content-Length: 4\n\n\"\xC3\xA9\"";
    for (size_t chunk : {1, 2, 7, 4096})
        EXPECT_EQ(frames(input, chunk), (std::vector<std::string>{"{}", "[1]", "\"\xC3\xA9\""})) << chunk;
}

TEST(Framing, DamagedHeadersAreReportedAtOnceAndReadingGoesOn) {
    const std::string next = "Content-Length: 2\r\n\r\n{}";
    struct Case {
        const char* name;
        std::string input;
        std::vector<std::string> frames;
    } cases[] = {
        {"no length", "X-Other: 1\r\n\r\n" + next, {"!", "{}"}},
        {"length not a number", "Content-Length: 1x\r\n\r\n" + next, {"!", "{}"}},
        {"negative length", "Content-Length: -5\r\n\r\n" + next, {"!", "{}"}},
        {"empty length", "Content-Length:\r\n\r\n" + next, {"!", "{}"}},
        // A length far over the cap must not swallow the traffic after it.
        {"26-digit length", "Content-Length: 99999999999999999999999999\r\n\r\n" + next, {"!", "{}"}},
        {"length one over the cap",
         "Content-Length: " + std::to_string(framing::kMaxBodyBytes + 1) + "\r\n\r\n" + next, {"!", "{}"}},
        // The refused body is read as header lines up to the next header,
        // however long it runs without a line end.
        {"refused body before the next header",
         "Content-Length: 99999999999999999999\r\n\r\n" + std::string(100000, '[') + next, {"!", "{}"}},
        {"body cut off by the end", "Content-Length: 10\r\n\r\n{}", {}},
        {"blank lines between", "\r\n\r\n" + next + "\r\n", {"{}"}},
        {"empty input", "", {}},
        {"header never ends", "Content-Length: 2", {}},
        // A length one short leaves a byte that the next header block reads as a line.
        {"length too short", "Content-Length: 1\r\n\r\n{}Content-Length: 2\r\n\r\n[]", {"{", "[]"}},
    };
    for (const Case& c : cases) EXPECT_EQ(frames(c.input), c.frames) << c.name;
}

TEST(Framing, ABodyAtTheCapIsRead) {
    framing::Limits limits;
    limits.max_body = 10;
    framing::Reader reader(from_string("Content-Length: 10\r\n\r\n\"12345678\"Content-Length: 11\r\n\r\n"), limits);
    EXPECT_EQ(reader.read().message, "12345678");
    const Incoming over = reader.read();
    EXPECT_EQ(over.kind, Incoming::Kind::Damaged);
    EXPECT_EQ(over.problem, "Content-Length 11 is over the limit of 10 bytes");
    EXPECT_EQ(reader.read().kind, Incoming::Kind::End);
}

TEST(Framing, NestingAndValuesAreCappedBeforeParsing) {
    auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    const int cap = framing::kMaxDepth;
    EXPECT_EQ(framing::parse_body(nested(cap)).kind, Incoming::Kind::Message);
    EXPECT_EQ(framing::parse_body(nested(cap + 1)).kind, Incoming::Kind::Refused);
    // Brackets in strings, escaped quotes included, are text.
    const std::string in_string = "[\"\\\"" + std::string(100, '{') + "\"]";
    EXPECT_EQ(framing::parse_body(in_string).kind, Incoming::Kind::Message);
    // A whole cap's worth of nested objects is refused without building any.
    std::string objects;
    while (objects.size() < framing::kMaxBodyBytes - 8) objects += "{\"a\":";
    EXPECT_EQ(framing::parse_body(objects).kind, Incoming::Kind::Refused);
    // So is a cap's worth of short values, but not a long string.
    auto values = [](size_t n) {
        std::string list = "[{}";
        for (size_t i = 1; i < n; ++i) list += ",{}";
        return list + "]";
    };
    EXPECT_EQ(framing::parse_body(values(framing::kMaxValues - 1)).kind, Incoming::Kind::Message);
    EXPECT_EQ(framing::parse_body(values(framing::kMaxValues)).kind, Incoming::Kind::Refused);
    EXPECT_EQ(framing::parse_body("[\"" + std::string(framing::kMaxBodyBytes - 4, ',') + "\"]").kind,
              Incoming::Kind::Message);
    EXPECT_EQ(framing::parse_body("{\"broken\"").kind, Incoming::Kind::NotJson);
    EXPECT_EQ(framing::parse_body("\"\xFF\"").kind, Incoming::Kind::NotJson);
}

TEST(Framing, FrameCountsBytesAndNeverThrowsOnBadUtf8) {
    EXPECT_EQ(framing::frame(json{{"m", "\xC3\xA9"}}), "Content-Length: 10\r\n\r\n{\"m\":\"\xC3\xA9\"}");
    std::string bad;
    EXPECT_NO_THROW(bad = framing::frame(json{{"m", "a\xFF\xC3z"}}));
    EXPECT_NE(bad.find("\xEF\xBF\xBD"), std::string::npos);  // replaced by U+FFFD
}

TEST(Writer, ThreadsWriteWholeFrames) {
    std::string out;
    framing::Writer writer([&](std::string_view bytes) {
        // Written in two halves, so that a missing lock would interleave.
        out.append(bytes.substr(0, bytes.size() / 2));
        std::this_thread::yield();
        out.append(bytes.substr(bytes.size() / 2));
        return true;
    });
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 200; ++i) writer.write({{"thread", t}, {"seq", i}, {"pad", std::string(t * 50, 'x')}});
        });
    for (std::thread& t : threads) t.join();
    framing::Reader reader(from_string(out));
    int next[4] = {};
    for (Incoming in = reader.read(); in.kind != Incoming::Kind::End; in = reader.read()) {
        ASSERT_EQ(in.kind, Incoming::Kind::Message);
        const int t = in.message["thread"];
        EXPECT_EQ(in.message["seq"], next[t]++);
    }
    EXPECT_EQ(std::vector<int>(next, next + 4), std::vector<int>(4, 200));
}

TEST(Writer, AFailedOutputStaysFailed) {
    int calls = 0;
    framing::Writer writer([&](std::string_view) {
        ++calls;
        return false;
    });
    EXPECT_FALSE(writer.write(json::object()));
    EXPECT_FALSE(writer.write(json::object()));
    EXPECT_TRUE(writer.failed());
    EXPECT_EQ(calls, 1);
}

// The inbox on a pipe: a message sent while the consumer is busy is waiting
// for it, nothing is there when nothing was sent, and the inbox can be
// dropped while its thread waits on the open pipe.
TEST(Inbox, ReadsOnItsOwnThread) {
    int p[2];
    ASSERT_EQ(pipe(p), 0);
    {
        framing::Inbox inbox(p[0]);
        EXPECT_FALSE(inbox.poll());
        const std::string pause = framing::frame({{"command", "pause"}});
        ASSERT_EQ(write(p[1], pause.data(), pause.size()), static_cast<ssize_t>(pause.size()));
        const Incoming in = inbox.next();
        EXPECT_EQ(in.message, json({{"command", "pause"}}));
        EXPECT_FALSE(inbox.next_for(std::chrono::milliseconds(10)));
    }
    close(p[0]);
    close(p[1]);
}

TEST(Inbox, EndsWithTheInput) {
    framing::Inbox inbox(from_string("Content-Length: 2\r\n\r\n[]X: 1\r\n\r\n"));
    EXPECT_EQ(inbox.next().kind, Incoming::Kind::Message);
    EXPECT_EQ(inbox.next().kind, Incoming::Kind::Damaged);
    EXPECT_EQ(inbox.next().kind, Incoming::Kind::End);
    EXPECT_EQ(inbox.next().kind, Incoming::Kind::End);
    ASSERT_TRUE(inbox.poll());
}

}  // namespace
