/*
 * Reads whole regular files up to a byte limit and replaces files by way of a temporary one
 * renamed into place. A read opens the path first and examines the open descriptor, so the kind,
 * size and identity it works with belong to the file actually read. A write goes through
 * StreamWriter in the order open, write, commit: the first failure is kept in error_, and commit()
 * renames or removes the temporary file accordingly. A non-negative fd_ marks a temporary file
 * that is still pending.
 */
#include "fileio.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fileio {

namespace {

constexpr size_t kChunk = 1 << 16;

std::string system_reason(int error) { return std::strerror(error); }

// Closes a descriptor when it goes out of scope.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

// Why a file that exists is not read or written as a plain file.
std::string not_regular_reason(mode_t mode) {
    if (S_ISDIR(mode)) return "is a directory";
    if (S_ISFIFO(mode)) return "is a FIFO, not a regular file";
    if (S_ISCHR(mode)) return "is a character device, not a regular file";
    if (S_ISBLK(mode)) return "is a block device, not a regular file";
    if (S_ISSOCK(mode)) return "is a socket, not a regular file";
    return "is not a regular file";
}

// The process mask can only be read by setting it, so it is set to 0 and put back at once. A mask
// of 022 gives 0644.
mode_t new_file_mode() {
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

// The file a write replaces: the target of a symbolic link, else `path`.
std::string write_target(const std::string& path) {
    struct stat st;
    // A path that does not exist is returned unchanged as well; StreamWriter::open examines it
    // next and decides whether it may be created.
    if (::lstat(path.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return path;
    // Renaming over the link would replace the link itself, so its target is resolved. realpath
    // allocates the result, which is freed once copied.
    char* real = ::realpath(path.c_str(), nullptr);
    if (!real) return path;  // a dangling link is replaced by the file
    std::string target = real;
    std::free(real);
    return target;
}

// Loops because one write may take fewer bytes than it was given. On false, errno holds the
// reason, which StreamWriter::write stores.
bool write_all(int fd, std::string_view bytes) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.data() + done, std::min(kChunk, bytes.size() - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            // A write of 0 bytes sets no errno, and a stale or zero value would hide the failure.
            if (n == 0) errno = EIO;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

}  // namespace

ReadResult read_file(const std::string& path, size_t max_bytes) {
    ReadResult r;
    // O_NONBLOCK: opening a FIFO for reading must not wait for a writer.
    Descriptor file{-1};
    do file.fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    while (file.fd < 0 && errno == EINTR);
    if (file.fd < 0) {
        // The status is still CannotOpen, the default of ReadResult.
        r.reason = system_reason(errno);
        return r;
    }
    struct stat st;
    if (::fstat(file.fd, &st) != 0) {
        r.status = ReadResult::Status::ReadFailed;
        r.reason = system_reason(errno);
        return r;
    }
    if (!S_ISREG(st.st_mode)) {
        r.status = ReadResult::Status::NotRegular;
        r.reason = not_regular_reason(st.st_mode);
        return r;
    }
    r.id = {st.st_dev, st.st_ino};
    // One byte beyond the limit tells a file of exactly max_bytes from a longer one;
    // one byte beyond the size lets the read that meets the end need no more room.
    const size_t limit = max_bytes + 1;
    size_t length = 0;
    // The reported size is only a first guess. For a 10-byte file and a limit of 100 the buffer
    // gets 11 bytes: one read can return 10, and the next asks for 1 and gets 0, the end.
    r.bytes.resize(std::min(limit, static_cast<size_t>(st.st_size) + 1));
    while (length < limit) {
        // The file holds more than fstat reported. As length is below limit here, the buffer gains
        // at least one byte; a read of 0 bytes would look like the end of the file.
        if (length == r.bytes.size()) r.bytes.resize(std::min(limit, length + kChunk));
        const ssize_t n = ::read(file.fd, &r.bytes[length], r.bytes.size() - length);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) {
            r.status = ReadResult::Status::ReadFailed;
            r.reason = system_reason(errno);
            r.bytes.clear();
            return r;
        }
        if (n == 0) break;
        length += static_cast<size_t>(n);
    }
    if (length > max_bytes) {
        r.status = ReadResult::Status::TooLarge;
        r.reason = "is larger than " + std::to_string(max_bytes) + " bytes";
        r.bytes.resize(max_bytes);
        return r;
    }
    r.bytes.resize(length);
    r.status = ReadResult::Status::Ok;
    return r;
}

std::optional<FileId> file_id(const std::string& path) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    return FileId{st.st_dev, st.st_ino};
}

bool is_regular_file(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

std::string write_file(const std::string& path, std::string_view bytes) {
    StreamWriter out;
    const std::string why = out.open(path);
    if (!why.empty()) return why;
    // write's result can be ignored: it keeps the reason of a failure, and commit() returns it.
    out.write(bytes);
    return out.commit();
}

std::string StreamWriter::open(const std::string& path) {
    // A writer used again first drops the unfinished file of its earlier run.
    abandon();
    error_ = 0;
    target_ = write_target(path);
    mode_t mode;
    struct stat st;
    if (::stat(target_.c_str(), &st) == 0) {
        if (!S_ISREG(st.st_mode)) return not_regular_reason(st.st_mode);
        mode = st.st_mode & 0777;  // a replaced file keeps its mode
    } else if (errno == ENOENT) {
        mode = new_file_mode();
    } else {
        return system_reason(errno);
    }

    const size_t slash = target_.rfind('/');
    const std::string dir = slash == std::string::npos ? "" : target_.substr(0, slash + 1);
    const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
    // The temporary file shares the target's directory because rename cannot cross file systems.
    // For "out/a.kvo" the template is "out/.a.kvo.XXXXXX", and mkstemp writes the name it chose
    // back into temp_.
    temp_ = dir + "." + base + ".XXXXXX";
    fd_ = ::mkstemp(&temp_[0]);
    if (fd_ < 0) return system_reason(errno);
    // mkstemp creates the file for its owner alone, so the mode is set here. A failure does not
    // fail open(); commit() reports it.
    if (::fchmod(fd_, mode) != 0) error_ = errno;
    return "";
}

bool StreamWriter::write(std::string_view bytes) {
    // Refusing further pieces after a failure keeps the first reason and leaves no gap in the
    // data.
    if (fd_ < 0 || error_ != 0) return false;
    if (write_all(fd_, bytes)) return true;
    error_ = errno;
    return false;
}

std::string StreamWriter::commit() {
    if (fd_ < 0) return system_reason(EBADF);
    int error = error_;
    // close may report a write error that came late, so it is checked before the rename. From here
    // on fd_ is -1, and the destructor's abandon() has nothing to remove.
    if (::close(fd_) != 0 && error == 0) error = errno;
    fd_ = -1;
    if (error == 0 && ::rename(temp_.c_str(), target_.c_str()) != 0) error = errno;
    if (error == 0) return "";
    ::unlink(temp_.c_str());
    return system_reason(error);
}

void StreamWriter::abandon() {
    if (fd_ < 0) return;
    ::close(fd_);
    fd_ = -1;
    ::unlink(temp_.c_str());
}

void ignore_broken_pipes() {
    std::signal(SIGPIPE, SIG_IGN);
    std::signal(SIGXFSZ, SIG_IGN);
}

}  // namespace fileio
