// Files as byte streams, over POSIX descriptors.
#pragma once

#include <cstdint>
#include <memory>

#include "codec/byte_stream.h"

namespace asciiconv::platform {

// Told after each window a FileSource reads, with the bytes read so far in
// all: once per window, never per byte, so watching costs nothing measurable.
class ReadWatcher {
public:
    virtual void window_read(std::uint64_t bytes_read) = 0;

protected:
    ~ReadWatcher() = default;
};

constexpr std::int64_t UNKNOWN_SIZE = -1;

// Chunk sizes of file reads and writes. Reads in small chunks, writes in
// large ones: a chunk read is converted while it is still in the nearest
// caches, and each write is one system call for a long run of output. On
// the machine the program was tuned on, whole conversions ran 10 to 25%
// faster this way than with 256 KiB both ways, against a copy by cat.
constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;
constexpr std::size_t FILE_BUFFER_SIZE = 256 * 1024;

class FileSource final : public ByteSource {
public:
    // Takes over fd; with owns_fd false the descriptor is left open.
    explicit FileSource(int fd, bool owns_fd = true);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void close();
    int error_number() const { return error_number_; }  // errno of a failed read

    // True when name is this very file (another name or link included).
    bool is_same_file_as(const char* name) const;

    // The bytes left to read from here on when the input is a regular file;
    // UNKNOWN_SIZE for a pipe, a FIFO or a device.
    std::int64_t size_to_read() const;

    // Null stops the watching.
    void watch_reads(ReadWatcher* watcher) { watcher_ = watcher; }

private:
    Refill fill_window() override;
    // After each window read: counts it and tells the watcher.
    void count_window(std::size_t n)
    {
        bytes_read_ += n;
        if (watcher_)
            watcher_->window_read(bytes_read_);
    }

    int fd_;
    bool owns_fd_;
    int error_number_ = 0;
    std::uint64_t bytes_read_ = 0;
    ReadWatcher* watcher_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
};

class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd, bool owns_fd = true);
    ~FileSink() override;  // flushes and closes if close() was not called
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Writes out the buffer and closes; false if that or any earlier write failed.
    bool close();
    int error_number() const { return error_number_; }  // errno of a failed write or close

private:
    bool write_out(const unsigned char* bytes, std::size_t n) override;

    int fd_;
    bool owns_fd_;
    int error_number_ = 0;
    std::unique_ptr<unsigned char[]> buffer_;
};

// Opens an existing file for reading. Directories are refused (as if not
// found). Null on failure, with errno set.
std::unique_ptr<FileSource> open_for_reading(const char* name);

// Creates the file, or empties it if it exists. Null on failure, errno set.
std::unique_ptr<FileSink> create_for_writing(const char* name);

// Creates the file only if nothing stands under that name yet (a link
// included), so an existing file is never replaced. Null on failure, errno set.
std::unique_ptr<FileSink> create_new_for_writing(const char* name);

// Standard input and output as streams. Closing the output stream closes the
// descriptor too, so that a failure of the last write-back is seen.
std::unique_ptr<FileSource> open_standard_input();
std::unique_ptr<FileSink> open_standard_output();

// The reason a file operation above failed, and its text.
int last_error();
bool error_means_exists(int error_number);
const char* error_text(int error_number);

// True when something other than a directory stands under that name,
// whether or not we may read it.
bool file_exists(const char* name);

bool delete_file(const char* name);

}  // namespace asciiconv::platform
