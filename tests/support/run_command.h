// Runs a program as a script would: arguments, bytes on its standard input
// through a pipe, and its standard output and error caught through pipes (or
// its standard output sent to a file of our choice instead).
#pragma once

#include <string>
#include <sys/types.h>
#include <vector>

#include "support/launcher.h"
#include "support/memory_streams.h"

namespace asciiconv::testing {

struct CommandRun {
    std::vector<std::string> argv;  // argv[0] is the program's path
    Bytes input = {};
    const char* stdin_path = nullptr;   // read standard input from this file instead of the bytes
    const char* stdout_path = nullptr;  // append standard output to this file instead of a pipe
    std::string directory = {};         // where it runs; empty: here
    bool as_nobody = false;
    std::uint64_t file_size_limit = NO_FILE_SIZE_LIMIT;
    int timeout_ms = NO_TIMEOUT;        // then it is killed, and what it wrote so far is kept
    std::vector<int> closed_descriptors = {};  // of 0, 1 and 2: started without them
};

struct CommandResult {
    int exit_status;  // the status it exited with, or 128 + the signal that ended it
    Bytes output;
    std::string errors;
    Exit exit;        // the same, told apart
};

// A program started and not yet waited for, so that a test can act while it
// runs; its standard input stays open until finish().
class RunningCommand {
public:
    explicit RunningCommand(const CommandRun& run);
    ~RunningCommand();  // kills it if finish() was not called
    RunningCommand(const RunningCommand&) = delete;
    RunningCommand& operator=(const RunningCommand&) = delete;

    pid_t pid() const { return pid_; }
    // Waits for the first bytes on standard output, and keeps them.
    void wait_for_output();
    // Feeds the input, closes standard input, takes both outputs to their
    // ends and waits for the program (until the run's deadline).
    CommandResult finish();

private:
    Bytes input_;
    int timeout_ms_;
    pid_t pid_ = -1;
    int to_child_ = -1;
    int from_out_ = -1;
    int from_err_ = -1;
    CommandResult result_{-1, {}, {}, {}};
};

CommandResult run_command(const CommandRun& run);

// Whether a run can be held under a file size limit (a POSIX resource
// limit; Windows has none), for the tests that fill a disk that way.
bool file_size_limits_can_be_set();

}  // namespace asciiconv::testing
