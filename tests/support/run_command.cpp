#include "support/run_command.h"

#include <cerrno>
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace asciiconv::testing {

namespace {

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

// Feeds the input and drains both outputs together, so that neither side
// blocks on a full pipe.
void exchange(int to_child, const Bytes& input, int from_out, Bytes& output, int from_err, std::string& errors)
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
        if (::poll(fds, 3, -1) < 0) {
            if (errno == EINTR)
                continue;
            throw std::runtime_error("poll");
        }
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
}

}  // namespace

CommandResult run_command(const CommandRun& run)
{
    // A child that stops reading must not kill us with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (run.stdin_path)
        posix_spawn_file_actions_addopen(&actions, 0, run.stdin_path, O_RDONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, in.read_end, 0);
    if (run.stdout_path)
        posix_spawn_file_actions_addopen(&actions, 1, run.stdout_path, O_WRONLY, 0);
    else
        posix_spawn_file_actions_adddup2(&actions, out.write_end, 1);
    posix_spawn_file_actions_adddup2(&actions, err.write_end, 2);

    std::vector<char*> argv;
    for (const std::string& word : run.argv)
        argv.push_back(const_cast<char*>(word.c_str()));
    argv.push_back(nullptr);
    pid_t pid;
    int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    if (spawned != 0)
        throw std::runtime_error("posix_spawn " + run.argv[0]);

    CommandResult result{-1, {}, {}};
    if (run.stdin_path)
        close_fd(in.write_end);
    exchange(run.stdin_path ? -1 : in.write_end, run.input, out.read_end, result.output, err.read_end, result.errors);

    int status;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    result.exit_status = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    return result;
}

}  // namespace asciiconv::testing
