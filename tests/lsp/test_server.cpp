// The server in-process: its life cycle, its answers to bad messages, the
// position encoding it agrees on, and compiles of open documents with their
// includes, read through a pretend disk.
#include <gtest/gtest.h>

#include <map>

#include "server.h"

namespace {

using lsp::json;

// Drives one server inside the test process: each call turns JSON into text, hands it to the
// server's handle() and returns the messages that came out, with no framing or pipe. The server
// reads includes through the lambda, which looks them up in disk and notes each path in
// disk_reads, so a test can check which files were asked for and how often. The lambda holds this
// and the two containers stand before the server, so they exist when it is built and outlive it.
// Tests fill disk before they open a document, since opening compiles it.
struct Session {
    std::map<std::string, std::string> disk;
    std::vector<std::string> disk_reads;
    lsp::Server server{[this](const std::string& path) -> std::optional<std::string> {
        disk_reads.push_back(path);
        auto it = disk.find(path);
        if (it == disk.end()) return std::nullopt;
        return it->second;
    }};
    int next_id = 1;

    // The message goes through text so that the server's own parser is exercised as well. Bodies
    // that are not valid JSON or UTF-8 cannot be built this way; the tests for those call
    // server.handle directly.
    std::vector<json> send(const json& msg) { return server.handle(msg.dump()); }
    // Ids count up within a session, so a reply can be told from the other messages the same call
    // produced. Those others, such as diagnostics, are dropped here.
    json request(const std::string& method, json params = json::object()) {
        const int id = next_id++;
        for (const json& m : send({{"jsonrpc", "2.0"}, {"id", id}, {"method", method}, {"params", params}}))
            if (m.contains("id") && m["id"] == id) return m;
        // No reply with this id gives JSON null, which error_code reads as 0.
        return nullptr;
    }
    // Without an id there is no reply to look for, so the caller gets whatever the server sent on
    // its own account, often an empty list.
    std::vector<json> notify(const std::string& method, json params = json::object()) {
        return send({{"jsonrpc", "2.0"}, {"method", method}, {"params", params}});
    }
    // Performs the whole handshake: the request, then the initialized notification, whose output
    // is discarded. Capabilities are filled in as an empty object when the caller gives none, so a
    // test can pass just a rootUri.
    json initialize(json params = json::object()) {
        if (!params.contains("capabilities")) params["capabilities"] = json::object();
        json reply = request("initialize", params);
        notify("initialized");
        return reply;
    }
    std::vector<json> open(const std::string& uri, const std::string& text) {
        return notify("textDocument/didOpen",
                      {{"textDocument", {{"uri", uri}, {"languageId", "kvb"}, {"version", 1}, {"text", text}}}});
    }
    // A change without a range replaces the whole text. The braces make contentChanges an array
    // holding one object; one pair fewer would make it a plain object. The default version follows
    // the 1 that open() sends, so a second change to the same document passes 3.
    std::vector<json> change(const std::string& uri, const std::string& text, int version = 2) {
        return notify("textDocument/didChange", {{"textDocument", {{"uri", uri}, {"version", version}}},
                                                 {"contentChanges", {{{"text", text}}}}});
    }
};

// The diagnostics published for `uri` among `messages`; null when none were.
json published(const std::vector<json>& messages, const std::string& uri) {
    // Null and an empty array mean different things to the tests: null says nothing was published,
    // an empty array says the document was compiled or closed and its old marks are to be cleared.
    json found = nullptr;
    // The loop runs to the end, so when a document is published more than once in a batch the last
    // list counts.
    for (const json& m : messages)
        if (m.value("method", "") == "textDocument/publishDiagnostics" && m["params"]["uri"] == uri)
            found = m["params"]["diagnostics"];
    return found;
}

// Gives 0 for a result and also for the null that request() returns when there was no reply.
int error_code(const json& reply) { return reply.is_object() && reply.contains("error") ? reply["error"]["code"].get<int>() : 0; }

// Walks one server through its states in order: before initialize, running, after shutdown and
// after exit. The order of the calls matters, because the same hover request gets -32002 before
// initialize and -32600 after shutdown.
TEST(Server, LifeCycle) {
    Session s;
    EXPECT_EQ(error_code(s.request("textDocument/hover")), -32002);
    EXPECT_TRUE(s.open("file:///p.kvb", "main:\r\n").empty());  // ignored before initialize
    const json init = s.initialize();
    const json& caps = init["result"]["capabilities"];
    // 1 is full synchronisation: the editor sends the complete text with each change.
    EXPECT_EQ(caps["textDocumentSync"]["change"], 1);
    for (const char* served : {"documentSymbolProvider", "definitionProvider", "referencesProvider", "hoverProvider",
                               "completionProvider", "signatureHelpProvider", "codeActionProvider"})
        EXPECT_TRUE(caps.contains(served)) << served;
    // Nine is the seven providers checked above plus textDocumentSync and positionEncoding. A new
    // capability needs this number raised.
    EXPECT_EQ(caps.size(), 9u) << caps.dump();  // nothing advertised that is not served
    EXPECT_EQ(error_code(s.request("initialize", {{"capabilities", json::object()}})), -32600);
    EXPECT_EQ(error_code(s.request("textDocument/formatting")), -32601);
    EXPECT_EQ(error_code(s.request("$/unknown")), -32601);
    // The early open was ignored, so no document is open and there is nothing to compile again.
    EXPECT_TRUE(s.notify("workspace/didChangeConfiguration").empty());
    EXPECT_TRUE(s.request("shutdown")["result"].is_null());
    EXPECT_EQ(error_code(s.request("textDocument/hover")), -32600);
    EXPECT_FALSE(s.server.exit_requested());
    s.notify("exit");
    EXPECT_TRUE(s.server.exit_requested());
    EXPECT_EQ(s.server.exit_status(), 0);

    // Exit without a shutdown before it must end with status 1, where the orderly session above
    // ends with 0.
    Session abrupt;
    abrupt.initialize();
    abrupt.notify("exit");
    EXPECT_EQ(abrupt.server.exit_status(), 1);
}

// The tests below count two document symbols in this text, the variable and the label. An "x"
// wrongly inserted at 0:0 would turn the first line into "xvar count int".
const char* const kBadParamsProgram = "var count int\r\nmain:\r\ncount = 1\r\n";

// The codes separate three stages of refusal: -32700 when the text does not parse, -32600 when it
// parses but is not a request, and -32602 when the method is known but its parameters have the
// wrong shape. Code 0 covers notifications, which have no id to answer to, and a response the
// server did not ask for.
TEST(Server, BadMessagesGetErrorsNotCrashes) {
    struct Case {
        std::string body;
        int code;  // 0: no answer at all
    } cases[] = {
        {"not json", -32700},
        {"{\"jsonrpc\":\"2.0\",\"id\":1,", -32700},
        {"\"\xFF\xFE\"", -32700},
        {"", -32700},
        {"[1, 2]", -32600},
        {"42", -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":5})", -32600},
        {R"({"jsonrpc":"2.0","id":{"a":1},"method":"shutdown"})", -32600},
        {R"({"jsonrpc":"2.0","id":1})", -32600},
        {R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover"})", -32602},
        {R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":[]})", -32602},
        {R"({"jsonrpc":"2.0","id":1,"method":"textDocument/hover","params":{"textDocument":{"uri":7}}})", -32602},
        {R"({"jsonrpc":"2.0","id":1,"method":"textDocument/definition","params":{"textDocument":{"uri":"file:///p.kvb"},"position":{"line":"x"}}})", -32602},
        {R"({"jsonrpc":"2.0","method":"textDocument/didOpen","params":{"textDocument":{"uri":"file:///q.kvb"}}})", 0},
        {R"({"jsonrpc":"2.0","method":"textDocument/didChange","params":{"textDocument":{"uri":"file:///p.kvb"},"contentChanges":[{"range":{"start":{"line":-4,"character":99},"end":{"line":0,"character":-1}},"text":"x"}]}})", 0},
        {R"({"jsonrpc":"2.0","id":9,"result":null})", 0},
    };
    Session s;
    s.initialize();
    s.open("file:///p.kvb", "main:\r\n");
    // One session takes all the cases in turn, so state damaged by an early message would show in
    // a later one or in the shutdown at the end.
    for (const Case& c : cases) {
        const std::vector<json> out = s.server.handle(c.body);
        // Messages with a method are the server's own notifications, such as diagnostics; they do
        // not count as an answer to the case.
        std::vector<json> replies;
        for (const json& m : out)
            if (!m.contains("method")) replies.push_back(m);
        if (c.code == 0) {
            EXPECT_TRUE(replies.empty()) << c.body;
        } else {
            ASSERT_EQ(replies.size(), 1u) << c.body;
            EXPECT_EQ(error_code(replies[0]), c.code) << c.body;
        }
    }
    EXPECT_TRUE(s.request("shutdown")["result"].is_null());  // still answering
}

// A notification whose fields have the wrong shape is dropped whole: the
// document keeps its text and nothing is published.
TEST(Server, MalformedChangesAreDroppedWhole) {
    const std::string uri = "file:///p.kvb";
    // An empty range at the start of the file, so this change is a plain insertion. The lambdas
    // below each spoil one part of it.
    const json good_range = {{"start", {{"line", 0}, {"character", 0}}}, {"end", {{"line", 0}, {"character", 0}}}};
    const json good = {{"range", good_range}, {"text", "x"}};
    auto without = [&](const char* part) {
        json r = good_range;
        r.erase(part);
        return json{{"range", r}, {"text", "x"}};
    };
    // Only the start position varies; the end stays at 0:0.
    auto at = [&](json line, json character) {
        return json{{"range", {{"start", {{"line", line}, {"character", character}}}, {"end", good_range["end"]}}},
                    {"text", "x"}};
    };
    // Each entry is the complete value of contentChanges. Thirteen are arrays with one faulty
    // change, two put a good change before a bad one, and the last two are not arrays at all.
    // Among the numbers, 4294967296.0 is 2^32, which would become 0 if it were cut to 32 bits, and
    // 1e300 fits no integer type.
    const json changes[] = {
        {without("start")},
        {without("end")},
        {{{"range", {{"start", 0}, {"end", 0}}}, {"text", "x"}}},
        {{{"range", {{"start", {{"line", 0}}}, {"end", good_range["end"]}}}, {"text", "x"}}},
        {{{"range", good_range}}},
        {{{"range", good_range}, {"text", 5}}},
        {{{"range", "0:0"}, {"text", "x"}}},
        {at(0.5, 0)},
        {at(1e300, 0)},
        {at(-1, 0)},
        {at(0, 4294967296.0)},
        {at(true, 0)},
        {at("0", 0)},
        {good, 42},  // the first change is not applied either
        {good, without("end")},
        json::object(),
        "text",
    };
    // A new session for each case keeps a change that was wrongly applied from hiding or causing
    // the failure of the next.
    for (const json& c : changes) {
        Session s;
        s.initialize();
        s.open(uri, kBadParamsProgram);
        const json params = {{"textDocument", {{"uri", uri}, {"version", 2}}}, {"contentChanges", c}};
        // An accepted change compiles the document and publishes its diagnostics, so empty output
        // shows that it was dropped.
        EXPECT_TRUE(s.notify("textDocument/didChange", params).empty()) << c.dump();
        const json symbols = s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
        EXPECT_EQ(symbols["result"].size(), 2u) << c.dump();
    }
    // Here the change itself is well formed and the version alone is wrong; that is enough to drop
    // the notification.
    for (const json& version : {json(1e300), json(0.5), json("2")}) {
        Session s;
        s.initialize();
        s.open(uri, kBadParamsProgram);
        const json params = {{"textDocument", {{"uri", uri}, {"version", version}}}, {"contentChanges", {good}}};
        EXPECT_TRUE(s.notify("textDocument/didChange", params).empty()) << version.dump();
    }
}

// Numbers at the protocol's limits are answered (past the end of a line or
// the file there is nothing); numbers outside them are invalid parameters.
TEST(Server, PositionsAtAndPastTheLimits) {
    struct Case {
        json line, character;
        int code;  // 0: answered
    } cases[] = {
        {2147483647, 0, 0},
        {0, 2147483647, 0},
        {2147483647, 2147483647, 0},
        {1, 9, 0},
        {2147483648.0, 0, -32602},
        {0, 4294967296.0, -32602},
        {-1, 0, -32602},
        {0, -2147483648.0, -32602},
        {0.5, 0, -32602},
        {1e300, 0, -32602},
        {0, -1e300, -32602},
        {"1", 0, -32602},
        {nullptr, 0, -32602},
    };
    const std::string uri = "file:///p.kvb";
    // The four methods take the same position parameter, so the same table must give the same
    // codes for each.
    for (const char* method : {"textDocument/hover", "textDocument/definition", "textDocument/references",
                               "textDocument/completion"}) {
        Session s;
        s.initialize();
        s.open(uri, kBadParamsProgram);
        for (const Case& c : cases) {
            const json reply = s.request(method, {{"textDocument", {{"uri", uri}}},
                                                  {"position", {{"line", c.line}, {"character", c.character}}}});
            EXPECT_EQ(error_code(reply), c.code) << method << " " << c.line << ":" << c.character;
        }
    }
}

// The client's order decides, not the server's: in "latin-1", 3, "utf-16", "utf-8" the first two
// entries are passed over and utf-16 wins, although utf-8 is known as well. With nothing usable
// offered the answer is utf-16.
TEST(Server, PositionEncodingIsTheClientsFirstOfOurs) {
    struct Case {
        json offered;
        const char* agreed;
    } cases[] = {
        {nullptr, "utf-16"},
        {json::array(), "utf-16"},
        {{"utf-32", "utf-8"}, "utf-32"},
        {{"utf-8", "utf-16"}, "utf-8"},
        {{"latin-1", 3, "utf-16", "utf-8"}, "utf-16"},
    };
    for (const Case& c : cases) {
        Session s;
        json caps = json::object();
        // A null offer sends no "general" key at all, which is a different case from an empty
        // list.
        if (!c.offered.is_null()) caps["general"] = {{"positionEncodings", c.offered}};
        EXPECT_EQ(s.initialize({{"capabilities", caps}})["result"]["capabilities"]["positionEncoding"], c.agreed)
            << c.offered.dump();
    }
}

// Unlike positions, oddly shaped capabilities are not an error: initialize still succeeds and
// falls back to the default encoding.
TEST(Server, CapabilitiesOfOtherShapesCountAsNotOffered) {
    const json odd[] = {
        {{"textDocument", {{"documentSymbol", 5}}}},
        {{"textDocument", {{"documentSymbol", {{"hierarchicalDocumentSymbolSupport", "yes"}}}}}},
        {{"general", {{"positionEncodings", "utf-8"}}}},
        {{"general", 1}},
        json::array(),
    };
    for (const json& caps : odd) {
        Session s;
        const json reply = s.initialize({{"capabilities", caps}});
        EXPECT_EQ(reply["result"]["capabilities"]["positionEncoding"], "utf-16") << caps.dump();
    }
}

const char* const kProgram = "var count int\r\nmain:\r\ncount = 1\r\nprint cnt\r\n";

TEST(Server, DiagnosticsFollowOpenChangeAndClose) {
    Session s;
    s.initialize();
    const std::string uri = "file:///w/prog.kvb";
    json d = published(s.open(uri, kProgram), uri);
    ASSERT_EQ(d.size(), 1u) << d.dump();
    EXPECT_EQ(d[0]["severity"], 1);
    EXPECT_EQ(d[0]["range"]["start"]["line"], 3);
    EXPECT_NE(d[0]["message"].get<std::string>().find("undefined variable"), std::string::npos);

    // A corrected program must publish an empty list rather than nothing, or the editor would keep
    // showing the old error.
    d = published(s.change(uri, "var count int\r\nmain:\r\ncount = 1\r\nprint count\r\n"), uri);
    EXPECT_EQ(d, json::array());
    d = published(s.change(uri, "main:\r\nx = 1\r\n", 3), uri);
    ASSERT_EQ(d.size(), 1u);
    // The end is exclusive: the one-character name x covers 0 to 1.
    EXPECT_EQ(d[0]["range"], json::parse(R"({"start":{"line":1,"character":0},"end":{"line":1,"character":1}})"));
    EXPECT_EQ(d[0]["message"], "undefined variable 'x'");
    EXPECT_EQ(published(s.notify("textDocument/didSave", {{"textDocument", {{"uri", uri}}}}), uri).size(), 1u);
    EXPECT_EQ(published(s.notify("textDocument/didClose", {{"textDocument", {{"uri", uri}}}}), uri), json::array());
    // Closed: nothing to answer about.
    EXPECT_TRUE(s.request("textDocument/hover", {{"textDocument", {{"uri", uri}}}, {"position", {{"line", 0}, {"character", 0}}}})["result"].is_null());
}

// The editor's warning switches (robotBasic.warnings): given at start and
// changed while programs are open, with each warning's name as its code.
TEST(Server, WarningsFollowTheEditorsSwitches) {
    const std::string uri = "file:///w.kvb";
    // Built to give two warnings: 1E3 the one named number, and the % operator the one named
    // percent.
    const char* const program = "var x int\r\nmain:\r\nprint 1E3\r\nx = 5 % 2\r\n";
    // Collects the codes in the order they were published; a diagnostic without a code would show
    // up as "none" and fail the comparison.
    auto codes = [&](const std::vector<json>& messages) {
        std::vector<std::string> out;
        for (const json& d : published(messages, uri)) out.push_back(d.value("code", "none"));
        return out;
    };
    auto configure = [](json warnings) {
        return json{{"settings", {{"robotBasic", {{"warnings", warnings}}}}}};
    };
    Session s;
    s.initialize({{"capabilities", json::object()}, {"initializationOptions", {{"warnings", {"-Wno-number"}}}}});
    EXPECT_EQ(codes(s.open(uri, program)), (std::vector<std::string>{"percent"}));
    // A new list replaces the earlier switches instead of adding to them: the empty list brings
    // back number, which -Wno-number had turned off at the start.
    EXPECT_EQ(codes(s.notify("workspace/didChangeConfiguration", configure(json::array()))),
              (std::vector<std::string>{"number", "percent"}));
    EXPECT_EQ(codes(s.notify("workspace/didChangeConfiguration", configure({"-w"}))), std::vector<std::string>{});
    // Switches act from left to right, so -Wpercent turns one warning back on after -Wno-all.
    EXPECT_EQ(codes(s.notify("workspace/didChangeConfiguration", configure({"-Wno-all", "-Wpercent"}))),
              (std::vector<std::string>{"percent"}));
    // Other settings leave the switches as they are.
    EXPECT_TRUE(s.notify("workspace/didChangeConfiguration", {{"settings", {{"other", 1}}}}).empty());
    // A switch that names no warning is passed over, and the user told so.
    const std::vector<json> out = s.notify("workspace/didChangeConfiguration", configure({"-Wbogus", 7, "-Wno-percent"}));
    // The valid -Wno-percent beside the two bad entries still takes effect, which leaves number
    // alone.
    EXPECT_EQ(codes(out), std::vector<std::string>{"number"});
    int told = 0;
    for (const json& m : out)
        if (m.value("method", "") == "window/showMessage") ++told;
    // One message for "-Wbogus" and one for the 7, which is not even a string.
    EXPECT_EQ(told, 2);
}

// Lines and characters count from 0. In "x = 1 )" the bracket is at 6, while the missing NEXT is
// reported at 14, just past the end of "for i = 1 to 2". An error inside an include is shown on
// the #include line of the program, with the include's file name in the message.
TEST(Server, EveryFailedCompileShowsItsError) {
    struct Case {
        const char* program;
        const char* lib;  // lib/m.kvb on disk; none when null
        int line, character;  // where the error starts in the program
        const char* message;  // part of it
    } cases[] = {
        {"var x int\r\nmain:\r\nx = 1 )\r\n", nullptr, 2, 6, "unexpected ')'"},
        {"main:\r\nprint y\r\n", nullptr, 1, 6, "undefined variable 'y'"},
        {"var i int\r\nmain:\r\nfor i = 1 to 2\r\n", nullptr, 2, 14, "NEXT expected"},
        {"main:\r\n" "goto nowhere\r\n", nullptr, 1, 5, "undefined label 'nowhere'"},
        {"#include lib/none\r\nmain:\r\n", nullptr, 0, 0, "cannot read include file 'lib/none.kvb'; include names are read from /w, the folder this program compiles from"},
        {"#include lib/m\r\nmain:\r\n", "function f()\r\nwaitms x\r\nreturn\r\n", 0, 0, "in lib/m.kvb: undefined variable 'x'"},
        {"var x int\r\n", nullptr, 0, 0, "no label 'main'"},  // a fault of the whole program: on its first line
    };
    for (const Case& c : cases) {
        Session s;
        // Must come before open, which already compiles the program and asks for the include.
        if (c.lib) s.disk["/w/lib/m.kvb"] = c.lib;
        s.initialize({{"rootUri", "file:///w"}});
        const json d = published(s.open("file:///w/p.kvb", c.program), "file:///w/p.kvb");
        // Stops here if the list is missing or empty, because d[0] below needs an element.
        ASSERT_TRUE(d.is_array() && !d.empty()) << c.program;
        EXPECT_EQ(d[0]["severity"], 1) << c.program;
        EXPECT_EQ(d[0]["range"]["start"], (json{{"line", c.line}, {"character", c.character}})) << c.program;
        EXPECT_NE(d[0]["message"].get<std::string>().find(c.message), std::string::npos) << d[0]["message"];
    }

    // A name the compiler refuses: its console line stands in.
    Session s;
    s.initialize();
    const std::string uri = "file:///w/" + std::string(150, 'n') + ".kvb";
    const json d = published(s.open(uri, "main:\r\n"), uri);
    ASSERT_EQ(d.size(), 1u);
    EXPECT_EQ(d[0]["message"], "Name der Source Datei zu lang!");
}

TEST(Server, SourcesAreEightBitText) {
    // 60 accented letters: 60 bytes for the compiler (strings hold 79), 120 in UTF-8.
    std::string accents;
    for (int i = 0; i < 60; ++i) accents += "\xC3\xA9";
    Session s;
    s.initialize();
    // The text travels as UTF-8 and must be turned into one byte per letter before the compiler
    // measures the string; 120 bytes would pass the limit of 79.
    const json d = published(s.open("file:///w/p.kvb", "dim t(80) string\r\nmain:\r\nt = \"" + accents + "\"\r\n"), "file:///w/p.kvb");
    EXPECT_EQ(d, json::array()) << d.dump();
}

TEST(Server, AByteOrderMarkTakesNoColumn) {
    // The compiler skips a UTF-8 mark: sent as U+FEFF, or as the three
    // characters it reads as in ISO-8859-1.
    struct Case {
        const char* mark;
        int characters;
    } cases[] = {{"\xEF\xBB\xBF", 1}, {"\xC3\xAF\xC2\xBB\xC2\xBF", 3}, {"", 0}};
    // The editor counts the mark's characters as part of the first line even though the compiler
    // skips them, so positions must be shifted in both directions: definition checks those the
    // server sends, hover those it receives.
    for (const Case& c : cases) {
        Session s;
        s.initialize();
        const std::string uri = "file:///w/p.kvb";
        EXPECT_EQ(published(s.open(uri, std::string(c.mark) + "var x int\r\nmain:\r\nx = 1\r\n"), uri), json::array())
            << c.characters;
        const json def = s.request("textDocument/definition", {{"textDocument", {{"uri", uri}}},
                                                             {"position", {{"line", 2}, {"character", 0}}}});
        // The x of "var x int" is at column 4, so the three cases expect 5, 7 and 4.
        EXPECT_EQ(def["result"]["range"]["start"]["character"], 4 + c.characters);
        const json hover = s.request("textDocument/hover", {{"textDocument", {{"uri", uri}}},
                                                           {"position", {{"line", 0}, {"character", 4 + c.characters}}}});
        EXPECT_NE(hover["result"]["contents"]["value"].get<std::string>().find("global variable"), std::string::npos)
            << c.characters;
    }
}

const char* const kUsesLib = "var r long\r\n#include lib/m\r\nmain:\r\nr = twice(4)\r\n";
const char* const kLib = "function twice(v long) long\r\nreturn v * 2\r\n";

TEST(Server, IncludesComeFromOpenDocumentsThenTheWorkspaceFolderOnDisk) {
    Session s;
    s.disk["/w/lib/m.kvb"] = kLib;
    s.initialize({{"workspaceFolders", {{{"uri", "file:///w"}, {"name", "w"}}}}});
    // The program lies in a subfolder, yet lib/m is looked up from the workspace folder:
    // /w/lib/m.kvb, not /w/sub/lib/m.kvb.
    const std::string main = "file:///w/sub/prog.kvb";
    EXPECT_EQ(published(s.open(main, kUsesLib), main), json::array());
    EXPECT_EQ(s.disk_reads, (std::vector<std::string>{"/w/lib/m.kvb"}));

    // The open copy of the include is used instead of the disk, and a change
    // in it compiles the program that includes it.
    const std::string lib = "file:///w/lib/m.kvb";
    // This text returns w, which is not declared. Opening it gives diagnostics for two documents
    // from one notification: the program that includes it and the library itself.
    const std::vector<json> out = s.open(lib, "function twice(v long) long\r\nreturn w * 2\r\n");
    const json on_main = published(out, main);
    ASSERT_EQ(on_main.size(), 1u) << on_main.dump();
    EXPECT_EQ(on_main[0]["range"]["start"]["line"], 1);  // the #include line
    const json on_lib_now = published(out, lib);
    ASSERT_EQ(on_lib_now.size(), 1u) << on_lib_now.dump();
    // Column 7 is the w in "return w * 2".
    EXPECT_EQ(on_lib_now[0]["range"]["start"], json::parse(R"({"line":1,"character":7})"));
    // Still the single read from the first compile, so the second one took the open text.
    EXPECT_EQ(s.disk_reads.size(), 1u);
    const json on_lib = published(s.change(lib, kLib), lib);
    EXPECT_EQ(on_lib, json::array());

    // Go to definition across the files of the program.
    const json def = s.request("textDocument/definition", {{"textDocument", {{"uri", main}}},
                                                         {"position", {{"line", 1}, {"character", 11}}}});
    EXPECT_EQ(def["result"]["uri"], lib);
}

TEST(Server, WithoutAWorkspaceIncludesAreTakenFromTheProgramsFolder) {
    Session s;
    s.disk["/w/sub/lib/m.kvb"] = kLib;
    s.initialize();
    EXPECT_EQ(published(s.open("file:///w/sub/prog.kvb", kUsesLib), "file:///w/sub/prog.kvb"), json::array());
    EXPECT_EQ(s.disk_reads, (std::vector<std::string>{"/w/sub/lib/m.kvb"}));

    Session outside;  // a program outside the workspace folder: its own folder
    outside.disk["/elsewhere/lib/m.kvb"] = kLib;
    outside.initialize({{"rootUri", "file:///w"}});
    outside.open("file:///elsewhere/prog.kvb", kUsesLib);
    // Comparing the whole list also shows that the workspace folder was not tried first.
    EXPECT_EQ(outside.disk_reads, (std::vector<std::string>{"/elsewhere/lib/m.kvb"}));
}

TEST(Server, MegabyteDocuments) {
    std::string big = "var x int\r\nmain:\r\n";
    while (big.size() < (3u << 20)) big += "x = x + 1 // \xC3\xA9\xC3\xA9\xC3\xA9 counting up\r\n";
    Session s;
    s.initialize();
    const std::string uri = "file:///big.kvb";
    // Checks that diagnostics are published at all, not what they say.
    EXPECT_FALSE(published(s.open(uri, big), uri).is_null());
    const json hover = s.request("textDocument/hover", {{"textDocument", {{"uri", uri}}},
                                                       {"position", {{"line", 90000}, {"character", 0}}}});
    EXPECT_FALSE(hover.contains("error"));
    const json symbols = s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", uri}}}});
    EXPECT_TRUE(symbols["result"].is_array());
}

// Open documents hold at most kMaxOpenDocumentBytes of text in all: the one
// over it is refused with an error message and the others work on; a change
// over it leaves the document as it was.
TEST(Server, OpenDocumentsStayWithinTheirCap) {
    // Eight documents of this size fill the cap, so the ninth goes over it whatever the cap's
    // value is.
    const size_t each = lsp::Server::kMaxOpenDocumentBytes / 8;
    std::string text = "var x int\nmain:\n";
    // Padding with spaces brings the text to the exact size without changing the program.
    text.resize(each, ' ');
    Session s;
    s.initialize();
    // Type 1 is an error message; other kinds of message to the user are not counted as refusals.
    auto refusals = [](const std::vector<json>& out) {
        std::vector<std::string> said;
        for (const json& m : out)
            if (m.value("method", "") == "window/showMessage" && m["params"]["type"] == 1)
                said.push_back(m["params"]["message"]);
        return said;
    };
    for (int i = 0; i < 8; ++i) {
        const std::string uri = "file:///d" + std::to_string(i) + ".kvb";
        EXPECT_TRUE(refusals(s.open(uri, text)).empty()) << uri;
    }
    const std::vector<json> over = s.open("file:///d8.kvb", text);
    ASSERT_EQ(refusals(over).size(), 1u);
    EXPECT_NE(refusals(over)[0].find("file:///d8.kvb is not opened"), std::string::npos);
    // A refused document is not compiled, so nothing is published for it.
    EXPECT_TRUE(published(over, "file:///d8.kvb").is_null());

    // Only six bytes longer than the text it replaces, but the cap is already used up.
    const std::vector<json> grown = s.change("file:///d0.kvb", text + "x = 1\n");
    ASSERT_EQ(refusals(grown).size(), 1u);
    EXPECT_NE(refusals(grown)[0].find("is not changed"), std::string::npos);

    // A smaller text is taken, and a closed document makes room.
    EXPECT_TRUE(refusals(s.change("file:///d0.kvb", "var y int\nmain:\ny = 2\n")).empty());
    // Closing d1 is needed here: the smaller d0 still holds 22 bytes, so shrinking it freed
    // slightly less than d8 takes.
    s.notify("textDocument/didClose", {{"textDocument", {{"uri", "file:///d1.kvb"}}}});
    EXPECT_TRUE(refusals(s.open("file:///d8.kvb", text)).empty());
    const json symbols = s.request("textDocument/documentSymbol", {{"textDocument", {{"uri", "file:///d0.kvb"}}}});
    ASSERT_TRUE(symbols["result"].is_array());
    // Finding y shows that d0 holds the smaller text accepted after the refused change.
    EXPECT_NE(symbols["result"].dump().find("\"y\""), std::string::npos);
}

}  // namespace
