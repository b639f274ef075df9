// The real bcompile program in a fresh directory: its files against the
// in-process core and against expected bytes, the HEX file decoded by
// objcopy, and the exit status and files of failed runs.
#include <gtest/gtest.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <sstream>

#include "compile_helper.h"

using namespace bctest;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps CR LF pairs and zero bytes as they are on disk, which the byte comparisons
// below depend on. A file that cannot be opened comes back as an empty string, so a missing output
// shows up as a mismatch, not as an exception.
std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

// Replaces a file that already exists. The stream closes on return, so the bytes are written out
// before a later run() starts a process that reads them.
void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

// Inside single quotes the shell leaves blanks and $ alone; the path itself must not contain a
// single quote.
std::string shell_quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// A working directory of its own, removed afterwards; the console output of a
// run goes to a file beside it so the directory only holds what bcompile wrote.
class Workspace {
public:
    // create_directory returns false when the name is already taken, so a collision with another
    // run just draws a new number. Other failures throw, so the loop cannot spin on an unwritable
    // temp directory.
    Workspace() {
        std::random_device random;
        for (;;) {
            root_ = fs::temp_directory_path() / ("bcompile_e2e_" + std::to_string(random()));
            if (fs::create_directory(root_)) break;
        }
        dir_ = root_ / "work";
        fs::create_directory(dir_);
    }
    // The error_code overload does not report a failed removal by throwing, which a destructor
    // must not do.
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& dir() const { return dir_; }
    fs::path file(const std::string& name) const { return dir_ / name; }

    struct Run {
        int status;
        std::string console;
    };
    // Runs `program` through the shell with dir_ as its working directory, since bcompile is given
    // bare names and writes its output there. The && keeps the program from running elsewhere when
    // the cd fails. Arguments are quoted like paths and must not contain a single quote.
    Run run(const std::string& program, const std::vector<std::string>& args) const {
        std::string command = "cd " + shell_quoted(dir_) + " && " + shell_quoted(program);
        for (const std::string& a : args) command += " '" + a + "'";
        const fs::path out = root_ / "console.txt";
        // stdout is redirected first and stderr then joined to it; the other way round stderr
        // would miss the file. The file lies in root_, so listing() does not see it, and each run
        // overwrites it.
        command += " > " + shell_quoted(out) + " 2>&1";
        int raw = std::system(command.c_str());
        // system() returns a wait status, not an exit code. An abnormal end becomes -1, which
        // matches neither the 0 nor the 1 the tests expect.
        int status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
        return {status, read_file(out)};
    }
    Run bcompile(const std::vector<std::string>& args) const { return run(BCOMPILE_PATH, args); }

    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        // directory_iterator gives no fixed order; sorting lets tests compare against a literal
        // list.
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path root_;
    fs::path dir_;
};

// The in-process core on the same files.
bc::CompileResult compile_in_process(const std::vector<std::string>& args,
                                     const std::map<std::string, std::string>& files) {
    return bc::compile(args, reader_over(files));
}

const std::map<std::string, std::string> kProgram = {
    {"demo.kvb", crlf("// demo\n#include lib\nvar n int\ndim s(5) string\nmain:\n"
                      "n = n + 1\ns = \"hi\" // greeting\nprint s\ngoto main\n")},
    {"lib.kvb", crlf("var k byte\n")},
};

// The header takes 50 bytes and the one array entry 6, so code starts at 56 (0x38). The statements
// take 13, 8, 5 and 3 bytes and begin at 56, 69, 77 and 82, the addresses info.kvo must list. k
// fills byte 0 of the variables and n bytes 1 and 2, which puts s at 3.
Bytes expected_image() {
    return cat({header(0x38, 0, 1),                                                         // main at 56, one array
                b({0x00, 0x03, 0x00, 0x05, 0x00, 0x00}),                                    // s at 3, 5 long
                b({0xD0, 0x00, 0x01}), lng(1), b({0x2B, 0x3D, 0xD5, 0x00, 0x01}),           // n = n + 1
                b({0xCD, 0x68, 0x69, 0x00, 0x3D, 0x00, 0x03, 0xC7}),                        // s = "hi"
                b({0xC6, 0x00, 0x03, 0x3D, 0x95}),                                          // print s
                b({0x82, 0x00, 0x38}),                                                      // goto main
                b({0, 0, 0, 0})});
}

Bytes as_bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

TEST(EndToEnd, ProgramCompilesToTheExpectedFiles) {
    Workspace ws;
    for (const auto& [name, text] : kProgram) write_file(ws.file(name), text);
    Workspace::Run run = ws.bcompile({"demo"});
    ASSERT_EQ(run.status, 0) << run.console;

    bc::CompileResult core = compile_in_process({"demo"}, kProgram);
    ASSERT_EQ(core.status, 0);
    EXPECT_EQ(run.console, core.console);
    EXPECT_TRUE(run.console.find("88 Bytes Code\n") != std::string::npos) << run.console;

    const std::string image = read_file(ws.file("output.kvo"));
    EXPECT_EQ(hex(as_bytes(image)), hex(expected_image()));
    EXPECT_EQ(as_bytes(image), core.image);

    const std::string info = read_file(ws.file("info.kvo"));
    EXPECT_EQ(info,
              "VG: k 0 B 50\nVG: n 1 I 50\nAG: s 3 S 5 0 50\n"
              "L:5:56\nL:6:56\nL:7:69\nL:8:77\nL:9:82\nmain 56\n");
    EXPECT_EQ(info, core.info);

    // The comment line turns into an empty line, and the blank before "// greeting" survives. The
    // file ends with one zero byte.
    const std::string source = read_file(ws.file("source.kvb"));
    EXPECT_EQ(source, crlf("\nvar k byte\nvar n int\ndim s(5) string\nmain:\nn = n + 1\ns = \"hi\" \nprint s\ngoto main\n") +
                          std::string(1, '\0'));
    EXPECT_EQ(source, *core.source);

    const std::string hex_text = read_file(ws.file("demo.hex"));
    ASSERT_TRUE(core.hex);
    EXPECT_EQ(hex_text, *core.hex);
    // An extended segment address record for 0x5000. Its checksum is the two's complement of the
    // byte sum: 02 + 02 + 50 = 54, giving AC.
    EXPECT_EQ(hex_text.substr(0, 16), ":020000025000AC\n");
    EXPECT_EQ(hex_text.find('\r'), std::string::npos);

    EXPECT_EQ(ws.listing(), (std::vector<std::string>{"debug.kvo", "demo.hex", "demo.kvb", "info.kvo", "lib.kvb",
                                                      "output.kvo", "source.kvb"}));
}

TEST(EndToEnd, HexFileDecodesToTheImage) {
    Workspace ws;
    for (const auto& [name, text] : kProgram) write_file(ws.file(name), text);
    // objcopy writes the bytes from the lowest address on, which is image
    // address 0 at segment 0x5000 (base 0x50000) plus load offset 0x0100.
    auto decoded = [&]() {
        Workspace::Run decode = ws.run(OBJCOPY_PATH, {"-I", "ihex", "-O", "binary", "demo.hex", "decoded.bin"});
        EXPECT_EQ(decode.status, 0) << decode.console;
        return as_bytes(read_file(ws.file("decoded.bin")));
    };
    ASSERT_EQ(ws.bcompile({"demo"}).status, 0);
    EXPECT_EQ(hex(decoded()), hex(expected_image()));

    // Overwrites demo.hex, so the next decoded() call sees the new image.
    ASSERT_EQ(ws.bcompile({"demo", "1"}).status, 0);  // with line records: a larger image
    const std::string image = read_file(ws.file("output.kvo"));
    ASSERT_GT(image.size(), expected_image().size());
    EXPECT_EQ(hex(decoded()), hex(as_bytes(image)));

    Workspace::Run listing = ws.run(OBJCOPY_PATH, {"-I", "ihex", "-O", "srec", "demo.hex", "decoded.srec"});
    ASSERT_EQ(listing.status, 0) << listing.console;
    const std::string srec = read_file(ws.file("decoded.srec"));
    // S2 records carry a three-byte address. The count 0x14 is 20: 3 address bytes, 16 data bytes
    // and a checksum.
    EXPECT_NE(srec.find("S2140501"), std::string::npos) << "first data at 0x050100: " << srec.substr(0, 200);
}

TEST(EndToEnd, FailedCompilationKeepsAnEarlierHexFile) {
    Workspace ws;
    const std::map<std::string, std::string> files = {{"demo.kvb", crlf("main:\ngoto main\nprint (1\n")}};
    for (const auto& [name, text] : files) write_file(ws.file(name), text);
    // A lone end-of-file record: valid HEX that this compiler run would not produce, so any
    // overwrite is noticed.
    write_file(ws.file("demo.hex"), ":00000001FF\n");
    Workspace::Run run = ws.bcompile({"demo"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("unbalanced paratheses error at line 4 \n"), std::string::npos) << run.console;
    EXPECT_EQ(read_file(ws.file("demo.hex")), ":00000001FF\n");

    bc::CompileResult core = compile_in_process({"demo"}, files);
    EXPECT_EQ(run.console.substr(0, core.console.size()), core.console);
    // The search starts one character early because the newline before "note:" may be the last
    // character of the core's own output.
    EXPECT_NE(run.console.find("\nnote: 'demo.hex' from an earlier run was left unchanged", core.console.size() - 1),
              std::string::npos) << run.console;
    EXPECT_EQ(as_bytes(read_file(ws.file("output.kvo"))), core.image);
    EXPECT_EQ(read_file(ws.file("info.kvo")), core.info);
    EXPECT_EQ(read_file(ws.file("info.kvo")), "L:1:50\nL:2:50\nL:3:53\nmain 50\n");
    EXPECT_EQ(read_file(ws.file("source.kvb")), *core.source);
    // Placeholders stay zero in the file, and there is no trailer.
    const Bytes image = as_bytes(read_file(ws.file("output.kvo")));
    // 50 header bytes, 3 for the GOTO and 5 for the literal 1. The error comes before PRINT emits
    // its own bytes.
    ASSERT_EQ(image.size(), 58u);
    // Bytes 5 and 6 hold the address of the entry jump, filled in only when compilation succeeds.
    EXPECT_EQ(hex(Bytes(image.begin() + 5, image.begin() + 7)), "00 00");
    EXPECT_EQ(hex(Bytes(image.begin() + 50, image.end())), hex(cat({b({0x82, 0, 0}), lng(1)})));
}

TEST(EndToEnd, MissingSourceWritesNothing) {
    Workspace ws;
    Workspace::Run run = ws.bcompile({"absent"});
    EXPECT_EQ(run.status, 1);
    EXPECT_EQ(run.console, "loading absent.kvb\nFile open Error\n"
                           "error: cannot read 'absent.kvb': No such file or directory\n");
    EXPECT_TRUE(ws.listing().empty());

    Workspace::Run nameless = ws.bcompile({});
    EXPECT_EQ(nameless.status, 1);
    EXPECT_EQ(nameless.console, "Name des Sorce-Codes fehlt");
    EXPECT_TRUE(ws.listing().empty());
}

TEST(EndToEnd, OutputFileThatCannotBeCreated) {
    Workspace ws;
    write_file(ws.file("demo.kvb"), crlf("main:\n"));
    // A directory of that name makes creating the file fail whatever rights the user running the
    // test has.
    fs::create_directory(ws.file("output.kvo"));
    Workspace::Run run = ws.bcompile({"demo"});
    EXPECT_EQ(run.status, 1);
    EXPECT_NE(run.console.find("Cannot write file output.kvo"), std::string::npos) << run.console;
    EXPECT_FALSE(fs::exists(ws.file("demo.hex"))) << "no HEX file after a failed write";
    EXPECT_TRUE(fs::is_directory(ws.file("output.kvo")));
}
