// Runs the real asciiconv binary with its keys from a pipe, in a directory of
// its own, on every platform.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "support/launcher.h"
#include "support/run_command.h"
#include "support/scratch_directory.h"

namespace asciiconv::testing {

struct StartOptions {
    bool as_nobody = false;  // drop root privileges before starting the program
    // Files may grow to this many bytes; a write past it fails with EFBIG, as
    // on a full disk. NO_FILE_SIZE_LIMIT: no limit.
    std::uint64_t file_size_limit = NO_FILE_SIZE_LIMIT;
    // On a terminal: run the program as a job-control shell does, in a process
    // group of its own in the foreground, so Ctrl-Z stops it.
    bool job_control = false;
    // On a terminal: false makes it an ordinary terminal for the program, not
    // its controlling one, so a hang-up sends no SIGHUP.
    bool controlling_terminal = true;
    // The program's LC_ALL: the widths of the characters it shows follow it.
    const char* locale = "C.UTF-8";
    // Standard input left non-blocking, as a careless caller may leave it.
    bool nonblocking_keys = false;
    // A command that runs the program under it, the program's path last (strace).
    std::vector<std::string> run_under = {};
    // Of 0, 1 and 2: the program starts without them (POSIX only).
    std::vector<int> closed_descriptors = {};
};

struct PipedRun {
    std::string output;
    Exit exit;
};

// Runs the program with these keys on a pipe as standard input (closed after
// the last key) and standard output on another pipe.
PipedRun run_with_keys(const std::string& directory, std::string_view keys, StartOptions options = {});

}  // namespace asciiconv::testing
