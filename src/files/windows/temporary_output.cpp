// The Windows face of the temporaries beside an output: CommittedSet's
// directory of parts, and CommittedOutput's temporary: a file under a name of
// its own beside the output, named as on POSIX, that the way out removes
// on Ctrl-C, Ctrl-Break or a closed console. It is open with leave to be
// deleted, so that the way out's thread can delete it while the program
// still writes to it: Windows then removes it when the program ends.
#include "files/committed_output.h"
#include "files/committed_set.h"
#include "files/files.h"

#include "files/windows/file_handles.h"
#include "files/windows/wide_names.h"
#include "way_out/way_out.h"

#include <cerrno>
#include <cwchar>
#include <fcntl.h>
#include <string>
#include <windows.h>

namespace asciiconv::files {

namespace {

// The temporary's name, for the way out. Set and cleared while it is held.
wchar_t pending_temporary[32768];

// The output's writer thread stops writing first, as on POSIX.
void remove_pending_temporary()
{
    stop_output_writes_for_exit();
    DeleteFileW(pending_temporary);
}

// Not to keep a secret (a name taken already is tried again), only so that
// two runs at once seldom meet.
std::uint32_t random_bits(unsigned attempt)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    std::uint64_t bits = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                         static_cast<std::uint64_t>(now.QuadPart) ^ attempt;
    return static_cast<std::uint32_t>((bits * 0x9E3779B97F4A7C15u) >> 32);
}

// Why a rename onto name failed. Windows says "access denied" too when
// another program holds the file: a look at the file tells the two apart.
int rename_failure(const std::wstring& name)
{
    int failure = errno_of_windows_error(GetLastError());
    if (failure != EACCES)
        return failure;
    HANDLE file = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return failure;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? FILE_IN_USE : failure;
}

}  // namespace

std::unique_ptr<FileSink> CommittedOutput::create_temporary(const char* name, Temporary& temporary)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary.name = temporary_name_beside(name, random_bits(attempt), "/\\:");
        auto wide = wide_name(temporary.name.c_str());
        if (!wide)
            return nullptr;
        if (wide->size() >= sizeof pending_temporary / sizeof pending_temporary[0]) {
            errno = ENAMETOOLONG;
            return nullptr;
        }
        way_out::Held held;
        int fd = open_file(temporary.name.c_str(), GENERIC_READ | GENERIC_WRITE,
                           FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW);
        if (fd >= 0) {
            std::wmemcpy(pending_temporary, wide->c_str(), wide->size() + 1);
            way_out::take_duty(way_out::Duty::OUTPUT_TEMPORARY, remove_pending_temporary);
            return std::make_unique<FileSink>(fd);
        }
        if (errno != EEXIST)
            break;
    }
    temporary.name.clear();
    return nullptr;
}

int CommittedOutput::give_name()
{
    auto from = wide_name(temporary_.name.c_str());
    auto to = wide_name(name_.c_str());
    if (!from || !to)
        return errno;
    bool moved = MoveFileExW(from->c_str(), to->c_str(), replace_ ? MOVEFILE_REPLACE_EXISTING : 0);
    return moved ? 0 : rename_failure(*to);
}

// The sink is closed first: Windows deletes an open file only once it closes.
void CommittedOutput::remove_temporary()
{
    if (!temporary_.exists())
        return;
    sink_->close();
    way_out::Held held;
    delete_file(temporary_.name.c_str());
    temporary_ = {};
    way_out::drop_duty(way_out::Duty::OUTPUT_TEMPORARY);
}

namespace {

// 0, or the errno of a move that failed.
int move_file(const std::string& from, const std::string& to, DWORD flags)
{
    auto wide_from = wide_name(from.c_str());
    auto wide_to = wide_name(to.c_str());
    if (!wide_from || !wide_to)
        return EILSEQ;
    if (MoveFileExW(wide_from->c_str(), wide_to->c_str(), flags))
        return 0;
    return rename_failure(*wide_to);
}

}  // namespace

int CommittedSet::create_unnamed_member(const std::string&, int&)
{
    errno = ENOTSUP;
    return -1;
}

int CommittedSet::reopen_unnamed_member(int)
{
    errno = ENOTSUP;
    return -1;
}

int CommittedSet::name_unnamed_member(int, const std::string&, bool) { return ENOTSUP; }

void CommittedSet::close_unnamed_member(int) {}

// Here, unlike CommittedOutput's temporary, the way out does not remove
// the directory: a console event ends the program with it left behind.
bool CommittedSet::make_directory(const std::string& name, std::string& directory)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        directory = CommittedOutput::temporary_name_beside(name, random_bits(attempt), "/\\:", ".parts");
        auto wide = wide_name(directory.c_str());
        if (!wide)
            return false;
        if (CreateDirectoryW(wide->c_str(), nullptr))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = errno_of_windows_error(GetLastError());
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void CommittedSet::note_members(std::size_t) {}

int CommittedSet::create_member(const std::string& path)
{
    return open_file(path.c_str(), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
}

int CommittedSet::reopen_member(const std::string& path)
{
    return open_file(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING, _O_APPEND);
}

int CommittedSet::move_member(const std::string& from, const std::string& to, bool replace)
{
    return move_file(from, to, replace ? MOVEFILE_REPLACE_EXISTING : 0);
}

void CommittedSet::remove_directory(const std::string& directory)
{
    auto wide = wide_name(directory.c_str());
    if (wide)
        RemoveDirectoryW(wide->c_str());
}

// The older file moves aside: the name is free until the member takes it.
// A read-only file stays, as a move over it would leave it.
int CommittedSet::keep_aside(const std::string& name, std::string& kept)
{
    kept.clear();
    auto wide = wide_name(name.c_str());
    if (!wide)
        return EILSEQ;
    DWORD attributes = GetFileAttributesW(wide->c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return 0;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY)
        return EISDIR;
    if (attributes & FILE_ATTRIBUTE_READONLY)
        return EACCES;
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::string beside = CommittedOutput::temporary_name_beside(name, random_bits(attempt), "/\\:");
        int failure = move_file(name, beside, 0);
        if (failure == EEXIST)
            continue;
        if (failure == 0)
            kept = beside;
        return failure;
    }
    return EEXIST;
}

int CommittedSet::restore_kept(const std::string& kept, const std::string& name)
{
    return move_file(kept, name, MOVEFILE_REPLACE_EXISTING);
}

}  // namespace asciiconv::files
