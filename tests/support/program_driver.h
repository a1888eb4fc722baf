// Runs the real asciiconv binary the way an operator meets it on a POSIX
// system: on a pseudo-terminal, or with keys from a pipe, in a directory of
// its own.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <termios.h>

#include "support/piped_program.h"

namespace asciiconv::testing {

// The program's output as it comes, and its end. Keys go in one write for
// each call of type().
class ProgramSession {
public:
    virtual ~ProgramSession() = default;
    ProgramSession(const ProgramSession&) = delete;
    ProgramSession& operator=(const ProgramSession&) = delete;

    void type(std::string_view keys);
    // Reads until the screen shows text (after what was already seen) or the
    // deadline passes; true if it was seen.
    bool wait_for(std::string_view text, int timeout_ms = 10000);
    // The same for whichever of the texts the screen shows first: its index,
    // or -1 at the deadline.
    int wait_for_one_of(std::initializer_list<std::string_view> texts, int timeout_ms = 10000);
    // Everything the program wrote so far.
    const std::string& screen() const { return screen_; }
    // Reads what is left and waits for the program to end.
    Exit wait_for_exit(int timeout_ms = 10000);

    pid_t pid() const { return program_pid_; }  // the program itself, also under job control
    // Waits until the program sleeps, waiting for something, or has ended;
    // false at the deadline.
    bool wait_until_waiting(int timeout_ms = 10000) const;

protected:
    ProgramSession() = default;
    bool read_some(int timeout_ms);
    void end_program();  // kills it if it still runs; each derived class calls it before closing its ends

    pid_t pid_ = -1;          // our child: the program, or the shell-like parent under job control
    pid_t program_pid_ = -1;
    int keys_fd_ = -1;
    int screen_fd_ = -1;

private:
    std::string screen_;
    std::size_t seen_ = 0;
    Exit exit_;
    bool reaped_ = false;
};

// The program on the slave side of a pseudo-terminal, as its controlling terminal.
class TerminalSession : public ProgramSession {
public:
    explicit TerminalSession(const std::string& directory, StartOptions options = {});
    ~TerminalSession();

    // Closes our end of the terminal: the program's terminal hangs up.
    void hang_up();

    int master() const { return master_; }

    // The terminal's settings as the program's side sees them now.
    struct termios settings() const;
    // Waits until the program is stopped (by Ctrl-Z or a signal); false at the deadline.
    bool wait_until_stopped(int timeout_ms = 10000) const;
    // Waits until the terminal is in the program's key mode (no line editing,
    // no echo); false at the deadline.
    bool wait_for_key_mode(int timeout_ms = 10000) const;

private:
    void start_on_ordinary_terminal(const Launch& launch);

    int master_ = -1;
};

// The program with its keys on one pipe and its screen on another, both
// kept open until closed here.
class PipeSession : public ProgramSession {
public:
    explicit PipeSession(const std::string& directory, StartOptions options = {});
    ~PipeSession();
    void close_keys();    // the end of the keys
    void close_screen();  // nobody reads the screen any more
};

// The whole program output as it reaches a terminal: each "\n" as "\r\n".
std::string as_on_terminal(std::string_view text);

}  // namespace asciiconv::testing
