/*
 * Takes over from the inline get, peek and put when the window or buffer is used up. A source that
 * leaves OPEN stays out of it, so refill() does not call fill_window() again. A failed sink keeps
 * no room, which sends each later put here to get -1.
 */
#include "codec/byte_stream.h"

namespace asciiconv {

void ByteSource::set_window(const unsigned char* begin, std::size_t length)
{
    // Must come before the pointers change, since position() counts from the old window: offset
    // 100 with 20 bytes taken gives 120.
    window_offset_ = position();
    window_ = begin;
    next_ = begin;
    end_ = begin + length;
}

bool ByteSource::refill()
{
    if (state_ != State::OPEN)
        return false;
    switch (fill_window()) {
    case Refill::DATA:
        return next_ < end_;
    case Refill::END:
        state_ = State::ENDED;
        break;
    case Refill::FAILED:
        state_ = State::FAILED;
        break;
    }
    return false;
}

int ByteSource::get_after_refill()
{
    if (!refill())
        return END_OF_STREAM;
    return *next_++;
}

int ByteSource::peek_after_refill()
{
    if (!refill())
        return END_OF_STREAM;
    return *next_;
}

void ByteSink::set_buffer(unsigned char* buffer, std::size_t capacity)
{
    buffer_ = buffer;
    next_ = buffer;
    end_ = buffer + capacity;
}

bool ByteSink::flush()
{
    if (failed_)
        return false;
    std::size_t pending = static_cast<std::size_t>(next_ - buffer_);
    next_ = buffer_;
    if (pending > 0 && !write_out(buffer_, pending)) {
        set_failed();  // no room: every later put comes to put_after_flush
        return false;
    }
    return true;
}

void ByteSink::set_failed()
{
    failed_ = true;
    next_ = buffer_;
    end_ = buffer_;
}

bool ByteSink::make_room()
{
    // The second test covers a buffer without capacity, where flush() succeeds with nothing
    // pending.
    return flush() && next_ < end_;
}

int ByteSink::put_after_flush(unsigned char byte)
{
    if (!make_room())
        return END_OF_STREAM;
    *next_++ = byte;
    return byte;
}

}  // namespace asciiconv
