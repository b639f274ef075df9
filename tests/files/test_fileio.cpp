// The file layer of the three programs: bounded reads of regular files only,
// and writes that replace a file whole or leave it as it was.
#include <gtest/gtest.h>

#include "fileio.h"
#include "workspace.h"

using namespace filetest;
using Status = fileio::ReadResult::Status;

namespace {

// Follows a symbolic link, keeps just the permission bits and returns 0 when stat fails, so a
// missing file shows up as a failed mode comparison.
mode_t mode_of(const fs::path& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 ? st.st_mode & 0777 : 0;
}

}  // namespace

TEST(ReadFile, TakesARegularFileWholeUpToTheLimit) {
    Workspace ws;
    ws.write("empty", "");
    ws.write("ten", "0123456789");
    struct Case {
        std::string name;
        size_t max;
        Status status;
        std::string bytes;
        std::string reason;
    };
    // The limit is inclusive: ten bytes pass with a limit of 10. With 9 the status is TooLarge,
    // yet the result still carries the first nine bytes.
    const Case cases[] = {
        {"empty", 10, Status::Ok, "", ""},
        {"ten", 10, Status::Ok, "0123456789", ""},
        {"ten", 9, Status::TooLarge, "012345678", "is larger than 9 bytes"},
        {"missing", 10, Status::CannotOpen, "", "No such file or directory"},
    };
    for (const Case& c : cases) {
        const fileio::ReadResult r = fileio::read_file((ws / c.name).string(), c.max);
        EXPECT_EQ(r.status, c.status) << c.name << " " << c.max;
        EXPECT_EQ(r.bytes, c.bytes) << c.name;
        EXPECT_EQ(r.reason, c.reason) << c.name;
    }
    // The id that comes with the bytes must equal the one asked for by path. The dereference
    // relies on "ten" having been written above.
    EXPECT_EQ(fileio::read_file((ws / "ten").string(), 10).id, *fileio::file_id((ws / "ten").string()));
}

TEST(ReadFile, RefusesWhatIsNotARegularFileWithoutBlocking) {
    Workspace ws;
    ws.fifo("fifo");  // no writer: opening it plainly would wait for one
    ws.link("/dev/zero", "zero");
    fs::create_directory(ws / "dir");
    const std::pair<std::string, std::string> cases[] = {
        {(ws / "fifo").string(), "is a FIFO, not a regular file"},
        {(ws / "zero").string(), "is a character device, not a regular file"},
        {"/dev/zero", "is a character device, not a regular file"},
        {(ws / "dir").string(), "is a directory"},
    };
    for (const auto& [path, reason] : cases) {
        // /dev/zero never ends, so a read that got past the type check would run into this 1 MiB
        // limit and come back with another status than NotRegular.
        const fileio::ReadResult r = fileio::read_file(path, 1 << 20);
        EXPECT_EQ(r.status, Status::NotRegular) << path;
        EXPECT_EQ(r.reason, reason) << path;
        EXPECT_TRUE(r.bytes.empty());
    }
}

TEST(WriteFile, ReplacesTheFileWholeAndLeavesNoTemporaryFile) {
    Workspace ws;
    // The umask belongs to the whole process and shapes a new file's mode: 0666 without 022 is
    // 0644. Setting it makes the check independent of the caller's environment. The last line
    // restores it, and a failed EXPECT does not keep the test from getting there.
    const mode_t mask = ::umask(022);
    EXPECT_EQ(fileio::write_file((ws / "new").string(), "first"), "");
    EXPECT_EQ(ws.read("new"), "first");
    EXPECT_EQ(mode_of(ws / "new"), 0644u) << "a new file gets the usual mode";

    // 0600 differs from the 0644 a new file gets under this umask, so the mode check below fails
    // if the replacement merely takes the default.
    fs::permissions(ws / "new", fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fileio::write_file((ws / "new").string(), "second, longer"), "");
    EXPECT_EQ(ws.read("new"), "second, longer");
    EXPECT_EQ(mode_of(ws / "new"), 0600u) << "a replaced file keeps its mode";

    // Through a symbolic link the file it points to is replaced; the link stays.
    fs::create_directory(ws / "downloads");
    ws.write("downloads/p.hex", "old");
    ws.link("downloads/p.hex", "p.hex");
    EXPECT_EQ(fileio::write_file((ws / "p.hex").string(), "new"), "");
    EXPECT_TRUE(fs::is_symlink(ws / "p.hex"));
    EXPECT_EQ(ws.read("downloads/p.hex"), "new");

    EXPECT_EQ(ws.listing(), (std::vector<std::string>{"downloads", "new", "p.hex"}));
    // A missing parent directory is reported, not created.
    EXPECT_EQ(fileio::write_file((ws / "nowhere/x").string(), "x"), "No such file or directory");
    ::umask(mask);
}

TEST(WriteFile, RefusesATargetThatIsNotARegularFile) {
    Workspace ws;
    ws.fifo("fifo");
    fs::create_directory(ws / "dir");
    ws.link("/dev/null", "null");
    const std::pair<std::string, std::string> cases[] = {
        {"fifo", "is a FIFO, not a regular file"},
        {"dir", "is a directory"},
        {"null", "is a character device, not a regular file"},
    };
    for (const auto& [name, reason] : cases) EXPECT_EQ(fileio::write_file((ws / name).string(), "x"), reason) << name;
    // A rename over the FIFO would leave a regular file of the same name, which the listing alone
    // could not show.
    EXPECT_EQ(fs::status(ws / "fifo").type(), fs::file_type::fifo);
    EXPECT_EQ(ws.listing(), (std::vector<std::string>{"dir", "fifo", "null"}));
}

TEST(WriteFile, AFailedWriteLeavesTheOlderFileAsItWas) {
    Workspace ws;
    ws.write("out", "the older file");
    // A child process under a file size limit: the write fails part way.
    const pid_t child = ::fork();
    // The child reports through its exit status, as its failed checks would not reach the parent's
    // test. It leaves by _exit, so the Workspace destructor does not run there and delete the
    // directory the parent still inspects.
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        // Of the 1000 bytes only 100 fit. With SIGXFSZ ignored, the write past the limit returns
        // an error instead of killing the child.
        const rlimit limit{100, 100};
        ::setrlimit(RLIMIT_FSIZE, &limit);
        const std::string why = fileio::write_file((ws / "out").string(), std::string(1000, 'x'));
        ::_exit(why == "File too large" ? 0 : 1);
    }
    int raw = 0;
    ::waitpid(child, &raw, 0);
    // WEXITSTATUS means something only for a child that exited, hence the ASSERT.
    ASSERT_TRUE(WIFEXITED(raw));
    EXPECT_EQ(WEXITSTATUS(raw), 0) << "the write fails with the system's reason";
    EXPECT_EQ(ws.read("out"), "the older file");
    EXPECT_EQ(ws.listing(), std::vector<std::string>{"out"}) << "the temporary file is removed";
}

TEST(StreamWriter, ReplacesTheFileOnlyOnCommit) {
    Workspace ws;
    ws.write("w.vcd", "older");
    {
        fileio::StreamWriter out;
        ASSERT_EQ(out.open((ws / "w.vcd").string()), "");
        EXPECT_TRUE(out.write("never "));
        EXPECT_TRUE(out.write("committed"));
        // The pieces written so far must not be visible under the final name.
        EXPECT_EQ(ws.read("w.vcd"), "older");
    }  // dropped unfinished: the temporary file goes, the older file stays
    EXPECT_EQ(ws.read("w.vcd"), "older");
    EXPECT_EQ(ws.listing(), std::vector<std::string>{"w.vcd"});

    fileio::StreamWriter out;
    ASSERT_EQ(out.open((ws / "w.vcd").string()), "");
    for (int k = 0; k < 3; ++k) EXPECT_TRUE(out.write("piece "));
    EXPECT_EQ(out.commit(), "");
    EXPECT_EQ(ws.read("w.vcd"), "piece piece piece ");
    ws.fifo("fifo");
    // The same writer is opened again after its commit; the refusal must leave no temporary file
    // behind.
    EXPECT_EQ(out.open((ws / "fifo").string()), "is a FIFO, not a regular file");
    EXPECT_EQ(ws.listing(), (std::vector<std::string>{"fifo", "w.vcd"}));
}
