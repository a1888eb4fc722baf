// Writing the recovery data: the writer is shown every byte of the file as
// the encoder reads it, one window at a time, and after the trailer line
// writes the section that rebuilds damaged blocks. What a finished window
// adds is put aside in a Spill (a temporary file), so memory stays at two
// windows whatever the size.
#pragma once

#include <cstdint>
#include <vector>

#include "channels/channel_reader.h"
#include "codec/byte_stream.h"
#include "format/layout.h"
#include "recovery/geometry.h"

namespace asciiconv::recovery {

class RecoveryWriter {
public:
    RecoveryWriter(int percent, Spill& spill);

    void add(const unsigned char* bytes, std::size_t n);

    // After the file's last byte: the section line and its lines. False
    // when the recovery data could not be put aside or a put failed.
    bool write_section(ByteSink& output, LineEnd line_end, int columns);

private:
    void close_window(bool last);

    int percent_;
    Spill& spill_;
    bool spill_failed_ = false;
    std::uint64_t size_ = 0;
    std::vector<unsigned char> window_;
    std::vector<std::uint32_t> data_checks_;
    std::vector<std::uint32_t> recovery_checks_;
    std::uint64_t spilled_ = 0;
};

// A source that hands on its input's bytes and shows each window of them to
// the writer.
class RecoveryTap final : public ByteSource {
public:
    RecoveryTap(ByteSource& input, RecoveryWriter& writer) : input_(input), writer_(writer) {}

private:
    Refill fill_window() override;

    ByteSource& input_;
    RecoveryWriter& writer_;
};

}  // namespace asciiconv::recovery
