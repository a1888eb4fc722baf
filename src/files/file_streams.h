// Files as byte streams, over the system's file descriptors.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "channels/channel_reader.h"
#include "codec/byte_stream.h"
#include "files/file_identity.h"
#include "files/read_watcher.h"

namespace asciiconv::files {

// Told of each buffer a FileSink writes out, on the converting thread, as it
// goes to be written: once per buffer, never per byte.
class WriteWatcher {
public:
    virtual void buffer_written(const unsigned char* bytes, std::size_t n) = 0;

protected:
    ~WriteWatcher() = default;
};

// The size of what cannot tell one: a pipe, a FIFO, a device.
constexpr std::int64_t UNKNOWN_SIZE = -1;

// Chunk sizes of file reads and writes. Reads in small chunks, writes in
// large ones: a chunk read is converted while it is still in the nearest
// caches, and each write is one system call for a long run of output. On
// the machine the program was tuned on, whole conversions ran 10 to 25%
// faster this way than with 256 KiB both ways, against a copy by cat.
constexpr std::size_t READ_CHUNK_SIZE = 64 * 1024;
constexpr std::size_t FILE_BUFFER_SIZE = 256 * 1024;

struct TextPlace {
    std::uint64_t line = 1;
    std::uint64_t column = 1;
    std::uint64_t line_before = 0;  // the length of the last line before it that is not empty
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
    bool place_of(std::uint64_t offset, TextPlace& place);

    // A regular file that held bytes at opening is read again at the
    // offsets of this stream, without moving its read position; a file
    // that shows no size (as under /proc) is not.
    bool can_read_again() const override { return start_offset_ >= 0 && size_at_open_ > 0 && fd_ >= 0; }
    long read_again_at(std::uint64_t position, unsigned char* into, std::size_t n) override;

    // Leaves a regular file's read position right after the first `used`
    // bytes taken from this stream, as if nothing more had been read, so
    // that the next reader of a shared descriptor goes on from there.
    // Nothing to do for a pipe or a terminal, whose bytes once read are gone.
    void give_back_after(std::uint64_t used);

    // Reads at an offset (counted as position() counts) what read_some does,
    // and leaves the read position where it was: a regular file only, -1
    // otherwise.
    long read_at(std::uint64_t offset, unsigned char* into, std::size_t n);

    // From here on every byte not yet taken, and every byte read after
    // them, is added to `spill` too, so that what a pipe gave can be read
    // again; null stops it. A failed append is the spill's to tell.
    void keep_reads_in(Spill* spill);

private:
    Refill fill_window() override;
    // After each window read: counts it and tells the watcher.
    void count_window(const unsigned char* bytes, std::size_t n)
    {
        if (kept_in_)
            kept_in_->append(bytes, n);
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
    Spill* kept_in_ = nullptr;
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

    // Takes back everything put so far: what is buffered is dropped, and
    // the regular file behind the sink is emptied, so that what is put next
    // stands at its start. False when a write had failed, or the output is
    // no regular file (a device, a pipe), whose bytes once written are gone;
    // what was written then stays.
    bool start_again();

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
    // The same for a write, and for cutting the file at a size: false, and
    // error_number() says why, when it failed.
    bool write_at(const unsigned char* bytes, std::size_t n, std::uint64_t offset);
    bool cut_at(std::uint64_t size);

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

}  // namespace asciiconv::files
