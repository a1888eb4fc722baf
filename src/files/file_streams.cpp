// The file streams of both faces of the platform, over their descriptors.
#include "files/descriptors.h"
#include "files/file_streams.h"
#include "files/output_writer.h"
#include "way_out/way_out.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace asciiconv::files {

FileSource::FileSource(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), size_at_open_(UNKNOWN_SIZE), buffer_(new unsigned char[READ_CHUNK_SIZE])
{
    size_at_open_ = size_to_read();
    if (size_at_open_ != UNKNOWN_SIZE)
        start_offset_ = read_position(fd);
}

FileSource::~FileSource() { close(); }

void FileSource::close()
{
    if (fd_ >= 0 && owns_fd_)
        close_descriptor(fd_);
    fd_ = -1;
}

FileIdentity FileSource::identity() const { return identity_of_descriptor(fd_); }

// A file that was empty at opening is left out: files that the system makes
// up as they are read (as under /proc) show a size of 0. Some (as under
// /sys) show a size they never hold, 4096: a second look at the size, from
// the position at opening, tells a file whose size was never true (the
// same) from one that another program cut or added to.
bool FileSource::changed_while_read() const
{
    if (!reached_end_ || size_at_open_ <= 0 || bytes_read_ == static_cast<std::uint64_t>(size_at_open_))
        return false;
    std::int64_t left_now = size_to_read();
    return left_now == UNKNOWN_SIZE || static_cast<std::uint64_t>(left_now) + bytes_read_ !=
                                           static_cast<std::uint64_t>(size_at_open_);
}

std::int64_t FileSource::size_to_read() const { return fd_ < 0 ? UNKNOWN_SIZE : bytes_left_in_file(fd_); }

bool FileSource::place_of(std::uint64_t offset, TextPlace& place)
{
    std::int64_t now = start_offset_ < 0 || fd_ < 0 ? -1 : read_position(fd_);
    if (now < 0 || seek_to(fd_, start_offset_) != 0)
        return false;
    place = {};
    std::uint64_t& line = place.line;
    std::uint64_t& column = place.column;
    bool after_cr = false;
    unsigned char chunk[4096];
    for (std::uint64_t at = 0; at < offset;) {
        std::uint64_t wanted = offset - at < sizeof chunk ? offset - at : sizeof chunk;
        long n = read_some(fd_, chunk, static_cast<std::size_t>(wanted));
        if (n <= 0)
            break;
        for (long i = 0; i < n; ++i) {
            unsigned char c = chunk[i];
            if (c == '\r' || (c == '\n' && !after_cr))  // the LF of a CR LF was counted at its CR
                ++line;
            if ((c == '\r' || c == '\n') && column > 1)
                place.line_before = column - 1;
            column = c == '\n' || c == '\r' ? 1 : column + 1;
            after_cr = c == '\r';
        }
        at += static_cast<std::uint64_t>(n);
    }
    return seek_to(fd_, now) == 0;
}

// Through read_at, which leaves the read position where it was: on
// Windows a read at an offset moves it.
long FileSource::read_again_at(std::uint64_t position, unsigned char* into, std::size_t n)
{
    return can_read_again() ? read_at(position, into, n) : -1;
}

void FileSource::give_back_after(std::uint64_t used)
{
    if (start_offset_ >= 0 && fd_ >= 0)
        seek_to(fd_, start_offset_ + static_cast<std::int64_t>(used));
}

long FileSource::read_at(std::uint64_t offset, unsigned char* into, std::size_t n)
{
    std::int64_t now = start_offset_ < 0 || fd_ < 0 ? -1 : read_position(fd_);
    if (now < 0)
        return -1;
    long got = read_some_at(fd_, into, n, static_cast<std::uint64_t>(start_offset_) + offset);
    int failure = errno;
    if (seek_to(fd_, now) != 0)
        return -1;
    errno = failure;
    return got;
}

void FileSource::keep_reads_in(Spill* spill)
{
    kept_in_ = spill;
    if (kept_in_ && available() > 0)
        kept_in_->append(data(), available());
}

ByteSource::Refill FileSource::fill_window()
{
    if (fd_ < 0 || reached_end_)  // an end that look_ahead met is not read again
        return Refill::END;
    way_out::go_on();  // a read may wait: no ending is held off meanwhile
    long n = read_some(fd_, buffer_.get(), READ_CHUNK_SIZE);
    if (n > 0) {
        set_window(buffer_.get(), static_cast<std::size_t>(n));
        count_window(buffer_.get(), static_cast<std::size_t>(n));
        return Refill::DATA;
    }
    if (n == 0) {
        reached_end_ = true;
        return Refill::END;
    }
    error_number_ = errno;
    return Refill::FAILED;
}

// The bytes not yet taken move to the buffer's start and more are read
// behind them; a failure is left for the next refill to meet again.
std::size_t FileSource::look_ahead(std::size_t n)
{
    n = std::min(n, READ_CHUNK_SIZE);
    while (available() < n && fd_ >= 0) {
        std::size_t kept = available();
        if (kept > 0)
            std::memmove(buffer_.get(), data(), kept);
        way_out::go_on();
        long got = read_some(fd_, buffer_.get() + kept, READ_CHUNK_SIZE - kept);
        set_window(buffer_.get(), kept + static_cast<std::size_t>(got > 0 ? got : 0));
        reached_end_ = got == 0;
        if (got <= 0)
            break;
        count_window(buffer_.get() + kept, static_cast<std::size_t>(got));
    }
    return available();
}

FileSink::FileSink(int fd, bool owns_fd)
    : fd_(fd), owns_fd_(owns_fd), buffer_(new unsigned char[FILE_BUFFER_SIZE]), filling_(buffer_.get())
{
    set_buffer(filling_, FILE_BUFFER_SIZE);
}

FileSink::~FileSink() { close(); }

bool FileSink::wait_for_writes()
{
    if (failed())
        return false;
    if (writer_ && !writer_->wait_for_writes()) {
        error_number_ = writer_->error_number();
        set_failed();
        return false;
    }
    return true;
}

bool FileSink::start_again()
{
    if (!wait_for_writes() || empty_file(fd_) != 0)
        return false;
    set_buffer(filling_, FILE_BUFFER_SIZE);
    if (placed_at_ != UNKNOWN_SIZE)
        placed_at_ = 0;
    return true;
}

bool FileSink::close()
{
    if (fd_ < 0)
        return !failed();
    writes_here_ = true;
    bool ok = flush();
    if (writer_) {
        bool written = writer_->finish();
        if (!written && ok) {
            error_number_ = writer_->error_number();
            ok = false;
        }
        writer_.reset();
    }
    // The writer's buffers went with it: what is put after the close goes to
    // the sink's own, as before the writer started.
    filling_ = buffer_.get();
    if (!failed())
        set_buffer(filling_, FILE_BUFFER_SIZE);
    if (owns_fd_) {
        int failure = close_descriptor(fd_);
        if (failure != 0 && ok) {
            error_number_ = failure;
            ok = false;
        }
    }
    fd_ = -1;
    return ok;
}

FileIdentity FileSink::identity() const { return identity_of_descriptor(fd_); }

void FileSink::place_writes_at(std::uint64_t offset) { placed_at_ = static_cast<std::int64_t>(offset); }

long FileSink::read_at(unsigned char* bytes, std::size_t n, std::uint64_t offset)
{
    return read_some_at(fd_, bytes, n, offset);
}

bool FileSink::write_at(const unsigned char* bytes, std::size_t n, std::uint64_t offset)
{
    int error = write_fully_at(fd_, bytes, n, offset);
    if (error != 0)
        error_number_ = error;
    return error == 0;
}

bool FileSink::cut_at(std::uint64_t size)
{
    int error = cut_file_at(fd_, size);
    if (error != 0)
        error_number_ = error;
    return error == 0;
}

bool FileSink::write_out(const unsigned char* bytes, std::size_t n)
{
    if (watcher_)
        watcher_->buffer_written(bytes, n);
    const std::int64_t offset = placed_at_;
    if (placed_at_ != UNKNOWN_SIZE)
        placed_at_ += static_cast<std::int64_t>(n);
    if (!writer_ && (writes_here_ || !start_writer())) {
        error_number_ = offset == UNKNOWN_SIZE ? write_fully(fd_, bytes, n)
                                               : write_fully_at(fd_, bytes, n, static_cast<std::uint64_t>(offset));
        return error_number_ == 0;
    }
    filling_ = writer_->hand_over(filling_, n, offset);
    set_buffer(filling_, FILE_BUFFER_SIZE);
    return !writer_failed();
}

// False when no thread can be started: the writes are then made here.
bool FileSink::start_writer()
{
    widen_pipe(fd_);
    writer_ = OutputWriter::start(fd_, FILE_BUFFER_SIZE);
    writes_here_ = writer_ == nullptr;
    return !writes_here_;
}

bool FileSink::writer_failed()
{
    error_number_ = writer_->error_number();
    return error_number_ != 0;
}

}  // namespace asciiconv::files
