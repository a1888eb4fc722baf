#include "support/run_command.h"

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdexcept>
#include <unistd.h>

namespace asciiconv::testing {

namespace {

using Clock = std::chrono::steady_clock;

struct Pipe {
    int read_end = -1;
    int write_end = -1;
    Pipe()
    {
        int fds[2];
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        read_end = fds[0];
        write_end = fds[1];
    }
};

void close_fd(int& fd)
{
    if (fd >= 0)
        ::close(fd);
    fd = -1;
}

int open_or_throw(const char* path, int flags)
{
    int fd = ::open(path, flags | O_CLOEXEC);
    if (fd < 0)
        throw std::runtime_error(std::string("cannot open ") + path);
    return fd;
}

int milliseconds_left(Clock::time_point deadline)
{
    if (deadline == Clock::time_point::max())
        return NO_TIMEOUT;
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    return left > 0 ? static_cast<int>(left) : 0;
}

// Feeds the input and drains both outputs together, so that neither side
// blocks on a full pipe; gives up at the deadline.
void exchange(int to_child, const Bytes& input, int from_out, Bytes& output, int from_err, std::string& errors,
              Clock::time_point deadline)
{
    std::size_t fed = 0;
    // Non-blocking, or a large write would wait for the child to read it all
    // while the child waits for us to read its output.
    if (to_child >= 0)
        ::fcntl(to_child, F_SETFL, O_NONBLOCK);
    if (input.empty())
        close_fd(to_child);
    unsigned char chunk[65536];
    while (to_child >= 0 || from_out >= 0 || from_err >= 0) {
        pollfd fds[3] = {{to_child, POLLOUT, 0}, {from_out, POLLIN, 0}, {from_err, POLLIN, 0}};
        int ready = ::poll(fds, 3, milliseconds_left(deadline));
        if (ready < 0 && errno == EINTR)
            continue;
        if (ready < 0)
            throw std::runtime_error("poll");
        if (ready == 0)
            break;  // the deadline
        if (fds[0].revents) {
            ssize_t n = ::write(to_child, input.data() + fed, input.size() - fed);
            if (n > 0)
                fed += static_cast<std::size_t>(n);
            if ((n < 0 && errno != EAGAIN) || fed == input.size())  // the child may not read it all
                close_fd(to_child);
        }
        if (fds[1].revents) {
            ssize_t n = ::read(from_out, chunk, sizeof chunk);
            if (n > 0)
                output.insert(output.end(), chunk, chunk + n);
            else
                close_fd(from_out);
        }
        if (fds[2].revents) {
            ssize_t n = ::read(from_err, chunk, sizeof chunk);
            if (n > 0)
                errors.append(reinterpret_cast<char*>(chunk), static_cast<std::size_t>(n));
            else
                close_fd(from_err);
        }
    }
    close_fd(to_child);
    close_fd(from_out);
    close_fd(from_err);
}

}  // namespace

CommandResult run_command(const CommandRun& run)
{
    // A child that stops reading must not kill us with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    Clock::time_point deadline =
        run.timeout_ms == NO_TIMEOUT ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(run.timeout_ms);
    Pipe in, out, err;
    int child_in = run.stdin_path ? open_or_throw(run.stdin_path, O_RDONLY) : in.read_end;
    int child_out = run.stdout_path ? open_or_throw(run.stdout_path, O_WRONLY) : out.write_end;
    Launch launch;
    launch.argv = run.argv;
    launch.directory = run.directory;
    launch.as_nobody = run.as_nobody;
    launch.file_size_limit = run.file_size_limit;
    pid_t pid = start_program(launch, child_in, child_out, err.write_end);
    if (run.stdin_path)
        close_fd(child_in);
    if (run.stdout_path)
        close_fd(child_out);
    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    if (run.stdin_path)
        close_fd(in.write_end);

    CommandResult result{-1, {}, {}, {}};
    exchange(in.write_end, run.input, out.read_end, result.output, err.read_end, result.errors, deadline);
    result.exit = wait_for_end(pid, milliseconds_left(deadline));
    result.exit_status = result.exit.exited ? result.exit.status : result.exit.status < 0 ? -1 : 128 + result.exit.status;
    return result;
}

}  // namespace asciiconv::testing
