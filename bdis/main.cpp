// bdis: lists and checks the bytecode images that bcompile writes.
// This file reads the command line and the files; bdis_core does the rest.
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "bdis.h"
#include "cli.h"
#include "fileio.h"

namespace {

// Turns the command line into Options, loads the image and the optional info and source files, and
// then runs the requested actions in a fixed order: verify, map, listing. Results go to standard
// output; faults, warnings and file problems go to standard error. A file or write problem ends
// the run at once with status 1, while faults in the image only set the status and let the other
// actions finish.
constexpr size_t kMaxInputSize = 1 << 20;  // far beyond any image, info or source file

// States the defaults and exit statuses that parse_args and run carry out, so a change there needs
// one here too.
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
    "  --version       show the version\n"
    "\n"
    "exit status: 0 success, 1 faults found or a file problem, 2 wrong usage\n";

struct Options {
    std::string image;
    // Empty means the option was not given, which is different from an empty file name.
    std::optional<std::string> info, source;
    bool no_info = false, map = false, verify = false, list = false;
};

using cli::UsageError;

// Arguments that match no option here go to args.other, which receives opt.image to fill in. A
// missing image is reported by throwing UsageError, not through the result.
Options parse_args(int argc, char** argv) {
    Options opt;
    cli::ImageArgs args(argc, argv);
    while (args.next()) {
        const std::string& arg = args.arg();
        if (args.is("--info")) opt.info = args.value("--info", "a file name");
        else if (args.is("--source")) opt.source = args.value("--source", "a file name");
        else if (arg == "--no-info") opt.no_info = true;
        else if (arg == "--map") opt.map = true;
        else if (arg == "--verify") opt.verify = true;
        else if (arg == "--list") opt.list = true;
        else args.other(opt.image);
    }
    if (!args.have_image()) throw UsageError{"no image given"};
    // The listing is the default action: "--map" alone prints no listing, "--map --list" prints
    // both.
    if (!opt.map && !opt.verify) opt.list = true;
    return opt;
}

// Reads a whole regular file; prints the reason and returns nothing on failure.
std::optional<std::string> read_file(const std::string& path) {
    fileio::ReadResult file = fileio::read_file(path, kMaxInputSize);
    // A member of a local object is not moved implicitly on return, so without std::move the whole
    // content would be copied.
    if (file.ok()) return std::move(file.bytes);
    if (file.status == fileio::ReadResult::Status::TooLarge)
        std::cerr << "bdis: " << path << " is larger than " << kMaxInputSize << " bytes, not a file bdis reads\n";
    else
        std::cerr << "bdis: cannot " << (file.status == fileio::ReadResult::Status::CannotOpen ? "open " : "read ")
                  << path << ": " << file.reason << "\n";
    return std::nullopt;
}

bool write_out(const std::string& text) {
    std::cout << text;
    // Output may sit in the buffer until it is flushed, so testing the stream earlier could miss a
    // failed write, such as one to a full disk.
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
    // The decoder works on unsigned bytes; the conversion turns a char of -1 into 0xFF.
    const std::vector<uint8_t> image(image_text->begin(), image_text->end());

    std::optional<bdis::InfoFile> info;
    // Once a path is chosen, failing to read it ends the run, even if the user did not name the
    // file. Parse warnings are only printed and leave the exit status alone.
    if (auto path = cli::companion(opt.image, opt.info, opt.no_info, "info.kvo")) {
        auto text = read_file(*path);
        if (!text) return 1;
        info = bdis::parse_info(*text);
        for (const std::string& w : info->warnings) std::cerr << "bdis: " << *path << ": " << w << "\n";
    }
    std::optional<std::vector<std::string>> source;
    if (auto path = cli::companion(opt.image, opt.source, opt.no_info, "source.kvb")) {
        auto text = read_file(*path);
        if (!text) return 1;
        source = bdis::split_source(*text);
    }
    // Checked before any action, so a run that cannot draw the map prints no partial results.
    if (opt.map && !info) {
        std::cerr << "bdis: --map needs an info file; none given and no info.kvo beside " << opt.image << "\n";
        return 1;
    }

    int status = 0;
    // Points into the optional above, which must stay unchanged while the pointer is in use; null
    // means no info file.
    const bdis::InfoFile* info_ptr = info ? &*info : nullptr;
    if (opt.verify) {
        std::vector<std::string> faults = bdis::verify_image(image, info_ptr);
        for (const std::string& f : faults) std::cerr << "bdis: " << opt.image << ": " << f << "\n";
        if (!faults.empty()) status = 1;
        else if (!write_out(opt.image + ": no faults found\n")) return 1;
    }
    // info holds a value here, because a map request without one has already returned.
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

// The arguments are parsed inside the lambda, so a UsageError is thrown within image_tool_main and
// not before it is entered.
int main(int argc, char** argv) {
    return cli::image_tool_main({"bdis", kUsage, "[options] IMAGE", "bdis 1.0\n"}, [&] { return run(parse_args(argc, argv)); });
}
