// The compiler core compiles an expression in a program made of the
// stopped program's declarations; the machine runs it on a copy.
#include "compiled_eval.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

#include "board_reading.h"
#include "compiler.h"
#include "debug_map.h"
#include "run_state.h"
#include "loader.h"
#include "writers.h"

namespace bsim {

namespace {

// Bound on the cache. Values of outside names are written into the expression text and so into the
// key, which means one watched expression can fill many entries as its values change.
constexpr size_t kMostEntries = 256;
const char kEvalName[] = "zz_eval";

// The scratch machine needs a sink, but what it reports is no event of the run, so it is dropped
// here.
class Null : public EventSink {
public:
    void event(const Event&) override {}
};

const char* type_word(char letter) {
    const imagefmt::DataType* t = imagefmt::type_by_letter(letter);
    return t ? t->name : nullptr;
}

// One global, array or string declared as info.kvo lists it; "" when it cannot be.
std::string global_line(const std::string& name, char letter, int size1, int size2, bool array) {
    // A type letter without a word gives "", which compiled() takes as a sign that the layout
    // cannot be rebuilt.
    const char* type = type_word(letter);
    if (!type || name.empty()) return "";
    if (!array) return "var " + name + " " + type + "\r\n";
    std::string sizes = std::to_string(size1);
    if (size2 > 0) sizes += "," + std::to_string(size2);
    return "dim " + name + "(" + sizes + ") " + type + "\r\n";
}

// ---- names the compiler does not know ----

constexpr size_t kMostTextInExpression = 200;

bool word_start(char c) { return std::isalpha(static_cast<unsigned char>(c)) || c == '_'; }
bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

// A text as the language writes it: printable runs in quotes, other bytes by
// chr(), joined inside left(), since a joined text cannot stand in
// parentheses and `=` binds tighter than `+`.
std::string text_literal(const std::string& text) {
    // Example: the three characters a"b become left("a" + chr(34) + "b", 3). The length given to
    // left() is that of the whole text, so nothing is cut off.
    std::string out, run;
    int parts = 0;
    auto part = [&](const std::string& p) {
        out += (out.empty() ? "" : " + ") + p;
        ++parts;
    };
    for (unsigned char c : text) {
        if (c >= 0x20 && c < 0x7F && c != '"') {
            run += static_cast<char>(c);
            continue;
        }
        if (!run.empty()) part("\"" + run + "\"");
        run.clear();
        part("chr(" + std::to_string(c) + ")");
    }
    // An empty text still needs an operand, so it yields a pair of quotes.
    if (!run.empty() || out.empty()) part("\"" + run + "\"");
    return parts == 1 ? out : "left(" + out + ", " + std::to_string(text.size()) + ")";
}

// A number as a literal; "" when it has no plain decimal form.
std::string number_literal(const Value& v) {
    // The parentheses keep a minus sign attached to its number: -5 is inserted as (-5), so x-n
    // turns into x-(-5).
    if (v.kind == Kind::Int) return "(" + std::to_string(v.i) + ")";
    char buf[64];
    // Seventeen significant digits are enough to give back the same double when the literal is
    // read again.
    std::snprintf(buf, sizeof buf, "%.17g", v.d);
    const std::string t = buf;
    // Catches exponents as well as infinity and not-a-number: 1e+20 contains an e and is refused.
    if (t.find_first_of("einfINF") != std::string::npos) return "";
    // A whole double gets a fraction, so that 2 goes in as (2.0) and is not taken for an integer.
    return "(" + (t.find('.') == std::string::npos ? t + ".0" : t) + ")";
}

// The value now of a name the scratch program cannot declare: a local by
// its owner ("slow.n") or a board item ("analog3") that no variable of the
// program hides. nullopt when the name is none of these.
std::optional<std::string> outside_value(const Inspector& inspector, const Machine& m, const std::string& word, int thread,
                                         int frame, std::string& error) {
    // There are three outcomes: nullopt leaves the word to the compiler, a non-empty text replaces
    // it, and an empty text comes with error set. An empty string value is no exception, since its
    // literal is a pair of quotes.
    std::string why;
    const bool dotted = word.find('.') != std::string::npos;
    const BoardName* board = dotted ? nullptr : find_board_name(word);
    if (!dotted && !board) return std::nullopt;
    const std::optional<VarRef> ref = inspector.find(m, word, thread, frame, why);
    // A variable that shares its name with a board item wins; the scratch program declares it, so
    // the word can stay as it is.
    if (!dotted && ref) return std::nullopt;  // the program's own variable
    std::string literal;
    if (board) {
        const BoardReading r = read_board_item(m, *board);
        if (r.is_text && r.text.size() > kMostTextInExpression) {
            error = "'" + word + "' holds " + std::to_string(r.text.size()) + " characters, more than an expression takes (" +
                    std::to_string(kMostTextInExpression) + "); the Board scope shows it";
            return "";
        }
        return r.is_text ? text_literal(r.text) : number_literal(int_value(r.number));
    }
    if (!ref) {
        error = why;
        return "";
    }
    if (ref->kind == kString) {
        const std::optional<std::string> t = inspector.text(m, *ref);
        if (t && t->size() <= kMostTextInExpression) return text_literal(*t);
        error = t ? "'" + word + "' is too long for an expression" : "'" + word + "' does not live now";
        return "";
    }
    const std::optional<Value> v = inspector.number(m, *ref);
    if (v) literal = number_literal(*v);
    // Empty in two cases, no value at all or a value without a plain decimal form; v tells which
    // message fits.
    if (literal.empty())
        error = !v ? "'" + word + "' does not live now (or is an array: give its index)"
                   : "'" + word + "' has no value an expression can hold";
    return literal;
}

// The expression with the names the compiler does not know replaced by
// their values now; "" with `error` set when one of them cannot be.
std::string with_outside_values(const Inspector& inspector, const Machine& m, const std::string& text, int thread,
                                int frame, std::string& error) {
    // Copies the text from left to right and changes whole words only. The caller passes error
    // empty, because any text in it after a lookup ends the rewriting.
    std::string out;
    size_t i = 0;
    while (i < text.size()) {
        const char c = text[i];
        // Quoted text is copied untouched, so a board name inside it stays text. Without a closing
        // quote the rest of the line is copied and the compiler judges it.
        if (c == '"') {
            const size_t end = text.find('"', i + 1);
            const size_t stop = end == std::string::npos ? text.size() : end + 1;
            out += text.substr(i, stop - i);
            i = stop;
            continue;
        }
        // A letter that follows a word character, # or . does not begin a name. This keeps #a1
        // whole, where a1 might otherwise be looked up by itself.
        if (!word_start(c) || (i > 0 && (word_char(text[i - 1]) || text[i - 1] == '#' || text[i - 1] == '.'))) {
            out += c;
            ++i;
            continue;
        }
        size_t end = i;
        while (end < text.size() && word_char(text[end])) ++end;
        // Takes one dotted part along, so slow.n is looked up as a single name; the dot counts
        // only when a name can start after it.
        if (end + 1 < text.size() && text[end] == '.' && word_start(text[end + 1]))
            for (++end; end < text.size() && word_char(text[end]);) ++end;
        const std::string word = text.substr(i, end - i);
        size_t next = end;
        while (next < text.size() && (text[next] == ' ' || text[next] == '\t')) ++next;
        // A word before a parenthesis is a call or an indexed array, for which no single value can
        // be put in; it goes to the compiler unchanged.
        const bool called = next < text.size() && text[next] == '(';
        const std::optional<std::string> value =
            called ? std::nullopt : outside_value(inspector, m, word, thread, frame, error);
        if (!error.empty()) return "";
        out += value ? *value : word;
        i = end;
    }
    return out;
}

// The program's functions and tasks by name, for the message of a call.
bool names_routine(const Machine& m, const std::string& word) {
    // Compares without regard to case, byte by byte; the length test first keeps std::equal inside
    // the shorter name.
    auto same = [&](const std::string& name) {
        return name.size() == word.size() && std::equal(name.begin(), name.end(), word.begin(), [](char a, char b) {
                   return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
               });
    };
    const Program& p = RunState::program(m);
    // The function names come from the debug map, which a program may lack; the context names are
    // checked either way, from 1 on.
    if (p.map)
        for (const debugmap::Function& f : p.map->functions)
            if (same(f.name)) return true;
    for (int k = 1; k < kContexts; ++k)
        if (same(p.names[k])) return true;
    return false;
}

// "functions cannot be called in an expression" when the text calls one of the program's.
std::string routine_called(const Machine& m, const std::string& text) {
    for (size_t i = 0; i < text.size(); ++i) {
        // Tests words at their start only, so the tail of a longer word is not mistaken for a
        // routine's name.
        if (!word_start(text[i]) || (i > 0 && word_char(text[i - 1]))) continue;
        size_t end = i;
        while (end < text.size() && word_char(text[end])) ++end;
        size_t next = end;
        while (next < text.size() && text[next] == ' ') ++next;
        const std::string word = text.substr(i, end - i);
        if (next < text.size() && text[next] == '(' && names_routine(m, word))
            return "'" + word + "' is a function of the program: functions cannot be called in an expression";
        i = end;
    }
    return "";
}

}  // namespace

// One compiled expression, or the reason there is none. The machine is built on program, none and
// null, and is declared after them so that it is destroyed first. Entries live behind a
// unique_ptr, so their addresses stay put while the map changes.
struct CompiledExpressions::Entry {
    std::string error;  // the compiler's message, when it refused the expression
    bool layout_differs = false;
    Program program;
    std::vector<Stimulus> none;
    Null null;
    std::unique_ptr<Machine> machine;
    int start = -1, end = -1;
};

// Both are defined here because Entry is complete only in this file, and destroying the cache's
// unique_ptrs needs the complete type.
CompiledExpressions::CompiledExpressions() = default;
CompiledExpressions::~CompiledExpressions() = default;

// Finds or builds the scratch program for an expression in the frame's scope. The returned
// reference is good until the cache is next emptied, so the caller must be done with it before
// calling again. inspector.info() must not be null.
const CompiledExpressions::Entry& CompiledExpressions::compiled(const Inspector& inspector, const Machine& m,
                                                                const std::string& expression, int thread, int frame) {
    bool function = false;
    int params = 0;
    const int scope = inspector.frame_scope(m, thread, frame, function, params);
    // The scope belongs in the key because the same text can mean other locals elsewhere: n+1 in
    // function scope 5 has the key 5fn+1, in task scope 5 the key 5tn+1.
    const std::string key = std::to_string(scope) + (function ? "f" : "t") + expression;
    auto it = cache_.find(key);
    if (it != cache_.end()) return *it->second;
    if (cache_.size() >= kMostEntries) cache_.clear();
    auto entry = std::make_unique<Entry>();
    Entry& e = *entry;
    const infofmt::InfoFile& info = *inspector.info();

    // The declarations in address order, as the compiler gave the addresses.
    struct Decl {
        int address;
        std::string line;
    };
    std::vector<Decl> decls;
    for (const infofmt::GlobalVar& g : info.globals) decls.push_back({g.address, global_line(g.name, g.type, 0, 0, false)});
    for (const infofmt::ArrayDecl& a : info.arrays) decls.push_back({a.address, global_line(a.name, a.type, a.size1, a.size2, true)});
    // Sorting globals and arrays together matters, since they come from two lists but share one
    // address order; declared list by list they could land at other addresses.
    std::stable_sort(decls.begin(), decls.end(), [](const Decl& a, const Decl& b) { return a.address < b.address; });
    std::string text;
    for (const Decl& d : decls) {
        // A missing declaration would shift those after it and the line count, so the entry is
        // marked unusable.
        if (d.line.empty()) e.layout_differs = true;
        text += d.line;
    }
    std::vector<const infofmt::LocalVar*> locals;
    if (scope >= 0)
        for (size_t i : info.locals_of(scope)) locals.push_back(&info.locals[i]);
    auto local_line = [&](const infofmt::LocalVar& v) {
        const char* type = type_word(v.type);
        if (!type) e.layout_differs = true;
        return v.name + " " + (type ? type : "long");
    };
    int line = static_cast<int>(decls.size());
    if (scope >= 0 && function) {
        // The first params locals go into the heading and the rest become var lines, which keeps
        // their order and so their places in the frame.
        text += std::string("function ") + kEvalName + "(";
        for (int k = 0; k < params && k < static_cast<int>(locals.size()); ++k)
            text += (k ? ", " : "") + local_line(*locals[static_cast<size_t>(k)]);
        text += ")\r\n";
        for (size_t k = static_cast<size_t>(std::max(params, 0)); k < locals.size(); ++k)
            text += "var " + local_line(*locals[k]) + "\r\n";
        line += 2 + static_cast<int>(locals.size()) - std::min<int>(params, static_cast<int>(locals.size()));
        text += "print " + expression + "\r\nreturn\r\nmain:\r\n";
    } else if (scope >= 0) {
        text += std::string("task ") + kEvalName + "\r\n";
        for (const infofmt::LocalVar* v : locals) text += "var " + local_line(*v) + "\r\n";
        line += 2 + static_cast<int>(locals.size());
        text += "print " + expression + "\r\nend\r\nmain:\r\n";
    } else {
        line += 2;
        text += "main:\r\nprint " + expression + "\r\n";
    }
    const int print_line = line;

    // A line end or colon could add a statement or move the PRINT off its computed line, so such
    // text never reaches the compiler.
    if (expression.find_first_of("\r\n:") != std::string::npos) {
        e.error = "an expression is one line, without ':'";
    } else {
        bc::CompileOptions options;
        options.keep_uses = false;
        // The compiler's file reader is served from memory: the one source is the text built
        // above, and a request for another file fails.
        const bc::CompileResult r = bc::compile({"p"}, [&](const std::string& name) -> bc::FileText {
            if (name == "p.kvb") return text;
            return bc::FileText::failure("no such file");
        }, options);
        if (r.status != 0) {
            e.error = r.diagnostics.empty() ? "the expression does not compile" : r.diagnostics.front().message;
        } else {
            // Compiling is not proof of a match. Each global and array must have the same name at
            // the same address as before, or the code would read another variable's bytes from the
            // copied memory.
            const infofmt::InfoFile again = infofmt::parse_info(r.info);
            for (const infofmt::GlobalVar& g : info.globals) {
                const infofmt::GlobalVar* x = again.global_at(g.address);
                if (!x || x->name != g.name) e.layout_differs = true;
            }
            for (const infofmt::ArrayDecl& a : info.arrays) {
                const infofmt::ArrayDecl* x = again.array_at(a.address);
                if (!x || x->name != a.name) e.layout_differs = true;
            }
            size_t k = 0;
            // Locals are compared by position and address; the count test after the loop catches a
            // scratch program with fewer of them.
            for (const infofmt::LocalVar& v : again.locals) {
                if (k >= locals.size() || v.address != locals[k]->address) e.layout_differs = true;
                ++k;
            }
            if (k != locals.size()) e.layout_differs = true;
            Loaded loaded = load_program(r.image, &r.info, r.source ? &*r.source : nullptr);
            int pc = -1;
            for (const infofmt::LineRecord& l : again.lines)
                if (l.line == print_line) pc = l.pc;
            if (!loaded.faults.empty() || pc < 0) {
                e.layout_differs = true;
            } else {
                e.program = std::move(loaded.program);
                // Turns the byte address of the PRINT line into an index into the decoded code,
                // which relies on the address list being ascending.
                const auto at = std::lower_bound(e.program.address.begin(), e.program.address.end(), pc);
                e.start = static_cast<int>(at - e.program.address.begin());
                // The first PRINT from there on marks the end: the instructions before it compute
                // the value that evaluate() picks up. If none is found, end stays -1 and the entry
                // is marked unusable.
                for (size_t i = static_cast<size_t>(e.start); i < e.program.code.size() && e.end < 0; ++i)
                    if (e.program.code[i].op == PRINT) e.end = static_cast<int>(i);
                if (e.end < 0) e.layout_differs = true;
                else e.machine = std::make_unique<Machine>(e.program, e.none, Options{}, e.null);
            }
        }
    }
    // Refused and unusable expressions are cached too, so asking again does not compile again.
    return *cache_.emplace(key, std::move(entry)).first->second;
}

std::optional<EvalResult> CompiledExpressions::evaluate(const Inspector& inspector, const Machine& m,
                                                        const std::string& expression, int thread, int frame) {
    // The frame may equal the number of calls: with 2 calls open, frames 0 to 2 exist.
    if (!inspector.info() || thread < 0 || thread >= kContexts || frame < 0 ||
        frame > static_cast<int>(RunState::context(m, thread).calls.size()))
        return std::nullopt;
    if (expression.size() > 1000) {
        EvalResult r;
        r.error = "expression too long";
        return r;
    }
    EvalResult r;
    // Checked on the text as typed, so that the message names the program's function instead of
    // showing whatever the compiler says about an undeclared name.
    const std::string called = routine_called(m, expression);
    if (!called.empty()) {
        r.error = called;
        return r;
    }
    const std::string rewritten = with_outside_values(inspector, m, expression, thread, frame, r.error);
    if (!r.error.empty()) return r;
    const Entry& e = compiled(inspector, m, rewritten, thread, frame);
    // Tested before the compiler's message, because with a declaration missing that message may be
    // about the scratch program and not about the expression. The caller then falls back to its
    // own reading.
    if (e.layout_differs) return std::nullopt;
    if (!e.error.empty()) {
        r.error = e.error;
        return r;
    }
    Value v;
    std::string text;
    // The cached machine is used again for each evaluation and gets the present state of m here,
    // so an entry stays usable as variables change.
    r.error = RunState::run_on_copy(*e.machine, m, thread, inspector.frame_call(m, thread, frame), e.start, e.end, v, text);
    if (!r.error.empty()) return r;
    r.ok = true;
    if (v.kind == Kind::String) {
        r.value = quoted(text);
        r.type = "string";
    } else {
        r.value = format_number(v);
        r.type = v.kind == Kind::Int ? "integer" : "double";
    }
    std::string why;
    // Looks up the text as typed, not the rewritten one, in which slow.n is already a literal. For
    // something like x+1 the search finds nothing, ref stays empty and the reason is dropped.
    r.ref = inspector.find(m, expression, thread, frame, why);
    return r;
}

}  // namespace bsim
