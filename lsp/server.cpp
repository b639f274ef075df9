/*
 * Takes one JSON-RPC message body at a time and returns the messages to send back, in order.
 * handle() parses the body, dispatch() checks its shape and tells requests from notifications, and
 * the table in methods() leads to the handler. Handlers that change documents_ or the warnings
 * compile again through compile_and_publish(); the questions go through answer() to the Analysis
 * kept in programs_. included_by_ maps an included file to the main program that read it, and out_
 * collects replies and notifications alike. Apart from "exit", nothing is handled until initialize
 * has succeeded.
 */
#include "server.h"

#include <climits>
#include <cstdint>
#include <stdexcept>

#include "framing.h"
#include "test_documents.h"
#include "uri.h"

namespace lsp {

namespace {

// JSON-RPC and protocol error codes.
constexpr int kParseError = -32700;
constexpr int kInvalidRequest = -32600;
constexpr int kMethodNotFound = -32601;
constexpr int kInvalidParams = -32602;
constexpr int kInternalError = -32603;
// This code belongs to the Language Server Protocol; the ones above are JSON-RPC 2.0's.
constexpr int kServerNotInitialized = -32002;

// Used in choosing the include folder, since a program's name is its path relative to that folder.
constexpr size_t kMaxProgramName = 140;  // longer names are refused by the compiler

// The size test comes first because s.size() - tail.size() would wrap around for a shorter s.
bool ends_with(const std::string& s, const std::string& tail) {
    return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}


// The reference points into `object`, so it must not outlive it. A member that is present but null
// is returned, not refused. The BadParams thrown here becomes error -32602 for a request and is
// swallowed for a notification.
const json& field(const json& object, const char* key) {
    if (!object.is_object()) throw BadParams(std::string("an object with '") + key + "' expected");
    const auto it = object.find(key);
    if (it == object.end()) throw BadParams(std::string("'") + key + "' missing");
    return *it;
}

const json& object_field(const json& object, const char* key) {
    const json& v = field(object, key);
    if (!v.is_object()) throw BadParams(std::string("'") + key + "' is not an object");
    return v;
}

// Returns the string inside the message without copying it; document texts pass through here.
const std::string& string_field(const json& object, const char* key) {
    const json& v = field(object, key);
    if (!v.is_string()) throw BadParams(std::string("'") + key + "' is not a string");
    return v.get_ref<const std::string&>();
}

// An integer of the protocol in [low, high]; fractions, 1e300 and other
// numbers a C++ int cannot hold are refused, never converted.
int integer(const json& v, const char* key, int64_t low, int64_t high) {
    // The JSON library keeps parsed non-negative integers as unsigned and negative ones as signed,
    // hence two branches. With the range 0 to 2147483647, 5 passes the second, -1 fails the first
    // on `low`, 4294967295 fails the second on `high`, and 1.5 matches neither. The unsigned
    // branch does not test `low`, so `low` must not be above 0 nor `high` below it.
    const bool in_range = (v.is_number_integer() && !v.is_number_unsigned() && v.get<int64_t>() >= low &&
                           v.get<int64_t>() <= high) ||
                          (v.is_number_unsigned() && v.get<uint64_t>() <= static_cast<uint64_t>(high));
    if (!in_range)
        throw BadParams(std::string("'") + key + "' is not an integer from " + std::to_string(low) + " to " +
                        std::to_string(high));
    return static_cast<int>(v.get<int64_t>());
}

// Lines and characters are the protocol's unsigned integers (0 to 2^31 - 1).
int position_number(const json& object, const char* key) { return integer(field(object, key), key, 0, INT32_MAX); }

// A document version, where given; `otherwise` where not.
int version_of(const json& document, int otherwise) {
    // A version sent as null counts as not given; any other value that is not an integer in range
    // throws BadParams.
    const auto v = document.find("version");
    return v == document.end() || v->is_null() ? otherwise : integer(*v, "version", INT32_MIN, INT32_MAX);
}

// The member at the end of `path` through nested objects; null where a step
// is missing or not an object.
const json* member(const json& object, std::initializer_list<const char*> path) {
    // Unlike field(), this does not throw, which suits optional settings. A JSON null at the end
    // of the path still gives a pointer, so callers must check the type of what they get.
    const json* at = &object;
    for (const char* key : path) {
        if (!at->is_object()) return nullptr;
        const auto it = at->find(key);
        if (it == at->end()) return nullptr;
        at = &*it;
    }
    return at;
}

const std::string& uri_param(const json& params) { return string_field(object_field(params, "textDocument"), "uri"); }

// Expects the wrapping object with a "position" member, not the position itself, and returns plain
// numbers that do not depend on the message.
Position position_in(const json& object) {
    const json& p = object_field(object, "position");
    return Position{position_number(p, "line"), position_number(p, "character")};
}

}  // namespace

// The reply and any notifications share out_ and leave in the order they were added. It is moved
// out at the end, so the clear() at the start is what makes it a known empty list again.
std::vector<json> Server::handle(const std::string& body) {
    out_.clear();
    framing::Incoming in = framing::parse_body(body);
    if (in.kind != framing::Incoming::Kind::Message) {
        // The id could not be read from such a body, so the error goes out with a null id, as
        // JSON-RPC asks.
        reply_error(nullptr, in.kind == framing::Incoming::Kind::NotJson ? kParseError : kInvalidRequest, in.problem);
        return std::move(out_);
    }
    const json& msg = in.message;
    try {
        dispatch(msg);
    } catch (const std::exception& e) {
        // Reached by exceptions that dispatch() did not turn into an answer itself. A notification
        // must not be answered, so the failure is reported just for a message with both id and
        // method; either way the server goes on, and messages already in out_ are still sent.
        const bool answerable = msg.is_object() && msg.contains("id") && msg.contains("method");
        if (answerable) reply_error(msg["id"], kInternalError, e.what());
    }
    return std::move(out_);
}

void Server::dispatch(const json& msg) {
    if (!msg.is_object()) {
        reply_error(nullptr, kInvalidRequest, "a message is a JSON object");
        return;
    }
    const auto method = msg.find("method");
    const auto id = msg.find("id");
    // Fractional and null ids do not count as ids; they are answered with a null id instead of
    // being echoed.
    const bool id_ok = id != msg.end() && (id->is_number_integer() || id->is_string());
    // So {"id":4,"result":null} is dropped in silence, while {"id":4} gets error -32600 with id 4.
    if (method == msg.end()) {
        // A response to a request of ours (we send none), or nonsense.
        if (id == msg.end() || !(msg.contains("result") || msg.contains("error")))
            reply_error(id_ok ? *id : json(nullptr), kInvalidRequest, "neither a request nor a notification");
        return;
    }
    // A missing id is allowed here and an unusable one is not, so below this check a missing id
    // surely means a notification.
    if (!method->is_string() || (id != msg.end() && !id_ok)) {
        reply_error(id_ok ? *id : json(nullptr), kInvalidRequest, "method must be a string, id a number or string");
        return;
    }
    static const json no_params = json::object();
    const auto p = msg.find("params");
    // Missing params read as an empty object, so a handler that needs a field reports that field
    // as missing. The object is static because the reference is used throughout the call.
    const json& params = p == msg.end() ? no_params : *p;
    const std::string& name = method->get_ref<const std::string&>();
    if (id == msg.end()) {
        try {
            notification(name, params);
        } catch (const BadParams&) {
        } catch (const json::exception&) {
            // A notification with bad parameters has no one to tell.
        }
        return;
    }
    // Parameters of the wrong shape end as -32602, whether the checks here or the JSON library
    // noticed them. Other exceptions go on to handle() and end as -32603.
    try {
        request(*id, name, params);
    } catch (const BadParams& e) {
        reply_error(*id, kInvalidParams, std::string("bad parameters: ") + e.what());
    } catch (const json::exception& e) {
        reply_error(*id, kInvalidParams, std::string("bad parameters: ") + e.what());
    }
}

void Server::reply(const json& id, json result) {
    out_.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"result", std::move(result)}});
}

void Server::reply_error(const json& id, int code, const std::string& message) {
    out_.push_back({{"jsonrpc", "2.0"}, {"id", id}, {"error", {{"code", code}, {"message", message}}}});
}

// Every method the server takes, with its handler and what initialize
// announces for it: the value at a place (a JSON pointer) in the
// capabilities. Methods not listed are answered -32601 (requests) or passed
// over (notifications such as "initialized" and "$/cancelRequest").
const std::vector<Server::Method>& Server::methods() {
    // The flag after the name tells requests (true) from notifications (false). didOpen and
    // didClose write the same value to the same place, so their order does not matter. A null
    // place means that nothing is announced.
    static const std::vector<Method> table = {
        {"initialize", true, &Server::initialize, nullptr, nullptr},
        {"shutdown", true, &Server::shutdown, nullptr, nullptr},
        {"textDocument/documentSymbol", true, &Server::document_symbols, "/documentSymbolProvider", "true"},
        {"textDocument/definition", true, &Server::definition, "/definitionProvider", "true"},
        {"textDocument/references", true, &Server::references, "/referencesProvider", "true"},
        {"textDocument/hover", true, &Server::hover, "/hoverProvider", "true"},
        {"textDocument/completion", true, &Server::completion, "/completionProvider", R"({"triggerCharacters":["#"]})"},
        {"textDocument/signatureHelp", true, &Server::signature_help, "/signatureHelpProvider",
         R"({"triggerCharacters":["(",","]})"},
        {"textDocument/codeAction", true, &Server::code_action, "/codeActionProvider",
         R"({"codeActionKinds":["quickfix"]})"},
        {"exit", false, &Server::exit, nullptr, nullptr},
        {"textDocument/didOpen", false, &Server::open, "/textDocumentSync/openClose", "true"},
        {"textDocument/didChange", false, &Server::change, "/textDocumentSync/change", "1"},  // full text
        {"textDocument/didSave", false, &Server::save, "/textDocumentSync/save", R"({"includeText":false})"},
        {"textDocument/didClose", false, &Server::close, "/textDocumentSync/openClose", "true"},
        {"workspace/didChangeConfiguration", false, &Server::configure, nullptr, nullptr},
    };
    return table;
}

// The kind must match as well as the name: "exit" sent with an id is an unknown method, and
// "shutdown" sent without one is passed over.
const Server::Method* Server::method_named(const std::string& name, bool request) {
    for (const Method& m : methods())
        if (m.request == request && name == m.name) return &m;
    return nullptr;
}

void Server::request(const json& id, const std::string& method, const json& params) {
    // The state is checked before the name is looked up, so before initialize even an unknown
    // method gets -32002, and after shutdown every request, initialize included, gets -32600.
    if (state_ == State::Uninitialized && method != "initialize") {
        reply_error(id, kServerNotInitialized, "initialize first");
        return;
    }
    if (state_ == State::ShutDown) {
        reply_error(id, kInvalidRequest, "the server is shut down");
        return;
    }
    const Method* m = method_named(method, true);
    if (!m) {
        reply_error(id, kMethodNotFound, "unknown method " + method);
        return;
    }
    try {
        // The reply is added after the handler has returned, so a handler that throws leaves no
        // result behind, and messages the handler sends itself come before the reply.
        json result = (this->*m->handle)(params);
        reply(id, std::move(result));
    } catch (const RequestError& e) {
        reply_error(id, e.code, e.what());
    }
}

void Server::notification(const std::string& method, const json& params) {
    const Method* m = method_named(method, false);
    // "exit" is taken in any state, also before initialize and after shutdown; the rest need a
    // running server. The handler's return value is dropped, as a notification has no reply.
    if (m && (state_ == State::Running || m->handle == &Server::exit)) (this->*m->handle)(params);
}

json Server::shutdown(const json&) {
    state_ = State::ShutDown;
    return nullptr;
}

json Server::exit(const json&) {
    exited_ = true;
    return nullptr;
}

// The editor's warning switches, as bcompile takes them ("-Wno-unused",
// "-Wall", "-w"), applied in order to the default set; a switch that names no
// warning is passed over and the user told so.
void Server::set_warnings(const json& switches) {
    // An empty list may come as {} from clients whose JSON cannot tell them apart.
    if (!switches.is_array() && !(switches.is_object() && switches.empty())) return;
    // Each call starts from a new set instead of the current warnings_, so new settings replace
    // earlier ones and a removed switch loses its effect.
    bc::WarningSet set;
    for (const json& s : switches) {
        if (s.is_string() && set.apply(s.get_ref<const std::string&>())) continue;
        // A value that is not a string is shown as its JSON: 5 as 5, null as null. Message type 2
        // is the protocol's Warning.
        const std::string text = s.is_string() ? "'" + s.get<std::string>() + "'" : s.dump();
        out_.push_back({{"jsonrpc", "2.0"}, {"method", "window/showMessage"},
                        {"params", {{"type", 2}, {"message", "bcompile-lsp: the warning switch " + text +
                                                             " names no warning; it is passed over"}}}});
    }
    warnings_ = set;
}

// New settings: the warnings of robotBasic.warnings, every open program
// compiled again with them.
json Server::configure(const json& params) {
    const json* warnings = member(params, {"settings", "robotBasic", "warnings"});
    if (!warnings) return nullptr;
    set_warnings(*warnings);
    // The main programs are gathered first, for two reasons: open files of one program lead to a
    // single compile, and compiling changes included_by_, which main_of() reads. With a main
    // program and its include both open, the set holds one URI.
    std::set<std::string> mains;
    for (const auto& [uri, doc] : documents_) mains.insert(main_of(uri));
    for (const std::string& uri : mains) compile_and_publish(uri);
    return nullptr;
}

json Server::save(const json& params) {
    // The message brings no text; the compile takes open documents from documents_ and reads the
    // other includes from disk again.
    compile_and_publish(main_of(uri_param(params)));
    return nullptr;
}

// The answer of the program that reads the document `uri`, from `ask`;
// `nothing` when no open program reads it.
json Server::answer(const std::string& uri, json nothing, const std::function<json(const Protocol&, int file)>& ask) {
    // This may compile first when the document has no program yet, so diagnostics can be published
    // ahead of the answer.
    const Program* program = program_for(uri);
    const int file = program ? program->analysis->file_of(uri) : -1;
    if (file < 0) return nothing;
    return ask(Protocol(*program->analysis, encoding_), file);
}

json Server::document_symbols(const json& params) {
    // Symbols of an open test file come from its text alone, without an Analysis. A test file that
    // is not open goes on to answer(), where program_for() finds no program and the list is empty.
    if (const auto test = documents_.find(uri_param(params)); test != documents_.end() && is_test_file(test->first))
        return test_file_symbols(test->second.text, test->first, hierarchical_symbols_, encoding_);
    return answer(uri_param(params), json::array(),
                  [&](const Protocol& p, int file) { return p.document_symbols(file, hierarchical_symbols_); });
}

json Server::definition(const json& params) {
    const std::string& uri = uri_param(params);
    // Read before answer() is called, so a malformed position is an error even when no program
    // reads the document.
    const Position pos = position_in(params);
    return answer(uri, nullptr, [&](const Protocol& p, int file) { return p.definition(file, pos); });
}

json Server::references(const json& params) {
    const std::string& uri = uri_param(params);
    const Position pos = position_in(params);
    const json* declaration = member(params, {"context", "includeDeclaration"});
    // Just an explicit false leaves the declaration out; a missing or non-boolean value counts as
    // true.
    const bool with_declaration = !declaration || !declaration->is_boolean() || declaration->get<bool>();
    return answer(uri, json::array(),
                  [&](const Protocol& p, int file) { return p.references(file, pos, with_declaration); });
}

json Server::hover(const json& params) {
    const std::string& uri = uri_param(params);
    const Position pos = position_in(params);
    return answer(uri, nullptr, [&](const Protocol& p, int file) { return p.hover(file, pos); });
}

json Server::completion(const json& params) {
    const std::string& uri = uri_param(params);
    const Position pos = position_in(params);
    return answer(uri, json::array(), [&](const Protocol& p, int file) { return p.completion(file, pos); });
}

json Server::signature_help(const json& params) {
    const std::string& uri = uri_param(params);
    const Position pos = position_in(params);
    return answer(uri, nullptr, [&](const Protocol& p, int file) { return p.signature_help(file, pos); });
}

// The quick fixes of the diagnostics on the lines asked about; none when
// the client wants only other kinds of action.
json Server::code_action(const json& params) {
    const std::string& uri = uri_param(params);
    const json& range = object_field(params, "range");
    // position_in() looks for a "position" member, so each end of the range is wrapped in one. The
    // temporary may go at once, since the result holds plain numbers.
    const Position from = position_in(json{{"position", field(range, "start")}});
    const Position to = position_in(json{{"position", field(range, "end")}});
    if (const json* only = member(params, {"context", "only"}); only && only->is_array()) {
        bool quickfix = false;
        // The empty kind is the protocol's root of all kinds and so includes quick fixes. An empty
        // list names no kind and gets no actions.
        for (const json& kind : *only) quickfix = quickfix || (kind.is_string() && (kind == "quickfix" || kind == ""));
        if (!quickfix) return json::array();
    }
    return answer(uri, json::array(), [&](const Protocol& p, int file) { return p.code_actions(file, from, to); });
}

json Server::initialize(const json& params) {
    // A second initialize gets here while the server is running; after shutdown request() has
    // already refused it.
    if (state_ != State::Uninitialized) throw RequestError(kInvalidRequest, "initialize was sent twice");
    if (!params.is_object()) throw BadParams("the parameters are not an object");
    // Capabilities of a shape the server does not know count as not offered.
    if (const json* encodings = member(params, {"capabilities", "general", "positionEncodings"});
        encodings && encodings->is_array()) {
        // The client lists what it takes, most wanted first.
        for (const json& e : *encodings) {
            // Unknown names are skipped and the first known one ends the loop: "utf-7", "utf-32",
            // "utf-8" in that order choose UTF-32. With no known name, encoding_ keeps the value
            // it had.
            if (!e.is_string()) continue;
            const std::string name = e.get<std::string>();
            if (name == "utf-8") encoding_ = Encoding::Utf8;
            else if (name == "utf-32") encoding_ = Encoding::Utf32;
            else if (name != "utf-16") continue;
            break;
        }
    }
    const json* hierarchical =
        member(params, {"capabilities", "textDocument", "documentSymbol", "hierarchicalDocumentSymbolSupport"});
    hierarchical_symbols_ = hierarchical && hierarchical->is_boolean() && hierarchical->get<bool>();

    // Folders whose URI gives no path are dropped. The rest are normalized, as are the program
    // paths that include_folder_for() compares with them.
    auto add_folder = [&](const json& uri) {
        if (!uri.is_string()) return;
        if (auto path = uri_to_path(uri.get<std::string>())) workspace_folders_.push_back(normal_path(*path));
    };
    if (params.contains("workspaceFolders") && params["workspaceFolders"].is_array())
        for (const json& f : params["workspaceFolders"])
            if (f.is_object() && f.contains("uri")) add_folder(f["uri"]);
    // rootUri and rootPath are the protocol's older forms; each is tried just when the ones before
    // it gave no usable folder.
    if (workspace_folders_.empty() && params.contains("rootUri")) add_folder(params["rootUri"]);
    if (workspace_folders_.empty() && params.contains("rootPath") && params["rootPath"].is_string())
        workspace_folders_.push_back(normal_path(params["rootPath"].get<std::string>()));

    if (const json* warnings = member(params, {"initializationOptions", "warnings"})) set_warnings(*warnings);

    json capabilities = {{"positionEncoding", encoding_name(encoding_)}};
    // Indexing by JSON pointer creates missing parents: "/textDocumentSync/openClose" makes the
    // textDocumentSync object, and change and save then add their members to it. `announced` must
    // be valid JSON text, because it is parsed here.
    for (const Method& m : methods())
        if (m.capability) capabilities[json::json_pointer(m.capability)] = json::parse(m.announced);
    // Set last, so an initialize refused for its parameters leaves the server uninitialized and
    // the client can send another.
    state_ = State::Running;
    return {{"capabilities", capabilities}, {"serverInfo", {{"name", "bcompile-lsp"}, {"version", "1.0"}}}};
}

json Server::open(const json& params) {
    const json& doc = object_field(params, "textDocument");
    const std::string& uri = string_field(doc, "uri");
    const std::string& text = string_field(doc, "text");
    const int version = version_of(doc, 0);
    // Checked before anything is stored, so a refused text does not enter documents_ and nothing
    // is compiled for it.
    if (!room_for(uri, text.size())) {
        refuse_document(uri, "is not opened");
        return nullptr;
    }
    documents_[uri] = Document{Text(text), version};
    // Opening a file that an open program includes compiles that program, not the file on its own.
    compile_and_publish(main_of(uri));
    return nullptr;
}

// Whether the open documents, with `uri`'s text at `size` bytes, stay within
// the cap on their text in all.
bool Server::room_for(const std::string& uri, size_t size) const {
    // The old text of `uri` is left out of the sum because the new one replaces it. With one
    // document at 10 bytes and `uri` going from 20 to 25, the total is 35, not 55.
    size_t total = size;
    for (const auto& [other, doc] : documents_)
        if (other != uri) total += doc.text.utf8().size();
    return total <= kMaxOpenDocumentBytes;
}

// Message type 1 is the protocol's Error. The shift by 20 turns bytes into MiB.
void Server::refuse_document(const std::string& uri, const char* what) {
    out_.push_back({{"jsonrpc", "2.0"}, {"method", "window/showMessage"},
                    {"params", {{"type", 1}, {"message", "bcompile-lsp: " + uri + " " + what +
                                                         ": the open documents would hold more than " +
                                                         std::to_string(kMaxOpenDocumentBytes >> 20) +
                                                         " MiB of text; close some and open it again"}}}});
}

// The changes are checked whole before any is applied: a change of the wrong
// shape drops the notification and leaves the document as it was.
json Server::change(const json& params) {
    const std::string& uri = uri_param(params);
    auto it = documents_.find(uri);
    if (it == documents_.end()) return nullptr;
    Document& doc = it->second;
    const int version = version_of(params["textDocument"], doc.version);
    const json& changes = field(params, "contentChanges");
    if (!changes.is_array()) throw BadParams("'contentChanges' is not an array");
    // The pointers lead into params, which outlives them; no text is copied during the checking
    // pass. Inside this function the name hides lsp::Edit.
    struct Edit {
        const json* range;  // null: the whole text
        const std::string* text;
    };
    std::vector<Edit> edits;
    for (const json& c : changes) {
        const std::string& text = string_field(c, "text");
        const json* range = c.contains("range") ? &object_field(c, "range") : nullptr;
        if (range)
            for (const char* end : {"start", "end"}) {
                // Checked now because offset() below converts the numbers with get<int>() and
                // makes no checks of its own.
                const json& p = object_field(*range, end);
                position_number(p, "line");
                position_number(p, "character");
            }
        edits.push_back({range, &text});
    }
    // Edits build up in a copy, so a refusal halfway leaves the document untouched. offset()
    // refers to this variable, so each edit's positions are measured in the text as the earlier
    // edits left it, as the protocol prescribes.
    Text text = doc.text;
    auto offset = [&](const json& p) {
        return text.offset(p["line"].get<int>(), p["character"].get<int>(), encoding_);
    };
    for (const Edit& e : edits) {
        if (e.range) {
            // Ranged edits are not asked for (full sync), but cost nothing to honour.
            const size_t from = offset((*e.range)["start"]);
            const size_t to = offset((*e.range)["end"]);
            // An end before the start removes nothing, and the new text goes in at the start; a
            // plain subtraction would wrap around.
            const size_t removed = to > from ? to - from : 0;
            // The new size is worked out before the string is built: 100 bytes with 20 removed and
            // 5 inserted make 85.
            if (!room_for(uri, text.utf8().size() - removed + e.text->size())) {
                refuse_document(uri, "is not changed");
                return nullptr;
            }
            std::string s = text.utf8();
            s.replace(from, removed, *e.text);
            text = Text(std::move(s));
        } else {
            if (!room_for(uri, e.text->size())) {
                refuse_document(uri, "is not changed");
                return nullptr;
            }
            text = Text(*e.text);
        }
    }
    // Text and version are stored together before compiling, because the published diagnostics
    // carry the version from documents_.
    doc.text = std::move(text);
    doc.version = version;
    compile_and_publish(main_of(uri));
    return nullptr;
}

json Server::close(const json& params) {
    const std::string uri = uri_param(params);
    // Erased before anything else, so that main_of() and the compile below no longer see the
    // editor's text.
    documents_.erase(uri);
    if (is_test_file(uri))
        out_.push_back({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"},
                        {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    const auto program = programs_.find(uri);
    if (program != programs_.end()) {
        // Clients keep diagnostics until new ones arrive for the same URI, so every file this
        // program published gets an empty list, its includes too.
        for (const std::string& u : program->second.published)
            out_.push_back({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"},
                            {"params", {{"uri", u}, {"diagnostics", json::array()}}}});
        programs_.erase(program);
    }
    const auto owner = included_by_.find(uri);
    // Recompiles just when the owning program is still open; without its document there is nothing
    // to compile.
    if (owner != included_by_.end() && documents_.count(owner->second)) {
        // The program now reads this file from disk again.
        compile_and_publish(owner->second);
    }
    return nullptr;
}

// Follows one step: the owner's own owner is not looked up. compile() records the main program for
// nested includes as well, not the file that directly includes them. An owner that is no longer
// open does not count, and the file then stands as its own program.
std::string Server::main_of(const std::string& uri) const {
    const auto owner = included_by_.find(uri);
    if (owner != included_by_.end() && owner->second != uri && documents_.count(owner->second)) return owner->second;
    return uri;
}

// The result points into programs_, where compile_and_publish() and close() erase entries, so it
// must not be kept across either.
const Server::Program* Server::program_for(const std::string& uri) {
    if (is_test_file(uri)) return nullptr;
    const std::string main = main_of(uri);
    auto it = programs_.find(main);
    if (it == programs_.end()) {
        // An open document can lack a program: compiling a main program drops its includes' own
        // entries, and closing that main drops the main's. The next question about such an include
        // compiles it on its own.
        if (!documents_.count(main)) return nullptr;
        compile_and_publish(main);
        it = programs_.find(main);
        if (it == programs_.end()) return nullptr;
    }
    return &it->second;
}

// Compares paths, not URIs, so two spellings that lead to one path match. `path` must already be
// normalized, or the comparison fails.
const Server::Document* Server::document_by_path(const std::string& path) const {
    for (const auto& [uri, doc] : documents_)
        if (auto p = uri_to_path(uri); p && normal_path(*p) == path) return &doc;
    return nullptr;
}

// Include names are taken relative to the folder bcompile would run in: the
// workspace folder that holds the program, else the program's own folder.
std::string Server::include_folder_for(const std::string& path) const {
    // The first folder in the client's order that fits wins. One that would make the relative path
    // longer than kMaxProgramName is passed over, and with none left the program's own folder
    // serves.
    for (const std::string& folder : workspace_folders_)
        if (auto rel = relative_to(path, folder); rel && rel->size() <= kMaxProgramName) return folder;
    return parent_folder(path);
}

std::shared_ptr<Analysis> Server::compile(const std::string& main_uri) {
    // The document must be open, otherwise at() throws; compile_and_publish() checks this first.
    const Document& doc = documents_.at(main_uri);
    const std::optional<std::string> path = uri_to_path(main_uri);
    std::string folder;
    std::string name = "untitled";
    if (path) {
        const std::string full = normal_path(*path);
        folder = include_folder_for(full);
        // With the folder /work, the program /work/arm/pick.kvb gets the name "arm/pick". The
        // compiler takes the name without its ending.
        name = relative_to(full, folder).value_or(full);
        if (ends_with(name, ".kvb")) name.resize(name.size() - 4);
    } else if (!workspace_folders_.empty()) {
        folder = workspace_folders_.front();
    }
    // The reader below knows the main program by this name. A document with another ending is
    // still served from the editor, since the name is compared and not looked up on disk.
    const std::string main_file = name + ".kvb";

    // Every file the compiler asks for, in order, with where it came from.
    struct Served {
        std::string name, uri;
        const Document* open;
        std::string bytes;  // of a file read from disk
    };
    std::vector<Served> served;
    // The order gives the editor precedence: the main program's text, then other open documents,
    // then the disk, so unsaved changes are compiled. Texts go out as Latin-1, one byte per
    // character, which lets the compiler's columns count characters.
    auto reader = [&](const std::string& file) -> bc::FileText {
        if (file == main_file) {
            served.push_back({file, main_uri, &doc, {}});
            return doc.text.latin1();
        }
        // A document without a path or workspace has nowhere to look for includes; includes_from
        // below words the reason.
        if (folder.empty()) return std::nullopt;
        const std::string full = join_path(folder, file);
        if (const Document* open = document_by_path(full)) {
            served.push_back({file, path_to_uri(full), open, {}});
            return open->text.latin1();
        }
        bc::FileText bytes = disk_(full);
        // Failed reads are not recorded, but their reason still goes back to the compiler through
        // the return value.
        if (bytes.text) served.push_back({file, path_to_uri(full), nullptr, *bytes.text});
        return bytes;
    };
    bc::CompileOptions options;
    options.warnings = warnings_;
    options.includes_from = folder.empty() ? "no folder: save the program in a folder to include files"
                                           : folder + ", the folder this program compiles from";
    bc::CompileResult result = bc::compile({name}, reader, options);

    // Open documents keep the client's own URI spelling.
    auto uri_of = [&](const Served& s) {
        // Found by address: s.open points into documents_, which does not change while compiling.
        if (s.open)
            for (const auto& [uri, d] : documents_)
                if (&d == s.open) return uri;
        return s.uri;
    };
    std::vector<SourceFile> files;
    const bc::SourceMap& map = result.source_map;
    if (map.file_count() > 0) {
        // Follows the source map's order, because Analysis relies on its file i being the map's
        // file i. When a name was served more than once, the last one is taken, as the inner loop
        // runs to its end.
        for (int i = 0; i < map.file_count(); ++i) {
            const Served* s = nullptr;
            for (const Served& x : served)
                if (x.name == map.file_name(i)) s = &x;
            if (s && s->open) files.push_back({uri_of(*s), s->open->text});
            else files.push_back({s ? s->uri : path_to_uri(join_path(folder, map.file_name(i))),
                                  Text::from_latin1(map.file_text(i))});
        }
    } else {
        // With no files in the source map, the files served to the compiler stand in, in the order
        // asked for and each URI once.
        for (const Served& s : served) {
            bool dup = false;
            for (const SourceFile& f : files) dup = dup || f.uri == uri_of(s);
            if (dup) continue;
            files.push_back({uri_of(s), s.open ? s.open->text : Text::from_latin1(s.bytes)});
        }
    }
    // There is at least one file, so the program's messages have a place to be shown.
    if (files.empty()) files.push_back({main_uri, doc.text});
    // Starts at 1 because file 0 is the main program. If two programs include the same file, the
    // one compiled last becomes its owner.
    for (size_t i = 1; i < files.size(); ++i)
        if (files[i].uri != main_uri) included_by_[files[i].uri] = main_uri;
    return std::make_shared<Analysis>(std::move(result), std::move(files), folder.empty() ? "/" : folder);
}

// A test file is read, not compiled: its reader's messages are its diagnostics.
void Server::publish_test_file(const std::string& uri) {
    // Throws when the document is not open; the callers pass URIs that are in documents_.
    const Document& doc = documents_.at(uri);
    // A document without a file path goes under its URI.
    const std::string path = uri_to_path(uri) ? normal_path(*uri_to_path(uri)) : uri;
    // The programs it runs as btest reads them: the editor's text when open, else the disk's.
    const PathReader read = [&](const std::string& file) -> bc::FileText {
        if (const Document* open = document_by_path(normal_path(file))) return open->text.latin1();
        return disk_(file);
    };
    json params = {{"uri", uri}, {"diagnostics", test_file_diagnostics(doc.text, path, encoding_, read)},
                   {"version", doc.version}};
    out_.push_back({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
}

void Server::compile_and_publish(const std::string& main_uri) {
    // Closed documents are ignored here, so callers may pass any URI, such as one that was saved
    // but not opened.
    if (!documents_.count(main_uri)) return;
    if (is_test_file(main_uri)) return publish_test_file(main_uri);
    std::shared_ptr<Analysis> analysis = compile(main_uri);
    // Creates the entry on the first compile. The reference stays good through the loop, which
    // erases just entries of other URIs, and `published` still holds the previous compile's files
    // until the end.
    Program& program = programs_[main_uri];
    std::set<std::string> now;
    for (size_t i = 0; i < analysis->files().size(); ++i) {
        const std::string& uri = analysis->files()[i].uri;
        // A URI is published once per compile: a second list would replace the first in the
        // client.
        if (!now.insert(uri).second) continue;
        json params = {{"uri", uri}, {"diagnostics", Protocol(*analysis, encoding_).diagnostics(static_cast<int>(i))}};
        // Files read from disk have no version, so theirs is left out.
        if (const auto d = documents_.find(uri); d != documents_.end()) params["version"] = d->second.version;
        out_.push_back({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"}, {"params", params}});
        // A file now read by this program is no longer a program of its own.
        if (uri != main_uri) programs_.erase(uri);
    }
    // Files that left the program lose their old messages: if it published main, a and b before
    // and now reads main and a, b gets an empty list.
    for (const std::string& uri : program.published)
        if (!now.count(uri))
            out_.push_back({{"jsonrpc", "2.0"}, {"method", "textDocument/publishDiagnostics"},
                            {"params", {{"uri", uri}, {"diagnostics", json::array()}}}});
    program.analysis = std::move(analysis);
    // Replaced after the comparison above, which needs the old set. The test files that follow go
    // straight to publish_test_file(), so publishing them does not lead back into this function.
    program.published = std::move(now);
    // The open test files check their names against the programs as they are now.
    for (const auto& [uri, doc] : documents_)
        if (is_test_file(uri)) publish_test_file(uri);
}


}  // namespace lsp
