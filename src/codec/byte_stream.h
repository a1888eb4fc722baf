// Buffered byte streams for the codec.
//
// A stream is a window on a buffer. Getting or putting one byte is an inline
// pointer step; only when the window is used up does a virtual call refill it
// (source) or write it out (sink). The fast codecs work on the window directly
// through data()/available() and data()/room().
//
// Failures are sticky: once a source has ended or failed it gives -1 for ever,
// and once a sink has failed it writes nothing more, so what reached the sink
// is always a true prefix of what was put.
#pragma once

#include <cstddef>
#include <cstdint>

namespace asciiconv {

constexpr int END_OF_STREAM = -1;

class ByteSource {
public:
    virtual ~ByteSource() = default;

    // Next byte 0..255, or -1 at the end of the input or after a failed read.
    int get() { return next_ < end_ ? *next_++ : get_after_refill(); }

    // The next byte without taking it, or -1 as get() would give it. It may
    // have to refill the window, which waits for the input.
    int peek() { return next_ < end_ ? *next_ : peek_after_refill(); }

    // True when a read failed (as opposed to reaching the end).
    bool failed() const { return state_ == State::FAILED; }

    // Bytes handed out so far: the offset of the next byte in the input.
    std::uint64_t position() const { return window_offset_ + static_cast<std::uint64_t>(next_ - window_); }

    // Span access: the bytes in the window not yet taken.
    const unsigned char* data() const { return next_; }
    std::size_t available() const { return static_cast<std::size_t>(end_ - next_); }
    void consume(std::size_t n) { next_ += n; }

    // Refills an empty window; false at the end of the input or on failure.
    bool refill();

    // Reads on, where the source can, until the window holds at least n
    // bytes not yet taken, and takes none of them: a look at what comes.
    // Returns available(), which may be less: a source that cannot keep
    // what its window holds while it reads on gives only what it has.
    virtual std::size_t look_ahead(std::size_t n)
    {
        if (available() < n && available() == 0)
            refill();
        return available();
    }

    // Reads again, where the source can (a regular file), up to n bytes from
    // `position` on (counted as position() counts): how many, 0 past the
    // end, -1 on failure or where it cannot. A source that cannot (a pipe, a
    // terminal) says so here, and its bytes once read are gone.
    virtual bool can_read_again() const { return false; }
    virtual long read_again_at(std::uint64_t /*position*/, unsigned char* /*into*/, std::size_t /*n*/) { return -1; }

protected:
    enum class Refill { DATA, END, FAILED };

    // Must call set_window() with at least one byte and return DATA, or
    // return END or FAILED.
    virtual Refill fill_window() = 0;
    void set_window(const unsigned char* begin, std::size_t length);

private:
    enum class State { OPEN, ENDED, FAILED };

    int get_after_refill();
    int peek_after_refill();

    const unsigned char* window_ = nullptr;
    const unsigned char* next_ = nullptr;
    const unsigned char* end_ = nullptr;
    std::uint64_t window_offset_ = 0;
    State state_ = State::OPEN;
};

class ByteSink {
public:
    virtual ~ByteSink() = default;

    // Puts one byte; returns it, or -1 when the buffer had to be written out
    // and that failed (or an earlier write had failed).
    int put(unsigned char byte)
    {
        if (next_ < end_) {
            *next_++ = byte;
            return byte;
        }
        return put_after_flush(byte);
    }

    bool failed() const { return failed_; }

    // Writes out everything buffered; false if that or an earlier write failed.
    bool flush();

    // Span access: free room in the buffer. commit() marks n bytes written.
    unsigned char* data() { return next_; }
    std::size_t room() const { return static_cast<std::size_t>(end_ - next_); }
    void commit(std::size_t n) { next_ += n; }

    // Writes out a full buffer to make room; false on failure.
    bool make_room();

protected:
    // Writes all n bytes or returns false. It may have written a prefix.
    virtual bool write_out(const unsigned char* bytes, std::size_t n) = 0;
    void set_buffer(unsigned char* buffer, std::size_t capacity);
    // For a sink that learns of a failed write only after write_out returned:
    // it has failed from here on, and what is buffered is dropped.
    void set_failed();

private:
    int put_after_flush(unsigned char byte);

    unsigned char* buffer_ = nullptr;
    unsigned char* next_ = nullptr;
    unsigned char* end_ = nullptr;
    bool failed_ = false;
};

}  // namespace asciiconv
