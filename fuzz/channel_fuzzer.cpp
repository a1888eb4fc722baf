// Fuzzes the channel reader: bytes chosen by the fuzzer, encoded as
// asciiconv-batch writes them, carried by one of the channels, then damaged
// at one place (a byte changed, put in or taken out), are decoded through
// the channels with windows of the fuzzer's size. Whatever the damage, the
// outcome DONE comes only with the exact bytes. The fuzzer's bytes are
// decoded through the channels as they are, too.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "channels/channel_reader.h"
#include "support/channels.h"
#include "support/memory_spill.h"
#include "support/memory_streams.h"
#include "support/reference_codec.h"
#include "require.h"

namespace {

using namespace asciiconv;
using namespace asciiconv::testing;

DecodeResult decode_carried(const Bytes& file, std::size_t window, Bytes& output)
{
    MemorySource source(file, window);
    MemorySink sink;
    MemorySpill spill;
    DecodeResult result = decode_through_channels(source, sink, {}, spill);
    output = sink.flushed();
    return result;
}

// The damage the fuzzer's next bytes describe, at a place within the file.
Bytes damaged(Bytes file, unsigned kind, std::size_t place, unsigned char byte)
{
    if (file.empty())
        return file;
    std::size_t at = place % file.size();
    switch (kind % 4) {
    case 0:
        return file;
    case 1:
        file[at] = byte;
        break;
    case 2:
        file.insert(file.begin() + static_cast<long>(at), byte);
        break;
    default:
        file.erase(file.begin() + static_cast<long>(at));
        break;
    }
    return file;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    Bytes output;
    decode_carried(Bytes(data, data + size), size % 61 + 1, output);
    if (size < 5)
        return 0;
    const Channel& channel = CHANNELS[data[0] % CHANNELS.size()];
    const std::size_t place = static_cast<std::size_t>(data[2]) << 8 | data[3];
    const Bytes original(data + 5, data + size);
    const Bytes carried = damaged(channel.carry(reference_batch_encode(original)), data[1], place, data[4]);
    DecodeResult result = decode_carried(carried, data[1] % 37 + 1, output);
    if (result.outcome == DecodeOutcome::DONE)
        require(output == original, "DONE with bytes other than those carried");
    if (data[1] % 4 == 0)
        require(result.outcome == DecodeOutcome::DONE, "a channel's file not read back");
    return 0;
}
