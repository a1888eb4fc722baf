/*
 * Runs a program in a forked child and reports how it ended. In the parent, start_program calls
 * prepare_launch before the fork, so a copy for nobody is already in the shared copies_for_nobody
 * when the child looks it up. The child puts its descriptors in place, then become_program applies
 * the launch's settings and execs. wait_for_end reaps the pid and decodes its status.
 */
#include "support/launcher.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <sstream>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace asciiconv::testing {

namespace {

constexpr uid_t NOBODY = 65534;

// The emulator's words, from the build: empty when the tests run natively.
std::vector<std::string> emulator()
{
    std::vector<std::string> words;
#ifdef ASCIICONV_EMULATOR
    std::istringstream command(ASCIICONV_EMULATOR);
    for (std::string word; command >> word;)
        words.push_back(word);
#endif
    return words;
}

// A write past the limit fails with EFBIG instead of killing the program:
// the ignored SIGXFSZ stays ignored across exec.
void limit_file_size(std::uint64_t limit)
{
    if (limit == NO_FILE_SIZE_LIMIT)
        return;
    signal(SIGXFSZ, SIG_IGN);
    struct rlimit size_limit{static_cast<rlim_t>(limit), static_cast<rlim_t>(limit)};
    // _exit skips static destructors; a plain exit in the child would run ~CopiesForNobody and
    // remove the copies the parent still uses.
    if (setrlimit(RLIMIT_FSIZE, &size_limit) != 0)
        _exit(126);
}

// Without root there is nothing to drop: the program then runs as the current user, from its own
// path.
bool runs_as_nobody(const Launch& launch) { return launch.as_nobody && geteuid() == 0; }

// A copy of the program in a directory of its own that everybody may enter,
// made once for each program and removed at the end of the tests.
class CopiesForNobody {
public:
    ~CopiesForNobody()
    {
        std::error_code ignored;
        for (const auto& [program, copy] : copies_)
            std::filesystem::remove_all(std::filesystem::path(copy).parent_path(), ignored);
    }

    const std::string& copy_of(const std::string& program)
    {
        auto found = copies_.find(program);
        if (found != copies_.end())
            return found->second;
        // mkdtemp writes the unique name into this array and gives access to the owner alone,
        // hence the wider permissions set next.
        char pattern[] = "/tmp/asciiconv-program-XXXXXX";
        if (!mkdtemp(pattern))
            throw std::runtime_error("mkdtemp failed");
        namespace fs = std::filesystem;
        fs::permissions(pattern, fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                                     fs::perms::others_read | fs::perms::others_exec);
        std::string copy = std::string(pattern) + "/" + fs::path(program).filename().string();
        fs::copy_file(program, copy);
        // Later insertions leave references into a std::map valid, so a caller may keep the one
        // returned.
        return copies_.emplace(program, copy).first->second;
    }

private:
    std::map<std::string, std::string> copies_;
};

CopiesForNobody copies_for_nobody;

Exit decode_wait_status(int status)
{
    if (WIFEXITED(status))
        return {true, WEXITSTATUS(status)};
    if (WIFSIGNALED(status))
        return {false, WTERMSIG(status)};
    return {};
}

}  // namespace

void prepare_launch(const Launch& launch)
{
    if (runs_as_nobody(launch) && !launch.argv.empty())
        copies_for_nobody.copy_of(launch.argv[0]);
}

void become_program(const Launch& launch)
{
    signal(SIGPIPE, SIG_DFL);  // tests ignore it, and an ignored signal stays so across exec
    limit_file_size(launch.file_size_limit);
    std::vector<std::string> program_argv = launch.argv;
    if (runs_as_nobody(launch)) {
        program_argv[0] = copies_for_nobody.copy_of(launch.argv[0]);
        // The group goes first: once setuid has given up root, setgid would be refused.
        if (setgid(NOBODY) != 0 || setuid(NOBODY) != 0)
            _exit(126);
    }
    if (!launch.directory.empty() && chdir(launch.directory.c_str()) != 0)
        _exit(126);
    for (const std::string& setting : launch.environment)
        putenv(const_cast<char*>(setting.c_str()));  // lives until exec
    for (int fd : launch.closed_descriptors)
        close(fd);
    if (launch.nonblocking_stdin && fcntl(STDIN_FILENO, F_SETFL, fcntl(STDIN_FILENO, F_GETFL) | O_NONBLOCK) != 0)
        _exit(126);
    std::vector<std::string> words = emulator();
    // With the emulator words "emu -L /lib" and the program "prog in", execvp starts emu with -L
    // /lib prog in.
    words.insert(words.end(), program_argv.begin(), program_argv.end());
    std::vector<char*> argv;
    // These pointers lead into the strings of words, which must not change before exec.
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    execvp(argv[0], argv.data());
    _exit(127);
}

pid_t start_program(const Launch& launch, int stdin_fd, int stdout_fd, int stderr_fd)
{
    prepare_launch(launch);
    pid_t pid = fork();
    if (pid < 0)
        throw std::runtime_error("fork failed");
    if (pid == 0) {
        const int wanted[] = {stdin_fd, stdout_fd, stderr_fd};
        for (int fd = 0; fd < 3; ++fd) {
            if (wanted[fd] >= 0 && dup2(wanted[fd], fd) < 0)
                _exit(126);
        }
        become_program(launch);
    }
    return pid;
}

Exit wait_for_end(pid_t pid, int timeout_ms)
{
    int status = 0;
    if (timeout_ms == NO_TIMEOUT) {
        // A signal handled in the test can interrupt waitpid with EINTR, and then the wait starts
        // again; another error gives the default Exit.
        while (waitpid(pid, &status, 0) < 0) {
            if (errno != EINTR)
                return {};
        }
        return decode_wait_status(status);
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
    for (;;) {
        pid_t done = waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return decode_wait_status(status);
        if (done < 0)
            return {};
        // Checked after waitpid, so a program that has already ended is reported properly even
        // with a timeout of 0.
        if (std::chrono::steady_clock::now() >= deadline) {
            kill(pid, SIGKILL);
            // Reaps the killed child so that no zombie stays. Its status is dropped: the default
            // Exit with status -1 tells a timeout from a signal's number.
            waitpid(pid, &status, 0);
            return {};
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

}  // namespace asciiconv::testing
