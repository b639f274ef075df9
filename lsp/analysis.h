// What the editor asks about one compiled program, answered from the compile
// result alone: diagnostics, outline, definitions, references, hover and
// completion, as plain results (files of the program, 0-based lines, columns
// counting the characters of the source, one per byte of the 8-bit text).
// protocol.h turns them into the protocol's JSON. The server builds one
// Analysis per compile; tests build them from small hand-made results.
#pragma once

#include <climits>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "compile.h"
#include "text.h"

namespace lsp {

// One file of the program: file i is file i of the compile's source map (the
// main program first).
struct SourceFile {
    std::string uri;
    Text text;
};

// A place the client asked about: 0-based line and column (characters of
// the source), within the file.
struct Cursor {
    int line = 0;
    int column = 0;
};

// A stretch of text from (line, column) to (end_line, end_column), in file
// `file` of the program; end_column kEndOfLine stands for the end of its
// line. A file of -1 is one the program did not load: its columns are taken
// as they are.
constexpr int kEndOfLine = INT_MAX;
struct Range {
    int file = -1;
    int line = 0, column = 0;
    int end_line = 0, end_column = 0;
};

struct Location {
    std::string uri;
    Range range;
};

struct Related {
    Location location;
    std::string message;  // UTF-8
};

// A change of one file: the text of `location` replaced by `text` (UTF-8).
struct Edit {
    Location location;
    std::string text;
};

// A fix the message names, ready to apply.
struct QuickFix {
    std::string title;  // UTF-8
    std::vector<Edit> edits;
};

struct Problem {
    bc::Severity severity = bc::Severity::Error;
    Range range;
    std::string message;     // UTF-8
    std::string warning;     // a warning's name (as -Wno-NAME takes it); empty for the rest
    std::vector<Related> related;
    std::vector<QuickFix> fixes;  // each one alternative; edits of files the program loaded
};

// One entry of a file's outline.
struct OutlineEntry {
    std::string name;  // UTF-8
    bc::SymbolKind kind = bc::SymbolKind::Label;
    std::string detail;     // type, dimensions, parameters
    Range range;            // the definition and, for a function or task, its body
    Range selection;        // the defining word
    bool nested = false;    // a local or parameter, named in `container`
    std::string container;
    std::vector<OutlineEntry> children;  // of a function or task: its locals in this file
};

struct HoverText {
    std::string markdown;
    std::optional<Range> range;
};

enum class CompletionKind { Keyword, Constant, Variable, Function, Task, Label };

struct CompletionEntry {
    std::string label;
    CompletionKind kind = CompletionKind::Keyword;
    std::string detail, documentation;          // empty: none
    std::string sort_text, filter_text, insert_text;  // empty: none
};

// The signature of the call around the cursor: a built-in's form or a user
// function's definition, its parameters as stretches of the label (from, to:
// characters, one per source character), the one the cursor is at counted
// from 0 by the commas before it.
struct SignatureHelp {
    std::string label;  // UTF-8
    std::vector<std::pair<int, int>> parameters;
    std::string documentation;  // empty: none
    int active_parameter = 0;
};

class Analysis {
public:
    // `include_folder` is the folder include names are taken relative to.
    Analysis(bc::CompileResult result, std::vector<SourceFile> files, std::string include_folder);

    const bc::CompileResult& result() const { return result_; }
    const std::vector<SourceFile>& files() const { return files_; }
    int file_of(const std::string& uri) const;  // -1 when the program does not use it

    std::vector<Problem> diagnostics(int file) const;
    // Every name defined in the file, in the order of the compiler's index.
    std::vector<OutlineEntry> outline(int file) const;
    std::optional<Location> definition(int file, Cursor at) const;
    std::vector<Location> references(int file, Cursor at, bool include_declaration) const;
    std::optional<HoverText> hover(int file, Cursor at) const;
    std::vector<CompletionEntry> completion(int file, Cursor at) const;
    std::optional<SignatureHelp> signature_help(int file, Cursor at) const;  // signature_help.cpp

    // The path an include name stands for (the name as written, without ".kvb").
    std::string include_path(const std::string& name) const;

private:
    struct Word {
        std::string text;  // as written
        int column = 0;    // 0-based first character
        int end = 0;       // one past the last
    };
    struct IncludeName {
        std::string name;
        int line = 0, column = 0, end = 0;  // 0-based, in characters
    };

    bool valid_file(int file) const { return file >= 0 && file < static_cast<int>(files_.size()); }
    bool same_file(int a, int b) const;
    int lead(int file, int line1) const;
    Range range(int file, int line1, int col1, int length) const;
    Location location(int file, int line1, int col1, int length) const;
    std::optional<Location> symbol_location(int symbol) const;
    OutlineEntry outline_entry(int file, int symbol) const;
    std::optional<Word> word_at(int file, int line, int column) const;
    std::vector<Word> code_words(int file, int line) const;
    int indexed_at(int file, int line1, int col1) const;  // defined or used there in the index; -1 when none
    int symbol_at(int file, Cursor at) const;  // defined or used there; -1 when none
    int owner_at(int file, int line1) const;   // function or task whose body holds the line
    int compare_places(bc::SourcePos a, bc::SourcePos b) const;
    bool past_error(int file, int line1, int col1) const;
    int symbol_by_name(int file, int line, const Word& word) const;
    int find_by_name(const std::string& name, int file, int line1, bool label_first) const;
    std::vector<IncludeName> includes_in(int file) const;
    std::optional<IncludeName> include_at(int file, Cursor at) const;
    Location include_location(int file, const IncludeName& inc) const;
    std::string describe(int symbol) const;
    void names_in_scope(int file, Cursor at, const std::function<bool(const std::string&)>& wanted,
                        std::vector<CompletionEntry>& items) const;
    SignatureHelp function_signature(int function) const;
    bc::Diagnostic console_failure() const;
    bc::SourcePos include_site(int file) const;
    std::string include_name(int file) const;  // as the compiler names it

    bc::CompileResult result_;
    std::vector<SourceFile> files_;
    std::string include_folder_;
    std::vector<bc::Diagnostic> diagnostics_;
    std::vector<int> body_end_;  // per symbol: last line (1-based) of a function or task body
    std::vector<int> lead_;      // per file: characters of line 1 before the compiler's column 1
    bc::SourcePos first_error_;  // where the compiler stopped; unknown when it did not
};

// A type code's name ("int"); empty for none.
const char* type_name(int8_t type);

}  // namespace lsp
