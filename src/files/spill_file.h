// The channel reader's Spill as a scratch file of the program's own
// (unnamed_file.h), made on its first use and gone when it is closed or the
// program ends, however it ends.
#pragma once

#include <cstdint>

#include "channels/channel_reader.h"

namespace asciiconv::files {

class SpillFile final : public Spill {
public:
    SpillFile() = default;
    ~SpillFile();
    SpillFile(const SpillFile&) = delete;
    SpillFile& operator=(const SpillFile&) = delete;

    bool append(const unsigned char* bytes, std::size_t n) override;
    long read_at(std::uint64_t offset, unsigned char* into, std::size_t n) override;

    int error_number() const { return error_number_; }  // why it could not be made or written

private:
    bool open();

    int fd_ = -1;
    std::uint64_t size_ = 0;
    int error_number_ = 0;
};

}  // namespace asciiconv::files
