// Runs a program as a script would: arguments, bytes on its standard input
// through a pipe, and its standard output and error caught through pipes (or
// its standard output sent to a file of our choice instead).
#pragma once

#include <string>
#include <vector>

#include "support/launcher.h"
#include "support/memory_streams.h"

namespace asciiconv::testing {

struct CommandRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    Bytes input;
    const char* stdin_path = nullptr;   // read standard input from this file instead of the bytes
    const char* stdout_path = nullptr;  // send standard output to this file instead of a pipe
    std::string directory = {};         // where it runs; empty: here
    bool as_nobody = false;
    std::uint64_t file_size_limit = NO_FILE_SIZE_LIMIT;
    int timeout_ms = NO_TIMEOUT;        // then it is killed, and what it wrote so far is kept
};

struct CommandResult {
    int exit_status;  // the status it exited with, or 128 + the signal that ended it
    Bytes output;
    std::string errors;
    Exit exit;        // the same, told apart
};

CommandResult run_command(const CommandRun& run);

}  // namespace asciiconv::testing
