/*
 * Byte streams held in memory that can be made to fail at a chosen byte. The source lends out
 * windows of its own bytes_, and the sink gathers in written_ what its buffer passes on; both
 * measure fail_at_ from the start of the stream.
 */
#include "support/memory_streams.h"

#include <algorithm>
#include <random>

namespace asciiconv::testing {

Bytes bytes_of(const std::string& text) { return Bytes(text.begin(), text.end()); }

std::string text_of(const Bytes& bytes) { return std::string(bytes.begin(), bytes.end()); }

Bytes random_bytes(std::size_t n, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(n);
    for (auto& byte : bytes)
        byte = static_cast<unsigned char>(generator());
    return bytes;
}

MemorySource::MemorySource(Bytes bytes, std::size_t window_size, std::size_t fail_at)
    : bytes_(std::move(bytes)), window_size_(std::max<std::size_t>(window_size, 1)), fail_at_(fail_at)
{
}

ByteSource::Refill MemorySource::fill_window()
{
    if (handed_out_ >= fail_at_)
        return Refill::FAILED;
    if (handed_out_ >= bytes_.size())
        return Refill::END;
    // With 10 bytes, a window of 4 and fail_at 6, the windows hold 4 and 2 bytes, then comes
    // FAILED.
    std::size_t n = std::min({window_size_, bytes_.size() - handed_out_, fail_at_ - handed_out_});
    set_window(bytes_.data() + handed_out_, n);
    handed_out_ += n;
    return Refill::DATA;
}

MemorySink::MemorySink(std::size_t capacity, std::size_t fail_at)
    : buffer_(std::max<std::size_t>(capacity, 1)), fail_at_(fail_at)
{
    set_buffer(buffer_.data(), buffer_.size());
}

const Bytes& MemorySink::flushed()
{
    flush();
    return written_;
}

bool MemorySink::write_out(const unsigned char* bytes, std::size_t n)
{
    // The bytes before fail_at_ are kept even when the write fails; the comparison keeps the
    // unsigned subtraction from wrapping.
    std::size_t fits = fail_at_ > written_.size() ? std::min(n, fail_at_ - written_.size()) : 0;
    written_.insert(written_.end(), bytes, bytes + fits);
    return fits == n;
}

}  // namespace asciiconv::testing
