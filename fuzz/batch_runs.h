// asciiconv-batch's commands run in the fuzzer's own process, on files in a
// directory of the fuzzer's own, with what they say on standard error kept
// from the fuzzer's output unless it is verbose.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "batch/options.h"
#include "support/memory_streams.h"

namespace asciiconv::testing {

// ASCIICONV_FUZZ_VERBOSE=1: the fuzzer tells what it made of each input.
bool verbose();

// A directory made once for the process, emptied before each input.
class Workspace {
public:
    Workspace();
    void clear() const;
    std::string path(const std::string& name) const { return directory_ + "/" + name; }
    void write(const std::string& name, const Bytes& bytes) const;
    std::optional<Bytes> read(const std::string& name) const;
    // Every file of the directory `name` and what it holds.
    std::map<std::string, Bytes> files_in(const std::string& name) const;

private:
    std::string directory_;
};

// How a file is written.
struct Layout {
    LineEnd line_end = LineEnd::LF;
    int columns = FORMAT_COLUMNS;
    bool fence = false;
    int recovery_percent = 0;
    std::optional<std::string> name = std::nullopt;  // carried by the trailer line; none: --no-name
};

// The exit status of the command that `options` describe.
int run_batch(const batch::Options& options);

// The ASCII file of `bytes`, as asciiconv-batch writes it.
Bytes encoded(const Workspace& space, const Bytes& bytes, const Layout& layout);

// The parts of a set of `bytes`, split at `part_size` (at least 1000), in order.
std::vector<Bytes> split(const Workspace& space, const Bytes& bytes, const Layout& layout, std::uint64_t part_size);

}  // namespace asciiconv::testing
