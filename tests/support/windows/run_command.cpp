/*
 * Starts a program through CreateProcessW with its standard handles on pipes or files, and serves
 * the pipes on three threads while the calling thread waits for the process. The child's ends are
 * closed here once it runs, since a reader ends only when the last write end is gone. After the
 * wait, and a forced end if the time ran out, the threads are joined before the result is
 * completed.
 */
#include "support/run_command.h"

#include <algorithm>
#include <stdexcept>
#include <thread>
#include <windows.h>

#include "support/platform_files.h"

namespace asciiconv::testing {

namespace {

// A handle closed when it goes out of scope.
struct Handle {
    HANDLE h = INVALID_HANDLE_VALUE;
    Handle() = default;
    explicit Handle(HANDLE handle) : h(handle) {}
    ~Handle() { close(); }
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;
    void close()
    {
        // Windows marks a missing handle in two ways: CreateFileW returns INVALID_HANDLE_VALUE,
        // other calls null.
        if (h != INVALID_HANDLE_VALUE && h != nullptr)
            CloseHandle(h);
        h = INVALID_HANDLE_VALUE;
    }
};

SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};

// A pipe whose child's end (read or write) the program inherits.
void make_pipe(Handle& read_end, Handle& write_end, bool child_reads)
{
    if (!CreatePipe(&read_end.h, &write_end.h, &inheritable, 0))
        throw std::runtime_error("CreatePipe");
    // CreatePipe made both ends inheritable, and this takes our end back out. A program holding a
    // copy of its own input's write end would never see end of file.
    SetHandleInformation(child_reads ? write_end.h : read_end.h, HANDLE_FLAG_INHERIT, 0);
}

HANDLE open_inheritable(const char* path, DWORD access)
{
    HANDLE file = CreateFileW(native_path(path).c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                              &inheritable, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        throw std::runtime_error(std::string("cannot open ") + path);
    return file;
}

std::wstring wide(const std::string& utf8) { return native_path(utf8).wstring(); }

// One word of a command line, quoted the way the C runtime's start-up code
// takes it apart again.
void append_quoted(std::wstring& line, const std::wstring& word)
{
    if (!line.empty())
        line += L' ';
    // An empty word has to be quoted too, or it would vanish from the command line.
    if (!word.empty() && word.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += word;
        return;
    }
    line += L'"';
    std::size_t backslashes = 0;
    for (wchar_t c : word) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        // Backslashes are special only before a quote. One backslash and a quote become three
        // backslashes and a quote (2 * 1 + 1), while a backslash before a letter stays single.
        line.append(c == L'"' ? 2 * backslashes + 1 : backslashes, L'\\');
        backslashes = 0;
        line += c;
    }
    // Backslashes at the end stand before the closing quote, so they are doubled to keep it from
    // being read as part of the word.
    line.append(2 * backslashes, L'\\');
    line += L'"';
}

void feed(HANDLE pipe, const Bytes& input)
{
    std::size_t fed = 0;
    while (fed < input.size()) {
        // WriteFile takes its count as a 32-bit DWORD, so the input goes in pieces of at most
        // 1048576 bytes.
        DWORD part = static_cast<DWORD>(std::min<std::size_t>(input.size() - fed, 1 << 20));
        DWORD written = 0;
        if (!WriteFile(pipe, input.data() + fed, part, &written, nullptr))
            return;  // the program may not read it all
        fed += written;
    }
}

template <typename Text>
void drain(HANDLE pipe, Text& text)
{
    char chunk[65536];
    DWORD n = 0;
    // ReadFile fails once the last write end is closed and the pipe is empty; that is the normal
    // end here.
    while (ReadFile(pipe, chunk, sizeof chunk, &n, nullptr) && n > 0)
        text.insert(text.end(), chunk, chunk + n);
}

}  // namespace

bool file_size_limits_can_be_set()
{
    return false;
}

// Feeds the input and drains both outputs on threads of their own, so that
// neither side blocks on a full pipe.
CommandResult run_command(const CommandRun& run)
{
    if (run.as_nobody || run.file_size_limit != NO_FILE_SIZE_LIMIT)
        throw std::runtime_error("running as nobody or under a file size limit needs POSIX");
    Handle in_read, in_write, out_read, out_write, err_read, err_write;
    make_pipe(in_read, in_write, true);
    make_pipe(out_read, out_write, false);
    make_pipe(err_read, err_write, false);
    Handle stdin_file(run.stdin_path ? open_inheritable(run.stdin_path, GENERIC_READ) : INVALID_HANDLE_VALUE);
    Handle stdout_file(run.stdout_path ? open_inheritable(run.stdout_path, GENERIC_WRITE) : INVALID_HANDLE_VALUE);

    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = run.stdin_path ? stdin_file.h : in_read.h;
    startup.hStdOutput = run.stdout_path ? stdout_file.h : out_write.h;
    startup.hStdError = err_write.h;
    std::wstring command_line;
    for (const std::string& word : run.argv)
        append_quoted(command_line, wide(word));
    std::wstring directory = wide(run.directory);
    PROCESS_INFORMATION process{};
    // CreateProcessW may write into the command line, so it gets the string's own buffer.
    if (!CreateProcessW(wide(run.argv[0]).c_str(), command_line.data(), nullptr, nullptr, TRUE, 0, nullptr,
                        run.directory.empty() ? nullptr : directory.c_str(), &startup, &process))
        throw std::runtime_error("cannot start " + run.argv[0]);
    Handle process_handle(process.hProcess);
    CloseHandle(process.hThread);
    // An out_write left open here would keep drain waiting for ever, and an in_read left open
    // would keep feed blocked on a full pipe after the program has ended.
    in_read.close();
    out_write.close();
    err_write.close();
    stdin_file.close();
    stdout_file.close();
    if (run.stdin_path)
        in_write.close();

    CommandResult result{-1, {}, {}, {}};
    // Each thread works on a pipe of its own and the drains fill separate fields, so no lock is
    // needed.
    std::thread feeder([&] {
        feed(in_write.h, run.input);
        in_write.close();
    });
    std::thread errors([&] { drain(err_read.h, result.errors); });
    std::thread output([&] { drain(out_read.h, result.output); });
    DWORD waited = WaitForSingleObject(process_handle.h, run.timeout_ms == NO_TIMEOUT ? INFINITE : run.timeout_ms);
    if (waited != WAIT_OBJECT_0) {
        // TerminateProcess returns before the process is gone, hence the second wait. The
        // program's pipe ends close with it, which lets the threads come to their end.
        TerminateProcess(process_handle.h, 1);
        WaitForSingleObject(process_handle.h, INFINITE);
    }
    feeder.join();
    errors.join();
    output.join();
    DWORD code = 0;
    GetExitCodeProcess(process_handle.h, &code);
    // A run that timed out gets a default Exit, so that the 1 given to TerminateProcess does not
    // pass for the program's own exit code.
    result.exit = waited == WAIT_OBJECT_0 ? Exit{true, static_cast<int>(code)} : Exit{};
    result.exit_status = result.exit.exited ? result.exit.status : -1;
    return result;
}

}  // namespace asciiconv::testing
