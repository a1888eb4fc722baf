#include "support/program_driver.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <stdexcept>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

#ifndef ASCIICONV_BINARY
#error "ASCIICONV_BINARY must name the program under test"
#endif

namespace asciiconv::testing {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uid_t NOBODY = 65534;

int milliseconds_left(Clock::time_point deadline)
{
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// In the child: a write past the limit fails with EFBIG instead of killing
// the program. The ignored SIGXFSZ stays ignored across exec.
void limit_file_size(std::uint64_t limit)
{
    if (limit == NO_FILE_SIZE_LIMIT)
        return;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit size_limit{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
        _exit(126);
}

// In the child: becomes the program, in its directory.
[[noreturn]] void exec_program(const std::string& directory, const StartOptions& options)
{
    signal(SIGPIPE, SIG_DFL);  // we ignore it, and an ignored signal stays so across exec
    limit_file_size(options.file_size_limit);
    if (options.as_nobody && geteuid() == 0 && (setgid(NOBODY) != 0 || setuid(NOBODY) != 0))
        _exit(126);
    if (chdir(directory.c_str()) != 0)
        _exit(126);
    execl(ASCIICONV_BINARY, "asciiconv", static_cast<char*>(nullptr));
    _exit(127);
}

Exit decode_wait_status(int status)
{
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {false, WTERMSIG(status)};
    return {};
}

// Waits for the child until the deadline; kills it if it is still there.
Exit reap(pid_t pid, Clock::time_point deadline)
{
    for (;;) {
        int status = 0;
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode_wait_status(status);
        if (done < 0)
            return {};
        if (Clock::now() >= deadline) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace

ScratchDirectory::ScratchDirectory()
{
    char pattern[] = "/tmp/asciiconv-test-XXXXXX";
    if (!mkdtemp(pattern))
        throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    // The program may run as nobody in here.
    std::filesystem::permissions(path_, std::filesystem::perms::all);
}

ScratchDirectory::~ScratchDirectory()
{
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

void ScratchDirectory::write_file(std::string_view name, std::string_view content) const
{
    std::ofstream file(*this / name, std::ios::binary);
    file.write(content.data(), static_cast<std::streamsize>(content.size()));
}

std::string ScratchDirectory::read_file(std::string_view name) const
{
    std::ifstream file(*this / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool ScratchDirectory::exists(std::string_view name) const { return std::filesystem::exists(*this / name); }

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
        exit_ = reap(pid_, deadline);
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
    signal(SIGPIPE, SIG_IGN);  // the program may end before it has taken every key
    int keys_pipe[2], output_pipe[2];
    if (pipe(keys_pipe) != 0 || pipe(output_pipe) != 0)
        throw std::runtime_error("pipe failed");
    pid_t pid = fork();
    if (pid == 0) {
        dup2(keys_pipe[0], STDIN_FILENO);
        dup2(output_pipe[1], STDOUT_FILENO);
        close(keys_pipe[0]);
        close(keys_pipe[1]);
        close(output_pipe[0]);
        close(output_pipe[1]);
        exec_program(directory, options);
    }
    close(keys_pipe[0]);
    close(output_pipe[1]);
    // Keys are few: they fit in the pipe at once.
    std::size_t offset = 0;
    while (offset < keys.size()) {
        ssize_t n = write(keys_pipe[1], keys.data() + offset, keys.size() - offset);
        if (n <= 0 && errno != EINTR)
            break;
        if (n > 0)
            offset += static_cast<std::size_t>(n);
    }
    close(keys_pipe[1]);

    PipedRun run;
    auto deadline = Clock::now() + std::chrono::seconds(20);
    for (;;) {
        pollfd ready{output_pipe[0], POLLIN, 0};
        if (poll(&ready, 1, milliseconds_left(deadline)) <= 0)
            break;
        char bytes[4096];
        ssize_t n = read(output_pipe[0], bytes, sizeof bytes);
        if (n <= 0)
            break;
        run.output.append(bytes, static_cast<std::size_t>(n));
    }
    close(output_pipe[0]);
    run.exit = reap(pid, deadline);
    return run;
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
