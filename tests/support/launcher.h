// Starts the programs under test, in a directory of their own and with the
// limits a test asks for, and waits for them to end. Every suite that runs a
// real program starts it through here. In a cross build each program runs
// under the emulator that runs the tests themselves.
#pragma once

#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

namespace asciiconv::testing {

constexpr std::uint64_t NO_FILE_SIZE_LIMIT = UINT64_MAX;

struct Launch {
    std::vector<std::string> argv;  // argv[0] is the program's path
    std::string directory;          // where it runs; empty: where the test runs
    // Drop root privileges first. The checkout may lie in a directory that
    // only its owner may enter (as under /root): the user nobody runs a copy
    // of the program from a directory of its own.
    bool as_nobody = false;
    // Files may grow to this many bytes; a write past it fails with EFBIG, as
    // on a full disk.
    std::uint64_t file_size_limit = NO_FILE_SIZE_LIMIT;
    std::vector<std::string> environment;  // NAME=value, set for the program
    bool nonblocking_stdin = false;        // as a careless caller may leave it
    std::vector<int> closed_descriptors;   // of 0, 1 and 2: started without them
};

struct Exit {
    bool exited = false;  // false: killed by a signal, or still running at the deadline
    int status = -1;      // exit status, or the signal's number
};

constexpr int NO_TIMEOUT = -1;

// Makes ready before a fork what become_program needs (the copy the user
// nobody runs). start_program calls it; so must whoever forks on its own.
void prepare_launch(const Launch& launch);

// In a child process, with its standard streams in place: becomes the
// program. Exits with 126 when the setting up fails, 127 when exec does.
[[noreturn]] void become_program(const Launch& launch);

// Starts the program with these descriptors as its standard input, output
// and error (-1 keeps ours). Returns its pid.
pid_t start_program(const Launch& launch, int stdin_fd, int stdout_fd, int stderr_fd);

// Waits for the program to end; at the deadline it is killed and the Exit
// says it did not exit.
Exit wait_for_end(pid_t pid, int timeout_ms = NO_TIMEOUT);

}  // namespace asciiconv::testing
