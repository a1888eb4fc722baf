/*
 * Runs the program under test with all its keys given up front through a pipe, and returns what it
 * wrote and how it ended.
 */
#include "support/piped_program.h"

#include <stdexcept>

#ifndef ASCIICONV_BINARY
#error "ASCIICONV_BINARY must name the program under test"
#endif

namespace asciiconv::testing {

// The locale is left alone: the Windows program does not read it.
PipedRun run_with_keys(const std::string& directory, std::string_view keys, StartOptions options)
{
    if (options.nonblocking_keys)
        throw std::runtime_error("non-blocking keys need POSIX");
    CommandRun run{{ASCIICONV_BINARY}, Bytes(keys.begin(), keys.end())};
    run.directory = directory;
    run.as_nobody = options.as_nobody;
    run.file_size_limit = options.file_size_limit;
    // Twenty seconds, so that a program that never ends cannot hold up the tests.
    run.timeout_ms = 20000;
    CommandResult result = run_command(run);
    return {text_of(result.output), result.exit};
}

}  // namespace asciiconv::testing
