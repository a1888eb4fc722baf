/*
 * Runs the batch converter in-process on files in a scratch directory, so that a fuzzer can hand
 * it bytes and get the resulting files back as bytes. Encoding and splitting follow one path: the
 * input is written to the workspace, options are built from the layout, the conversion runs with
 * standard error silenced, and the output is read back. Both use fixed file names in the
 * workspace, so each call overwrites the input of the one before. A step that fails goes to
 * require rather than to the caller, except in run_batch, which returns the exit code.
 */
#include "batch_runs.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fcntl.h>
#include <fstream>
#include <iterator>
#include <sanitizer/common_interface_defs.h>
#include <unistd.h>

#include "batch/inputs.h"
#include "batch/report.h"
#include "require.h"

namespace asciiconv::testing {

namespace fs = std::filesystem;

Workspace::Workspace()
{
    std::string pattern = (fs::temp_directory_path() / "asciiconv-fuzz.XXXXXX").string();
    require(::mkdtemp(pattern.data()) != nullptr, "no directory for the fuzzer's files");
    directory_ = pattern;
    // Gone when the fuzzer ends in an orderly way; a crash leaves it for its report.
    static const std::string made = directory_;
    // The handler captures nothing and so needs the static copy; as that is built before the
    // handler is registered, it is destroyed only after the handler has run.
    std::atexit([] { fs::remove_all(made); });
}

// Empties the directory but keeps it, so paths into it stay valid.
void Workspace::clear() const
{
    for (const fs::directory_entry& entry : fs::directory_iterator(directory_))
        fs::remove_all(entry.path());
}

void Workspace::write(const std::string& name, const Bytes& bytes) const
{
    std::ofstream file(path(name), std::ios::binary);
    file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    require(static_cast<bool>(file), "a file of the fuzzer's not written");
}

// A file that can't be opened gives nullopt, an empty one gives empty Bytes; split relies on the
// difference to find the end of a set.
std::optional<Bytes> Workspace::read(const std::string& name) const
{
    std::ifstream file(path(name), std::ios::binary);
    if (!file)
        return std::nullopt;
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Keys are bare file names without the directory, so the maps of two directories can be compared
// directly.
std::map<std::string, Bytes> Workspace::files_in(const std::string& name) const
{
    std::map<std::string, Bytes> files;
    for (const fs::directory_entry& entry : fs::directory_iterator(path(name))) {
        const std::string file = entry.path().filename().string();
        files[file] = *read(name + "/" + file);
    }
    return files;
}

bool verbose()
{
    const char* verbose = std::getenv("ASCIICONV_FUZZ_VERBOSE");
    return verbose && std::string(verbose) == "1";
}

namespace {

// Standard error goes to the null device while a command runs.
class QuietErrors {
public:
    QuietErrors()
    {
        if (verbose())
            return;
        // Flushed before the switch, so that text already buffered still reaches the real standard
        // error.
        std::fflush(stderr);
        saved_ = ::dup(2);
        // A sanitizer's report still goes where standard error went.
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(saved_)));
        int null = ::open("/dev/null", O_WRONLY);
        ::dup2(null, 2);
        ::close(null);
    }
    ~QuietErrors()
    {
        if (saved_ < 0)
            return;
        // What the command left in the buffer must go to the null device before descriptor 2 is
        // restored.
        std::fflush(stderr);
        ::dup2(saved_, 2);
        __sanitizer_set_report_fd(reinterpret_cast<void*>(static_cast<std::intptr_t>(2)));
        ::close(saved_);
    }

private:
    // Stays -1 in verbose mode, which tells the destructor that there is nothing to restore.
    int saved_ = -1;
};

// The options are filled from c_str() pointers, so callers keep the layout and both names alive
// until run_batch returns.
batch::Options writing(const Layout& layout, const std::string& input, const std::string& output)
{
    batch::Options options;
    options.line_end = layout.line_end;
    options.columns = layout.columns;
    options.fence = layout.fence;
    options.recovery_percent = layout.recovery_percent;
    options.no_name = !layout.name;
    options.carried_name = layout.name ? layout.name->c_str() : nullptr;
    options.input_names = {input.c_str()};
    options.output_name = output.c_str();
    return options;
}

}  // namespace

int run_batch(const batch::Options& options)
{
    // Declared before the reporter and so destroyed after it: standard error is still silenced
    // while the reporter is torn down.
    QuietErrors quiet;
    batch::Reporter reporter(false);
    return batch::convert_inputs(options, reporter);
}

Bytes encoded(const Workspace& space, const Bytes& bytes, const Layout& layout)
{
    const std::string input = space.path("plain"), output = space.path("plain.asc");
    space.write("plain", bytes);
    // With an earlier result gone, the bytes read back can only come from this run.
    fs::remove(output);
    require(run_batch(writing(layout, input, output)) == batch::EXIT_CONVERTED, "a file not encoded");
    return *space.read("plain.asc");
}

std::vector<Bytes> split(const Workspace& space, const Bytes& bytes, const Layout& layout, std::uint64_t part_size)
{
    const std::string input = space.path("whole"), base = space.path("set");
    space.write("whole", bytes);
    batch::Options options = writing(layout, input, base);
    options.mode = batch::Mode::SPLIT;
    options.split_size = part_size;
    require(run_batch(options) == batch::EXIT_CONVERTED, "a set not split");
    std::vector<Bytes> parts;
    // Parts are read from set.001.asc upwards until a number is missing.
    for (int part = 1;; ++part) {
        char name[32];
        std::snprintf(name, sizeof name, "set.%03d.asc", part);
        std::optional<Bytes> bytes_of_part = space.read(name);
        if (!bytes_of_part)
            break;
        parts.push_back(*bytes_of_part);
        // Removed once read, or a later, shorter set would pick up old parts: after three parts, a
        // set of two would still find set.003.asc.
        fs::remove(space.path(name));
    }
    require(!parts.empty(), "a set without parts");
    return parts;
}

}  // namespace asciiconv::testing
