// A scratch directory for one test and a way to run a program in it with the
// console captured, or closed, and with a limit on the size of the files it
// writes.
#pragma once

#include <fcntl.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace filetest {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

inline void write_file(const fs::path& path, const std::string& bytes) {
    std::ofstream out(path, std::ios::binary);
    out << bytes;
}

inline bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

// "\n" becomes CR LF.
inline std::string crlf(const std::string& text) {
    std::string out;
    for (char c : text) {
        if (c == '\n') out += '\r';
        out += c;
    }
    return out;
}

struct RunOptions {
    bool console_closed = false;  // standard output is a pipe nobody reads
    long file_size_limit = -1;    // RLIMIT_FSIZE in bytes, -1 for none
};

struct Outcome {
    int status = -1;  // exit status, -1 when ended by a signal
    int signal = 0;   // the signal that ended it
    std::string out, err;
};

class Workspace {
public:
    Workspace() {
        char pattern[] = "/tmp/files_test_XXXXXX";
        root_ = mkdtemp(pattern);
        dir_ = root_ / "work";
        fs::create_directory(dir_);
    }
    ~Workspace() {
        std::error_code ignored;
        fs::remove_all(root_, ignored);
    }
    const fs::path& dir() const { return dir_; }
    fs::path operator/(const std::string& name) const { return dir_ / name; }
    void write(const std::string& name, const std::string& bytes) const { write_file(dir_ / name, bytes); }
    std::string read(const std::string& name) const { return read_file(dir_ / name); }
    bool exists(const std::string& name) const { return fs::symlink_status(dir_ / name).type() != fs::file_type::not_found; }
    void fifo(const std::string& name) const { ::mkfifo((dir_ / name).c_str(), 0644); }
    void link(const std::string& target, const std::string& name) const { fs::create_symlink(target, dir_ / name); }

    // The names in the directory, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator(dir_)) names.push_back(entry.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }

    // Runs `program` with `args` in the directory. The run is ended after a
    // minute, so a program that blocks fails the test instead of hanging it.
    Outcome run(const std::string& program, const std::vector<std::string>& args, RunOptions options = {}) const {
        const fs::path out = root_ / "stdout.txt", err = root_ / "stderr.txt";
        int closed[2] = {-1, -1};
        if (options.console_closed) {
            if (::pipe(closed) != 0) return {};
            ::close(closed[0]);
        }
        const pid_t child = ::fork();
        if (child == 0) {
            ::signal(SIGPIPE, SIG_DFL);
            ::signal(SIGXFSZ, SIG_DFL);
            ::alarm(60);
            const int out_fd = options.console_closed ? closed[1] : ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            const int err_fd = ::open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            ::dup2(out_fd, 1);
            ::dup2(err_fd, 2);
            if (options.file_size_limit >= 0) {
                const rlimit limit{static_cast<rlim_t>(options.file_size_limit),
                                   static_cast<rlim_t>(options.file_size_limit)};
                ::setrlimit(RLIMIT_FSIZE, &limit);
            }
            if (::chdir(dir_.c_str()) != 0) ::_exit(127);
            std::vector<char*> argv{const_cast<char*>(program.c_str())};
            for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
            argv.push_back(nullptr);
            ::execv(program.c_str(), argv.data());
            ::_exit(127);
        }
        if (options.console_closed) ::close(closed[1]);
        int raw = 0;
        ::waitpid(child, &raw, 0);
        Outcome r;
        if (WIFEXITED(raw)) r.status = WEXITSTATUS(raw);
        if (WIFSIGNALED(raw)) r.signal = WTERMSIG(raw);
        if (!options.console_closed) r.out = read_file(out);
        r.err = read_file(err);
        return r;
    }

private:
    fs::path root_;
    fs::path dir_;
};

// A small interpreter HEX image ending with the end-of-file record.
inline std::string interpreter_image() {
    return ":020000040000FA\r\n"
           ":10000000000102030405060708090A0B0C0D0E0F78\r\n"
           ":00000001FF\r\n";
}

}  // namespace filetest
