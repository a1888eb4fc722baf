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

// In the child: becomes the program, in its directory.
[[noreturn]] void exec_program(const std::string& directory, const StartOptions& options)
{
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

TerminalSession::TerminalSession(const std::string& directory, StartOptions options)
{
    pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
    if (pid_ < 0)
        throw std::runtime_error("forkpty failed");
    if (pid_ == 0)
        exec_program(directory, options);
}

TerminalSession::~TerminalSession()
{
    if (!reaped_ && pid_ > 0) {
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
