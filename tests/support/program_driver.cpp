/*
 * Starts the program under test on a pseudo-terminal or on two pipes, types keys into it and
 * collects what it shows. Output gathers in one growing string, and a search position in it moves
 * past each match, so successive waits follow the screen in order. One process id names the child
 * that is waited for, the other the program whose state is watched; they differ under job control,
 * where a small parent stands between. The derived destructors end the child first and then close
 * their descriptors.
 */
#include "support/program_driver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef ASCIICONV_BINARY
#error "ASCIICONV_BINARY must name the program under test"
#endif

namespace asciiconv::testing {

namespace {

using Clock = std::chrono::steady_clock;

// Clamped at zero because poll takes a negative timeout as "wait for ever", which would turn a
// passed deadline into a hang.
int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Launch program_launch(const std::string& directory, const StartOptions& options)
{
    Launch launch;
    // The wrapper's words come first, so the binary becomes its last argument; with no wrapper the
    // binary is argv[0].
    launch.argv = options.run_under;
    launch.argv.push_back(ASCIICONV_BINARY);
    launch.directory = directory;
    launch.as_nobody = options.as_nobody;
    launch.file_size_limit = options.file_size_limit;
    if (options.locale)
        launch.environment.push_back(std::string("LC_ALL=") + options.locale);
    launch.nonblocking_stdin = options.nonblocking_keys;
    launch.closed_descriptors = options.closed_descriptors;
    prepare_launch(launch);
    return launch;
}

}  // namespace

namespace {

// In the child that leads the terminal's session: does what a job-control
// shell does for a foreground job, then waits for the program and ends the
// way it ended. Sends the program's pid up the report pipe.
[[noreturn]] void run_as_foreground_job(const Launch& launch, int report)
{
    int go[2];
    if (pipe(go) != 0)
        _exit(126);
    pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        // With its own copy of the write end open, the program's read below could never see
        // end-of-file if the parent died.
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1)  // wait until we are in front
            _exit(126);
        close(go[0]);
        become_program(launch);
    }
    // Parent and child both make this call: whichever runs first creates the group, so it exists
    // before the terminal is handed to it.
    setpgid(program, program);
    signal(SIGTTOU, SIG_IGN);  // we hand the terminal over from the background
    tcsetpgrp(STDIN_FILENO, program);
    close(go[0]);
    // The go byte is sent after tcsetpgrp, so the program starts in the foreground; its pid goes
    // to the session's constructor, which is blocked reading the report pipe.
    if (write(go[1], "x", 1) != 1 || write(report, &program, sizeof program) != sizeof program)
        _exit(126);
    int status = 0;
    // Without WUNTRACED a stop by Ctrl-Z does not end this wait; it returns when the program has
    // really ended.
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        // Dying of the same signal lets the test's own wait see a signal death rather than an exit
        // code.
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

TerminalSession::TerminalSession(const std::string& directory, StartOptions options)
{
    Launch launch = program_launch(directory, options);
    if (!options.controlling_terminal) {
        start_on_ordinary_terminal(launch);
        return;
    }
    int report[2];
    // Close-on-exec keeps both ends of the report pipe out of the program once it is executed.
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // Under job control the program's process group has a parent in its
        // session, as under a shell; an orphaned group is never stopped by Ctrl-Z.
        if (options.job_control)
            run_as_foreground_job(launch, report[1]);
        become_program(launch);
    }
    // Our copy of the write end must go before the read below: if the child exits without
    // reporting, the read then gets end-of-file and the pid becomes -1 instead of blocking.
    close(report[1]);
    program_pid_ = pid_;
    if (options.job_control && read(report[0], &program_pid_, sizeof program_pid_) != sizeof program_pid_)
        program_pid_ = -1;
    close(report[0]);
    keys_fd_ = screen_fd_ = master_;
}

// The terminal is opened here with O_NOCTTY and the program starts a session
// of its own without taking it as its controlling terminal.
void TerminalSession::start_on_ordinary_terminal(const Launch& launch)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("posix_openpt failed");
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0)
        throw std::runtime_error("cannot open the terminal's slave side");
    pid_ = fork();
    if (pid_ == 0) {
        // A new session has no controlling terminal, and dup2 of a descriptor that is already open
        // does not give it one.
        setsid();
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(slave, fd);
        close(slave);
        close(master_);
        become_program(launch);
    }
    // While we held the slave side open, reading the master would not report that the program had
    // gone.
    close(slave);
    program_pid_ = pid_;
    keys_fd_ = screen_fd_ = master_;
}

TerminalSession::~TerminalSession()
{
    end_program();
    if (master_ >= 0)
        close(master_);
}

void TerminalSession::hang_up()
{
    // The descriptors become -1 so the destructor does not close the number again and later reads
    // return false at once.
    close(master_);
    master_ = keys_fd_ = screen_fd_ = -1;
}

PipeSession::PipeSession(const std::string& directory, StartOptions options)
{
    int keys_pipe[2], screen_pipe[2];
    // Close-on-exec keeps our ends out of the program: holding the write end of its own keys pipe,
    // it would never read the end of the keys.
    if (pipe2(keys_pipe, O_CLOEXEC) != 0 || pipe2(screen_pipe, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = program_pid_ = start_program(program_launch(directory, options), keys_pipe[0], screen_pipe[1], -1);
    // The child has its own copies now. Keeping the screen's write end here would stop our reads
    // from ever seeing end-of-file.
    close(keys_pipe[0]);
    close(screen_pipe[1]);
    keys_fd_ = keys_pipe[1];
    screen_fd_ = screen_pipe[0];
}

PipeSession::~PipeSession()
{
    end_program();
    close_keys();
    close_screen();
}

void PipeSession::close_keys()
{
    if (keys_fd_ >= 0)
        close(keys_fd_);
    keys_fd_ = -1;
}

void PipeSession::close_screen()
{
    if (screen_fd_ >= 0)
        close(screen_fd_);
    screen_fd_ = -1;
}

void ProgramSession::end_program()
{
    // Once reaped, a pid may belong to another process, so nothing is signalled then. Under job
    // control the program is killed as well as its parent, since killing the parent alone would
    // leave it running.
    if (!reaped_ && pid_ > 0) {
        if (program_pid_ > 0 && program_pid_ != pid_)
            kill(program_pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
        reaped_ = true;
    }
}

void ProgramSession::type(std::string_view keys)
{
    // Writing to a program that has closed its input would otherwise kill the test process;
    // ignored, the signal becomes a failed write and typing stops quietly. The setting holds for
    // the whole process.
    signal(SIGPIPE, SIG_IGN);
    while (!keys.empty()) {
        ssize_t n = write(keys_fd_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

// True means that bytes were added to the screen. False covers a timeout, a closed end and an
// error alike, so callers that care about time check their own deadline.
bool ProgramSession::read_some(int timeout_ms)
{
    if (screen_fd_ < 0)
        return false;
    pollfd ready{screen_fd_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0)
        return false;
    char bytes[4096];
    ssize_t n = read(screen_fd_, bytes, sizeof bytes);
    if (n <= 0)
        return false;  // EIO: the program's side is closed
    screen_.append(bytes, static_cast<std::size_t>(n));
    return true;
}

bool ProgramSession::wait_for(std::string_view text, int timeout_ms)
{
    return wait_for_one_of({text}, timeout_ms) == 0;
}

int ProgramSession::wait_for_one_of(std::initializer_list<std::string_view> texts, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // The deadline is tested after each read but acted on after the next search, so text that
    // arrives with the last read still counts, and a timeout of 0 finds what is already on the
    // screen.
    for (bool timed_out = false;; timed_out = Clock::now() >= deadline) {
        std::size_t first = std::string::npos, end = 0;
        int found = -1, index = 0;
        for (std::string_view text : texts) {
            std::size_t at = screen_.find(text, seen_);
            // The strict comparison gives a tie to the text listed first: with "ab" and "abc" at
            // the same place the index is that of "ab", if it comes first.
            if (at < first) {
                first = at;
                end = at + text.size();
                found = index;
            }
            ++index;
        }
        if (found >= 0) {
            // Later searches start behind this match: after finding "y" in "x y", waiting for "x"
            // needs a new one.
            seen_ = end;
            return found;
        }
        if (timed_out)
            return -1;
        read_some(milliseconds_left(deadline));
    }
}

Exit ProgramSession::wait_for_exit(int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Output is drained before waiting for the end, because a program blocked on a full pipe or
    // terminal would not exit.
    while (read_some(milliseconds_left(deadline))) {
    }
    if (!reaped_) {
        exit_ = wait_for_end(pid_, milliseconds_left(deadline));
        reaped_ = true;
        // Picks up, without waiting, what was still buffered when the program ended. A second call
        // skips this block and returns the stored result.
        while (read_some(0)) {
        }
    }
    return exit_;
}

struct termios TerminalSession::settings() const
{
    struct termios now {};
    tcgetattr(master_, &now);  // a pty's master reports its slave's settings
    return now;
}

namespace {

// Polls until the condition holds; the deadline is only a safety net.
template <typename Condition>
bool wait_until(Condition condition, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    // Tested before the clock, so a condition that already holds succeeds even with a timeout of
    // 0.
    while (!condition()) {
        if (Clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

char process_state(pid_t pid)
{
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    std::getline(stat, line);
    // The state letter stands two places after the parenthesis that closes the name. The name may
    // hold parentheses itself, so the last one is taken: "42 (a) b) S 1" gives 'S'. An ended and
    // reaped process has no such file and gives '?'.
    std::size_t after_name = line.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= line.size() ? '?' : line[after_name + 2];
}

}  // namespace

bool ProgramSession::wait_until_waiting(int timeout_ms) const
{
    return wait_until(
        [this] {
            char state = process_state(program_pid_);
            // A zombie or a vanished process counts too, so a test does not sit out the deadline
            // for a program that has ended.
            return state == 'S' || state == 'Z' || state == '?';
        },
        timeout_ms);
}

bool TerminalSession::wait_until_stopped(int timeout_ms) const
{
    return wait_until([this] { return process_state(program_pid_) == 'T'; }, timeout_ms);
}

bool TerminalSession::wait_for_key_mode(int timeout_ms) const
{
    return wait_until(
        [this] {
            struct termios now = settings();
            return (now.c_lflag & (ICANON | ECHO)) == 0;
        },
        timeout_ms);
}


PipedRun run_with_keys(const std::string& directory, std::string_view keys, StartOptions options)
{
    PipeSession session(directory, options);
    session.type(keys);  // keys are few: they fit in the pipe at once
    // Closing comes before the wait: a program that reads until the end of its keys would
    // otherwise not finish.
    session.close_keys();
    PipedRun run;
    run.exit = session.wait_for_exit(20000);
    run.output = session.screen();
    return run;
}

// Does what a terminal's output processing does: "a\nb" becomes "a\r\nb". A "\r" already there
// stays, so "\r\n" comes out as "\r\r\n".
std::string as_on_terminal(std::string_view text)
{
    std::string shown;
    for (char c : text) {
        if (c == '\n')
            shown += '\r';
        shown += c;
    }
    return shown;
}

}  // namespace asciiconv::testing
