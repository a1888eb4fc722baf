/*
 * Makes files that Windows deletes once their last handle closes. create_marked_beside tries
 * random names, and create_marked creates each and marks it before handing it over;
 * create_unnamed_descriptor takes the same path in the temporary directory. To keep a file, its
 * mark must be taken off before the rename. rename_failure must be called straight after a failed
 * rename, while GetLastError() still holds the reason.
 */
#include "files/windows/temporary_files.h"

#include "files/committed_output.h"
#include "files/file_names.h"
#include "files/unnamed_file.h"
#include "files/windows/file_handles.h"
#include "files/windows/wide_names.h"

#include <cerrno>
#include <windows.h>

namespace asciiconv::files {

namespace {

// Made and marked, or nothing left: -1 with errno set.
int create_marked(const std::string& name)
{
    // DELETE access is needed to set the deletion mark and, later, to rename through the handle.
    int fd = open_file(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, CREATE_NEW);
    if (fd < 0 || mark_for_deletion(fd, true))
        return fd;
    // Kept aside because _close and delete_file may change errno, and the caller needs the reason
    // the marking failed.
    int failure = errno;
    ::_close(fd);
    delete_file(name.c_str());
    errno = failure;
    return -1;
}

}  // namespace

std::uint32_t random_bits(unsigned attempt)
{
    LARGE_INTEGER now;
    QueryPerformanceCounter(&now);
    // The process id fills the upper half, so two processes reading the same counter on the same
    // attempt still get different numbers.
    std::uint64_t bits = (static_cast<std::uint64_t>(GetCurrentProcessId()) << 32) ^
                         static_cast<std::uint64_t>(now.QuadPart) ^ attempt;
    return static_cast<std::uint32_t>((bits * 0x9E3779B97F4A7C15u) >> 32);
}

int create_marked_beside(const std::string& name, std::string& temporary)
{
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary = CommittedOutput::temporary_name_beside(name, random_bits(attempt), "/\\:");
        int fd = create_marked(temporary);
        // Only a taken name is worth another try. After 100 of them the result is -1 with errno
        // still EEXIST.
        if (fd >= 0 || errno != EEXIST)
            return fd;
    }
    return -1;
}

bool mark_for_deletion(int fd, bool deleted)
{
    FILE_DISPOSITION_INFO disposition{static_cast<BOOLEAN>(deleted)};
    if (SetFileInformationByHandle(handle_of(fd), FileDispositionInfo, &disposition, sizeof disposition))
        return true;
    errno = errno_of_windows_error(GetLastError());
    return false;
}

int rename_failure(const std::wstring& name)
{
    int failure = errno_of_windows_error(GetLastError());
    if (failure != EACCES)
        return failure;
    // Asks for DELETE, the access a replacing rename needs, and shares everything, so a sharing
    // violation can only come from another holder's terms.
    HANDLE file = CreateFileW(name.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        CloseHandle(file);
        return failure;
    }
    return GetLastError() == ERROR_SHARING_VIOLATION ? FILE_IN_USE : failure;
}

// In the directory of temporary files (TMP, TEMP, or the system's).
int create_unnamed_descriptor()
{
    wchar_t directory[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    // When the buffer is too small GetTempPathW returns the size it needs and no path, hence the
    // upper test.
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return -1;
    }
    std::string name;
    return create_marked_beside(utf8_name(std::wstring(directory, length)) + "asciiconv", name);
}

}  // namespace asciiconv::files
