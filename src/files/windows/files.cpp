// The Windows face of files by name, their identities and the standard
// streams.
#include "files/file_errors.h"
#include "files/file_identity.h"
#include "files/file_names.h"
#include "files/standard_streams.h"

#include "files/windows/file_handles.h"
#include "files/windows/wide_names.h"

#include <cerrno>
#include <cstring>
#include <string>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace asciiconv::files {

namespace {

// Every file in binary mode: no line ends translated, no Ctrl-Z taken as the end.
constexpr int OPEN_FLAGS = _O_BINARY | _O_NOINHERIT;

// A name whose attributes cannot be read counts as no directory, so the caller goes on to open it
// and gets the real reason from that failure.
bool is_directory(const std::wstring& name)
{
    DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

}  // namespace

// Many Windows codes fold into one errno. FILE_IN_USE and INVALID_NAME are values of the program's
// own, which error_text must know, and a code not listed becomes EIO.
int errno_of_windows_error(DWORD error)
{
    switch (error) {
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_BAD_NETPATH:
    case ERROR_BAD_NET_NAME:
    case ERROR_INVALID_DRIVE:
        return ENOENT;
    case ERROR_ACCESS_DENIED:
    case ERROR_WRITE_PROTECT:
    case ERROR_CANNOT_MAKE:
        return EACCES;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return ENOSPC;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return FILE_IN_USE;
    case ERROR_INVALID_NAME:
    case ERROR_BAD_PATHNAME:
    case ERROR_DIRECTORY:
        return INVALID_NAME;
    case ERROR_FILENAME_EXCED_RANGE:
        return ENAMETOOLONG;
    case ERROR_FILE_EXISTS:
    case ERROR_ALREADY_EXISTS:
        return EEXIST;
    default:
        return EIO;
    }
}

// Gives a descriptor that owns the new handle, or -1. The name is converted, directories are
// turned away, the handle is opened with the caller's access and sharing, and only then is it
// wrapped. The null security attributes keep child processes from inheriting the handle.
int open_file(const char* name, DWORD access, DWORD share, DWORD disposition, int extra_flags)
{
    auto wide = wide_name(name);
    if (!wide)
        return -1;
    // Asked before the open: without FILE_FLAG_BACKUP_SEMANTICS CreateFileW refuses a directory
    // with "access denied", which would be told as EACCES instead of EISDIR.
    if (is_directory(*wide)) {
        errno = EISDIR;
        return -1;
    }
    HANDLE file = CreateFileW(wide->c_str(), access, share, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) {
        errno = errno_of_windows_error(GetLastError());
        return -1;
    }
    // The descriptor's mode must agree with the handle's access: GENERIC_READ with GENERIC_WRITE
    // gives _O_RDWR, GENERIC_WRITE alone _O_WRONLY, anything else _O_RDONLY.
    bool reads = (access & GENERIC_READ) != 0;
    bool writes = (access & GENERIC_WRITE) != 0;
    int mode = (reads && writes ? _O_RDWR : writes ? _O_WRONLY : _O_RDONLY) | _O_BINARY | extra_flags;
    int fd = ::_open_osfhandle(reinterpret_cast<intptr_t>(file), mode);
    // Once wrapped, the handle is closed by _close on the descriptor. If the wrapping fails nobody
    // else owns it, so it is closed here.
    if (fd < 0)
        CloseHandle(file);
    return fd;
}

namespace {

// What tells one file from every other: the volume and the file's index on it.
FileIdentity identity_of_handle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information;
    // A failed open may be passed straight in: it gives the same empty identity as a file that
    // cannot be queried.
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &information))
        return {};
    // The high half is widened before the shift, since a 32-bit value cannot be shifted by 32.
    // High 1 and low 2 give 0x100000002.
    std::uint64_t index = static_cast<std::uint64_t>(information.nFileIndexHigh) << 32 | information.nFileIndexLow;
    bool regular = GetFileType(file) == FILE_TYPE_DISK &&
                   (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
    return {information.dwVolumeSerialNumber, index, true, regular};
}

// No access asked for: this only looks, and works for any file.
HANDLE open_to_look(const char* name, DWORD flags)
{
    auto wide = wide_name(name);
    if (!wide)
        return INVALID_HANDLE_VALUE;
    // FILE_FLAG_BACKUP_SEMANTICS is what lets CreateFileW open a directory, and the full sharing
    // keeps this look from getting in the way of other programs.
    return CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

}  // namespace

// The flags do two jobs: they go to the open, and only when they are not zero can the answer be
// LINK. With zero the open follows a link, and the kind is that of its target.
FileKind kind_of(const char* name, DWORD flags)
{
    HANDLE file = open_to_look(name, flags);
    if (file == INVALID_HANDLE_VALUE)
        return FileKind::NONE;
    // Stays DEVICE for a handle that is not on a disk, such as a console or NUL, and also when the
    // information cannot be read.
    FileKind kind = FileKind::DEVICE;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)) {
        DWORD attributes = information.dwFileAttributes;
        // The link test comes before the directory test because a link to a directory carries both
        // attributes.
        kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && flags ? FileKind::LINK
               : (attributes & FILE_ATTRIBUTE_DIRECTORY)          ? FileKind::DIRECTORY
                                                                  : FileKind::REGULAR;
    }
    CloseHandle(file);
    return kind;
}

FileIdentity identity_of_descriptor(int fd) { return fd >= 0 ? identity_of_handle(handle_of(fd)) : FileIdentity{}; }

std::unique_ptr<FileSource> open_for_reading(const char* name)
{
    // Others may go on reading and writing the file meanwhile, but without FILE_SHARE_DELETE they
    // cannot delete or rename it.
    int fd = open_file(name, GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, OPEN_EXISTING);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<FileSink> create_new_for_writing(const char* name)
{
    // CREATE_NEW makes the test for an existing file and the creation one step, so no other
    // program can slip a file in between. A name already taken fails with EEXIST.
    int fd = open_file(name, GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, CREATE_NEW);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> open_device_for_writing(const char* name)
{
    auto wide = wide_name(name);
    if (!wide)
        return nullptr;
    // Without _O_CREAT a missing name fails and no file is made.
    int fd = ::_wopen(wide->c_str(), _O_WRONLY | OPEN_FLAGS);
    // The name may lead to an ordinary file after all. It is refused untouched, as nothing has
    // been written and the open does not truncate.
    if (fd >= 0 && GetFileType(handle_of(fd)) == FILE_TYPE_DISK) {
        ::_close(fd);
        // Set after _close, which may change errno itself.
        errno = EEXIST;
        return nullptr;
    }
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

FileKind kind_of_name(const char* name) { return kind_of(name, FILE_FLAG_OPEN_REPARSE_POINT); }

// Links are followed here, so a link and its target give the same identity, unlike in
// kind_of_name, which looks at the link itself.
FileIdentity identity_of(const char* name)
{
    HANDLE file = open_to_look(name, 0);
    FileIdentity identity = identity_of_handle(file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return identity;
}

FileIdentity identity_of_standard_input() { return identity_of_descriptor(0); }
FileIdentity identity_of_standard_output() { return identity_of_descriptor(1); }

// Fills closed descriptors among 0, 1 and 2 with NUL, so that a file opened later cannot land on
// one and be taken for a standard stream. Each one filled is noted in missing.
bool open_missing_standard_streams(MissingStreams& missing)
{
    bool* was_missing[] = {&missing.input, &missing.output, &missing.errors};
    // The order matters: _open hands out the lowest free descriptor. With 0 open and 1 closed, NUL
    // lands on 1. Any other number means the stream could not be filled.
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1 || errno != EBADF)
            continue;
        *was_missing[fd] = true;
        if (::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY) != fd)
            return false;
    }
    return true;
}

std::unique_ptr<FileSource> open_standard_input() { return std::make_unique<FileSource>(0, false); }

std::unique_ptr<FileSink> open_standard_output() { return std::make_unique<FileSink>(1); }

int last_error() { return errno; }

// The runtime's texts, but for what Windows says and C has no word for.
const char* error_text(int error_number)
{
    // The two own values must be caught before strerror, which does not know them. Its text may be
    // overwritten by a later call.
    switch (error_number) {
    case FILE_IN_USE:
        return "File in use by another program";
    case INVALID_NAME:
        return "Invalid file name";
    default:
        return std::strerror(error_number);
    }
}

bool delete_file(const char* name)
{
    // A name that cannot be converted fails with errno set. When DeleteFileW itself fails, the
    // reason is in GetLastError().
    auto wide = wide_name(name);
    return wide && DeleteFileW(wide->c_str());
}

}  // namespace asciiconv::files
