// The decoder's own steps, for a reader in front of it that hands it the
// body in pieces: groups until the format's rules stop them, then the trailer
// line from wherever that reader found it. decode_from_ascii is these steps
// over one stream; the strict rules are theirs alone.
#pragma once

#include <cstdint>
#include <string>

#include "codec/codec.h"
#include "codec/content_hash.h"
#include "codec/kernels.h"

namespace asciiconv {

enum class BodyStop {
    END_MARKER,    // the END_BYTE was taken: the trailer line comes next
    OTHER_BYTE,    // a byte outside the alphabet was taken (stop_byte())
    END_OF_INPUT,  // the input ended before the end marker
    WRITE_FAILED,  // a group could not be written
};

class BodyDecoder {
public:
    BodyDecoder(DecodeOptions options, CodecVariant variant);

    // Decodes from `input` until one of the stops. After OTHER_BYTE it may be
    // called again, with the same or another input: the group begun goes on
    // as if the byte had not been there.
    BodyStop decode(ByteSource& input, ByteSink& output);
    int stop_byte() const { return stop_byte_; }

    // The characters of the group begun, as the body had them: what a reader
    // in front looks at when the body ran into a line that is no body.
    std::string begun_group() const;

    // After END_MARKER: reads the trailer line, if any, from `trailer` and
    // writes the held group as it says.
    DecodeResult finish_at_end_marker(ByteSource& trailer, ByteSink& output);

    // After OTHER_BYTE or END_OF_INPUT: writes the held group, as a reader of
    // the format does before it gives up: BAD_CHARACTER, the byte at `offset`.
    DecodeResult finish_at_bad_byte(ByteSink& output, std::uint64_t offset);

    // After WRITE_FAILED: DONE with the failed status.
    DecodeResult finish_at_write_failure() const;

    // Whichever of the three the stop asks for; `position` is where the input
    // stood after the stop, for the offset of a bad byte.
    DecodeResult finish(BodyStop stop, ByteSource& trailer, ByteSink& output, std::uint64_t position);

private:
    void decode_available_groups(ByteSource& input, ByteSink& output);
    void release_held(ByteSink& output, std::size_t n);
    DecodeResult result(DecodeOutcome outcome) const;
    DecodeResult damaged(Damaged damaged) const;

    DecodeOptions options_;
    kernels::DecodeKernel kernel_;
    ContentHash hash_;
    unsigned char held_[GROUP_BYTES] = {};
    std::size_t held_count_ = 0;     // 0 before the first group, then GROUP_BYTES
    std::uint64_t group_bytes_ = 0;  // decoded so far, the held group included
    std::uint32_t group_ = 0;        // the group begun, and its characters so far
    int group_characters_ = 0;
    int write_status_ = WRITE_OK;
    int stop_byte_ = END_OF_STREAM;
    std::uint64_t skipped_ = 0;
};

}  // namespace asciiconv
