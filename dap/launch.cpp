/*
 * Turns a launch request into the inputs a run starts from. prepare() either compiles a source
 * program or opens a compiled image with its companions, then adds the stimuli and the world
 * model, stopping at the first step that fails. A failed step returns what was gathered so far
 * with `ok` still false; file and world problems are put in `errors`, a refused compile in
 * `console` and `first_error`. Compiling also writes output files under relative names, so the
 * current folder must be the launch's before prepare() is called.
 */
#include "launch.h"

#include <filesystem>

#include "cli.h"
#include "compiler.h"
#include "diagnostics.h"
#include "fileio.h"
#include "stimuli.h"

namespace dap {

// The extern declaration in launch.h gives this const external linkage; without that include it
// would be local to this file.
const std::vector<std::string> kLaunchArguments = {
    "program", "image", "cwd", "lines", "stimuli", "stopOnEntry", "instructionTime", "slice", "until", "maxSteps",
    "stopAtInstruction", "speed", "world",
};

namespace {

namespace fs = std::filesystem;
constexpr size_t kMaxInput = bsim::kMaxInputBytes;  // as bsim

// On failure `text` is left as it was and one line naming the path is added to `errors`.
bool read_whole(const std::string& path, std::string& text, std::vector<std::string>& errors) {
    fileio::ReadResult file = fileio::read_file(path, kMaxInput);
    if (!file.ok()) {
        errors.push_back(path + ": error: cannot read: " + file.reason);
        return false;
    }
    text = std::move(file.bytes);
    return true;
}

// The files bcompile writes after the same compile, each replacing the old
// one only when complete.
bool write_outputs(const bc::CompileResult& r, std::string& console) {
    // Each later write stands to the left of `&& ok`, so a failed one does not keep the rest from
    // being tried. The image and info depend on outputs_created alone, the HEX and debug map on a
    // status of 0.
    bool ok = !r.source || cli::write_output("source.kvb", *r.source, console);
    if (r.outputs_created) {
        const std::string_view image(reinterpret_cast<const char*>(r.image.data()), r.image.size());
        ok = cli::write_output("output.kvo", image, console) && ok;
        ok = cli::write_output("info.kvo", r.info, console) && ok;
    }
    if (r.status == 0 && r.hex) ok = cli::write_output(r.hex_name, *r.hex, console) && ok;
    if (r.status == 0 && r.debug_map) ok = cli::write_output("debug.kvo", *r.debug_map, console) && ok;
    return ok;
}

// bcompile's NAME: the program relative to the current folder, without .kvb.
std::string compiler_name(const std::string& program) {
    std::error_code ec;
    std::string name = fs::relative(fs::absolute(program, ec), ec).generic_string();
    if (ec || name.empty()) name = program;
    // "demo/blink.kvb" becomes "demo/blink"; a name that is just ".kvb" is kept whole.
    if (name.size() > 4 && name.compare(name.size() - 4, 4, ".kvb") == 0) name.resize(name.size() - 4);
    return name;
}

bool compile(const LaunchRequest& request, Prepared& out) {
    const bc::FileReader reader = [](const std::string& file) {
        fileio::ReadResult text = fileio::read_file(file, bc::kMaxSourceFileBytes);
        if (!text.ok()) return bc::FileText::failure(text.reason);
        return bc::FileText(std::move(text.bytes));
    };
    bc::CompileOptions options;
    options.keep_uses = false;
    options.debug_map = true;
    const bc::CompileResult r =
        bc::compile({compiler_name(request.program), std::to_string(request.lines)}, reader, options);
    out.console = r.console + bc::format_diagnostics(r.diagnostics, r.source_map, r.console);
    // Only the first error is kept, cut to its first line; a text without a newline is kept whole,
    // since find() then gives npos.
    for (const bc::Diagnostic& d : r.diagnostics)
        if (d.severity == bc::Severity::Error && out.first_error.empty()) {
            const std::string text = bc::format_diagnostic(d, r.source_map);
            out.first_error = text.substr(0, text.find('\n'));
        }
    // The outputs are written before the status is looked at, so a refused compile can still leave
    // files behind. The run's inputs are filled only when both the compile and the writes
    // succeeded.
    if (!write_outputs(r, out.console) || r.status != 0) return false;
    out.inputs.image = r.image;
    out.inputs.info = r.info;
    out.inputs.source = r.source;
    out.inputs.map = r.debug_map;
    return true;
}

// Companion files are looked for in the image's own folder. A missing one is no error and leaves
// its optional empty, but one that exists and cannot be read fails the launch.
bool open_image(const LaunchRequest& request, Prepared& out) {
    std::string bytes;
    if (!read_whole(request.image, bytes, out.errors)) return false;
    out.inputs.image.assign(bytes.begin(), bytes.end());
    out.inputs.image_name = request.image;
    const fs::path dir = fs::path(request.image).parent_path();
    auto companion = [&](const char* name, std::optional<std::string>& text) {
        const std::string path = (dir / name).string();
        if (!fileio::is_regular_file(path)) return true;
        std::string read;
        if (!read_whole(path, read, out.errors)) return false;
        text = std::move(read);
        return true;
    };
    out.inputs.source_name = (dir / "source.kvb").string();
    return companion("info.kvo", out.inputs.info) && companion("source.kvb", out.inputs.source) &&
           companion("debug.kvo", out.inputs.map);
}

}  // namespace

Prepared prepare(const LaunchRequest& request) {
    Prepared out;
    out.inputs.options = request.options;
    out.inputs.pause_at_limits = true;
    // Equal emptiness means that neither or both were given, and either way the request is
    // refused.
    if (request.program.empty() == request.image.empty()) {
        out.errors.push_back("bsim-dap: error: launch needs either \"program\" (a .kvb file) or \"image\" (an output.kvo)");
        return out;
    }
    if (!(request.program.empty() ? open_image(request, out) : compile(request, out))) return out;
    if (!request.stimuli.empty()) {
        if (!read_whole(request.stimuli, out.inputs.stimuli, out.errors)) return out;
        out.inputs.stimuli_name = request.stimuli;
    }
    if (!request.world.empty()) {
        std::string text;
        if (!read_whole(request.world, text, out.errors)) return out;
        world::WorldFile file = world::read_world(text, request.world);
        if (!file.world) {
            out.errors.insert(out.errors.end(), file.errors.begin(), file.errors.end());
            return out;
        }
        // The caller and the run's inputs share this one model, so both see the same world state.
        out.world = std::make_shared<world::WorldProvider>(std::move(*file.world));
        out.inputs.provider = out.world;
    }
    // Set last, so that every early return above reports failure.
    out.ok = true;
    return out;
}

}  // namespace dap
