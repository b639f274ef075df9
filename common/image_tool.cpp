// The command line of the image tools (cli.h). Through stdio, as cli.cpp:
// the compilers link this library too and need no iostreams.
#include <cstdio>

#include "cli.h"
#include "fileio.h"

namespace cli {

// Walks the command line one argument at a time and runs an image tool's body, turning what the
// parsing throws into exit codes. After next() has stepped to an argument, is() and value() handle
// a named option, and other() takes the rest: help, version or the single image name. Parsing
// belongs inside the body given to image_tool_main, since the throws are caught there: help and
// version print to stdout and return 0, a usage error returns 2.
bool ImageArgs::next() {
    if (++i_ >= argc_) return false;
    arg_ = argv_[i_];
    return true;
}

bool ImageArgs::is(const std::string& name) const { return arg_ == name || arg_.rfind(name + "=", 0) == 0; }

std::string ImageArgs::value(const std::string& name, const char* what) {
    // Relies on is(name) having matched: a longer argument then has '=' right after the name, so
    // "--x=" gives an empty value.
    if (arg_.size() > name.size()) return arg_.substr(name.size() + 1);
    if (i_ + 1 >= argc_) throw UsageError{"option " + name + " needs " + what};
    return argv_[++i_];
}

void ImageArgs::other(std::string& image) {
    if (arg_ == "-h" || arg_ == "--help") throw UsageError{};
    if (arg_ == "--version") throw VersionRequest{};
    // A lone "-" passes as an image name.
    if (arg_.size() > 1 && arg_[0] == '-') throw UsageError{"unknown option '" + arg_ + "'"};
    if (have_image_) throw UsageError{"more than one image given ('" + image + "', '" + arg_ + "')"};
    image = arg_;
    have_image_ = true;
}

std::optional<std::string> companion(const std::string& image, const std::optional<std::string>& given,
                                     bool no_info, const char* default_name) {
    if (given) return given;
    if (no_info) return std::nullopt;
    const size_t slash = image.rfind('/');
    // "out/a.kvb" looks in "out/", a bare "a.kvb" in the current directory.
    const std::string path = (slash == std::string::npos ? "" : image.substr(0, slash + 1)) + default_name;
    if (fileio::is_regular_file(path)) return path;
    return std::nullopt;
}

int image_tool_main(const ImageTool& tool, const std::function<int()>& body) {
    fileio::ignore_broken_pipes();  // a closed pipe is a failed write, reported, not a silent end
    try {
        return body();
    } catch (const VersionRequest&) {
        std::fputs(tool.version, stdout);
        return 0;
    } catch (const UsageError& e) {
        if (e.message.empty()) {
            std::fputs(tool.usage, stdout);
            return 0;
        }
        std::fprintf(stderr, "%s: %s\nusage: %s %s (%s --help tells more)\n", tool.name, e.message.c_str(), tool.name,
                     tool.synopsis, tool.name);
        return 2;
    }
}

}  // namespace cli
