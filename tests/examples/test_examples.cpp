// Every example program compiles with the real compiler, run the way a user
// runs it: from inside (a scratch copy of) the examples folder, so includes
// resolve relative to it.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "example_list.h"

namespace fs = std::filesystem;

namespace {

// Files the compilers write into the working directory; a developer's
// examples folder may hold them after a manual run.
bool is_generated(const fs::path& file) {
    const std::string name = file.filename().string();
    return name == "source.kvb" || name == "output.kvo" || name == "info.kvo" || name == "debug.kvo" ||
           name == "output.kvb" || file.extension() == ".hex";
}

// The listed files below `folder` ("" for all), relative to it.
std::vector<std::string> listed_under(const std::string& folder) {
    std::vector<std::string> files;
    const std::string prefix = folder.empty() ? "" : folder + "/";
    for (const std::string& file : examples::listed_files(EXAMPLES_DIR))
        if (file.compare(0, prefix.size(), prefix) == 0) files.push_back(file.substr(prefix.size()));
    return files;
}

// The programs with `extension` directly in `folder`, as listed, without it.
std::vector<std::string> programs_in(const std::string& folder, const std::string& extension) {
    std::vector<std::string> names;
    for (const std::string& file : listed_under(folder))
        if (file.find('/') == std::string::npos && fs::path(file).extension() == extension)
            names.push_back(fs::path(file).stem().string());
    std::sort(names.begin(), names.end());
    return names;
}

std::string read_file(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// A fresh copy of the listed example files below `folder` ("" for all) that
// is removed again at the end.
struct ScratchCopy {
    fs::path dir;
    explicit ScratchCopy(const std::string& folder = "") {
        static std::atomic<int> serial{0};
        dir = fs::temp_directory_path() /
              ("bc_examples_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
        fs::remove_all(dir);
        fs::create_directories(dir);
        const fs::path source = fs::path(EXAMPLES_DIR) / folder;
        for (const std::string& file : listed_under(folder)) {
            fs::create_directories((dir / file).parent_path());
            fs::copy_file(source / file, dir / file, fs::copy_options::overwrite_existing);
        }
    }
    ~ScratchCopy() {
        std::error_code ec;
        fs::remove_all(dir, ec);
    }
};

struct RunResult {
    int status = -1;
    std::string output;
};

// Runs `program` with `args` inside `dir`; standard output and error are kept.
RunResult run_in(const fs::path& dir, const std::string& program, const std::string& args) {
    const fs::path log = dir / "run.log";
    const std::string command = "cd '" + dir.string() + "' && '" + program + "' " + args + " > '" +
                                log.string() + "' 2>&1 < /dev/null";
    int raw = std::system(command.c_str());
    RunResult run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.output = read_file(log);
    return run;
}

std::vector<std::string> lines_of(const std::string& text, const std::string& line_end) {
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t end; (end = text.find(line_end, start)) != std::string::npos; start = end + line_end.size())
        lines.push_back(text.substr(start, end - start));
    if (start < text.size()) lines.push_back(text.substr(start));
    return lines;
}

// A well-formed Intel HEX record: ':' and hex digit pairs whose bytes add up
// to 0 modulo 256, with the byte count that the record states.
bool is_hex_record(const std::string& line) {
    if (line.size() < 11 || line[0] != ':' || line.size() % 2 == 0) return false;
    unsigned sum = 0;
    std::vector<unsigned> bytes;
    for (size_t i = 1; i + 1 < line.size(); i += 2) {
        const std::string pair = line.substr(i, 2);
        if (pair.find_first_not_of("0123456789ABCDEF") != std::string::npos) return false;
        bytes.push_back(static_cast<unsigned>(std::stoul(pair, nullptr, 16)));
        sum += bytes.back();
    }
    return bytes[0] + 5 == bytes.size() && sum % 256 == 0;
}

const fs::path kExamples = EXAMPLES_DIR;

}  // namespace

class ExampleProgram : public ::testing::TestWithParam<std::string> {};

TEST_P(ExampleProgram, CompilesToImageAndHex) {
    const std::string name = GetParam();
    ScratchCopy work;
    RunResult run = run_in(work.dir, BCOMPILE_PATH, name);
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find(" Bytes Code\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find(": warning: "), std::string::npos) << run.output;

    const std::string hex = read_file(work.dir / (name + ".hex"));
    const std::vector<std::string> records = lines_of(hex, "\n");
    ASSERT_GE(records.size(), 2u) << "no HEX file for " << name;
    EXPECT_EQ(records.front(), ":020000025000AC");
    for (const std::string& record : records) EXPECT_TRUE(is_hex_record(record)) << record;

    // The image file holds what the HEX data records carry.
    const std::string image = read_file(work.dir / "output.kvo");
    size_t carried = 0;
    for (size_t i = 1; i < records.size(); ++i) carried += std::stoul(records[i].substr(1, 2), nullptr, 16);
    EXPECT_EQ(carried, image.size());
}

#ifdef BDIS_PATH
TEST_P(ExampleProgram, ImagePassesVerification) {
    const std::string name = GetParam();
    ScratchCopy work;
    ASSERT_EQ(run_in(work.dir, BCOMPILE_PATH, name).status, 0);
    RunResult verify = run_in(work.dir, BDIS_PATH, "--verify output.kvo");
    EXPECT_EQ(verify.status, 0) << verify.output;
}
#endif

INSTANTIATE_TEST_SUITE_P(All, ExampleProgram, ::testing::ValuesIn(programs_in("", ".kvb")),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });

TEST(ExampleSet, HasTheDocumentedPrograms) {
    const std::vector<std::string> names = programs_in("", ".kvb");
    for (const char* wanted : {"blink", "line_follower", "ir_remote", "lcd_menu", "lookup_table", "tasks",
                               "library_demo"})
        EXPECT_NE(std::find(names.begin(), names.end(), wanted), names.end()) << wanted;
}

// The list names every example file there is, and only those: a new
// example left out of examples/examples.txt would go untested.
TEST(ExampleSet, TheListHoldsEveryExampleFile) {
    const std::vector<std::string> listed = listed_under("");
    for (const std::string& file : listed) EXPECT_TRUE(fs::is_regular_file(kExamples / file)) << file << " is listed but missing";
    for (const fs::directory_entry& entry : fs::recursive_directory_iterator(kExamples)) {
        const std::string file = fs::relative(entry.path(), kExamples).generic_string();
        if (!entry.is_regular_file() || is_generated(entry.path()) || file == "examples.txt") continue;
        EXPECT_NE(std::find(listed.begin(), listed.end(), file), listed.end()) << file << " is not in examples/examples.txt";
    }
}

TEST(ExampleSet, SourcesUseCrLfLineEnds) {
    for (const std::string& name : listed_under("")) {
        const fs::path file = kExamples / name;
        if (file.extension() != ".kvb" && file.extension() != ".bas") continue;
        const std::string text = read_file(file);
        bool bare_lf = false;
        for (size_t i = 0; i < text.size(); ++i) bare_lf = bare_lf || (text[i] == '\n' && (i == 0 || text[i - 1] != '\r'));
        EXPECT_FALSE(bare_lf) << file << " has a bare LF";
        EXPECT_TRUE(text.size() >= 2 && text.compare(text.size() - 2, 2, "\r\n") == 0)
            << file << " does not end with CR LF";
    }
}

// ---- the programs of the language reference ----
//
// Every ```basic block of docs/language.md is a complete program. A block
// after a line "Fails with: `MESSAGE`" must fail with that message; a block
// after a line "Warns with: `TEXT`" must compile with that warning, and every
// other block without any; a block after a line "File `PATH`:" is a file
// that other blocks include.

struct DocBlock {
    int line = 0;          // line of the opening fence
    std::string text;      // with LF line ends
    std::string failure;   // expected message, empty when it must compile
    std::string warning;   // the start of the one warning expected, empty for none
    std::string file;      // file name when the block is an include file
};

void PrintTo(const DocBlock& block, std::ostream* os) { *os << "docs/language.md line " << block.line; }

std::string between_backticks(const std::string& line) {
    size_t open = line.find('`');
    size_t close = open == std::string::npos ? open : line.find('`', open + 1);
    return close == std::string::npos ? "" : line.substr(open + 1, close - open - 1);
}

std::vector<DocBlock> doc_blocks() {
    std::vector<DocBlock> blocks;
    std::ifstream in(DOC_PATH);
    std::string line, last_text;
    int number = 0;
    while (std::getline(in, line)) {
        ++number;
        if (line == "```basic") {
            DocBlock block;
            block.line = number;
            if (last_text.rfind("Fails with: ", 0) == 0) block.failure = between_backticks(last_text);
            if (last_text.rfind("Warns with: ", 0) == 0) block.warning = between_backticks(last_text);
            if (last_text.rfind("File `", 0) == 0) block.file = between_backticks(last_text);
            while (std::getline(in, line) && line != "```") {
                ++number;
                block.text += line + "\n";
            }
            ++number;
            blocks.push_back(block);
            last_text.clear();
        } else if (!line.empty()) {
            last_text = line;
        }
    }
    return blocks;
}

void write_crlf(const fs::path& file, const std::string& text) {
    fs::create_directories(file.parent_path());
    std::ofstream out(file, std::ios::binary);
    for (char c : text) {
        if (c == '\n') out << '\r';
        out << c;
    }
}

class DocExample : public ::testing::TestWithParam<DocBlock> {};

TEST_P(DocExample, CompilesAsDocumented) {
    const DocBlock& block = GetParam();
    ScratchCopy work("lib");  // the doc's own files are added
    for (const DocBlock& other : doc_blocks())
        if (!other.file.empty()) write_crlf(work.dir / other.file, other.text);
    write_crlf(work.dir / "example.kvb", block.text);
    RunResult run = run_in(work.dir, BCOMPILE_PATH, "example");
    if (block.failure.empty()) {
        EXPECT_EQ(run.status, 0) << "docs/language.md line " << block.line << ":\n" << run.output;
        const size_t warning = run.output.find(": warning: ");
        if (block.warning.empty()) {
            EXPECT_EQ(warning, std::string::npos) << "docs/language.md line " << block.line << ":\n" << run.output;
        } else {
            EXPECT_NE(run.output.find(": warning: " + block.warning), std::string::npos)
                << "docs/language.md line " << block.line << " expects the warning \"" << block.warning << "\":\n"
                << run.output;
            EXPECT_EQ(run.output.find(": warning: ", warning + 1), std::string::npos)
                << "docs/language.md line " << block.line << " draws more than its one warning:\n" << run.output;
        }
    } else {
        EXPECT_EQ(run.status, 1) << "docs/language.md line " << block.line;
        EXPECT_NE(run.output.find(block.failure + " \n"), std::string::npos)
            << "docs/language.md line " << block.line << " expects \"" << block.failure << "\":\n"
            << run.output;
    }
}

std::vector<DocBlock> doc_programs() {
    std::vector<DocBlock> programs;
    for (const DocBlock& block : doc_blocks())
        if (block.file.empty()) programs.push_back(block);
    return programs;
}

INSTANTIATE_TEST_SUITE_P(LanguageReference, DocExample, ::testing::ValuesIn(doc_programs()),
                         [](const ::testing::TestParamInfo<DocBlock>& info) {
                             return "line_" + std::to_string(info.param.line);
                         });

TEST(DocExamples, TheReferenceHasExamples) { EXPECT_GE(doc_programs().size(), 30u); }

#ifdef LINKCOMP_PATH
class LegacyProgram : public ::testing::TestWithParam<std::string> {};

// The merged HEX file is the interpreter image without its end-of-file record,
// followed by the program's data records from load address 0x8000 on.
TEST_P(LegacyProgram, LinksWithTheInterpreterImage) {
    const std::string name = GetParam();
    ScratchCopy work("legacy");
    RunResult run = run_in(work.dir, LINKCOMP_PATH, name);
    ASSERT_EQ(run.status, 0) << run.output;

    const std::string interpreter = read_file(work.dir / "interpreter.ram");
    const std::string eof_record = ":00000001FF\r\n";
    ASSERT_GE(interpreter.size(), eof_record.size());
    ASSERT_EQ(interpreter.substr(interpreter.size() - eof_record.size()), eof_record);
    const std::string kept = interpreter.substr(0, interpreter.size() - eof_record.size());

    const std::string hex = read_file(work.dir / (name + ".hex"));
    ASSERT_EQ(hex.compare(0, kept.size(), kept), 0) << "the interpreter records are not copied unchanged";
    const std::vector<std::string> program = lines_of(hex.substr(kept.size()), "\r\n");
    ASSERT_FALSE(program.empty());
    EXPECT_EQ(program.front().substr(3, 4), "8000");
    size_t carried = 0;
    for (const std::string& record : program) {
        EXPECT_TRUE(is_hex_record(record)) << record;
        EXPECT_EQ(record.substr(7, 2), "00") << "only data records follow the interpreter";
        carried += std::stoul(record.substr(1, 2), nullptr, 16);
    }
    EXPECT_EQ(carried, read_file(work.dir / "output.kvb").size());
}

// Until a legacy example exists the suite has no instances.
GTEST_ALLOW_UNINSTANTIATED_PARAMETERIZED_TEST(LegacyProgram);
INSTANTIATE_TEST_SUITE_P(All, LegacyProgram, ::testing::ValuesIn(programs_in("legacy", ".bas")),
                         [](const ::testing::TestParamInfo<std::string>& info) { return info.param; });
#endif
