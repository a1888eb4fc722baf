// The decoder: whole spans of the body through a kernel, and each group that
// a window or buffer edge cuts, or that holds the end marker or a bad byte,
// by the byte rules.
//
// The last group decoded is always held back, out of the output, until the
// next one comes: only at the end marker does the trailer line say how much
// of it is data and how much padding. What reaches the output is hashed as
// it goes, while it is still in the caches.
#include <cstring>

#include "codec/trailer.h"
#include "codec/variants.h"

namespace asciiconv {

namespace {

// The state of one decoding between the header and the end marker.
struct Body {
    DecodeOptions options;
    ContentHash hash;
    unsigned char held[GROUP_BYTES] = {};
    std::size_t held_count = 0;     // 0 before the first group, then GROUP_BYTES
    std::uint64_t group_bytes = 0;  // decoded so far, the held group included
};

// The next body byte that counts: line ends are skipped, and with
// ignore_garbage everything else outside the alphabet but the end marker.
int next_body_byte(ByteSource& input, const DecodeOptions& options)
{
    for (;;) {
        int byte = input.get();
        if (is_line_end(byte))
            continue;
        if (options.ignore_garbage && byte >= 0 && byte != END_BYTE && !is_alphabet(byte))
            continue;
        return byte;
    }
}

// Puts the first n held bytes, hashing them.
void release_held(ByteSink& output, Body& body, std::size_t n, int& write_status)
{
    body.hash.add(body.held, n);
    for (std::size_t i = 0; i < n; ++i) {
        // Once a write has failed the status stays failed: bytes were lost.
        if (output.put(body.held[i]) < 0)
            write_status = WRITE_FAILED;
    }
}

// Decodes as many whole groups as the input window and the output room
// hold, behind the held group; the last of them is held in its place.
void decode_available_groups(kernels::DecodeKernel kernel, ByteSource& input, ByteSink& output, Body& body)
{
    unsigned char* out = output.data();
    std::size_t room = output.room();
    if (room < body.held_count + GROUP_BYTES)
        return;
    std::memcpy(out, body.held, body.held_count);
    kernels::DecodeProgress done = kernel(input.data(), input.available(), out + body.held_count, room - body.held_count);
    input.consume(done.consumed);
    if (done.produced == 0)
        return;
    std::size_t released = body.held_count + done.produced - GROUP_BYTES;
    body.hash.add(out, released);
    std::memcpy(body.held, out + released, GROUP_BYTES);
    body.held_count = GROUP_BYTES;
    body.group_bytes += done.produced;
    output.commit(released);
}

DecodeResult damaged(Damage damage, int write_status)
{
    DecodeResult result{DecodeOutcome::DAMAGED, write_status, -1};
    result.damage = damage;
    return result;
}

// After the end marker: the trailer line decides how much of the held group
// is written, and whether the file is whole.
DecodeResult finish_at_end_marker(ByteSource& input, ByteSink& output, Body& body, int write_status)
{
    TrailerReading reading = read_trailer(input);
    if (reading.found != TrailerFound::VALID) {
        release_held(output, body, body.held_count, write_status);
        if (reading.found == TrailerFound::DAMAGED)
            return damaged(Damage::BAD_TRAILER, write_status);
        return {DecodeOutcome::DONE, write_status, -1};
    }
    std::uint64_t size = reading.trailer.size;
    if (body.group_bytes != decoded_size(size)) {
        release_held(output, body, body.held_count, write_status);
        DecodeResult result = damaged(Damage::SIZE_MISMATCH, write_status);
        result.trailer_size = size;
        result.body_bytes = body.group_bytes;
        return result;
    }
    std::size_t data = static_cast<std::size_t>(size % GROUP_BYTES);
    release_held(output, body, data, write_status);
    bool padding_is_zero = true;
    for (std::size_t i = data; i < GROUP_BYTES; ++i)
        padding_is_zero = padding_is_zero && body.held[i] == 0;
    if (!padding_is_zero || body.hash.value() != reading.trailer.hash)
        return damaged(Damage::CHECKSUM_MISMATCH, write_status);
    DecodeResult result{DecodeOutcome::DONE, write_status, -1};
    result.trailer = true;
    result.line = std::move(reading.trailer);
    return result;
}

// One group a byte at a time. True when the conversion goes on; otherwise
// `result` says how it ended.
bool decode_group_by_bytes(ByteSource& input, ByteSink& output, Body& body, DecodeResult& result)
{
    std::uint32_t group = 0;
    for (int i = 0; i < GROUP_CHARS; ++i) {
        int byte = next_body_byte(input, body.options);
        if (byte == END_BYTE) {  // the characters of a group cut short are dropped
            result = finish_at_end_marker(input, output, body, result.write_status);
            return false;
        }
        if (!is_alphabet(byte)) {
            release_held(output, body, body.held_count, result.write_status);
            result.outcome = DecodeOutcome::BAD_CHARACTER;
            result.bad_byte = byte;
            return false;
        }
        group = (group << 6) | static_cast<std::uint32_t>(byte - ALPHABET_BASE);
    }
    release_held(output, body, body.held_count, result.write_status);
    body.held[0] = static_cast<unsigned char>(group >> 16);
    body.held[1] = static_cast<unsigned char>(group >> 8);
    body.held[2] = static_cast<unsigned char>(group);
    body.held_count = GROUP_BYTES;
    body.group_bytes += GROUP_BYTES;
    result.outcome = DecodeOutcome::DONE;
    return result.write_status == WRITE_OK;
}

}  // namespace

// The first run of HEADER_LENGTH header bytes.
bool find_header(ByteSource& input)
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

DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options, CodecVariant variant)
{
    DecodeResult result{DecodeOutcome::HEADER_MISSING, WRITE_OK, -1};
    if (!options.after_header && !find_header(input))
        return result;

    const VariantDescriptor& descriptor = descriptor_of(variant);
    kernels::DecodeKernel kernel = descriptor.decode;
    Body body{options, ContentHash(descriptor.hash)};
    do
        decode_available_groups(kernel, input, output, body);
    while (decode_group_by_bytes(input, output, body, result));
    return result;
}

DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options)
{
    return decode_from_ascii(input, output, options, fastest_variant());
}

}  // namespace asciiconv
