// Variables, frames and the board as a stopped run shows them.
#include "inspect.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>

#include "board_reading.h"
#include "storage.h"
#include "writers.h"

namespace bsim {

namespace {

// Turns names and call depths into VarRef values, and VarRef values into bytes of the machine that
// is passed in. find(), globals(), locals() and children() build references; number(), text(),
// raw() and write() resolve them through bytes(), which picks global memory, a task area or a call
// frame by address. No pointer into the machine is kept: a reference is resolved again at each
// use, so it can stop being live between two reads. Names come from the info file and calls from
// the context's call records, with the debug map adding function names, parameter counts and
// statements. Without an info file the variable lists stay empty and find() reports an error,
// while stack() still works.
constexpr int kStringType = 6;

// The cast to unsigned char is needed because tolower() is undefined for negative values, which a
// plain char above 127 may be.
bool same_name(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) != std::tolower(static_cast<unsigned char>(b[i]))) return false;
    return true;
}

// A number as the user types it: an optional sign, digits, and a point or
// exponent for a real.
std::optional<Value> parse_number(const std::string& text) {
    size_t first = text.find_first_not_of(" \t");
    size_t last = text.find_last_not_of(" \t");
    if (first == std::string::npos) return std::nullopt;
    const std::string t = text.substr(first, last - first + 1);
    char* end = nullptr;
    // The spelling picks the kind: "12" becomes an integer, while "12.0" and "1e3" become reals.
    // find() relies on this to refuse a real as an index.
    if (t.find_first_of(".eE") == std::string::npos) {
        const long long v = std::strtoll(t.c_str(), &end, 10);
        // Both tests are needed: leftover characters, as in "12x", leave *end nonzero, and text
        // without digits leaves end at the start.
        if (*end != 0 || end == t.c_str()) return std::nullopt;
        return int_value(low32(v));
    }
    const double d = std::strtod(t.c_str(), &end);
    if (*end != 0 || end == t.c_str()) return std::nullopt;
    return double_value(d);
}

// "text" with C escapes, or the bare text.
std::string unquote(const std::string& text) {
    if (text.size() < 2 || text.front() != '"' || text.back() != '"') return text;
    std::string out;
    for (size_t i = 1; i + 1 < text.size(); ++i) {
        char c = text[i];
        // A backslash right before the closing quote has nothing left to escape and is kept as it
        // is; otherwise the closing quote would be taken into the text.
        if (c != '\\' || i + 2 >= text.size()) {
            out += c;
            continue;
        }
        const char e = text[++i];
        if (e == 'n') out += '\n';
        else if (e == 'r') out += '\r';
        else if (e == 't') out += '\t';
        else if (e == 'x' && i + 2 < text.size()) {
            // Two characters are read as hex, so \x41 gives the byte 0x41, 'A'. The index then
            // moves past both.
            out += static_cast<char>(std::strtol(text.substr(i + 1, 2).c_str(), nullptr, 16));
            i += 2;
        } else {
            out += e;
        }
    }
    return out;
}

// Gives 0 for types outside the numeric range, strings among them; bytes() refuses a size of 0, so
// such a reference reads as not live.
int size_of(int type) { return type >= T_BYTE && type <= T_DOUBLE ? kTypeSize[type] : 0; }

}  // namespace

const char* type_name(int type_code) {
    const imagefmt::DataType* t = imagefmt::type_by_code(type_code);
    return t ? t->name : "?";
}

// An unknown letter gives 0, which globals() uses to leave out an array declaration.
int type_code_of_letter(char letter) {
    const imagefmt::DataType* t = imagefmt::type_by_letter(letter);
    return t ? t->code : 0;
}

// ---- frames ----

int Inspector::frame_count(const Machine& m, int thread) const {
    return static_cast<int>(RunState::context(m, thread).calls.size()) + 1;
}

// Frames count from the innermost call, while calls grows at its end. With two calls, frame 0 is
// calls[1], frame 1 is calls[0], and frame 2 is the body, which has no record and gives null. The
// pointer goes into the vector, so it must not be kept across a call or return.
const CallRecord* Inspector::call_of(const Machine& m, int thread, int frame) const {
    const std::vector<CallRecord>& calls = RunState::context(m, thread).calls;
    const int n = static_cast<int>(calls.size());
    if (frame < 0 || frame >= n) return nullptr;
    return &calls[static_cast<size_t>(n - 1 - frame)];
}

// An index outside the program gives a default Place. With a debug map the address moves back to
// the start of the statement that holds it; if no statement holds it, only the address is filled
// in. The line table is used only when there is no map.
Place Inspector::place_of(int code_index) const {
    Place p;
    if (code_index < 0 || code_index >= static_cast<int>(program_.address.size())) return p;
    p.address = program_.address[static_cast<size_t>(code_index)];
    if (program_.map) {
        if (const debugmap::Statement* s = program_.map->statement_at(p.address)) {
            p.file = program_.map->files[static_cast<size_t>(s->file)];
            p.line = s->line;
            p.column = s->column;
            p.address = s->start;
        }
        return p;
    }
    p.line = program_.line_at(code_index);
    if (p.line > 0) {
        p.file = program_.source_name;
        p.column = 1;
    }
    return p;
}

// Needs the exact entry address, not one inside the function. Callers may pass the -1 of
// call_target() and get "?". Without a match in the map the name is made from the address, such as
// function@0x01A4.
std::string Inspector::function_name(int entry_index) const {
    if (entry_index < 0 || entry_index >= static_cast<int>(program_.address.size())) return "?";
    const int address = program_.address[static_cast<size_t>(entry_index)];
    if (program_.map)
        for (const debugmap::Function& f : program_.map->functions)
            if (f.address == address) return f.name;
    char buf[32];
    std::snprintf(buf, sizeof buf, "function@0x%04X", static_cast<unsigned>(address));
    return buf;
}

// Finds which function a call record belongs to by looking back at the instruction before its
// return point. The CALL's argument is a code index, not an address, so callers go through
// program_.address to compare it with scopes or map entries. Gives -1 when no CALL stands there.
static int call_target(const Program& p, const CallRecord& r) {
    const int at = r.return_pc - 1;
    if (at < 0 || at >= static_cast<int>(p.code.size()) || p.code[static_cast<size_t>(at)].op != CALL) return -1;
    return p.code[static_cast<size_t>(at)].arg;
}

std::vector<FrameInfo> Inspector::stack(const Machine& m, int thread) const {
    std::vector<FrameInfo> frames;
    if (thread < 0 || thread >= kContexts) return frames;
    const Context& c = RunState::context(m, thread);
    int pc = c.pc;
    // After a run that ended in an error, the context with the fault is shown at the instruction
    // that failed instead of at its current pc.
    if (RunState::ended(m) && RunState::result(m).reason == EndReason::Error && c.fault != Fault::None) pc = c.fault_pc;
    const int n = static_cast<int>(c.calls.size());
    for (int k = 0; k <= n; ++k) {
        FrameInfo f;
        f.index = k;
        // Outer frames are placed at their CALL, one before the return point, so they show the
        // calling statement and not the one after it. With two calls, frame 1 stands at
        // calls[1].return_pc - 1 but runs the function that calls[0] entered: position and name
        // come from neighbouring records.
        f.code_index = k == 0 ? pc : c.calls[static_cast<size_t>(n - k)].return_pc - 1;
        f.function = k < n ? function_name(call_target(program_, c.calls[static_cast<size_t>(n - 1 - k)]))
                           : program_.names[thread];
        f.place = place_of(f.code_index);
        if (f.code_index >= 0 && f.code_index < static_cast<int>(program_.address.size()))
            f.address = program_.address[static_cast<size_t>(f.code_index)];
        frames.push_back(std::move(f));
    }
    return frames;
}

// The info scope of a frame: a function's by the address its call jumped
// to, the body's by the task's entry.
int Inspector::scope_of_frame(const Machine& m, int thread, int frame) const {
    // Compares the entry address of the function or task with the scopes, not the current pc, so
    // the answer stays the same while the frame runs.
    if (!info_) return -1;
    int address = -1;
    infofmt::Scope::Kind kind = infofmt::Scope::Kind::Task;
    if (const CallRecord* r = call_of(m, thread, frame)) {
        const int target = call_target(program_, *r);
        if (target < 0) return -1;
        address = program_.address[static_cast<size_t>(target)];
        kind = infofmt::Scope::Kind::Function;
    } else {
        // The main program's body has no scope of its own; its variables are the globals. A task
        // without an entry has none either.
        if (thread == kMainContext || program_.entry[thread] < 0) return -1;
        address = program_.address[static_cast<size_t>(program_.entry[thread])];
    }
    int best = -1;
    for (size_t i = 0; i < info_->scopes.size(); ++i) {
        const infofmt::Scope& s = info_->scopes[i];
        // A negative end means the scope is open, and an end equal to the address still counts as
        // inside.
        if (s.kind != kind || s.start > address || (s.end >= 0 && s.end < address)) continue;
        // Of several matching scopes the one that starts last wins. With open scopes at 100 and
        // 140, address 150 gets the one at 140; on equal starts the later entry is taken.
        if (best < 0 || s.start >= info_->scopes[static_cast<size_t>(best)].start) best = static_cast<int>(i);
    }
    return best;
}

// Gives 0 when the count is unknown, as for a body frame or without a debug map; locals() then
// marks no parameters.
int Inspector::params_of_frame(const Machine& m, int thread, int frame) const {
    const CallRecord* r = call_of(m, thread, frame);
    if (!r || !program_.map) return 0;
    const int target = call_target(program_, *r);
    if (target < 0) return 0;
    const int address = program_.address[static_cast<size_t>(target)];
    for (const debugmap::Function& f : program_.map->functions)
        if (f.address == address) return f.params;
    return 0;
}

// The function flag and the parameter count are set even when the returned scope is -1, so a
// caller can tell a call without symbols from a body.
int Inspector::frame_scope(const Machine& m, int thread, int frame, bool& function, int& params) const {
    function = call_of(m, thread, frame) != nullptr;
    params = params_of_frame(m, thread, frame);
    return scope_of_frame(m, thread, frame);
}

// The frame is stored as a depth, not as a link to one call: after another CALL the same number
// means a different frame. A string local gets kNoRef, so it can be listed by name but not read or
// written.
VarRef Inspector::local_ref(const infofmt::LocalVar& v, int thread, int frame) const {
    VarRef r;
    r.type = static_cast<uint8_t>(type_code_of_letter(v.type));
    r.kind = r.type == kStringType ? kNoRef : kScalar;
    r.thread = thread;
    r.frame = frame;
    r.address = v.address;
    return r;
}

// ---- reading ----

const uint8_t* Inspector::bytes(const Machine& m, const VarRef& ref, int size) const {
    // The cast lets both overloads share one set of address rules. The lookup changes nothing, and
    // the result is const again for the caller.
    return bytes(const_cast<Machine&>(m), ref, size);
}

// A reference as variables() and find() make them: a caller may hand back
// one that is stale or made up, which then names nothing.
bool Inspector::sane(const VarRef& ref) {
    // These limits also keep the address sums in bytes() small, before a reference from outside is
    // used in arithmetic. An index of -1 passes here, and bytes() refuses it for elements.
    return ref.address >= 0 && ref.address <= 0xFFFF && ref.size1 >= 0 && ref.size1 <= 0xFFFF && ref.size2 >= 0 &&
           ref.size2 <= 0xFFFF && ref.index >= -1 && ref.index <= kGlobalMemory;
}

// Gives a pointer to size bytes of the variable, or null when they do not all exist now. The areas
// are tested from the highest base down, since a function address also lies above the task base.
// The pointer may go into a vector, so use it before the machine runs on.
uint8_t* Inspector::bytes(Machine& m, const VarRef& ref, int size) const {
    if (!sane(ref)) return nullptr;
    int address = ref.address;
    if (ref.kind == kElement) {
        if (ref.index < 0) return nullptr;
        // Elements follow a header of kArrayElementsAt bytes, and the index is already flat:
        // element 5 of a 4-byte type starts 20 bytes after the header. Only the end of global
        // memory is checked here; find() checks the declared bounds.
        address = ref.address + kArrayElementsAt + ref.index * size;
        if (address + size > kGlobalMemory) return nullptr;  // arrays are global
    }
    if (address < 0 || size <= 0) return nullptr;
    if (address >= static_cast<int>(imagefmt::kFunctionLocalBase)) {
        if (ref.thread < 0 || ref.thread >= kContexts) return nullptr;
        Context& c = RunState::context(m, ref.thread);
        int frame = ref.frame;
        // find() makes this form for FUNCTION.NAME. The search goes from the newest call outwards,
        // so in a recursion the deepest call is meant. When the function is not running, frame
        // stays -1 and no record is found.
        if (frame == -2) {  // the innermost call of the function at code index ref.index
            frame = -1;
            const int n = static_cast<int>(c.calls.size());
            for (int k = 0; k < n && frame < 0; ++k)
                if (call_target(program_, c.calls[static_cast<size_t>(n - 1 - k)]) == ref.index) frame = k;
        }
        const CallRecord* r = call_of(m, ref.thread, frame);
        const int offset = address - static_cast<int>(imagefmt::kFunctionLocalBase);
        // The value must fit both in this call's frame and in the frame storage there is now.
        // Offset 4 with size 4 needs a frame of at least 8 bytes.
        if (!r || offset + size > r->frame_size ||
            static_cast<size_t>(r->frame_base + offset + size) > c.frames.size())
            return nullptr;
        return &c.frames[static_cast<size_t>(r->frame_base + offset)];
    }
    if (address >= static_cast<int>(imagefmt::kTaskLocalBase)) {
        if (ref.thread < 0 || ref.thread >= kContexts) return nullptr;
        Context& c = RunState::context(m, ref.thread);
        const int offset = address - static_cast<int>(imagefmt::kTaskLocalBase);
        // A task's area counts only while the task is active, so its variables stop being readable
        // once it ends.
        if (!c.active || offset + size > c.local_size) return nullptr;
        return &c.locals[static_cast<size_t>(offset)];
    }
    if (address + size > kGlobalMemory) return nullptr;
    return &RunState::memory(m)[static_cast<size_t>(address)];
}

// Empty for strings, whole arrays and rows, as well as for a number that does not live now.
std::optional<Value> Inspector::number(const Machine& m, const VarRef& ref) const {
    if ((ref.kind != kScalar && ref.kind != kElement) || !sane(ref)) return std::nullopt;
    const uint8_t* p = bytes(m, ref, size_of(ref.type));
    if (!p) return std::nullopt;
    return load_typed(p, ref.type);
}

std::optional<std::string> Inspector::text(const Machine& m, const VarRef& ref) const {
    if (ref.kind != kString || !sane(ref)) return std::nullopt;
    // Asks for the whole declared storage, header, text and final zero, even if the current text
    // is short.
    const uint8_t* p = bytes(m, ref, kStringTextAt + ref.size1 + 1);
    if (!p) return std::nullopt;
    // The length is stored low byte first: 5 and 1 give 261. It is capped at the declared size, so
    // a damaged length cannot lead the read past the string.
    const int length = std::min(p[0] | (p[1] << 8), ref.size1);
    return std::string(reinterpret_cast<const char*>(p + kStringTextAt), static_cast<size_t>(length));
}

// Strings come back as their text only, so leftover bytes behind the current length do not look
// like a change to a watch. An array comes back as one block, whose size follows from its type and
// both dimensions.
std::optional<std::string> Inspector::raw(const Machine& m, const VarRef& ref) const {
    if (ref.kind == kString) return text(m, ref);
    const imagefmt::DataType* type = imagefmt::type_by_code(ref.type);
    if (!type || !sane(ref)) return std::nullopt;
    const int size = ref.kind == kArray ? static_cast<int>(imagefmt::array_storage(type->letter, ref.size1, ref.size2))
                                        : size_of(ref.type);
    VarRef whole = ref;
    if (ref.kind == kArray) whole.kind = kScalar;
    const uint8_t* p = bytes(m, whole, size);
    if (!p) return std::nullopt;
    return std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(size));
}

VarInfo Inspector::describe(const Machine& m, const std::string& name, const VarRef& ref) const {
    VarInfo v;
    v.name = name;
    v.ref = ref;
    switch (ref.kind) {
        case kScalar:
        case kElement: {
            v.type = type_name(ref.type);
            const std::optional<Value> x = number(m, ref);
            // Being readable and being writable go together here: both need the variable's bytes
            // to exist now.
            v.value = x ? format_number(*x) : "(not live)";
            v.writable = x.has_value();
            break;
        }
        case kString: {
            v.type = "string (" + std::to_string(ref.size1) + ")";
            const std::optional<std::string> t = text(m, ref);
            v.value = t ? quoted(*t) : "(not live)";
            v.writable = t.has_value();
            break;
        }
        case kArray:
            v.type = std::string("array of ") + type_name(ref.type);
            v.value = ref.size2 > 0 ? "(" + std::to_string(ref.size1) + ", " + std::to_string(ref.size2) + ")"
                                    : "(" + std::to_string(ref.size1) + ")";
            // Only the outer level is counted. An array of (3, 4) has 3 children, which are rows,
            // and each row has 4 elements.
            v.children = ref.size1;
            break;
        case kRow:
            v.type = std::string("row of ") + type_name(ref.type);
            v.value = "(" + std::to_string(ref.size2) + ")";
            v.children = ref.size2;
            break;
        default: v.type = "?"; break;
    }
    return v;
}

std::vector<VarInfo> Inspector::globals(const Machine& m) const {
    std::vector<VarInfo> out;
    if (!info_) return out;
    for (const infofmt::GlobalVar& g : info_->globals) {
        VarRef r;
        r.kind = kScalar;
        r.type = static_cast<uint8_t>(type_code_of_letter(g.type));
        r.address = g.address;
        out.push_back(describe(m, g.name, r));
    }
    for (const infofmt::ArrayDecl& a : info_->arrays) {
        VarRef r;
        // Strings are declared in the same list as arrays, with size1 as their capacity.
        r.kind = a.is_string() ? kString : kArray;
        r.type = static_cast<uint8_t>(type_code_of_letter(a.type));
        r.address = a.address;
        r.size1 = std::max<int>(a.size1, 0);
        // A size2 of 0 marks a single dimension; describe(), children() and find() all test for
        // it, so a negative size is brought to 0 here.
        r.size2 = std::max<int>(a.size2, 0);
        if (r.type == 0) continue;
        out.push_back(describe(m, a.name, r));
    }
    return out;
}

std::vector<VarInfo> Inspector::locals(const Machine& m, int thread, int frame) const {
    std::vector<VarInfo> out;
    // The last valid frame is the body, one past the call records.
    if (thread < 0 || thread >= kContexts || frame < 0 || frame >= frame_count(m, thread)) return out;
    const int scope = scope_of_frame(m, thread, frame);
    if (scope < 0) return out;
    const int params = params_of_frame(m, thread, frame);
    int k = 0;
    for (size_t i : info_->locals_of(scope)) {
        const infofmt::LocalVar& v = info_->locals[i];
        VarInfo x = describe(m, v.name, local_ref(v, thread, frame));
        // Parameters are taken to be the first locals of the scope, so the order of locals_of()
        // matters. With 2 parameters, the first two entries get the mark.
        if (k++ < params) x.type += " (parameter)";
        out.push_back(std::move(x));
    }
    return out;
}

// Lists one level below an array or row. A count of 0 or less means all from start on, and a range
// past the end is cut: start 8 and count 5 of 10 gives children 8 and 9.
std::vector<VarInfo> Inspector::children(const Machine& m, const VarRef& ref, int64_t start, int64_t count) const {
    std::vector<VarInfo> out;
    if ((ref.kind != kArray && ref.kind != kRow) || !sane(ref) || (ref.kind == kRow && ref.index < 0)) return out;
    const int64_t total = ref.kind == kArray ? ref.size1 : ref.size2;
    start = std::max<int64_t>(start, 0);
    const int64_t end = count <= 0 ? total : std::min(total, start + count);
    for (int64_t i = start; i < end; ++i) {
        VarRef r = ref;
        if (ref.kind == kArray && ref.size2 > 0) {
            r.kind = kRow;
            // A row keeps the address and both sizes of its array, so its elements can be found
            // from the row number alone.
            r.index = static_cast<int>(i);
            out.push_back(describe(m, "(" + std::to_string(i) + ")", r));
            continue;
        }
        r.kind = kElement;
        const int row = ref.kind == kRow ? ref.index : -1;
        // Rows lie one after another. In rows of 4, element 1 of row 2 has flat index 2 * 4 + 1 =
        // 9, the same numbering find() uses.
        const int64_t index = row >= 0 ? int64_t{row} * ref.size2 + i : i;
        if (index > kGlobalMemory) break;  // past any array
        r.index = static_cast<int>(index);
        const std::string name = row >= 0 ? "(" + std::to_string(row) + ", " + std::to_string(i) + ")"
                                          : "(" + std::to_string(i) + ")";
        out.push_back(describe(m, name, r));
    }
    return out;
}

std::vector<VarInfo> Inspector::board(const Machine& m) const {
    std::vector<VarInfo> out;
    VarInfo time;
    time.name = "time";
    time.value = format_ms(m.now()) + " ms";
    time.type = "virtual time";
    time.ref.kind = kBoardItem;
    // The time has no entry in board_names(), so it gets its reference here, with index 0.
    time.ref.index = 0;
    out.push_back(time);
    for (const BoardName& n : board_names()) {
        VarInfo v;
        v.name = n.name;
        v.value = board_value_text(read_board_item(m, n));
        v.type = board_item_type(n);
        // Marks the items that feed the program from outside. write() takes no board item, so this
        // flag does not mean that a reference can be passed to it.
        v.writable = n.item == BoardItem::Input || n.item == BoardItem::Analog || n.item == BoardItem::Ir ||
                     n.item == BoardItem::SerialIn;
        v.ref.kind = kBoardItem;
        v.ref.index = board_item_index(n);
        out.push_back(std::move(v));
    }
    return out;
}

// ---- names ----

std::optional<VarRef> Inspector::find(const Machine& m, const std::string& name_in, int thread, int frame,
                                      std::string& error) const {
    std::string name = name_in;
    // Spaces are dropped first, so "A( 1, 2 )" and "A(1,2)" are the same name.
    name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
    std::vector<int> indexes;
    const size_t paren = name.find('(');
    if (paren != std::string::npos) {
        if (name.back() != ')') {
            error = "'" + name_in + "' is not a variable or element";
            return std::nullopt;
        }
        std::string inside = name.substr(paren + 1, name.size() - paren - 2);
        size_t at = 0;
        // The test includes the end, so an empty part is still parsed and refused: "A()" and
        // "A(1,)" give an error. For "1,2" the position goes 0, 2, 4 and the loop stops.
        while (at <= inside.size()) {
            const size_t comma = std::min(inside.find(',', at), inside.size());
            const std::optional<Value> v = parse_number(inside.substr(at, comma - at));
            if (!v || v->kind != Kind::Int) {
                error = "the index of '" + name_in + "' must be a whole number";
                return std::nullopt;
            }
            indexes.push_back(v->i);
            at = comma + 1;
        }
        name = name.substr(0, paren);
    }
    if (!info_) {
        error = "no symbol file (info.kvo): variables have no names";
        return std::nullopt;
    }
    // TASK.NAME and FUNCTION.NAME
    const size_t dot = name.find('.');
    if (dot != std::string::npos) {
        const std::string owner = name.substr(0, dot), local = name.substr(dot + 1);
        // Tasks are tried before functions, so a task's local wins when a task and a function
        // share a name.
        for (int id = 1; id < kContexts; ++id) {
            if (program_.entry[id] < 0 || !same_name(program_.names[id], owner)) continue;
            for (size_t s = 0; s < info_->scopes.size(); ++s) {
                const infofmt::Scope& sc = info_->scopes[s];
                if (sc.kind != infofmt::Scope::Kind::Task || !same_name(sc.name, owner)) continue;
                // The 0 is no real frame choice: a variable in a task's area is found by thread
                // and address alone.
                for (size_t i : info_->locals_of(static_cast<int>(s)))
                    if (same_name(info_->locals[i].name, local)) return local_ref(info_->locals[i], id, 0);
            }
        }
        if (program_.map)
            for (const debugmap::Function& f : program_.map->functions) {
                if (!same_name(f.name, owner)) continue;
                for (size_t s = 0; s < info_->scopes.size(); ++s) {
                    const infofmt::Scope& sc = info_->scopes[s];
                    if (sc.kind != infofmt::Scope::Kind::Function || sc.start > f.address ||
                        (sc.end >= 0 && sc.end < f.address))
                        continue;
                    for (size_t i : info_->locals_of(static_cast<int>(s))) {
                        if (!same_name(info_->locals[i].name, local)) continue;
                        // Marks the call as still to be looked up. The reference can be made
                        // before the function runs and becomes live when a call in this thread
                        // starts.
                        VarRef r = local_ref(info_->locals[i], thread, -2);
                        // The binary search needs program_.address in ascending order. It turns
                        // the function's address into the code index that bytes() compares with
                        // the argument of each CALL.
                        const auto it = std::lower_bound(program_.address.begin(), program_.address.end(), f.address);
                        r.index = static_cast<int>(it - program_.address.begin());
                        return r;
                    }
                }
            }
        error = "no variable '" + name_in + "' (TASK.NAME or FUNCTION.NAME)";
        return std::nullopt;
    }
    if (indexes.empty() && thread >= 0 && thread < kContexts) {
        const int frames = frame_count(m, thread);
        // The chosen frame comes first, then the thread's body, so a task's own variables can be
        // named while it is inside a function. Both come before the globals, so a local hides a
        // global of the same name.
        for (int f : {frame, frames - 1}) {
            if (f < 0 || f >= frames) continue;
            const int scope = scope_of_frame(m, thread, f);
            if (scope < 0) continue;
            for (size_t i : info_->locals_of(scope))
                if (same_name(info_->locals[i].name, name)) return local_ref(info_->locals[i], thread, f);
        }
    }
    if (indexes.empty())
        for (const infofmt::GlobalVar& g : info_->globals)
            if (same_name(g.name, name)) {
                VarRef r;
                r.kind = kScalar;
                r.type = static_cast<uint8_t>(type_code_of_letter(g.type));
                r.address = g.address;
                return r;
            }
    // With an index given, the search for locals and globals is skipped, since only the
    // declarations here can have elements.
    for (const infofmt::ArrayDecl& a : info_->arrays) {
        if (!same_name(a.name, name)) continue;
        VarRef r;
        r.type = static_cast<uint8_t>(type_code_of_letter(a.type));
        r.address = a.address;
        r.size1 = std::max<int>(a.size1, 0);
        r.size2 = std::max<int>(a.size2, 0);
        if (a.is_string()) {
            r.kind = kString;
            if (indexes.empty()) return r;
            error = "'" + a.name + "' is a string, not an array";
            return std::nullopt;
        }
        r.kind = kArray;
        if (indexes.empty()) return r;
        const size_t wanted = r.size2 > 0 ? 2 : 1;
        if (indexes.size() != wanted) {
            error = "'" + a.name + "' takes " + std::to_string(wanted) + (wanted == 1 ? " index" : " indexes");
            return std::nullopt;
        }
        const int i = indexes[0], j = wanted == 2 ? indexes[1] : 0;
        // j is 0 for a single dimension, so only its upper bound depends on the number of indexes.
        // Each index is checked by itself: in a (3, 4) array, A(0,5) would otherwise land on
        // A(1,1).
        if (i < 0 || i >= r.size1 || j < 0 || (wanted == 2 && j >= r.size2)) {
            error = "index out of range for '" + a.name + "'";
            return std::nullopt;
        }
        r.kind = kElement;
        // In a (3, 4) array, A(1,2) becomes 1 * 4 + 2 = 6.
        r.index = wanted == 2 ? i * r.size2 + j : i;
        return r;
    }
    error = "no variable '" + name_in + "'";
    return std::nullopt;
}

// ---- writing ----

// Why a variable has no bytes now, for a refused write.
std::string Inspector::not_live(const Machine& m, const VarRef& ref) const {
    // True for call frames too, as they lie above the task areas; the frame case therefore has to
    // be tested before the task's state.
    const bool in_task = ref.address >= static_cast<int>(imagefmt::kTaskLocalBase);
    if (!in_task || ref.thread < 0 || ref.thread >= kContexts) return "the variable does not live now";
    const std::string& name = program_.names[ref.thread];
    const Context& c = RunState::context(m, ref.thread);
    if (ref.address >= static_cast<int>(imagefmt::kFunctionLocalBase))
        return "the variable is not live: the call it belongs to is not running in " + name + " now";
    // An inactive task at pc 0 without calls is taken as not started; other inactive tasks count
    // as ended.
    if (!c.active && c.pc == 0 && c.calls.empty())
        return "the variable is not live yet: task " + name + " has not started (its variables live once START runs it)";
    if (!c.active) return "the variable is not live: task " + name + " has ended";
    return "the variable does not live now";
}

// Returns an empty string on success and otherwise the reason. The input is checked before memory
// is touched, so a refused write leaves the variable as it was.
std::string Inspector::write(Machine& m, const VarRef& ref, const std::string& text_in) const {
    if (!sane(ref)) return "no such variable";
    if (ref.kind == kString) {
        const std::string t = unquote(text_in);
        if (static_cast<int>(t.size()) > ref.size1)
            return "the text is longer than the string's " + std::to_string(ref.size1) + " characters";
        uint8_t* p = bytes(m, ref, kStringTextAt + ref.size1 + 1);
        if (!p) return not_live(m, ref);
        // Low byte of the length first, as text() reads it: 261 is stored as 5 and 1.
        p[0] = static_cast<uint8_t>(t.size() & 0xFF);
        p[1] = static_cast<uint8_t>(t.size() >> 8);
        std::memcpy(p + kStringTextAt, t.data(), t.size());
        // There is room for this zero even at full length, because the size asked of bytes()
        // counts one byte beyond size1.
        p[kStringTextAt + t.size()] = 0;
        return "";
    }
    if (ref.kind != kScalar && ref.kind != kElement) return "only a number, a string or an element can be set";
    const std::optional<Value> v = parse_number(text_in);
    if (!v) return "'" + text_in + "' is not a number";
    uint8_t* p = bytes(m, ref, size_of(ref.type));
    if (!p) return not_live(m, ref);
    // The type comes from the reference, not from how the number was typed, so the bytes written
    // match the size that was checked above.
    store_typed(p, ref.type, *v);
    return "";
}

}  // namespace bsim
