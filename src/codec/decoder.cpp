// The decoder: whole spans of the body through a kernel, and each group that
// a window or buffer edge cuts, or that holds the end marker or a bad byte,
// by the byte rules.
//
// The last group decoded is always held back, out of the output, until the
// next one comes: only at the end marker does the trailer line say how much
// of it is data and how much padding. What reaches the output is hashed as
// it goes, while it is still in the caches.
#include <cstring>

#include "codec/body_decoder.h"
#include "codec/trailer_line.h"
#include "codec/variants.h"

namespace asciiconv {

namespace {


// The next body byte that counts: line ends are skipped, and with
// ignore_garbage everything else outside the alphabet but the end marker.
int next_body_byte(ByteSource& input, const DecodeOptions& options, std::uint64_t& skipped)
{
    for (;;) {
        int byte = input.get();
        if (is_line_end(byte))
            continue;
        if (options.ignore_garbage && byte >= 0 && byte != END_BYTE && !is_alphabet(byte)) {
            ++skipped;
            continue;
        }
        return byte;
    }
}

}  // namespace

BodyDecoder::BodyDecoder(DecodeOptions options, CodecVariant variant)
    : options_(options), kernel_(descriptor_of(variant).decode), hash_(descriptor_of(variant).hash)
{
}

// Puts the first n held bytes, hashing them.
void BodyDecoder::release_held(ByteSink& output, std::size_t n)
{
    hash_.add(held_, n);
    for (std::size_t i = 0; i < n; ++i) {
        // Once a write has failed the status stays failed: bytes were lost.
        if (output.put(held_[i]) < 0)
            write_status_ = WRITE_FAILED;
    }
}

// Decodes as many whole groups as the input window and the output room
// hold, behind the held group; the last of them is held in its place.
void BodyDecoder::decode_available_groups(ByteSource& input, ByteSink& output)
{
    unsigned char* out = output.data();
    std::size_t room = output.room();
    if (room < held_count_ + GROUP_BYTES)
        return;
    std::memcpy(out, held_, held_count_);
    kernels::DecodeProgress done = kernel_(input.data(), input.available(), out + held_count_, room - held_count_);
    input.consume(done.consumed);
    if (done.produced == 0)
        return;
    std::size_t released = held_count_ + done.produced - GROUP_BYTES;
    hash_.add(out, released);
    std::memcpy(held_, out + released, GROUP_BYTES);
    held_count_ = GROUP_BYTES;
    group_bytes_ += done.produced;
    output.commit(released);
}

// Each turn: the kernel while a group begins, then one group a byte at a
// time, which the kernel left because an edge cut it or it holds a byte the
// kernel does not take.
BodyStop BodyDecoder::decode(ByteSource& input, ByteSink& output)
{
    for (;;) {
        if (group_characters_ == 0)
            decode_available_groups(input, output);
        while (group_characters_ < GROUP_CHARS) {
            int byte = next_body_byte(input, options_, skipped_);
            if (byte == END_BYTE)  // the characters of a group cut short are dropped
                return BodyStop::END_MARKER;
            if (!is_alphabet(byte)) {
                stop_byte_ = byte;
                return byte < 0 ? BodyStop::END_OF_INPUT : BodyStop::OTHER_BYTE;
            }
            group_ = (group_ << 6) | static_cast<std::uint32_t>(byte - ALPHABET_BASE);
            ++group_characters_;
        }
        release_held(output, held_count_);
        held_[0] = static_cast<unsigned char>(group_ >> 16);
        held_[1] = static_cast<unsigned char>(group_ >> 8);
        held_[2] = static_cast<unsigned char>(group_);
        held_count_ = GROUP_BYTES;
        group_bytes_ += GROUP_BYTES;
        group_ = 0;
        group_characters_ = 0;
        if (write_status_ != WRITE_OK)
            return BodyStop::WRITE_FAILED;
    }
}

std::string BodyDecoder::begun_group() const
{
    std::string characters;
    for (int i = group_characters_ - 1; i >= 0; --i)
        characters += static_cast<char>(ALPHABET_BASE + ((group_ >> (6 * i)) & 63));
    return characters;
}

DecodeResult BodyDecoder::result(DecodeOutcome outcome) const
{
    DecodeResult result;
    result.outcome = outcome;
    result.write_status = write_status_;
    result.skipped = skipped_;
    return result;
}

DecodeResult BodyDecoder::damaged(Damaged damaged) const
{
    DecodeResult damaged_result = result(DecodeOutcome::DAMAGED);
    damaged_result.damaged = damaged;
    return damaged_result;
}

DecodeResult BodyDecoder::finish_at_end_marker(ByteSource& trailer, ByteSink& output)
{
    TrailerReading reading = read_trailer(trailer);
    if (reading.found != TrailerFound::VALID) {
        release_held(output, held_count_);
        if (reading.found == TrailerFound::DAMAGED)
            return damaged({Damage::BAD_TRAILER});
        return result(DecodeOutcome::DONE);
    }
    std::uint64_t size = reading.trailer.size;
    if (group_bytes_ != decoded_size(size)) {
        release_held(output, held_count_);
        return damaged({Damage::SIZE_MISMATCH, size, group_bytes_});
    }
    std::size_t data = static_cast<std::size_t>(size % GROUP_BYTES);
    release_held(output, data);
    bool padding_is_zero = true;
    for (std::size_t i = data; i < GROUP_BYTES; ++i)
        padding_is_zero = padding_is_zero && held_[i] == 0;
    if (!padding_is_zero || hash_.value() != reading.trailer.hash)
        return damaged({Damage::CHECKSUM_MISMATCH});
    DecodeResult done = result(DecodeOutcome::DONE);
    done.trailer = std::move(reading.trailer);
    done.name_known_whole = reading.check != LineCheck::DISAGREES;
    return done;
}

DecodeResult BodyDecoder::finish_at_bad_byte(ByteSink& output, std::uint64_t offset)
{
    release_held(output, held_count_);
    DecodeResult bad = result(DecodeOutcome::BAD_CHARACTER);
    bad.bad = {stop_byte_, offset};
    return bad;
}

DecodeResult BodyDecoder::finish_at_write_failure() const { return result(DecodeOutcome::DONE); }

DecodeResult BodyDecoder::finish(BodyStop stop, ByteSource& trailer, ByteSink& output, std::uint64_t position)
{
    switch (stop) {
    case BodyStop::END_MARKER:
        return finish_at_end_marker(trailer, output);
    case BodyStop::WRITE_FAILED:
        return finish_at_write_failure();
    case BodyStop::OTHER_BYTE:
    case BodyStop::END_OF_INPUT:
        break;
    }
    return finish_at_bad_byte(output, position - (stop == BodyStop::OTHER_BYTE ? 1 : 0));
}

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
    if (!options.after_header && !find_header(input))
        return {.outcome = DecodeOutcome::HEADER_MISSING};
    BodyDecoder decoder(options, variant);
    BodyStop stop = decoder.decode(input, output);
    return decoder.finish(stop, input, output, input.position());
}

DecodeResult decode_from_ascii(ByteSource& input, ByteSink& output, DecodeOptions options)
{
    return decode_from_ascii(input, output, options, fastest_variant());
}

}  // namespace asciiconv
