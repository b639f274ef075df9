// Signature help: the call the cursor stands in and the argument it is at.
// A built-in's signature is its row of the built-ins' table, the form the
// compiler's messages about its arguments show; a user function's is its
// definition, its parameters with their names and types.
#include <cctype>

#include "analysis.h"
#include "builtins.h"
#include "keywords.h"

namespace lsp {

namespace {

using bc::SymbolKind;

bool name_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; }

std::string lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// A '(' still open before the cursor: the word before it and the commas
// written inside it so far.
struct OpenParenthesis {
    std::string word;  // empty: none (a parenthesised value)
    int commas = 0;
};

// The parentheses open at `column` of the line, innermost last; none when
// the cursor stands in the line's comment.
std::vector<OpenParenthesis> open_parentheses(const std::string& text, int column) {
    std::vector<OpenParenthesis> open;
    bool in_string = false;
    const int end = std::min(column, static_cast<int>(text.size()));
    for (int i = 0; i < end; ++i) {
        const char c = text[static_cast<size_t>(i)];
        if (c == '/' && i + 1 < static_cast<int>(text.size()) && text[static_cast<size_t>(i) + 1] == '/') return {};
        if (c == '"') in_string = !in_string;
        if (in_string) continue;
        if (c == ',' && !open.empty()) ++open.back().commas;
        if (c == ')' && !open.empty()) open.pop_back();
        if (c != '(') continue;
        int from = i;
        while (from > 0 && (text[static_cast<size_t>(from) - 1] == ' ' || text[static_cast<size_t>(from) - 1] == '\t')) --from;
        int start = from;
        while (start > 0 && name_char(text[static_cast<size_t>(start) - 1])) --start;
        OpenParenthesis p;
        if (start < from && !std::isdigit(static_cast<unsigned char>(text[static_cast<size_t>(start)])))
            p.word = text.substr(static_cast<size_t>(start), static_cast<size_t>(from - start));
        open.push_back(p);
    }
    return open;
}

// A built-in's form, each name between its parentheses a parameter.
SignatureHelp builtin_signature(const bc::Builtin& function) {
    SignatureHelp help;
    help.label = function.form;
    for (const bc::KeywordEntry& k : bc::keyword_table)
        if (k.code == function.code) help.documentation = k.summary;
    const size_t open = help.label.find('(');
    if (open == std::string::npos || function.count == 0) return help;
    int from = static_cast<int>(open) + 1;
    for (int i = from; i < static_cast<int>(help.label.size()); ++i) {
        const char c = help.label[static_cast<size_t>(i)];
        if (c != ',' && c != ')') continue;
        help.parameters.push_back({from, i});
        from = i + 2;  // past ", "
    }
    return help;
}

}  // namespace

// "name(first type, second type) type", as the function is defined.
SignatureHelp Analysis::function_signature(int function) const {
    const auto& symbols = result_.symbols.symbols;
    const bc::SymbolInfo& f = symbols[static_cast<size_t>(function)];
    std::vector<std::string> names;
    for (const bc::SymbolInfo& s : symbols)
        if (s.kind == SymbolKind::Parameter && s.owner == function) names.push_back(s.name);
    SignatureHelp help;
    std::string label = f.name + "(";  // source characters, one byte each, until the end
    for (size_t i = 0; i < f.params.size(); ++i) {
        if (i > 0) label += ", ";
        const int from = static_cast<int>(label.size());
        if (i < names.size()) label += names[i] + " ";
        label += type_name(f.params[i]);
        help.parameters.push_back({from, static_cast<int>(label.size())});
    }
    label += ")";
    if (*type_name(f.type)) label += std::string(" ") + type_name(f.type);
    help.label = latin1_to_utf8(label);
    return help;
}

std::optional<SignatureHelp> Analysis::signature_help(int file, Cursor at) const {
    if (!valid_file(file)) return std::nullopt;
    const std::string text = utf8_to_latin1(files_[static_cast<size_t>(file)].text.line(at.line));
    std::vector<OpenParenthesis> open = open_parentheses(text, at.column);
    // The innermost call: a parenthesised value or an index inside a call's
    // argument is part of that argument.
    for (auto p = open.rbegin(); p != open.rend(); ++p) {
        if (p->word.empty()) continue;
        std::optional<SignatureHelp> help;
        if (const bc::Builtin* function = bc::builtin(bc::keyword_code(lower(p->word))))
            help = builtin_signature(*function);
        else if (const int s = find_by_name(p->word, file, at.line + 1, false);
                 s >= 0 && result_.symbols.symbols[static_cast<size_t>(s)].kind == SymbolKind::Function)
            help = function_signature(s);
        if (!help) continue;
        help->active_parameter = p->commas;
        return help;
    }
    return std::nullopt;
}

}  // namespace lsp
