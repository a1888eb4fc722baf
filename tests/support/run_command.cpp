/*
 * Starts a program with pipes on its standard streams, feeds it input while collecting what it
 * writes, and turns its end into one status number. The constructor launches it and keeps the
 * parent's three pipe ends. wait_for_output may then read early bytes into the same result that
 * finish adds to. finish runs one poll loop over the descriptors, waits for the process with the
 * time that is left, and gives up descriptors and pid, so that the destructor has nothing more to
 * do.
 */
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
        // Close-on-exec keeps these ends out of programs started later: an inherited write end
        // would keep the pipe's reader from seeing end of file.
        if (::pipe2(fds, O_CLOEXEC) != 0)
            throw std::runtime_error("pipe");
        read_end = fds[0];
        write_end = fds[1];
    }
};

// Leaves -1 behind, so a second call does nothing and poll, which ignores negative descriptors,
// passes over the entry.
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

// A deadline already past gives 0, which makes poll return at once; a negative number would make
// it wait without limit.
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
    // With nothing to feed, closing now gives the program its end of file at once.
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
        // Any event counts, not just the one asked for. When the program has closed its end, poll
        // reports POLLERR or POLLHUP, and it is the failing write, or the read of 0 below, that
        // closes the descriptor and lets the loop end.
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

RunningCommand::RunningCommand(const CommandRun& run) : input_(run.input), timeout_ms_(run.timeout_ms)
{
    // A child that stops reading must not kill us with SIGPIPE.
    ::signal(SIGPIPE, SIG_IGN);
    Pipe in, out, err;
    int child_in = run.stdin_path ? open_or_throw(run.stdin_path, O_RDONLY) : in.read_end;
    int child_out = run.stdout_path ? open_or_throw(run.stdout_path, O_WRONLY | O_APPEND) : out.write_end;
    Launch launch;
    launch.argv = run.argv;
    launch.directory = run.directory;
    launch.as_nobody = run.as_nobody;
    launch.file_size_limit = run.file_size_limit;
    launch.closed_descriptors = run.closed_descriptors;
    pid_ = start_program(launch, child_in, child_out, err.write_end);
    // Without a file, child_in is just a copy of in.read_end, which is closed below; only an
    // opened file is a descriptor of its own.
    if (run.stdin_path)
        close_fd(child_in);
    if (run.stdout_path)
        close_fd(child_out);
    // The parent's copies of the child's ends must go: while out.write_end stayed open here,
    // from_out_ would never reach its end and the exchange would run until the deadline.
    close_fd(in.read_end);
    close_fd(out.write_end);
    close_fd(err.write_end);
    if (run.stdin_path)
        close_fd(in.write_end);
    to_child_ = in.write_end;
    from_out_ = out.read_end;
    from_err_ = err.read_end;
}

RunningCommand::~RunningCommand()
{
    close_fd(to_child_);
    close_fd(from_out_);
    close_fd(from_err_);
    if (pid_ > 0) {
        ::kill(pid_, SIGKILL);
        wait_for_end(pid_);
    }
}

// One read, which blocks until there is something and does not look at the run's timeout. At end
// of file it adds nothing.
void RunningCommand::wait_for_output()
{
    unsigned char chunk[65536];
    ssize_t n;
    while ((n = ::read(from_out_, chunk, sizeof chunk)) < 0 && errno == EINTR) {
    }
    if (n > 0)
        result_.output.insert(result_.output.end(), chunk, chunk + n);
}

CommandResult RunningCommand::finish()
{
    // The time counts from here, not from the launch, and one deadline covers both the exchange
    // and the wait.
    Clock::time_point deadline =
        timeout_ms_ == NO_TIMEOUT ? Clock::time_point::max() : Clock::now() + std::chrono::milliseconds(timeout_ms_);
    exchange(to_child_, input_, from_out_, result_.output, from_err_, result_.errors, deadline);
    to_child_ = from_out_ = from_err_ = -1;  // closed by the exchange
    result_.exit = wait_for_end(pid_, milliseconds_left(deadline));
    pid_ = -1;
    // An exit with 3 gives 3, an end by signal 9 gives 137 as in a shell, and a negative status
    // gives -1.
    result_.exit_status =
        result_.exit.exited ? result_.exit.status : result_.exit.status < 0 ? -1 : 128 + result_.exit.status;
    return result_;
}

CommandResult run_command(const CommandRun& run) { return RunningCommand(run).finish(); }

bool file_size_limits_can_be_set() { return true; }

}  // namespace asciiconv::testing
