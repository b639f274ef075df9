// bdis: lists and checks the bytecode images that bcompile writes.
// This file reads the command line and the files; bdis_core does the rest.
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bdis.h"
#include "fileio.h"

namespace {

constexpr size_t kMaxInputSize = 1 << 20;  // far beyond any image, info or source file

const char* const kUsage =
    "usage: bdis [options] IMAGE\n"
    "\n"
    "Lists the bytecode image IMAGE (an \"output.kvo\") with its header, array\n"
    "descriptors, instructions and trailer, or checks it.\n"
    "\n"
    "options:\n"
    "  --info FILE     symbol file (default: \"info.kvo\" beside IMAGE, when present)\n"
    "  --source FILE   expanded source (default: \"source.kvb\" beside IMAGE, when present)\n"
    "  --no-info       do not look for \"info.kvo\" and \"source.kvb\" beside IMAGE\n"
    "  --map           print the data-memory map from the info file\n"
    "  --verify        check the image; one message per fault on standard error\n"
    "  --list          print the listing as well (the default without --map and --verify)\n"
    "  -h, --help      show this text\n"
    "\n"
    "exit status: 0 success, 1 faults found or a file problem, 2 wrong usage\n";

// parse_args fills this once and run only reads it. An empty optional for info or source means the
// option was not given, which lets companion look beside the image instead.
struct Options {
    std::string image;
    std::optional<std::string> info, source;
    bool no_info = false, map = false, verify = false, list = false;
};

// Thrown by parse_args to end the run before any file is read. An empty message means help was
// asked for: main then prints the full usage on standard output and returns 0, while any other
// message goes to standard error with status 2.
struct UsageError {
    std::string message;
};

Options parse_args(int argc, char** argv) {
    Options opt;
    bool have_image = false;
    for (int i = 1; i < argc; ++i) {
        std::string arg = argv[i];
        // Accepts both spellings: "--info=a.kvo" yields "a.kvo" from the same argument, while
        // "--info a.kvo" takes the next one and advances i, so the loop does not read the file
        // name as the image. The next argument is taken as it is, even when it starts with '-'.
        auto value = [&](const std::string& name) -> std::string {
            if (arg.size() > name.size() && arg.compare(0, name.size() + 1, name + "=") == 0)
                return arg.substr(name.size() + 1);
            if (i + 1 >= argc) throw UsageError{"option " + name + " needs a file name"};
            return argv[++i];
        };
        // The '=' is part of the prefix test, so "--infox" does not pass for --info and ends up as
        // an unknown option.
        auto is = [&](const std::string& name) { return arg == name || arg.rfind(name + "=", 0) == 0; };
        if (arg == "-h" || arg == "--help") throw UsageError{};
        else if (is("--info")) opt.info = value("--info");
        else if (is("--source")) opt.source = value("--source");
        else if (arg == "--no-info") opt.no_info = true;
        else if (arg == "--map") opt.map = true;
        else if (arg == "--verify") opt.verify = true;
        else if (arg == "--list") opt.list = true;
        else if (arg.size() > 1 && arg[0] == '-') throw UsageError{"unknown option '" + arg + "'"};
        else if (have_image) throw UsageError{"more than one image given ('" + opt.image + "', '" + arg + "')"};
        else {
            opt.image = arg;
            have_image = true;
        }
    }
    if (!have_image) throw UsageError{"no image given"};
    if (!opt.map && !opt.verify) opt.list = true;
    return opt;
}

// Reads a whole regular file; prints the reason and returns nothing on failure.
std::optional<std::string> read_file(const std::string& path) {
    fileio::ReadResult file = fileio::read_file(path, kMaxInputSize);
    if (file.ok()) return std::move(file.bytes);
    if (file.status == fileio::ReadResult::Status::TooLarge)
        std::cerr << "bdis: " << path << " is larger than " << kMaxInputSize << " bytes, not a file bdis reads\n";
    else
        std::cerr << "bdis: cannot " << (file.status == fileio::ReadResult::Status::CannotOpen ? "open " : "read ")
                  << path << ": " << file.reason << "\n";
    return std::nullopt;
}

// The explicit file, or the default one beside the image when it exists.
std::optional<std::string> companion(const Options& opt, const std::optional<std::string>& given,
                                     const char* default_name) {
    // A file named on the command line wins even over --no-info and is not tested for existence
    // here, so a wrong name shows up as a read failure in run instead of being ignored.
    if (given) return given;
    if (opt.no_info) return std::nullopt;
    // For "out/output.kvo" this gives "out/info.kvo"; an image name without a directory has an
    // empty parent, which leaves the plain default name in the current directory.
    std::filesystem::path path = std::filesystem::path(opt.image).parent_path() / default_name;
    std::error_code ec;
    if (std::filesystem::is_regular_file(path, ec)) return path.string();
    return std::nullopt;
}

bool write_out(const std::string& text) {
    std::cout << text;
    // The flush forces buffered text out now, so that a full disk or a closed pipe sets the stream
    // state before it is tested and can still change the exit status.
    std::cout.flush();
    if (!std::cout) {
        std::cerr << "bdis: cannot write to standard output\n";
        return false;
    }
    return true;
}

int run(const Options& opt) {
    auto image_text = read_file(opt.image);
    if (!image_text) return 1;
    const std::vector<uint8_t> image(image_text->begin(), image_text->end());

    std::optional<bdis::InfoFile> info;
    if (auto path = companion(opt, opt.info, "info.kvo")) {
        auto text = read_file(*path);
        if (!text) return 1;
        info = bdis::parse_info(*text);
        for (const std::string& w : info->warnings) std::cerr << "bdis: " << *path << ": " << w << "\n";
    }
    std::optional<std::vector<std::string>> source;
    if (auto path = companion(opt, opt.source, "source.kvb")) {
        auto text = read_file(*path);
        if (!text) return 1;
        source = bdis::split_source(*text);
    }
    if (opt.map && !info) {
        std::cerr << "bdis: --map needs an info file; none given and no info.kvo beside " << opt.image << "\n";
        return 1;
    }

    int status = 0;
    // This points into the local optional, so info must not be reassigned or reset while info_ptr
    // is in use; null stands for a run without an info file.
    const bdis::InfoFile* info_ptr = info ? &*info : nullptr;
    // Faults set the status but do not stop the run, so --verify with --map or --list still prints
    // those on standard output, while the fault messages go to standard error.
    if (opt.verify) {
        std::vector<std::string> faults = bdis::verify_image(image, info_ptr);
        for (const std::string& f : faults) std::cerr << "bdis: " << opt.image << ": " << f << "\n";
        if (!faults.empty()) status = 1;
        else if (!write_out(opt.image + ": no faults found\n")) return 1;
    }
    // info holds a value here, because --map without one has already returned above.
    if (opt.map && !write_out(bdis::data_map(*info, source ? &*source : nullptr))) return 1;
    if (opt.list) {
        bdis::ListingInput input;
        input.image_name = opt.image;
        input.info = info_ptr;
        input.source = source ? &*source : nullptr;
        if (!write_out(bdis::list_image(image, input))) return 1;
    }
    return status;
}

}  // namespace

int main(int argc, char** argv) {
    fileio::ignore_broken_pipes();  // a closed pipe is a failed write, reported, not a silent end
    Options opt;
    try {
        opt = parse_args(argc, argv);
    } catch (const UsageError& e) {
        if (e.message.empty()) {
            std::cout << kUsage;
            return 0;
        }
        std::cerr << "bdis: " << e.message << "\nusage: bdis [options] IMAGE (bdis --help tells more)\n";
        return 2;
    }
    return run(opt);
}
