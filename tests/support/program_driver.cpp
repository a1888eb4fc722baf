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

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

Launch program_launch(const std::string& directory, const StartOptions& options)
{
    return {{ASCIICONV_BINARY}, directory, options.as_nobody, options.file_size_limit};
}

// In the child: becomes the program, in its directory.
[[noreturn]] void exec_program(const std::string& directory, const StartOptions& options)
{
    become_program(program_launch(directory, options));
}

}  // namespace

namespace {

// In the child that leads the terminal's session: does what a job-control
// shell does for a foreground job, then waits for the program and ends the
// way it ended. Sends the program's pid up the report pipe.
[[noreturn]] void run_as_foreground_job(const std::string& directory, const StartOptions& options, int report)
{
    int go[2];
    if (pipe(go) != 0)
        _exit(126);
    pid_t program = fork();
    if (program == 0) {
        setpgid(0, 0);
        close(go[1]);
        char byte;
        if (read(go[0], &byte, 1) != 1)  // wait until we are in front
            _exit(126);
        close(go[0]);
        exec_program(directory, options);
    }
    setpgid(program, program);
    signal(SIGTTOU, SIG_IGN);  // we hand the terminal over from the background
    tcsetpgrp(STDIN_FILENO, program);
    close(go[0]);
    if (write(go[1], "x", 1) != 1 || write(report, &program, sizeof program) != sizeof program)
        _exit(126);
    int status = 0;
    while (waitpid(program, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFSIGNALED(status)) {
        signal(WTERMSIG(status), SIG_DFL);
        kill(getpid(), WTERMSIG(status));
    }
    _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 126);
}

}  // namespace

TerminalSession::TerminalSession(const std::string& directory, StartOptions options)
{
    if (!options.controlling_terminal) {
        start_on_ordinary_terminal(directory, options);
        return;
    }
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0)
        throw std::runtime_error("pipe failed");
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0) {
        // Under job control the program's process group has a parent in its
        // session, as under a shell; an orphaned group is never stopped by Ctrl-Z.
        if (options.job_control)
            run_as_foreground_job(directory, options, report[1]);
        exec_program(directory, options);
    }
    close(report[1]);
    program_pid_ = pid_;
    if (options.job_control && read(report[0], &program_pid_, sizeof program_pid_) != sizeof program_pid_)
        program_pid_ = -1;
    close(report[0]);
}

// The terminal is opened here with O_NOCTTY and the program starts a session
// of its own without taking it as its controlling terminal.
void TerminalSession::start_on_ordinary_terminal(const std::string& directory, const StartOptions& options)
{
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0)
        throw std::runtime_error("posix_openpt failed");
    int slave = open(ptsname(master_), O_RDWR | O_NOCTTY);
    if (slave < 0)
        throw std::runtime_error("cannot open the terminal's slave side");
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
            dup2(slave, fd);
        close(slave);
        close(master_);
        exec_program(directory, options);
    }
    close(slave);
    program_pid_ = pid_;
}

TerminalSession::~TerminalSession()
{
    if (!reaped_ && pid_ > 0) {
        if (program_pid_ > 0 && program_pid_ != pid_)
            kill(program_pid_, SIGKILL);
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0)
        close(master_);
}

void TerminalSession::type(std::string_view keys)
{
    signal(SIGPIPE, SIG_IGN);
    while (!keys.empty()) {
        ssize_t n = write(master_, keys.data(), keys.size());
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return;
        keys.remove_prefix(static_cast<std::size_t>(n));
    }
}

bool TerminalSession::read_some(int timeout_ms)
{
    if (master_ < 0)
        return false;
    pollfd ready{master_, POLLIN, 0};
    if (poll(&ready, 1, timeout_ms) <= 0)
        return false;
    char bytes[4096];
    ssize_t n = read(master_, bytes, sizeof bytes);
    if (n <= 0)
        return false;  // EIO: the program's side is closed
    screen_.append(bytes, static_cast<std::size_t>(n));
    return true;
}

bool TerminalSession::wait_for(std::string_view text, int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        std::size_t at = screen_.find(text, seen_);
        if (at != std::string::npos) {
            seen_ = at + text.size();
            return true;
        }
        if (!read_some(milliseconds_left(deadline)) && Clock::now() >= deadline)
            return false;
        if (Clock::now() >= deadline && screen_.find(text, seen_) == std::string::npos)
            return false;
    }
}

Exit TerminalSession::wait_for_exit(int timeout_ms)
{
    auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    while (read_some(milliseconds_left(deadline))) {
    }
    if (!reaped_) {
        exit_ = wait_for_end(pid_, milliseconds_left(deadline));
        reaped_ = true;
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
    std::size_t after_name = line.rfind(')');
    return after_name == std::string::npos || after_name + 2 >= line.size() ? '?' : line[after_name + 2];
}

}  // namespace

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

void TerminalSession::hang_up()
{
    close(master_);
    master_ = -1;
}

PipedRun run_with_keys(const std::string& directory, std::string_view keys, StartOptions options)
{
    Launch launch = program_launch(directory, options);
    CommandRun run{launch.argv, Bytes(keys.begin(), keys.end())};
    run.directory = directory;
    run.as_nobody = options.as_nobody;
    run.file_size_limit = options.file_size_limit;
    run.timeout_ms = 20000;
    CommandResult result = run_command(run);
    return {text_of(result.output), result.exit};
}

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
