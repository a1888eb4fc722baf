// The decoder: whole spans of the body through a kernel, and each group that
// a window or buffer edge cuts, or that holds the end marker or a bad byte,
// by the byte rules.
#include "codec/variants.h"

namespace asciiconv {

namespace {

// Reads up to and including the first run of HEADER_LENGTH header bytes.
bool skip_to_header(ByteSource& input)
{
    int run = 0;
    while (run < HEADER_LENGTH) {
        int byte = input.get();
        if (byte < 0)
            return false;
        run = byte == HEADER_BYTE ? run + 1 : 0;
    }
    return true;
}

int next_body_byte(ByteSource& input)
{
    int byte;
    do
        byte = input.get();
    while (byte == LINE_BREAK || byte == LINE_FEED);
    return byte;
}

// Decodes as many whole groups as the input window and the output room hold.
void decode_available_groups(kernels::DecodeKernel kernel, ByteSource& input, ByteSink& output)
{
    kernels::DecodeProgress done = kernel(input.data(), input.available(), output.data(), output.room());
    input.consume(done.consumed);
    output.commit(done.produced);
}

// One group a byte at a time. True when the conversion goes on; otherwise
// `result` says how it ended.
bool decode_group_by_bytes(ByteSource& input, ByteSink& output, DecodeResult& result)
{
    std::uint32_t group = 0;
    for (int i = 0; i < GROUP_CHARS; ++i) {
        int byte = next_body_byte(input);
        if (byte == END_BYTE) {  // the characters of a group cut short are dropped
            result.outcome = DecodeOutcome::DONE;
            return false;
        }
        int value = byte - ALPHABET_BASE;
        if (value < 0 || value >= ALPHABET_SIZE) {
            result.outcome = DecodeOutcome::BAD_CHARACTER;
            result.bad_byte = byte;
            return false;
        }
        group = (group << 6) | static_cast<std::uint32_t>(value);
    }
    for (int shift = 16; shift >= 0; shift -= 8) {
        // Once a write has failed the status stays failed: bytes were lost.
        if (output.put(static_cast<unsigned char>(group >> shift)) < 0)
            result.write_status = WRITE_FAILED;
    }
    result.outcome = DecodeOutcome::DONE;
    return result.write_status == WRITE_OK;
}

}  // namespace

DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, CodecVariant variant)
{
    DecodeResult result{DecodeOutcome::HEADER_MISSING, WRITE_OK, -1};
    if (!skip_to_header(input))
        return result;

    kernels::DecodeKernel kernel = descriptor_of(variant).decode;
    do
        decode_available_groups(kernel, input, output);
    while (decode_group_by_bytes(input, output, result));
    return result;
}

DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output)
{
    return decode_from_ascii(input, output, fastest_variant());
}

}  // namespace asciiconv
