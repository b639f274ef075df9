// Runs the real linkcomp binary in a temporary directory and reads the merged
// HEX file back with objcopy, an Intel HEX reader independent of ours.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>

#include "legacy_helper.h"

using namespace lctest;

namespace {

// Runs the linkcomp binary through the shell in a fresh temporary directory and checks exit
// status, console text and the files left on disk. A test writes its inputs with write, starts
// linkcomp, then reads the results back from the same directory. Commands share one capture file,
// stdout.txt, so its content belongs to the latest command only. The merged HEX file is compared
// both as text and, after conversion by objcopy, as bytes at their addresses.
class EndToEnd : public ::testing::Test {
protected:
    std::string dir;

    void SetUp() override {
        char pattern[] = "/tmp/linkcomp_e2e_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        // mkdtemp replaces the X characters in pattern itself, so the name is copied only after it
        // succeeded. If it fails, the assertion leaves dir empty.
        dir = pattern;
    }
    void TearDown() override {
        // TearDown runs even after a failed SetUp, and an empty dir means there is nothing to
        // remove.
        if (!dir.empty()) std::system(("rm -rf '" + dir + "'").c_str());
    }

    std::string path(const std::string& name) const { return dir + "/" + name; }

    void write(const std::string& name, const std::string& bytes) const {
        std::ofstream out(path(name), std::ios::binary);
        out << bytes;
    }
    bool exists(const std::string& name) const { return std::ifstream(path(name)).good(); }
    // A file that cannot be opened reads as an empty string, so a caller that must tell missing
    // from empty needs exists.
    std::string read(const std::string& name) const {
        std::ifstream in(path(name), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Runs a command in the directory; returns its exit status, stdout in `out`.
    int shell(const std::string& command, std::string* out = nullptr) const {
        // The cd comes first, so stdout.txt and relative names in the command land in the test
        // directory. Standard error goes into the same file, which lets tests match error messages
        // too.
        const std::string full = "cd '" + dir + "' && " + command + " > stdout.txt 2>&1";
        const int raw = std::system(full.c_str());
        if (out) *out = read("stdout.txt");
        // system returns a wait status, not an exit code; -1 stands for a shell that did not exit
        // normally.
        return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    }
    // The shell splits args at spaces, so "p 1 0" arrives as three arguments. The binary's path is
    // resolved after the cd, so a relative one would not be looked up from where the tests were
    // started.
    int linkcomp(const std::string& args, std::string* out = nullptr) const {
        return shell(std::string(LINKCOMP_PATH) + " " + args, out);
    }
    // The raw output begins at the lowest address in the HEX file. The interpreter's data starts
    // at 0, so offsets in the returned string equal addresses. EXPECT is used because ASSERT
    // macros cannot return from a function that has a result.
    std::string hex_to_binary(const std::string& hex_name) const {
        const std::string bin = hex_name + ".bin";
        EXPECT_EQ(shell(std::string(OBJCOPY_PATH) + " -I ihex -O binary " + hex_name + " " + bin), 0)
            << read("stdout.txt");
        return read(bin);
    }
};

// Mixes a task, a loop, a condition, LONG and DOUBLE variables and built-in functions. Line ends
// are plain "\n", so it has to pass through crlf before compiling.
const char kRobot[] =
    "VAR speed LONG\n"
    "VAR angle DOUBLE\n"
    "VAR i LONG\n"
    "TASK blink\n"
    "loop:\n"
    "OUTPUT 1, 1 : WAITMS 250\n"
    "OUTPUT 1, 0 : WAITMS 250\n"
    "GOTO loop\n"
    "END\n"
    "main:\n"
    "START blink\n"
    "angle = 1.5\n"
    "FOR i = 0 TO 100 STEP 10\n"
    "  speed = i * 2 + analog(3)\n"
    "  IF speed > 150\n"
    "    MOTOR 1, 150\n"
    "  ELSE\n"
    "    MOTOR 1, speed\n"
    "  END\n"
    "  PRINT sin(angle) ^ 2\n"
    "NEXT\n"
    "STOP blink\n"
    "END\n";

TEST_F(EndToEnd, MergedHexHoldsInterpreterAndProgram) {
    const std::string interp = interpreter_image();
    write("interpreter.ram", interp);
    write("robot.bas", crlf(kRobot));
    std::string out;
    ASSERT_EQ(linkcomp("robot", &out), 0) << out;

    // Compiles the same CR LF text in process, giving an independent copy of the image the binary
    // should have written.
    const legacy::CompileResult compiled = legacy::compile_program(crlf(kRobot));
    ASSERT_TRUE(compiled.ok);
    const std::string kvb = read("output.kvb");
    EXPECT_EQ(kvb, std::string(compiled.image.begin(), compiled.image.end()));
    EXPECT_TRUE(contains(out, std::to_string(kvb.size() - 1) + " Bytes Code\nLinking....\nready."));

    const std::string hex = read("robot.hex");
    const std::string interp_records = interp.substr(0, interp.size() - 13);
    EXPECT_EQ(hex.substr(0, interp_records.size()), interp_records) << "interpreter records unchanged";
    EXPECT_FALSE(contains(hex, ":00000001FF")) << "no end-of-file record is left";

    const std::string merged = hex_to_binary("robot.hex");
    const std::string interp_only = hex_to_binary("interpreter.ram");
    // The size includes the gap between the interpreter's 20 bytes and 0x8000, which objcopy fills
    // in.
    ASSERT_EQ(merged.size(), 0x8000 + kvb.size());
    EXPECT_EQ(merged.substr(0, interp_only.size()), interp_only);
    EXPECT_EQ(merged.substr(0x8000), kvb);
}

TEST_F(EndToEnd, MissingNameAndMissingSource) {
    std::string out;
    EXPECT_EQ(linkcomp("", &out), 1);
    EXPECT_EQ(out, "Name des Sorce-Codes fehlt\n");
    EXPECT_EQ(linkcomp("nothing", &out), 1);
    EXPECT_EQ(out, "error: cannot read 'nothing.bas': No such file or directory\n");
    EXPECT_FALSE(exists("output.kvb"));
}

TEST_F(EndToEnd, CompileErrorLeavesAnEarlierHexFileAlone) {
    write("interpreter.ram", interpreter_image());
    write("p.hex", "earlier");
    write("p.bas", crlf("main:\nGOTO nowhere\n"));
    std::string out;
    EXPECT_EQ(linkcomp("p", &out), 1);
    EXPECT_TRUE(contains(out, "undefined label error at line 3 \n")) << out;
    EXPECT_EQ(read("p.hex"), "earlier");
    // Header of 23 bytes plus 3 for the GOTO, whose operand takes up space although its label is
    // undefined.
    EXPECT_EQ(read("output.kvb").size(), 26u);
}

TEST_F(EndToEnd, MissingInterpreterLeavesAnEarlierHexFileAlone) {
    write("p.hex", "earlier");
    write("p.bas", crlf("main:\n"));
    std::string out;
    // Line mode 1 adds 3 bytes for the single source line, so the image has 23 + 3 = 26 bytes and
    // the console reports 25.
    EXPECT_EQ(linkcomp("p 1 0", &out), 1);
    EXPECT_TRUE(contains(out, "line numbers on\n25 Bytes Code\nLinking....\n"
                              "Fehler beim \xD6""ffnen der Interpreter-Datei\n")) << out;
    EXPECT_TRUE(contains(out, "\nnote: 'p.hex' from an earlier run was left unchanged")) << out;
    EXPECT_EQ(read("p.hex"), "earlier");
    EXPECT_EQ(read("output.kvb").size(), 26u);
}

}  // namespace
