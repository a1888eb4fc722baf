// The decoder against inputs far larger than any buffer and of every shape an
// ASCII file must not have: it ends with one of its outcomes, and its memory
// does not grow with the input.
#include <gtest/gtest.h>

#include <functional>
#include <sys/resource.h>
#include <vector>

#include "codec/codec.h"

namespace asciiconv {
namespace {

constexpr std::uint64_t INPUT_SIZE = std::uint64_t{64} << 20;
constexpr std::size_t WINDOW = 64 * 1024;

// Hands out size bytes made by a rule from their offset, a window at a time.
class MadeUpSource final : public ByteSource {
public:
    MadeUpSource(std::uint64_t size, std::function<unsigned char(std::uint64_t)> byte_at)
        : size_(size), byte_at_(std::move(byte_at)), window_(WINDOW)
    {
    }

private:
    Refill fill_window() override
    {
        if (made_ >= size_)
            return Refill::END;
        std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(WINDOW, size_ - made_));
        for (std::size_t i = 0; i < n; ++i)
            window_[i] = byte_at_(made_ + i);
        made_ += n;
        set_window(window_.data(), n);
        return Refill::DATA;
    }

    std::uint64_t size_;
    std::function<unsigned char(std::uint64_t)> byte_at_;
    std::vector<unsigned char> window_;
    std::uint64_t made_ = 0;
};

// Counts what it is given and keeps none of it.
class CountingSink final : public ByteSink {
public:
    CountingSink() : buffer_(WINDOW) { set_buffer(buffer_.data(), buffer_.size()); }
    std::uint64_t count() { flush(); return count_; }

private:
    bool write_out(const unsigned char*, std::size_t n) override
    {
        count_ += n;
        return true;
    }

    std::vector<unsigned char> buffer_;
    std::uint64_t count_ = 0;
};

long peak_memory_kib()
{
    struct rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

unsigned char header_then(std::uint64_t offset, unsigned char body)
{
    return offset < HEADER_LENGTH ? HEADER_BYTE : body;
}

// Each shape with the fault it would show: a header found in runs too short,
// a decoder that stops early or buffers a whole body or line, one that takes
// line ends for data or an end, and one that reads on after the end marker
// (the input position tells, as the outcome and output cannot). The memory
// check catches any buffering that grows with the input.
TEST(HostileInput, HugeInputsOfEveryShapeEndWithFlatMemory)
{
    constexpr std::uint64_t body = INPUT_SIZE - HEADER_LENGTH;
    constexpr std::uint64_t marker_at = HEADER_LENGTH + body / 2 / GROUP_CHARS * GROUP_CHARS;
    struct Case {
        const char* shape;
        std::function<unsigned char(std::uint64_t)> byte_at;
        DecodeOutcome outcome;
        std::uint64_t output;
        std::uint64_t stops_at;  // the input position at the end
    } cases[] = {
        {"runs of four header bytes, never five", [](std::uint64_t at) { return at % 5 < 4 ? HEADER_BYTE : 'x'; },
         DecodeOutcome::HEADER_MISSING, 0, INPUT_SIZE},
        {"a body that never ends", [](std::uint64_t at) { return header_then(at, 'o'); },
         DecodeOutcome::BAD_CHARACTER, body / 4 * 3, INPUT_SIZE},
        {"nothing but line breaks", [](std::uint64_t at) { return header_then(at, at % 2 ? LINE_BREAK : LINE_FEED); },
         DecodeOutcome::BAD_CHARACTER, 0, INPUT_SIZE},
        {"one long line", [](std::uint64_t at) { return header_then(at, at + 1 == INPUT_SIZE ? END_BYTE : '0'); },
         DecodeOutcome::DONE, (body - 1) / 4 * 3, INPUT_SIZE},
        // Half the input a body, then the end marker, then every byte value
        // over and over, header and end bytes among them: the one byte after
        // the marker shows there is no trailer line, and reading stops before
        // it, so that it may begin a next file.
        {"garbage after the end marker",
         [](std::uint64_t at) {
             return header_then(at, at < marker_at ? 'o' : at == marker_at ? END_BYTE : static_cast<unsigned char>(at));
         },
         DecodeOutcome::DONE, (marker_at - HEADER_LENGTH) / 4 * 3, marker_at + 1},
    };
    const long memory_before = peak_memory_kib();
    for (const auto& c : cases) {
        MadeUpSource source(INPUT_SIZE, c.byte_at);
        CountingSink sink;
        DecodeResult result = decode_from_ascii(source, sink);
        EXPECT_EQ(result.outcome, c.outcome) << c.shape;
        EXPECT_EQ(sink.count(), c.output) << c.shape;
        EXPECT_EQ(source.position(), c.stops_at) << c.shape;
    }
    EXPECT_LT(peak_memory_kib() - memory_before, 16 * 1024);  // far below the 64 MiB of any one input
}

}  // namespace
}  // namespace asciiconv
