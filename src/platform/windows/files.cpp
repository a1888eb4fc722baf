/*
 * Opens, reads, writes, compares and deletes files through C runtime descriptors and Win32 calls.
 * The functions that open by name go through open_wide and give a FileSource or FileSink, or null
 * with the reason left in errno, which last_error must fetch before another call changes it. A
 * source lends its buffer to the base class one chunk at a time; a sink collects bytes until
 * write_out passes them on. Closing either sets its descriptor to -1, which the other methods
 * test.
 */
#include "platform/files.h"

#include "platform/descriptors.h"
#include "platform/windows/wide_names.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>
#include <windows.h>

namespace asciiconv::platform {

namespace {

// Every file in binary mode: no line ends translated, no Ctrl-Z taken as the end.
constexpr int OPEN_FLAGS = _O_BINARY | _O_NOINHERIT;
// Used only when a file is created; without _S_IWRITE the new file would be read-only.
constexpr int NEW_FILE_PERMISSIONS = _S_IREAD | _S_IWRITE;

bool is_directory(const std::wstring& name)
{
    // A failed lookup gives a value with all bits set, the directory bit among them, so it must be
    // ruled out first.
    DWORD attributes = GetFileAttributesW(name.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

int open_wide(const char* name, int flags)
{
    auto wide = wide_name(name);
    if (!wide)
        return -1;
    // The runtime reports a directory as access denied; this check gives the clearer EISDIR.
    if (is_directory(*wide)) {
        errno = EISDIR;
        return -1;
    }
    return ::_wopen(wide->c_str(), flags | OPEN_FLAGS, NEW_FILE_PERMISSIONS);
}

// What tells one file from every other: the volume and the file's index on it.
struct FileIdentity {
    DWORD volume;
    DWORD index_high;
    DWORD index_low;
    // All three fields must agree: two volumes can each have a file with the same index.
    bool operator==(const FileIdentity&) const = default;
};

bool identify(HANDLE file, FileIdentity& identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (file == INVALID_HANDLE_VALUE || !GetFileInformationByHandle(file, &information))
        return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return true;
}

// Full sharing lets this open succeed beside other users of the file, and backup semantics let it
// open directories too.
bool identify(const char* name, FileIdentity& identity)
{
    auto wide = wide_name(name);
    if (!wide)
        return false;
    // No access asked for: this only looks, and works for any file.
    HANDLE file = CreateFileW(wide->c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    bool known = identify(file, identity);
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    return known;
}

// A bad descriptor gives INVALID_HANDLE_VALUE, which identify refuses.
HANDLE handle_of(int fd) { return reinterpret_cast<HANDLE>(::_get_osfhandle(fd)); }

}  // namespace

FileSource::FileSource(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(new unsigned char[READ_CHUNK_SIZE])
{
}

FileSource::~FileSource() { close(); }

// May be called twice. A descriptor that is not owned is only forgotten, and reads after this give
// END.
void FileSource::close()
{
    if (fd_ >= 0 && owns_fd_)
        ::_close(fd_);
    fd_ = -1;
}

// False also when either file cannot be identified, so it does not prove that they differ.
bool FileSource::is_same_file_as(const char* name) const
{
    FileIdentity ours, theirs;
    return fd_ >= 0 && identify(handle_of(fd_), ours) && identify(name, theirs) && ours == theirs;
}

std::int64_t FileSource::size_to_read() const
{
    struct _stat64 status;
    if (fd_ < 0 || ::_fstat64(fd_, &status) != 0 || (status.st_mode & _S_IFMT) != _S_IFREG)
        return UNKNOWN_SIZE;
    // Counts from the current position: 1000 bytes with 200 already read leave 800. A position
    // past the end gives UNKNOWN_SIZE, not a negative size.
    __int64 at = ::_lseeki64(fd_, 0, SEEK_CUR);
    return at >= 0 && at <= status.st_size ? static_cast<std::int64_t>(status.st_size - at) : UNKNOWN_SIZE;
}

ByteSource::Refill FileSource::fill_window()
{
    if (fd_ < 0)
        return Refill::END;
    int n = ::_read(fd_, buffer_.get(), READ_CHUNK_SIZE);
    if (n > 0) {
        // The window points into buffer_, so the next refill overwrites its bytes.
        set_window(buffer_.get(), static_cast<std::size_t>(n));
        count_window(static_cast<std::size_t>(n));
        return Refill::DATA;
    }
    if (n == 0)
        return Refill::END;
    error_number_ = errno;
    return Refill::FAILED;
}

FileSink::FileSink(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(new unsigned char[FILE_BUFFER_SIZE])
{
    set_buffer(buffer_.get(), FILE_BUFFER_SIZE);
}

FileSink::~FileSink() { close(); }

// Later calls only repeat whether the sink has failed.
bool FileSink::close()
{
    if (fd_ < 0)
        return !failed();
    bool ok = flush();
    // The descriptor is closed even when the flush failed, but the flush's error is kept, as the
    // first cause.
    if (owns_fd_ && ::_close(fd_) != 0 && ok) {
        error_number_ = errno;
        ok = false;
    }
    fd_ = -1;
    return ok;
}

bool FileSink::write_out(const unsigned char* bytes, std::size_t n)
{
    error_number_ = write_fully(fd_, bytes, n);
    return error_number_ == 0;
}

std::unique_ptr<FileSource> open_for_reading(const char* name)
{
    int fd = open_wide(name, _O_RDONLY);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSource>(fd);
}

std::unique_ptr<FileSink> create_for_writing(const char* name)
{
    int fd = open_wide(name, _O_WRONLY | _O_CREAT | _O_TRUNC);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

std::unique_ptr<FileSink> create_new_for_writing(const char* name)
{
    // _O_EXCL makes the test for an existing file and the creation one step, so no other program
    // can slip in between.
    int fd = open_wide(name, _O_WRONLY | _O_CREAT | _O_EXCL);
    if (fd < 0)
        return nullptr;
    return std::make_unique<FileSink>(fd);
}

// Descriptor 0 belongs to the process, so the source must not close it.
std::unique_ptr<FileSource> open_standard_input() { return std::make_unique<FileSource>(0, false); }

std::unique_ptr<FileSink> open_standard_output() { return std::make_unique<FileSink>(1); }

int last_error() { return errno; }

bool error_means_exists(int error_number) { return error_number == EEXIST; }

const char* error_text(int error_number) { return std::strerror(error_number); }

bool file_exists(const char* name)
{
    auto wide = wide_name(name);
    if (!wide)
        return false;
    DWORD attributes = GetFileAttributesW(wide->c_str());
    // A directory does not count as a file here.
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

bool delete_file(const char* name)
{
    auto wide = wide_name(name);
    return wide && DeleteFileW(wide->c_str());
}

}  // namespace asciiconv::platform
