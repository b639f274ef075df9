// The language server: answers one JSON-RPC message at a time, keeps the open
// documents, compiles a program in-process whenever one of its files changes
// and answers questions about it from the compile result.
#pragma once

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "analysis.h"
#include "protocol.h"
#include "text.h"

namespace lsp {

// A field of a client's message that is missing or of the wrong shape: a
// request is answered with invalid parameters, a notification is dropped.
struct BadParams : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A request refused with an error of the protocol's.
struct RequestError : std::runtime_error {
    RequestError(int c, const std::string& message) : std::runtime_error(message), code(c) {}
    int code;
};

class Server {
public:
    // Reads a file of this machine by absolute path; no text, and why, when
    // it cannot be read. Tests and the fuzz target pass their own.
    using DiskReader = std::function<bc::FileText(const std::string& path)>;
    // The open documents' text in all: a document that would take the total
    // past it is refused (not opened, or the change not taken), with a message,
    // so that no number of open documents exhausts the server's memory.
    static constexpr size_t kMaxOpenDocumentBytes = size_t(64) << 20;

    explicit Server(DiskReader disk) : disk_(std::move(disk)) {}

    // Handles one message body; returns the messages to send, in order.
    std::vector<json> handle(const std::string& body);

    bool exit_requested() const { return exited_; }
    int exit_status() const { return state_ == State::ShutDown ? 0 : 1; }

private:
    enum class State { Uninitialized, Running, ShutDown };
    bool room_for(const std::string& uri, size_t size) const;
    void refuse_document(const std::string& uri, const char* what);

    struct Document {
        Text text;
        int version = 0;
    };
    struct Program {
        std::shared_ptr<Analysis> analysis;
        std::set<std::string> published;  // URIs given diagnostics from it
    };

    using Handler = json (Server::*)(const json& params);
    struct Method {
        const char* name;
        bool request;              // else a notification
        Handler handle;            // a notification's result is dropped
        const char* capability;    // JSON pointer into the capabilities; nullptr: none
        const char* announced;     // the value there, as JSON text
    };
    static const std::vector<Method>& methods();
    static const Method* method_named(const std::string& name, bool request);

    void dispatch(const json& msg);
    void request(const json& id, const std::string& method, const json& params);
    void notification(const std::string& method, const json& params);
    void reply(const json& id, json result);
    void reply_error(const json& id, int code, const std::string& message);

    json initialize(const json& params);
    json shutdown(const json& params);
    json exit(const json& params);
    json open(const json& params);
    json change(const json& params);
    json save(const json& params);
    json close(const json& params);
    json configure(const json& params);
    void set_warnings(const json& switches);
    json document_symbols(const json& params);
    json definition(const json& params);
    json references(const json& params);
    json hover(const json& params);
    json completion(const json& params);
    json signature_help(const json& params);
    json code_action(const json& params);
    json answer(const std::string& uri, json nothing, const std::function<json(const Protocol&, int file)>& ask);

    // The program a document belongs to: the open program that includes it,
    // else the document itself.
    std::string main_of(const std::string& uri) const;
    void compile_and_publish(const std::string& main_uri);
    void publish_test_file(const std::string& uri);
    std::shared_ptr<Analysis> compile(const std::string& main_uri);
    const Program* program_for(const std::string& uri);
    const Document* document_by_path(const std::string& path) const;
    std::string include_folder_for(const std::string& path) const;

    DiskReader disk_;
    State state_ = State::Uninitialized;
    bool exited_ = false;
    Encoding encoding_ = Encoding::Utf16;
    bool hierarchical_symbols_ = false;
    bc::WarningSet warnings_;  // what the editor's settings turn on and off
    std::vector<std::string> workspace_folders_;  // paths
    std::map<std::string, Document> documents_;    // by URI
    std::map<std::string, Program> programs_;      // by the main program's URI
    std::map<std::string, std::string> included_by_;  // URI of a file -> URI of the program that read it
    std::vector<json> out_;
};

}  // namespace lsp
