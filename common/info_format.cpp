/*
 * Appends symbol lines to a caller's string piece by piece, and turns such text back into lists
 * searchable by address. Writing keeps no state of its own, so the caller decides the order of the
 * pieces. Reading goes through parse_info: a parser takes one line at a time and remembers the
 * open scope and the latest "L:" line, so the meaning of a "VL:" line depends on the lines before
 * it. At the end of the text it builds an index holding positions in the lists, which the InfoFile
 * lookups share and which goes stale when the lists change.
 */
#include "info_format.h"

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <unordered_map>

namespace infofmt {

// ---- writing ----

void append_tag(std::string& info, const char* tag, std::string_view name) {
    info += tag;
    info += ' ';
    info += name;
}

namespace {
// The decimal digits of `value` (and its sign) just before `end`, two digits
// at a step; returns where they begin.
char* put_decimal_before(char* end, int value) {
    // The two digits of n start at offset 2 * n: 37 is read from offsets 74 and 75.
    static constexpr char kPairs[] =
        "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
        "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
        "8081828384858687888990919293949596979899";
    const bool negative = value < 0;
    // Negating after the cast to unsigned keeps the smallest int valid: -value would overflow,
    // while 0u minus 0x80000000 gives 2147483648.
    uint32_t u = negative ? 0u - static_cast<uint32_t>(value) : static_cast<uint32_t>(value);
    char* p = end;
    // 12345 stores "45", leaves 123, stores "23" before it and leaves 1 for the single digit
    // below.
    while (u >= 100) {
        const uint32_t pair = u % 100;
        u /= 100;
        p -= 2;
        std::memcpy(p, kPairs + 2 * pair, 2);
    }
    // A lone digit must not go through the pair table, or 7 would come out as "07"; zero takes the
    // other branch and yields "0".
    if (u >= 10) {
        p -= 2;
        std::memcpy(p, kPairs + 2 * u, 2);
    } else {
        *--p = static_cast<char>('0' + u);
    }
    if (negative) *--p = '-';
    return p;
}
}  // namespace

void append_number(std::string& info, int32_t value) {
    char text[16];
    char* const end = text + sizeof text;
    // The cast wraps the value to 16 bits: -1 is written as 65535 and 70000 as 4464. At most five
    // digits and the blank are needed, well within the buffer.
    char* p = put_decimal_before(end, static_cast<uint16_t>(value));
    *--p = ' ';
    info.append(p, static_cast<size_t>(end - p));
}

void append_letter(std::string& info, char letter) {
    info += ' ';
    info += letter;
}

void end_line(std::string& info) { info += kLineEnd; }

char* put_line_record(char* to, int line, int pc) {
    // Filled from the back, because the digit counts are not known beforehand. The room covers the
    // tag, two ints of up to 11 characters with sign, the colon and the line end.
    char text[kLineRecordMax];
    char* const end = text + sizeof text;
    char* p = end;
    *--p = kLineEnd;
    p = put_decimal_before(p, pc);
    *--p = ':';
    p = put_decimal_before(p, line);
    const size_t tag = std::char_traits<char>::length(kLineTag);
    p -= tag;
    std::copy(kLineTag, kLineTag + tag, p);
    std::memcpy(to, p, static_cast<size_t>(end - p));
    return to + (end - p);
}

// Built in one piece: a record is written for every line compiled.
void append_line_record(std::string& info, int line, int pc) {
    char text[kLineRecordMax];
    info.append(text, static_cast<size_t>(put_line_record(text, line, pc) - text));
}

// The blank that append_number puts first is what the parser recognises a body end by, so nothing
// may precede it on the line.
void append_body_end(std::string& info, int pc) {
    append_number(info, pc);
    end_line(info);
}

void append_main(std::string& info, int pc) {
    info += kMainLabel;
    append_body_end(info, pc);
}

// ---- the lookup index ----

class InfoIndex {
public:
    explicit InfoIndex(const InfoFile& info) {
        // Runs backwards so that the first declaration is stored last and wins: with entries 2 and
        // 5 at one address, 2 overwrites 5.
        for (size_t i = info.globals.size(); i-- > 0;) globals_[info.globals[i].address] = i;
        for (size_t i = info.arrays.size(); i-- > 0;) arrays_[info.arrays[i].address] = i;
        for (size_t i = 0; i < info.scopes.size(); ++i) {
            const Scope& s = info.scopes[i];
            (s.kind == Scope::Kind::Task ? task_scopes_ : function_scopes_).push_back({s.start, i});
        }
        // Pairs sort by start and then by scope index, so scopes with equal starts stay in
        // definition order, which local_at relies on.
        std::sort(task_scopes_.begin(), task_scopes_.end());
        std::sort(function_scopes_.begin(), function_scopes_.end());
        locals_of_.resize(info.scopes.size());
        for (size_t i = info.locals.size(); i-- > 0;) {
            const LocalVar& l = info.locals[i];
            // Lists edited by hand may hold a local without a valid scope; it stays in the list
            // but no scope lookup finds it.
            if (l.scope < 0 || static_cast<size_t>(l.scope) >= info.scopes.size()) continue;
            locals_[key(l.scope, l.address)] = i;
        }
        // A second, forward pass, because the backward one above would list the locals of a scope
        // in reverse file order.
        for (size_t i = 0; i < info.locals.size(); ++i) {
            const int scope = info.locals[i].scope;
            if (scope >= 0 && static_cast<size_t>(scope) < info.scopes.size()) locals_of_[scope].push_back(i);
        }
    }

    // The index stores positions, so `info` must hold the same lists it was built from.
    const GlobalVar* global_at(const InfoFile& info, unsigned address) const {
        auto it = globals_.find(address);
        return it == globals_.end() ? nullptr : &info.globals[it->second];
    }
    const ArrayDecl* array_at(const InfoFile& info, unsigned address) const {
        auto it = arrays_.find(address);
        return it == arrays_.end() ? nullptr : &info.arrays[it->second];
    }
    const LocalVar* local_at(const InfoFile& info, unsigned address, int pc) const {
        // The address decides which kind of scope is searched, so a task starting between a
        // function's start and pc cannot hide that function.
        const bool function = imagefmt::data_space(address) == imagefmt::DataSpace::FunctionLocal;
        const auto& starts = function ? function_scopes_ : task_scopes_;
        // The last scope starting at or before pc; among equal starts the latest defined.
        auto after = std::upper_bound(starts.begin(), starts.end(),
                                      std::make_pair(pc, std::numeric_limits<size_t>::max()));
        // pc lies before the first start, so there is no earlier element to step back to. With
        // starts 10 and 40, pc 5 ends here and pc 39 picks the scope at 10.
        if (after == starts.begin()) return nullptr;
        auto it = locals_.find(key(static_cast<int>(std::prev(after)->second), address));
        return it == locals_.end() ? nullptr : &info.locals[it->second];
    }
    const std::vector<size_t>& locals_of(int scope) const {
        // Static, so that the reference returned for an unknown scope outlives the call.
        static const std::vector<size_t> none;
        return scope >= 0 && static_cast<size_t>(scope) < locals_of_.size() ? locals_of_[scope] : none;
    }

private:
    static uint64_t key(int scope, unsigned address) {
        // Scope in the high half, address in the low half: scope 2 with address 5 gives
        // 0x200000005, so equal addresses in different scopes do not collide.
        return (static_cast<uint64_t>(static_cast<uint32_t>(scope)) << 32) | address;
    }
    std::unordered_map<unsigned, size_t> globals_, arrays_;
    std::vector<std::pair<int, size_t>> task_scopes_, function_scopes_;  // start, scope index
    std::unordered_map<uint64_t, size_t> locals_;                        // (scope, address) -> local
    std::vector<std::vector<size_t>> locals_of_;
};

const InfoIndex& InfoFile::index() const {
    // A const lookup may therefore write index_ on first use. Copies of an InfoFile share the
    // index, which works because it holds positions and not pointers.
    if (!index_) index_ = std::make_shared<const InfoIndex>(*this);
    return *index_;
}

// Makes a new index instead of altering the old one, so copies made earlier keep the index that
// matches their own lists.
void InfoFile::reindex() { index_ = std::make_shared<const InfoIndex>(*this); }

const GlobalVar* InfoFile::global_at(unsigned address) const { return index().global_at(*this, address); }

const ArrayDecl* InfoFile::array_at(unsigned address) const { return index().array_at(*this, address); }

bool InfoFile::is_string_address(unsigned address) const {
    const ArrayDecl* a = array_at(address);
    return a && a->is_string();
}

const LocalVar* InfoFile::local_at(unsigned address, int pc) const {
    return index().local_at(*this, address, pc);
}

const std::vector<size_t>& InfoFile::locals_of(int scope) const { return index().locals_of(scope); }

// ---- reading ----

namespace {

// The words are views into `line` and must not outlive its text. Runs of blanks produce no empty
// words; a tab counts as part of a word.
std::vector<std::string_view> split_blanks(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && line[i] == ' ') ++i;
        size_t start = i;
        while (i < line.size() && line[i] != ' ') ++i;
        if (i > start) words.push_back(line.substr(start, i - start));
    }
    return words;
}

bool parse_in_range(std::string_view text, long low, long high, long& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, out);
    // The whole text must be used up, so "12x" fails, as does a number too big for long. `out` may
    // already be changed on failure, which is why the callers parse into a local.
    return result.ec == std::errc() && result.ptr == last && out >= low && out <= high;
}

// An unsigned 16-bit number as the address writer writes it.
bool parse_u16(std::string_view text, uint16_t& out) {
    long v;
    if (!parse_in_range(text, 0, 0xFFFF, v)) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

// An image address: the address writer's range, which the "L:" line shares.
bool parse_pc(std::string_view text, int& out) {
    long v;
    if (!parse_in_range(text, 0, 0xFFFF, v)) return false;
    out = static_cast<int>(v);
    return true;
}

// A source line number, counted in 16 signed bits.
bool parse_line_number(std::string_view text, int& out) {
    long v;
    if (!parse_in_range(text, -0x8000, 0x7FFF, v)) return false;
    out = static_cast<int>(v);
    return true;
}

bool parse_letter(std::string_view text, char& out) {
    if (text.size() != 1 || !imagefmt::type_by_letter(text[0])) return false;
    out = text[0];
    return true;
}

// Parses the fields after the tag of a "VG:" or "VL:" line:
// name address [letter] pc.
bool parse_variable(const std::vector<std::string_view>& w, std::string& name, uint16_t& address,
                    char& type, int& pc) {
    // The tag counts as a word: "VG: count 12 300" has four and leaves the type 0, while a fifth
    // word puts the letter before the pc.
    if (w.size() != 4 && w.size() != 5) return false;
    name = std::string(w[1]);
    type = 0;
    if (w.size() == 5 && !parse_letter(w[3], type)) return false;
    return parse_u16(w[2], address) && parse_pc(w.back(), pc);
}

// Builds an InfoFile line by line, tracking the definition that is open.
class InfoParser {
public:
    InfoFile run(std::string_view text) {
        int number = 0;
        size_t pos = 0;
        while (pos < text.size()) {
            size_t end = text.find(kLineEnd, pos);
            // A last line without a line end is still parsed; `pos` then passes the end of the
            // text and stops the loop.
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++number;
            // Empty lines are counted but not reported, and parse_line may rely on a first
            // character.
            if (!line.empty() && !parse_line(line))
                info_.warnings.push_back("line " + std::to_string(number) + ": not understood: " +
                                         std::string(line.substr(0, 60)));
            pos = end + 1;
        }
        info_.reindex();
        return std::move(info_);
    }

private:
    InfoFile info_;
    // An index and not a pointer, since scopes may move when the vector grows; -1 means no
    // definition is open.
    int open_scope_ = -1;
    LineRecord last_line_;  // the latest "L:" line, for naming definitions
    bool have_last_line_ = false;

    bool parse_line(std::string_view line) {
        const std::string_view line_tag = kLineTag;
        // Matched as a prefix because the number follows the tag without a blank; the other tags
        // are compared as whole words.
        if (line.substr(0, line_tag.size()) == line_tag) return parse_line_record(line.substr(line_tag.size()));
        // Must come before the split, which would drop the leading blank. It also ensures that
        // w[0] exists below.
        if (line[0] == ' ') return parse_body_end(line);
        auto w = split_blanks(line);
        if (w[0] == kGlobalTag) return parse_global(w);
        if (w[0] == kArrayTag) return parse_array(w);
        if (w[0] == kLocalTag) return parse_local(w);
        if (w[0] == kTaskTag) return parse_task(w);
        if (w.size() == 2 && w[0] == kMainLabel) return parse_pc(w[1], info_.main_address);
        return false;
    }

    bool parse_line_record(std::string_view rest) {
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return false;
        LineRecord rec;
        if (!parse_line_number(rest.substr(0, colon), rec.line) || !parse_pc(rest.substr(colon + 1), rec.pc))
            return false;
        info_.lines.push_back(rec);
        last_line_ = rec;
        have_last_line_ = true;
        return true;
    }

    bool parse_body_end(std::string_view line) {
        int pc;
        if (!parse_pc(line.substr(1), pc)) return false;
        // A body end without an open scope is accepted silently: a function without parameters or
        // locals opened none.
        if (open_scope_ >= 0) info_.scopes[open_scope_].end = pc;
        open_scope_ = -1;
        return true;
    }

    bool parse_global(const std::vector<std::string_view>& w) {
        GlobalVar g;
        if (!parse_variable(w, g.name, g.address, g.type, g.pc)) return false;
        info_.globals.push_back(std::move(g));
        return true;
    }

    // "AG:" name address [letter] size1 size2 pc.
    bool parse_array(const std::vector<std::string_view>& w) {
        if (w.size() != 6 && w.size() != 7) return false;
        ArrayDecl a;
        a.name = std::string(w[1]);
        size_t next = 3;
        // With seven words w[3] is the letter and `next` moves to 4; with six it stays at 3, where
        // size1 stands.
        if (w.size() == 7 && !parse_letter(w[next++], a.type)) return false;
        uint16_t s1, s2;
        if (!parse_u16(w[2], a.address) || !parse_u16(w[next], s1) || !parse_u16(w[next + 1], s2) ||
            !parse_pc(w[next + 2], a.pc))
            return false;
        // Undoes the unsigned writing of append_number: 65535 becomes -1 again.
        a.size1 = static_cast<int16_t>(s1);
        a.size2 = static_cast<int16_t>(s2);
        info_.arrays.push_back(std::move(a));
        return true;
    }

    bool parse_local(const std::vector<std::string_view>& w) {
        LocalVar l;
        if (!parse_variable(w, l.name, l.address, l.type, l.pc)) return false;
        // Opened after the line has parsed, so a malformed "VL:" line starts no scope. Later
        // locals join it until a body end or a task line.
        if (open_scope_ < 0) open_function_scope(l.pc);
        l.scope = open_scope_;
        info_.locals.push_back(std::move(l));
        return true;
    }

    // A function has no line of its own: its scope opens with its first
    // parameter or local variable, at the address of its definition line.
    void open_function_scope(int pc) {
        Scope s;
        s.kind = Scope::Kind::Function;
        s.start = pc;
        if (have_last_line_ && last_line_.pc <= pc) {
            s.start = last_line_.pc;
            s.line = last_line_.line;
        }
        info_.scopes.push_back(s);
        open_scope_ = static_cast<int>(info_.scopes.size()) - 1;
    }

    bool parse_task(const std::vector<std::string_view>& w) {
        if (w.size() != 3) return false;
        TaskEntry t;
        t.name = std::string(w[1]);
        if (!parse_pc(w[2], t.entry)) return false;
        Scope s;
        s.kind = Scope::Kind::Task;
        s.name = t.name;
        s.start = t.entry;
        if (have_last_line_) s.line = last_line_.line;
        info_.scopes.push_back(s);
        // Replaces a scope that is still open; that one keeps its end of -1.
        open_scope_ = static_cast<int>(info_.scopes.size()) - 1;
        info_.tasks.push_back(std::move(t));
        return true;
    }
};

}  // namespace

InfoFile parse_info(std::string_view text) { return InfoParser().run(text); }

}  // namespace infofmt
