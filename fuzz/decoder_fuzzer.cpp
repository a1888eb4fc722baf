// Fuzzes the decoder, every variant this CPU runs, over streams in memory. Whatever the input, it must end
// with one of its three outcomes and agree with the reference in outcome,
// output and where it stopped, whatever the sizes of the stream windows; and
// what decodes must come back the same through the encoder and the decoder.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/codec.h"
#include "support/memory_streams.h"
#include "support/reference_codec.h"

namespace {

using namespace asciiconv;
using namespace asciiconv::testing;

void require(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "decoder fuzzer: %s\n", what);
        std::abort();
    }
}

DecodeOutcome expected_outcome(ReferenceOutcome outcome)
{
    switch (outcome) {
    case ReferenceOutcome::DONE:
        return DecodeOutcome::DONE;
    case ReferenceOutcome::HEADER_MISSING:
        return DecodeOutcome::HEADER_MISSING;
    case ReferenceOutcome::BAD_CHARACTER:
        break;
    }
    return DecodeOutcome::BAD_CHARACTER;
}

void decode_as_the_reference(const Bytes& file, const ReferenceDecode& expected, std::size_t window,
                             std::size_t sink_capacity, CodecVariant variant)
{
    MemorySource source(file, window);
    MemorySink sink(sink_capacity);
    DecodeResult result = decode_from_ascii(source, sink, variant);
    require(result.outcome == expected_outcome(expected.outcome), "outcome differs from the reference");
    require(sink.flushed() == expected.output, "output differs from the reference");
    if (result.outcome == DecodeOutcome::DONE)
        require(result.write_status == WRITE_OK, "write status -1 with room enough");
    if (result.outcome == DecodeOutcome::BAD_CHARACTER) {
        bool at_end = result.bad_byte == END_OF_STREAM;
        require(source.position() - (at_end ? 0 : 1) == expected.stop_offset, "stopped at the wrong byte");
        require(at_end || result.bad_byte == file[expected.stop_offset], "reported the wrong bad byte");
    }
}

// The decoded bytes, encoded and decoded again, come back followed by the
// zero bytes that pad their last group.
void round_trip(const Bytes& decoded)
{
    MemorySource bytes(decoded);
    MemorySink ascii;
    require(encode_to_ascii(bytes, ascii) == WRITE_OK, "encoder failed with room enough");
    const Bytes& file = ascii.flushed();
    require(file == reference_encode(decoded), "encoder differs from the reference");

    MemorySource source(file);
    MemorySink back;
    DecodeResult result = decode_from_ascii(source, back);
    Bytes padded = decoded;
    padded.resize(decoded_size(decoded.size()), 0);
    require(result.outcome == DecodeOutcome::DONE, "encoded bytes do not decode");
    require(back.flushed() == padded, "round trip changed the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes file(data, data + size);
    const ReferenceDecode expected = reference_decode(file);
    for (CodecVariant variant : runnable_variants()) {
        decode_as_the_reference(file, expected, 4096, 4096, variant);
        decode_as_the_reference(file, expected, size % 7 + 1, size % 5 + 1, variant);  // tiny windows: every edge
    }
    if (expected.outcome == ReferenceOutcome::DONE)
        round_trip(expected.output);
    return 0;
}
