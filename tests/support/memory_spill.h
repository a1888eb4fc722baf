// The channel reader's Spill in memory, for tests and the fuzzer; it can be
// made to refuse from a chosen byte on, as a full disk does.
#pragma once

#include <cstring>
#include <limits>

#include "channels/channel_reader.h"
#include "support/memory_streams.h"

namespace asciiconv::testing {

class MemorySpill final : public Spill {
public:
    explicit MemorySpill(std::size_t fail_at = NEVER) : fail_at_(fail_at) {}

    bool append(const unsigned char* bytes, std::size_t n) override
    {
        if (kept_.size() + n > fail_at_)
            return false;
        kept_.insert(kept_.end(), bytes, bytes + n);
        return true;
    }
    long read_at(std::uint64_t offset, unsigned char* into, std::size_t n) override
    {
        if (offset >= kept_.size())
            return 0;
        std::size_t count = std::min<std::size_t>(n, kept_.size() - static_cast<std::size_t>(offset));
        std::memcpy(into, kept_.data() + offset, count);
        return static_cast<long>(count);
    }
    std::size_t size() const { return kept_.size(); }

private:
    Bytes kept_;
    std::size_t fail_at_;
};

}  // namespace asciiconv::testing
