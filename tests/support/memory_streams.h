// Streams in memory for the codec tests: a source that hands out its bytes in
// windows of a chosen size and can fail from a chosen byte on, and a sink with
// a buffer of a chosen size that can fail from a chosen byte on.
#pragma once

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "codec/byte_stream.h"

namespace asciiconv::testing {

using Bytes = std::vector<unsigned char>;

Bytes bytes_of(const std::string& text);
std::string text_of(const Bytes& bytes);
Bytes random_bytes(std::size_t n, unsigned seed);

constexpr std::size_t NEVER = std::numeric_limits<std::size_t>::max();

class MemorySource final : public ByteSource {
public:
    // Hands out window_size bytes per refill; the refill that would reach
    // byte fail_at fails instead (after handing out the bytes before it).
    explicit MemorySource(Bytes bytes, std::size_t window_size = 4096, std::size_t fail_at = NEVER);

private:
    Refill fill_window() override;

    Bytes bytes_;
    std::size_t window_size_;
    std::size_t fail_at_;
    std::size_t handed_out_ = 0;
};

class MemorySink final : public ByteSink {
public:
    // Buffers capacity bytes; accepts fail_at bytes in all, then fails.
    explicit MemorySink(std::size_t capacity = 4096, std::size_t fail_at = NEVER);

    // What reached the "disk" so far (not what is still buffered).
    const Bytes& written() const { return written_; }
    // Flushes and returns everything written.
    const Bytes& flushed();

private:
    bool write_out(const unsigned char* bytes, std::size_t n) override;

    Bytes buffer_;
    Bytes written_;
    std::size_t fail_at_;
};

}  // namespace asciiconv::testing
