#include "files/committed_output.h"
#include "files/committed_set.h"
#include "files/files.h"

#include "files/descriptors.h"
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
constexpr int NEW_FILE_PERMISSIONS = _S_IREAD | _S_IWRITE;

bool is_directory(const std::wstring& name)
{
    DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int open_wide(const char* name, int flags)
{
    auto wide = wide_name(name);
    if (!wide)
        return -1;
    if (is_directory(*wide)) {
        errno = EISDIR;
        return -1;
    }
    return ::_wopen(wide->c_str(), flags | OPEN_FLAGS, NEW_FILE_PERMISSIONS);
}

// What tells one file from every other: the volume and the file's index on it.
FileIdentity identity_of_handle(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &information))
        return {};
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
    return CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | flags, nullptr);
}

// What stands under a name; with FILE_FLAG_OPEN_REPARSE_POINT a link itself.
FileKind kind_of(const char* name, DWORD flags)
{
    HANDLE file = open_to_look(name, flags);
    if (file == INVALID_HANDLE_VALUE)
        return FileKind::NONE;
    FileKind kind = FileKind::DEVICE;
    BY_HANDLE_FILE_INFORMATION information;
    if (GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &information)) {
        DWORD attributes = information.dwFileAttributes;
        kind = (attributes & FILE_ATTRIBUTE_REPARSE_POINT) && flags ? FileKind::LINK
               : (attributes & FILE_ATTRIBUTE_DIRECTORY)          ? FileKind::DIRECTORY
                                                                  : FileKind::REGULAR;
    }
    CloseHandle(file);
    return kind;
}

HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

FileIdentity identity_of_descriptor(int fd) { return fd >= 0 ? identity_of_handle(handle_of(fd)) : FileIdentity{}; }

std::unique_ptr<FileSource> open_for_reading(const char* name)
{
    int fd = open_wide(name, _O_RDONLY);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<FileSink> create_new_for_writing(const char* name)
{
    int fd = open_wide(name, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> open_device_for_writing(const char* name)
{
    auto wide = wide_name(name);
    if (!wide)
        return nullptr;
    int fd = ::_wopen(wide->c_str(), _O_WRONLY | OPEN_FLAGS);
    if (fd >= 0 && GetFileType(handle_of(fd)) == FILE_TYPE_DISK) {
        ::_close(fd);
        errno = EEXIST;
        return nullptr;
    }
    return fd < 0 ? nullptr : std::make_unique<FileSink>(fd);
}

// Deleted by the system when its last descriptor closes, however the
// program ends.
std::unique_ptr<FileSink> create_unnamed_file()
{
    wchar_t directory[MAX_PATH + 1];
    DWORD length = GetTempPathW(MAX_PATH + 1, directory);
    if (length == 0 || length > MAX_PATH) {
        errno = ENOENT;
        return nullptr;
    }
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        std::wstring name = std::wstring(directory, length) + L"~asciiconv." +
                            std::to_wstring(GetCurrentProcessId()) + L"." + std::to_wstring(GetTickCount() + attempt) +
                            L".tmp";
        int fd = ::_wopen(name.c_str(), _O_RDWR | _O_CREAT | _O_EXCL | _O_TEMPORARY | _O_SHORT_LIVED | OPEN_FLAGS,
                          NEW_FILE_PERMISSIONS);
        if (fd >= 0)
            return std::make_unique<FileSink>(fd);
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

FileKind kind_of_name(const char* name) { return kind_of(name, FILE_FLAG_OPEN_REPARSE_POINT); }

FileIdentity identity_of(const char* name)
{
    HANDLE file = open_to_look(name, 0);
    FileIdentity identity = identity_of_handle(file);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return identity;
}

FileIdentity identity_of_standard_output() { return identity_of_descriptor(1); }

FileKind CommittedOutput::kind_of_target(const char* name) { return kind_of(name, 0); }

std::unique_ptr<FileSink> CommittedOutput::open_directly(const char* name) { return open_device_for_writing(name); }

// Here no signal removes the temporary: a console that closes ends the
// program without one.
std::unique_ptr<FileSink> CommittedOutput::create_temporary(const char* name, std::string& temporary)
{
    std::string full(name);
    std::size_t slash = full.find_last_of("/\\:");
    std::string directory = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        temporary = directory + "~asciiconv." + std::to_string(GetCurrentProcessId()) + "." +
                    std::to_string(GetTickCount() + attempt) + ".tmp";
        int fd = open_wide(temporary.c_str(), _O_RDWR | _O_CREAT | _O_EXCL);
        if (fd >= 0)
            return std::make_unique<FileSink>(fd);
        if (errno != EEXIST)
            return nullptr;
    }
    return nullptr;
}

OutputStatus CommittedOutput::put_in_place()
{
    auto from = wide_name(temporary_.c_str());
    auto to = wide_name(name_.c_str());
    if (from && to && MoveFileExW(from->c_str(), to->c_str(), replace_ ? MOVEFILE_REPLACE_EXISTING : 0)) {
        temporary_.clear();
        return OutputStatus::OK;
    }
    DWORD error = GetLastError();
    remove_temporary();
    if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) {
        error_number_ = EEXIST;
        return OutputStatus::EXISTS;
    }
    error_number_ = EACCES;
    return OutputStatus::CANNOT_CREATE;
}

void CommittedOutput::remove_temporary()
{
    if (temporary_.empty())
        return;
    sink_->close();
    delete_file(temporary_.c_str());
    temporary_.clear();
}

// Here, as for CommittedOutput, no signal removes the directory.
bool CommittedSet::make_directory(const char* name, std::string& directory)
{
    std::string full(name);
    std::size_t slash = full.find_last_of("/\\:");
    std::string beside = slash == std::string::npos ? "" : full.substr(0, slash + 1);
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        directory = beside + "~asciiconv." + std::to_string(GetCurrentProcessId()) + "." +
                    std::to_string(GetTickCount() + attempt) + ".parts";
        auto wide = wide_name(directory.c_str());
        if (!wide)
            return false;
        if (CreateDirectoryW(wide->c_str(), nullptr))
            return true;
        if (GetLastError() != ERROR_ALREADY_EXISTS) {
            errno = EACCES;
            return false;
        }
    }
    errno = EEXIST;
    return false;
}

void CommittedSet::note_members(std::size_t) {}

int CommittedSet::create_member(const std::string& path)
{
    return open_wide(path.c_str(), _O_RDWR | _O_CREAT | _O_EXCL);
}

int CommittedSet::reopen_member(const std::string& path) { return open_wide(path.c_str(), _O_WRONLY | _O_APPEND); }

int CommittedSet::move_member(const std::string& from, const std::string& to, bool replace)
{
    auto wide_from = wide_name(from.c_str());
    auto wide_to = wide_name(to.c_str());
    if (!wide_from || !wide_to)
        return EILSEQ;
    if (MoveFileExW(wide_from->c_str(), wide_to->c_str(), replace ? MOVEFILE_REPLACE_EXISTING : 0))
        return 0;
    DWORD error = GetLastError();
    return error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS ? EEXIST : EACCES;
}

void CommittedSet::remove_directory(const std::string& directory)
{
    auto wide = wide_name(directory.c_str());
    if (wide)
        RemoveDirectoryW(wide->c_str());
}

bool open_missing_standard_streams()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::_get_osfhandle(fd) != -1 || errno != EBADF)
            continue;
        if (::_open("NUL", fd == 0 ? _O_RDONLY : _O_WRONLY) != fd)
            return false;
    }
    return true;
}

std::unique_ptr<FileSource> open_standard_input() { return std::make_unique<FileSource>(0, false); }

std::unique_ptr<FileSink> open_standard_output() { return std::make_unique<FileSink>(1); }

int last_error() { return errno; }

const char* error_text(int error_number) { return std::strerror(error_number); }

bool delete_file(const char* name)
{
    auto wide = wide_name(name);
    return wide && DeleteFileW(wide->c_str());
}

}  // namespace asciiconv::files
