// Reading "info.kvo" and "source.kvb" from in-memory text.
#include <algorithm>
#include <cctype>
#include <charconv>

#include "bdis.h"

namespace bdis {

int type_size(char letter) {
    switch (letter) {
        case 'B': return 1;
        case 'I': return 2;
        case 'L': return 4;
        case 'F': return 4;
        case 'D': return 8;
        default: return 0;
    }
}

const char* type_name(char letter) {
    switch (letter) {
        case 'B': return "byte";
        case 'I': return "int";
        case 'L': return "long";
        case 'F': return "float";
        case 'D': return "double";
        case 'S': return "string";
        default: return "untyped";
    }
}

int64_t ArrayDecl::storage() const {
    if (type == 'S') return int64_t{size1} + 3;
    if (type_size(type) == 0) return 0;  // entered without a type: nothing reserved
    int64_t second = size2 == 0 ? 1 : size2;
    return int64_t{type_size(type)} * size1 * second + 4;
}

const GlobalVar* InfoFile::global_at(unsigned address) const {
    for (const auto& g : globals)
        if (g.address == address) return &g;
    return nullptr;
}

const ArrayDecl* InfoFile::array_at(unsigned address) const {
    for (const auto& a : arrays)
        if (a.address == address) return &a;
    return nullptr;
}

bool InfoFile::is_string_address(unsigned address) const {
    const ArrayDecl* a = array_at(address);
    return a && a->is_string();
}

const LocalVar* InfoFile::local_at(unsigned address, int pc) const {
    Scope::Kind kind = address >= 0xC000 ? Scope::Kind::Function : Scope::Kind::Task;
    int best = -1;
    for (size_t i = 0; i < scopes.size(); ++i) {
        const Scope& s = scopes[i];
        if (s.kind == kind && s.start <= pc && (best < 0 || s.start >= scopes[best].start))
            best = static_cast<int>(i);
    }
    if (best < 0) return nullptr;
    for (const auto& l : locals)
        if (l.scope == best && l.address == address) return &l;
    return nullptr;
}

namespace {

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

bool parse_int(std::string_view text, long& out) {
    if (text.empty()) return false;
    const char* first = text.data();
    const char* last = first + text.size();
    auto result = std::from_chars(first, last, out);
    return result.ec == std::errc() && result.ptr == last;
}

// An unsigned 16-bit number as written by the compiler's address writer.
bool parse_u16(std::string_view text, uint16_t& out) {
    long v;
    if (!parse_int(text, v) || v < 0 || v > 0xFFFF) return false;
    out = static_cast<uint16_t>(v);
    return true;
}

bool parse_pc(std::string_view text, int& out) {
    long v;
    if (!parse_int(text, v) || v < -0x7FFFFFFFL || v > 0x7FFFFFFFL) return false;
    out = static_cast<int>(v);
    return true;
}

bool parse_letter(std::string_view text, char& out) {
    static const std::string_view letters = "BILFDS";
    if (text.size() != 1 || letters.find(text[0]) == std::string_view::npos) return false;
    out = text[0];
    return true;
}

// Parses the fields after the keyword of a "VG:" or "VL:" line:
// name address [letter] pc.
bool parse_variable(const std::vector<std::string_view>& w, std::string& name, uint16_t& address,
                    char& type, int& pc) {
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
            size_t end = text.find('\n', pos);
            if (end == std::string_view::npos) end = text.size();
            std::string_view line = text.substr(pos, end - pos);
            if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
            ++number;
            if (!line.empty() && !parse_line(line))
                info_.warnings.push_back("line " + std::to_string(number) + ": not understood: " +
                                         std::string(line.substr(0, 60)));
            pos = end + 1;
        }
        return std::move(info_);
    }

private:
    InfoFile info_;
    int open_scope_ = -1;
    LineRecord last_line_;  // the latest "L:" line, for naming definitions
    bool have_last_line_ = false;

    bool parse_line(std::string_view line) {
        if (line.substr(0, 2) == "L:") return parse_line_record(line.substr(2));
        if (line[0] == ' ') return parse_scope_end(line);
        auto w = split_blanks(line);
        if (w[0] == "VG:") return parse_global(w);
        if (w[0] == "AG:") return parse_array(w);
        if (w[0] == "VL:") return parse_local(w);
        if (w[0] == "Task:") return parse_task(w);
        if (w.size() == 2 && w[0] == "main") return parse_pc(w[1], info_.main_address);
        return false;
    }

    bool parse_line_record(std::string_view rest) {
        size_t colon = rest.find(':');
        if (colon == std::string_view::npos) return false;
        LineRecord rec;
        if (!parse_pc(rest.substr(0, colon), rec.line) || !parse_pc(rest.substr(colon + 1), rec.pc))
            return false;
        info_.lines.push_back(rec);
        last_line_ = rec;
        have_last_line_ = true;
        return true;
    }

    bool parse_scope_end(std::string_view line) {
        int pc;
        if (!parse_pc(line.substr(1), pc)) return false;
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

    bool parse_array(const std::vector<std::string_view>& w) {
        if (w.size() != 6 && w.size() != 7) return false;
        ArrayDecl a;
        a.name = std::string(w[1]);
        size_t next = 3;
        if (w.size() == 7 && !parse_letter(w[next++], a.type)) return false;
        uint16_t s1, s2;
        if (!parse_u16(w[2], a.address) || !parse_u16(w[next], s1) || !parse_u16(w[next + 1], s2) ||
            !parse_pc(w[next + 2], a.pc))
            return false;
        a.size1 = static_cast<int16_t>(s1);
        a.size2 = static_cast<int16_t>(s2);
        info_.arrays.push_back(std::move(a));
        return true;
    }

    bool parse_local(const std::vector<std::string_view>& w) {
        LocalVar l;
        if (!parse_variable(w, l.name, l.address, l.type, l.pc)) return false;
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
        open_scope_ = static_cast<int>(info_.scopes.size()) - 1;
        info_.tasks.push_back(std::move(t));
        return true;
    }
};

}  // namespace

InfoFile parse_info(std::string_view text) { return InfoParser().run(text); }

std::vector<std::string> split_source(std::string_view text) {
    size_t nul = text.find('\0');
    if (nul != std::string_view::npos) text = text.substr(0, nul);
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        while (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        lines.emplace_back(line);
        pos = end + 1;
    }
    return lines;
}

std::string function_name_in(std::string_view line) {
    auto lower = [](char c) { return static_cast<char>(std::tolower(static_cast<unsigned char>(c))); };
    size_t i = 0;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    static const std::string_view keyword = "function";
    if (line.size() - i <= keyword.size()) return "";
    for (size_t k = 0; k < keyword.size(); ++k)
        if (lower(line[i + k]) != keyword[k]) return "";
    i += keyword.size();
    if (line[i] != ' ' && line[i] != '\t') return "";
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    std::string name;
    while (i < line.size() && (std::isalnum(static_cast<unsigned char>(line[i])) || line[i] == '_'))
        name += lower(line[i++]);
    if (name.size() > 26) name.resize(26);  // function names are kept to 26 characters
    return name;
}

}  // namespace bdis
