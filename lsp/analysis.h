// What the editor asks about one compiled program, answered from the compile
// result alone: diagnostics, outline, definitions, references, hover and
// completion, as protocol JSON. The server builds one Analysis per compile;
// tests build them from small hand-made results.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "compiler.h"
#include "text.h"

namespace lsp {

using nlohmann::json;

// A protocol position: 0-based line, character in the agreed encoding.
struct Position {
    int line = 0;
    int character = 0;
};

// One file of the program: file i is file i of the compile's source map (the
// main program first).
struct SourceFile {
    std::string uri;
    Text text;
};

class Analysis {
public:
    // `include_folder` is the folder include names are taken relative to.
    Analysis(bc::CompileResult result, std::vector<SourceFile> files, std::string include_folder,
             Encoding encoding);

    const bc::CompileResult& result() const { return result_; }
    const std::vector<SourceFile>& files() const { return files_; }
    int file_of(const std::string& uri) const;  // -1 when the program does not use it

    json diagnostics(int file) const;  // Diagnostic[]
    json document_symbols(int file, bool hierarchical) const;
    json definition(int file, Position pos) const;  // Location or null
    json references(int file, Position pos, bool include_declaration) const;
    json hover(int file, Position pos) const;  // Hover or null
    json completion(int file, Position pos) const;  // CompletionItem[]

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

    bool same_file(int a, int b) const;
    int lead(int file, int line1) const;
    json range(int file, int line1, int col1, int length) const;
    json span(int file, int line, int column, int end) const;
    json location(int file, int line1, int col1, int length) const;
    json symbol_location(int symbol) const;
    Position within(int file, Position pos) const;
    int column_at(int file, Position pos) const;
    std::optional<Word> word_at(int file, int line, int column) const;
    std::vector<Word> code_words(int file, int line) const;
    int indexed_at(int file, int line1, int col1) const;  // defined or used there in the index; -1 when none
    int symbol_at(int file, Position pos) const;  // defined or used there; -1 when none
    int owner_at(int file, int line1) const;      // function or task whose body holds the line
    int compare_places(bc::SourcePos a, bc::SourcePos b) const;
    bool past_error(int file, int line1, int col1) const;
    int symbol_by_name(int file, int line, const Word& word) const;
    int find_by_name(const std::string& name, int file, int line1, bool label_first) const;
    std::vector<IncludeName> includes_in(int file) const;
    std::optional<IncludeName> include_at(int file, Position pos) const;
    json include_location(int file, const IncludeName& inc) const;
    std::string describe(int symbol) const;
    bc::Diagnostic console_failure() const;
    bc::SourcePos include_site(int file) const;
    std::string include_name(int file) const;  // as the compiler names it

    bc::CompileResult result_;
    std::vector<SourceFile> files_;
    std::string include_folder_;
    Encoding encoding_;
    std::vector<bc::Diagnostic> diagnostics_;
    std::vector<int> body_end_;  // per symbol: last line (1-based) of a function or task body
    std::vector<int> lead_;      // per file: characters of line 1 before the compiler's column 1
    bc::SourcePos first_error_;  // where the compiler stopped; unknown when it did not
};

const char* type_name(int8_t type);

}  // namespace lsp
