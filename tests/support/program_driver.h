// Runs the real asciiconv binary the way an operator meets it: on a
// pseudo-terminal, or with keys from a pipe, in a directory of its own.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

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
};

// The program on the slave side of a pseudo-terminal, as its controlling terminal.
class TerminalSession {
public:
    explicit TerminalSession(const std::string& directory, StartOptions options = {});
    ~TerminalSession();  // kills the program if it still runs
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;

    void type(std::string_view keys);
    // Reads until the screen shows text (after what was already seen) or the
    // deadline passes; true if it was seen.
    bool wait_for(std::string_view text, int timeout_ms = 10000);
    // Everything the program wrote so far.
    const std::string& screen() const { return screen_; }
    // Reads what is left and waits for the program to end.
    Exit wait_for_exit(int timeout_ms = 10000);
    // Closes our end of the terminal: the program's terminal hangs up.
    void hang_up();

    pid_t pid() const { return program_pid_; }  // the program itself, also under job control
    int master() const { return master_; }

    // The terminal's settings as the program's side sees them now.
    struct termios settings() const;
    // Waits until the program is stopped (by Ctrl-Z or a signal); false at the deadline.
    bool wait_until_stopped(int timeout_ms = 10000) const;
    // Waits until the terminal is in the program's key mode (no line editing,
    // no echo); false at the deadline.
    bool wait_for_key_mode(int timeout_ms = 10000) const;

private:
    bool read_some(int timeout_ms);
    void start_on_ordinary_terminal(const std::string& directory, const StartOptions& options);

    pid_t pid_ = -1;          // our child: the program, or the shell-like parent under job control
    pid_t program_pid_ = -1;
    int master_ = -1;
    std::string screen_;
    std::size_t seen_ = 0;
    Exit exit_;
    bool reaped_ = false;
};

struct PipedRun {
    std::string output;
    Exit exit;
};

// Runs the program with these keys on a pipe as standard input (closed after
// the last key) and standard output on another pipe.
PipedRun run_with_keys(const std::string& directory, std::string_view keys, StartOptions options = {});

// The whole program output as it reaches a terminal: each "\n" as "\r\n".
std::string as_on_terminal(std::string_view text);

}  // namespace asciiconv::testing
