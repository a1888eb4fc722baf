// Fuzzes the decoder, every variant this CPU runs (it names those it cannot
// at the start), over streams in memory, with and without ignore_garbage.
// Whatever the input, it must end with one of its outcomes and agree with
// the reference in outcome, damage, output and where it stopped, whatever
// the sizes of the stream windows; the reference reads the trailer line
// after the end marker by its grammar, apart from the codec's reader. What
// decodes must come back the same through the encoder and the decoder, with
// the trailer line and without it.
#include <cstdint>
#include <cstdio>
#include <cstdlib>

#include "codec/codec.h"
#include "support/memory_streams.h"
#include "support/reference_codec.h"
#include "require.h"

namespace {

using namespace asciiconv;
using namespace asciiconv::testing;

DecodeOutcome expected_outcome(ReferenceOutcome outcome)
{
    switch (outcome) {
    case ReferenceOutcome::DONE:
        return DecodeOutcome::DONE;
    case ReferenceOutcome::HEADER_MISSING:
        return DecodeOutcome::HEADER_MISSING;
    case ReferenceOutcome::DAMAGED:
        return DecodeOutcome::DAMAGED;
    case ReferenceOutcome::BAD_CHARACTER:
        break;
    }
    return DecodeOutcome::BAD_CHARACTER;
}

void decode_as_the_reference(const Bytes& file, const ReferenceDecode& expected, DecodeOptions options,
                             std::size_t window, std::size_t sink_capacity, CodecVariant variant)
{
    MemorySource source(file, window);
    MemorySink sink(sink_capacity);
    DecodeResult result = decode_from_ascii(source, sink, options, variant);
    require(result.outcome == expected_outcome(expected.outcome), "outcome differs from the reference");
    require(sink.flushed() == expected.output, "output differs from the reference");
    require(result.damaged.damage == expected.damage, "damage differs from the reference");
    require(result.trailer.has_value() == expected.trailer, "trailer line taken differently from the reference");
    require(result.damaged.trailer_size == expected.trailer_size && result.damaged.body_bytes == expected.body_bytes,
            "size mismatch figures differ from the reference");
    if (result.outcome == DecodeOutcome::DONE)
        require(result.write_status == WRITE_OK, "write status -1 with room enough");
    if (result.outcome == DecodeOutcome::BAD_CHARACTER) {
        bool at_end = result.bad.byte == END_OF_STREAM;
        require(source.position() - (at_end ? 0 : 1) == expected.stop_offset, "stopped at the wrong byte");
        require(at_end || result.bad.byte == file[expected.stop_offset], "reported the wrong bad byte");
    }
}

// The decoded bytes, encoded and decoded again: followed by the zero bytes
// that pad their last group, or with the trailer line exactly as they were.
void round_trip(const Bytes& decoded)
{
    for (bool trailer : {false, true}) {
        MemorySource bytes(decoded);
        MemorySink ascii;
        require(encode_to_ascii(bytes, ascii, {.trailer = trailer}) == WRITE_OK, "encoder failed with room enough");
        const Bytes& file = ascii.flushed();
        Bytes expected_file = trailer ? reference_encode_with_trailer(decoded) : reference_encode(decoded);
        require(file == expected_file, "encoder differs from the reference");

        MemorySource source(file);
        MemorySink back;
        DecodeResult result = decode_from_ascii(source, back);
        Bytes expected = decoded;
        if (!trailer)
            expected.resize(decoded_size(decoded.size()), 0);
        require(result.outcome == DecodeOutcome::DONE, "encoded bytes do not decode");
        require(result.trailer.has_value() == trailer, "trailer line not taken");
        require(back.flushed() == expected, "round trip changed the bytes");
    }
}

}  // namespace

// Says once, before the first input, which variants this run leaves out.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    for (CodecVariant variant : EVERY_VARIANT) {
        if (const char* reason = why_variant_cannot_run(variant))
            std::fprintf(stderr, "decoder fuzzer: %s not run: %s\n", variant_name(variant), reason);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const Bytes file(data, data + size);
    for (bool ignore_garbage : {false, true}) {
        const ReferenceDecode expected = reference_decode_checked(file, ignore_garbage);
        const DecodeOptions options{.ignore_garbage = ignore_garbage};
        for (CodecVariant variant : runnable_variants()) {
            decode_as_the_reference(file, expected, options, 4096, 4096, variant);
            // Tiny windows: every edge.
            decode_as_the_reference(file, expected, options, size % 7 + 1, size % 5 + 1, variant);
        }
        if (expected.outcome == ReferenceOutcome::DONE && !ignore_garbage)
            round_trip(expected.output);
    }
    return 0;
}
