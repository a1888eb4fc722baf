// Runs a command and prints its wall, user and system seconds and the peak
// resident KiB of the largest process in it, from wait4: the figures of the
// whole command with nothing of the caller's own in them.
//
//   timed_run [--terminal [LOG] | -o FILE] COMMAND [ARG ...]
//
// With --terminal the command runs on a pseudo-terminal of its own, as its
// standard input, output and error, and whatever it writes there is read
// here as a terminal would take it, and thrown away, or appended to the file
// LOG when a name ending in .log follows: the program's dialogue and status
// line then go to a terminal, as an operator sees them. With -o the
// command's standard output goes to FILE (created or emptied), so that a
// program can be timed without a shell around it.
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <pty.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

bool ends_with(const char* text, const char* end)
{
    std::size_t length = std::strlen(text), end_length = std::strlen(end);
    return length >= end_length && std::strcmp(text + length - end_length, end) == 0;
}

// Reads the terminal until the command's side of it is closed.
void drain(int master, FILE* log)
{
    char bytes[65536];
    for (;;) {
        ssize_t n = read(master, bytes, sizeof bytes);
        if (n > 0 && log)
            std::fwrite(bytes, 1, static_cast<std::size_t>(n), log);
        if (n > 0 || (n < 0 && errno == EINTR))
            continue;
        return;  // EIO: every descriptor of the command's side is closed
    }
}

}  // namespace

int main(int, char** argv)
{
    char** command = argv + 1;
    bool on_terminal = *command && std::strcmp(*command, "--terminal") == 0;
    FILE* log = nullptr;
    if (on_terminal && *++command && ends_with(*command, ".log")) {
        log = std::fopen(*command++, "ab");
        if (!log) {
            std::perror(command[-1]);
            return 1;
        }
    }
    const char* output = nullptr;
    if (!on_terminal && *command && std::strcmp(*command, "-o") == 0 && command[1]) {
        output = command[1];
        command += 2;
    }
    if (!*command) {
        std::fprintf(stderr, "usage: timed_run [--terminal [LOG] | -o FILE] COMMAND [ARG ...]\n");
        return 2;
    }
    timespec start, end;
    clock_gettime(CLOCK_MONOTONIC, &start);
    int master = -1;
    pid_t child = on_terminal ? forkpty(&master, nullptr, nullptr, nullptr) : fork();
    if (child == 0) {
        if (output) {
            int fd = open(output, O_WRONLY | O_CREAT | O_TRUNC, 0666);
            if (fd < 0 || dup2(fd, STDOUT_FILENO) < 0) {
                std::perror(output);
                _exit(127);
            }
            close(fd);
        }
        execvp(command[0], command);
        std::perror(command[0]);
        _exit(127);
    }
    if (child > 0 && on_terminal)
        drain(master, log);
    int status = 0;
    rusage usage{};
    if (child < 0 || wait4(child, &status, 0, &usage) < 0) {
        std::perror("timed_run");
        return 1;
    }
    clock_gettime(CLOCK_MONOTONIC, &end);
    auto seconds = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    double wall = static_cast<double>(end.tv_sec - start.tv_sec) + static_cast<double>(end.tv_nsec - start.tv_nsec) / 1e9;
    std::printf("%.4f %.4f %.4f %ld\n", wall, seconds(usage.ru_utime), seconds(usage.ru_stime), usage.ru_maxrss);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 1;
}
