// The fixes that messages name, as edits of the source: the word to drop or
// to write instead, the closing word a body lacks. A routine that names a
// fix offers it here; the error raised next carries it.
#include "compiler.h"

namespace bc {

namespace {

bool blank(char ch) { return ch == ' ' || ch == '\t'; }

// The blanks at the start of a line.
std::string indentation(std::string_view line) {
    size_t n = 0;
    while (n < line.size() && blank(line[n])) ++n;
    return std::string(line.substr(0, n));
}

}  // namespace

TextEdit Compiler::edit(TokenSpan at, std::string text) const {
    return TextEdit{where(at), std::max(at.length, 0), std::move(text)};
}

void Compiler::offer_fix(std::string title, std::vector<TextEdit> edits) const {
    for (const TextEdit& e : edits)
        if (!e.at.known() || e.at.file != edits.front().at.file) return;
    if (edits.empty()) return;
    fixes_named.push_back(Fix{std::move(title), std::move(edits)});
}

TokenSpan Compiler::with_blanks_before(TokenSpan at) const {
    if (!at.known()) return at;
    const std::vector<char>& text = lex.program_buffer();
    while (at.start > 0 && blank(text[static_cast<size_t>(at.start - 1)])) {
        --at.start;
        ++at.length;
    }
    return at;
}

TokenSpan Compiler::rest_of_line(int from) const {
    const std::vector<char>& text = lex.program_buffer();
    int end = from;
    while (static_cast<size_t>(end) < text.size() && text[static_cast<size_t>(end)] != '\r' &&
           text[static_cast<size_t>(end)] != '\0' && !lex.comment_at(end))
        ++end;
    while (end > from && blank(text[static_cast<size_t>(end - 1)])) --end;
    return TokenSpan{from, end - from};
}

std::string Compiler::line_end_of(const SourcePos& pos) const {
    if (!pos.known() || pos.file >= source_map.file_count()) return "\r\n";
    const std::string& text = source_map.file_text(pos.file);
    const std::string_view line = source_map.line_view(pos);
    const size_t end = static_cast<size_t>(line.data() - text.data()) + line.size();
    if (end < text.size() && text[end] == '\r') return end + 1 < text.size() && text[end + 1] == '\n' ? "\r\n" : "\r";
    if (end < text.size()) return "\n";
    // The file's last line has no line end: the one before it tells, CR LF when none does.
    const size_t previous = text.find_last_of("\r\n", line.data() - text.data());
    if (previous == std::string::npos || line.data() == text.data()) return "\r\n";
    if (text[previous] == '\n') return previous > 0 && text[previous - 1] == '\r' ? "\r\n" : "\n";
    return "\r";
}

std::string Compiler::indentation_of(const SourcePos& pos) const { return indentation(source_map.line_view(pos)); }

void Compiler::offer_new_line(const std::string& title, const SourcePos& before, const SourcePos& like,
                              const std::string& words, bool at_end) const {
    if (!before.known() || !like.known() || before.file != like.file) return;
    const std::string eol = line_end_of(like);
    const std::string line = indentation_of(like) + words;
    if (!at_end) return offer_fix(title, {TextEdit{SourcePos{before.file, before.line, 1}, 0, line + eol}});
    // At the end of the program: after its last line, which may lack its line end.
    const std::string& text = source_map.file_text(before.file);
    int last = 1;
    for (size_t i = 0; i < text.size(); ++i)
        if (text[i] == '\n' || (text[i] == '\r' && (i + 1 >= text.size() || text[i + 1] != '\n'))) ++last;
    const bool ends_with_line_end = !text.empty() && (text.back() == '\n' || text.back() == '\r');
    if (ends_with_line_end) return offer_fix(title, {TextEdit{SourcePos{before.file, last, 1}, 0, line + eol}});
    const SourcePos end{before.file, last, static_cast<int>(source_map.line_view(SourcePos{before.file, last, 1}).size()) + 1};
    offer_fix(title, {TextEdit{end, 0, eol + line}});
}

void Compiler::offer_closer(const OpenBlock& open, TokenSpan at) const {
    const std::string keyword = open.keyword;
    const char* closer = keyword == "FOR" ? "next"
                         : keyword == "IF" || keyword == "WHILE" || keyword == "SELECT" || keyword == "TASK" ? "end"
                                                                                                               : nullptr;
    if (!closer || !fixes_named.empty()) return;
    const bool at_end = tok() == TOK_END || !at.known() || lex.text_at(at).empty() || lex.text_at(at)[0] == '\0';
    const SourcePos opened = where(open.at);
    const SourcePos before = at.known() ? where(at) : opened;
    std::string title = std::string("Insert '") + closer + "' to close the " + keyword + " of line " + std::to_string(opened.line);
    offer_new_line(title, before, opened, closer, at_end);
}

}  // namespace bc
