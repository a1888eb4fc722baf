// Files as byte streams, over the system's file descriptors.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "codec/byte_stream.h"

namespace asciiconv::files {

// Told after each window a FileSource reads, with the bytes read so far in
// all: once per window, never per byte, so watching costs nothing measurable.
class ReadWatcher {
public:
    virtual void window_read(std::uint64_t bytes_read) = 0;

protected:
    ~ReadWatcher() = default;
};

// Told of each buffer a FileSink writes out, on the converting thread, as it
// goes to be written: once per buffer, never per byte.
class WriteWatcher {
public:
    virtual void buffer_written(const unsigned char* bytes, std::size_t n) = 0;

protected:
    ~WriteWatcher() = default;
};

constexpr std::int64_t UNKNOWN_SIZE = -1;

// Chunk sizes of file reads and writes. Reads in small chunks, writes in
// large ones: a chunk read is converted while it is still in the nearest
// caches, and each write is one system call for a long run of output. On
// the machine the program was tuned on, whole conversions ran 10 to 25%
// faster this way than with 256 KiB both ways, against a copy by cat.
constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;
constexpr std::size_t FILE_BUFFER_SIZE = 256 * 1024;

// Which file an open stream or a name stands for. Two identities that are
// both known and equal are one file, under whatever names or links.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    bool known = false;         // false: the file could not be looked at
    bool regular_file = false;  // a plain file of bytes, not a device, FIFO or directory

    bool same_file_as(const FileIdentity& other) const
    {
        return known && other.known && device == other.device && inode == other.inode;
    }
};

class FileSource final : public ByteSource {
public:
    // Takes over fd; with owns_fd false the descriptor is left open.
    explicit FileSource(int fd, bool owns_fd = true);
    ~FileSource() override;
    FileSource(const FileSource&) = delete;
    FileSource& operator=(const FileSource&) = delete;

    void close();
    int error_number() const { return error_number_; }  // errno of a failed read
    FileIdentity identity() const;

    // True when the input is a regular file that was read to its end and that
    // end did not come where the file's size at opening put it: another
    // program cut the file short, or added to it, while it was read.
    bool changed_while_read() const;

    // The bytes left to read from here on when the input is a regular file;
    // UNKNOWN_SIZE for a pipe, a FIFO or a device.
    std::int64_t size_to_read() const;

    // Null stops the watching.
    void watch_reads(ReadWatcher* watcher) { watcher_ = watcher; }

    // Reads on until the window holds at least n bytes not yet taken (at
    // most READ_CHUNK_SIZE), or the input ends or fails first, and takes
    // none of them: a look at what comes. Returns available().
    std::size_t look_ahead(std::size_t n) override;

    // Where the byte at `offset` (counted as position() counts) stands as a
    // text editor shows it, line and column from 1; a line ends at LF, CR or
    // CR LF. Reads the input again, so only a regular file can tell: false
    // otherwise. The read position is left where it was.
    bool place_of(std::uint64_t offset, std::uint64_t& line, std::uint64_t& column);

    // Leaves a regular file's read position right after the first `used`
    // bytes taken from this stream, as if nothing more had been read, so
    // that the next reader of a shared descriptor goes on from there.
    // Nothing to do for a pipe or a terminal, whose bytes once read are gone.
    void give_back_after(std::uint64_t used);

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
    std::int64_t size_at_open_;  // what size_to_read() gave at opening
    std::int64_t start_offset_ = -1;  // a regular file's read position at opening
    std::uint64_t bytes_read_ = 0;
    bool reached_end_ = false;
    ReadWatcher* watcher_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;
};

class OutputWriter;

// The output of a conversion. An output that fills no more than one buffer
// is written at the close, by the caller's thread. Once a second buffer is
// needed, a writer thread takes over the full ones (output_writer.h), so
// that the conversion of one buffer runs while the one before it is being
// written, and a pipe under the output is widened. A failed write then
// shows at a later write-out than the one that handed the bytes over, or
// at wait_for_writes().
class FileSink final : public ByteSink {
public:
    explicit FileSink(int fd, bool owns_fd = true);
    ~FileSink() override;  // flushes and closes if close() was not called
    FileSink(const FileSink&) = delete;
    FileSink& operator=(const FileSink&) = delete;

    // Waits until every buffer written out so far has reached the file, and
    // leaves the bytes still buffered where they are. False, and failed()
    // from then on, when a write failed: called when the codec returns, it
    // tells whether a write failed while the codec ran.
    bool wait_for_writes();

    // Writes out the buffer and closes; false if that or any earlier write failed.
    bool close();
    int error_number() const { return error_number_; }  // errno of a failed write or close
    FileIdentity identity() const;

    // On a file put together from pieces (a temporary made by the program):
    // from here on the buffers written out go to the file from `offset` on,
    // one after the other, through the writer thread as any others. Called
    // with the buffer empty (after a flush).
    void place_writes_at(std::uint64_t offset);
    // Null stops the watching.
    void watch_writes(WriteWatcher* watcher) { watcher_ = watcher; }
    // Reads at an offset, on this thread, what read_some does; what was
    // written out must have reached the file first (wait_for_writes).
    long read_at(unsigned char* bytes, std::size_t n, std::uint64_t offset);

private:
    bool write_out(const unsigned char* bytes, std::size_t n) override;
    bool start_writer();
    bool writer_failed();

    int fd_;
    bool owns_fd_;
    // Set by the close, whose last write-out needs no thread (nothing is
    // converted meanwhile), and when no thread could be started.
    bool writes_here_ = false;
    int error_number_ = 0;
    std::int64_t placed_at_ = UNKNOWN_SIZE;  // where the next write-out goes; UNKNOWN_SIZE: at the file's position
    WriteWatcher* watcher_ = nullptr;
    std::unique_ptr<unsigned char[]> buffer_;  // the first of the writer's ring, once it runs
    unsigned char* filling_;                   // the buffer being filled
    std::unique_ptr<OutputWriter> writer_;     // after buffer_: it goes first
};

// On the way out of the program, before a temporary output is removed: from
// here on no write to an output starts, and a write already under way on a
// writer thread has ended (or has hung for two seconds). Safe in a signal
// handler; the program ends after it.
void stop_output_writes_for_exit();

// What stands under a name.
enum class FileKind {
    NONE,       // nothing, or nothing that can be looked at
    REGULAR,    // a plain file
    LINK,       // a symbolic link, whatever it leads to, or nothing
    DIRECTORY,
    DEVICE,     // a character or block device, a FIFO or a socket: never deleted or replaced
};

// The name itself, a link not followed: the probe before anything is
// created or deleted under the name.
FileKind kind_of_name(const char* name);

// Opens an existing file for reading. Directories are refused (as if not
// found). Null on failure, with errno set.
std::unique_ptr<FileSource> open_for_reading(const char* name);

// Creates a new file with the permissions a plain create gives (the umask
// applies), only if nothing stands under the name: neither a file nor a link,
// even one that leads nowhere, so no link planted under the name is ever
// followed. Null on failure, errno set (EEXIST when something is there).
std::unique_ptr<FileSink> create_new_for_writing(const char* name);

// Opens a device, FIFO or socket found under the name for writing as it is:
// nothing is created or emptied. A link under the name is refused, and so is
// anything that turns out to be a regular file or a directory. A FIFO with no
// reader fails at once (ENXIO) rather than waiting for one. Null on failure,
// errno set.
std::unique_ptr<FileSink> open_device_for_writing(const char* name);

// The output file chosen under name, once what the probe found there (by
// kind_of_name) has been dealt with: a device, FIFO or socket is written as
// it is; under any other name a new file is created.
inline std::unique_ptr<FileSink> open_chosen_output(const char* name, FileKind found)
{
    return found == FileKind::DEVICE ? open_device_for_writing(name) : create_new_for_writing(name);
}

// Standard input and output as streams. Closing the output stream closes the
// descriptor too, so that a failure of the last write-back is seen.
std::unique_ptr<FileSource> open_standard_input();
std::unique_ptr<FileSink> open_standard_output();

// A new file with no name in the directory of temporary files (TMPDIR, or
// the system's), open for writing and reading, and gone once closed or when
// the program ends in any way. Null on failure, errno set.
std::unique_ptr<FileSink> create_unnamed_file();

// What a name leads to, links followed; not known when nothing is there.
FileIdentity identity_of(const char* name);
// The file open on fd; not known when fd is not open.
FileIdentity identity_of_descriptor(int fd);
FileIdentity identity_of_standard_input();
FileIdentity identity_of_standard_output();

// The reason a file operation above failed, and its text.
int last_error();
const char* error_text(int error_number);

bool delete_file(const char* name);

// Which standard descriptors the program was started without.
struct MissingStreams {
    bool input = false;
    bool output = false;
    bool errors = false;
};

// Run first thing: a standard descriptor (0, 1 or 2) that the program was
// started without is opened on the null device, so that no file opened later
// takes its number and receives what was meant for the screen; missing says
// which. False when that cannot be done.
bool open_missing_standard_streams(MissingStreams& missing);

}  // namespace asciiconv::files
