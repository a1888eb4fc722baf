// Writing the recovery data: the writer is shown every byte of the file as
// the encoder reads it, one window at a time, and after the trailer line
// writes the section that rebuilds damaged blocks. A full window's checks
// and its recovery blocks are computed on two threads of their own while
// the encoder goes on, a few windows at most at once; what a finished
// window adds, its recovery blocks and its checks, is put aside in a Spill
// (a temporary file), in the windows' order, so memory stays at a few
// windows whatever the size.
#pragma once

#include <cstdint>
#include <deque>
#include <memory>
#include <thread>
#include <vector>

#include "channels/channel_reader.h"
#include "codec/byte_stream.h"
#include "format/layout.h"
#include "recovery/geometry.h"

namespace asciiconv::recovery {

struct WindowWork;
class SectionChars;

class RecoveryWriter {
public:
    RecoveryWriter(int percent, Spill& spill);
    ~RecoveryWriter();  // waits for the windows under way
    RecoveryWriter(const RecoveryWriter&) = delete;
    RecoveryWriter& operator=(const RecoveryWriter&) = delete;

    void add(const unsigned char* bytes, std::size_t n);

    // After the file's last byte: the section line and its lines. False
    // when the recovery data could not be put aside or a put failed.
    bool write_section(ByteSink& output, LineEnd line_end, int columns);

private:
    struct UnderWay {
        std::unique_ptr<WindowWork> work;
        // Each not joinable when its work was done on the spot.
        std::thread data_checks;
        std::thread recovery_blocks;
    };

    // Where a finished window's bytes stand in the spill: its recovery
    // blocks, then its data blocks' checks, then its recovery blocks'.
    struct SpilledWindow {
        std::uint64_t at;
        std::uint64_t recovery_bytes;
        std::uint64_t data_check_bytes;
        std::uint64_t recovery_check_bytes;
    };

    void close_window(bool last);
    void spill(const unsigned char* bytes, std::size_t n);
    bool put_spilled(std::uint64_t offset, std::uint64_t n, SectionChars& chars);
    bool put_table(SectionChars& chars);
    void finish_oldest();
    static void wait_for(UnderWay& window);
    std::unique_ptr<WindowWork> fresh_window();

    int percent_;
    Spill& spill_;
    bool spill_failed_ = false;
    std::uint64_t size_ = 0;
    std::size_t most_under_way_;
    std::size_t full_window_bytes_;  // a full window's blocks at full size
    std::unique_ptr<WindowWork> window_;  // being filled
    std::deque<UnderWay> under_way_;      // oldest first
    std::vector<std::unique_ptr<WindowWork>> spare_;
    std::vector<SpilledWindow> spilled_windows_;
    std::vector<unsigned char> check_bytes_;
    std::vector<unsigned char> piece_;  // read back from the spill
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
