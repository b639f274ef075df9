// Whole-file reads and writes for the programs. A read takes regular files
// only and stops at a byte limit, so a FIFO, a device or an endless file
// never blocks or fills memory; a write goes to a temporary file beside the
// target and is renamed over it only when complete, so a full disk or any
// other failure leaves the older file as it was.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace fileio {

// Which file a name refers to, after symbolic links.
struct FileId {
    dev_t device = 0;
    ino_t inode = 0;
    bool operator==(const FileId& other) const { return device == other.device && inode == other.inode; }
};

struct ReadResult {
    enum class Status { Ok, CannotOpen, NotRegular, TooLarge, ReadFailed };
    Status status = Status::CannotOpen;
    std::string bytes;   // the file; with TooLarge its first max_bytes bytes
    std::string reason;  // why the read failed, in words ("No such file or directory")
    FileId id;           // the file read (Ok and TooLarge)
    bool ok() const { return status == Status::Ok; }
};

// Reads the regular file `path` whole when it holds at most `max_bytes` bytes.
ReadResult read_file(const std::string& path, size_t max_bytes);

// The file `path` names, when it exists.
std::optional<FileId> file_id(const std::string& path);

// True when `path` names an existing regular file (after links).
bool is_regular_file(const std::string& path);

// Replaces the file `path` with `bytes`: the bytes go to a new file in the
// same directory, which is renamed over `path` once it is complete. A symbolic
// link is followed, so the file it points to is replaced and the link stays.
// The data is not flushed to the disk (no fsync): the outputs are rebuilt by
// running the compiler again, and rename already keeps a failed or cut write
// from replacing the older file. An existing `path` that is not a regular
// file is refused. Returns "" on success, else the reason in words.
std::string write_file(const std::string& path, std::string_view bytes);

// write_file a piece at a time, for output too large to hold in memory: the
// same checks when opened, the pieces go straight to the temporary file, and
// commit() renames it over the target. A writer destroyed before commit()
// removes its temporary file and leaves the target as it was.
class StreamWriter {
public:
    StreamWriter() = default;
    StreamWriter(const StreamWriter&) = delete;
    StreamWriter& operator=(const StreamWriter&) = delete;
    ~StreamWriter() { abandon(); }

    // Checks the target and creates the temporary file; "" or the reason.
    std::string open(const std::string& path);
    // false once a write has failed (the reason is kept for commit()).
    bool write(std::string_view bytes);
    // Closes and renames the file into place; "" or the reason of the first failure.
    std::string commit();
    void abandon();
    bool is_open() const { return fd_ >= 0; }
    // The temporary file being written ("" before open), for a signal handler to remove.
    const std::string& temporary_path() const { return temp_; }

private:
    std::string target_, temp_;
    int fd_ = -1;
    int error_ = 0;
};

// Makes a console that goes away harmless: SIGPIPE and SIGXFSZ are ignored,
// so a closed pipe or a file size limit shows as a failed write (EPIPE,
// EFBIG) instead of ending the program before its files are written.
void ignore_broken_pipes();

}  // namespace fileio
