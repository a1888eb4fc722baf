// The reader that undoes what text channels do to an ASCII file, in front of
// the strict decoder: mail, terminals, chat and editors convert, add and move
// line ends, put a quote prefix before each line, add blanks and tabs, drop
// the header's and the end marker's control bytes, write quoted-printable
// and put text before and after. Only a file that carries the size and
// checksum line is read this way, since only that line can check the
// result: what it does not confirm is damaged, never a guess. A file
// without the line is read by the format's strict rules alone.
//
// A clean file goes straight through the strict decoder and its kernels, at
// their speed; the reader looks at the input itself only where the strict
// rules stop: before the header, at a byte outside the alphabet, and after
// the end marker. There, to learn whether a trailer line follows, it reads
// on until it finds one, and reads the input again from there: a regular
// file where it stands, any other input from a Spill where it put it aside
// (only what can still be the file's body), in large writes. Text that a
// channel changed goes a line at a time in runs: a run of body characters
// is handed on whole, and only the bytes where it ends are looked at one by
// one. Memory stays flat whatever the size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/codec.h"

namespace asciiconv {

// Where the reader puts input aside to read it again, when the input cannot
// be read again itself (a pipe, a terminal): the program provides it (a
// temporary file), and it is asked for only when a file needs it.
class Spill {
public:
    // Adds bytes at the end; false when they could not be kept.
    virtual bool append(const unsigned char* bytes, std::size_t n) = 0;
    // Up to n bytes from `offset` on: how many, 0 past the end, -1 on failure.
    virtual long read_at(std::uint64_t offset, unsigned char* into, std::size_t n) = 0;

protected:
    ~Spill() = default;
};

// How far after the end marker a line may begin to be the trailer line:
// past blanks, line ends, quote marks or anything else a channel put there.
constexpr std::size_t TRAILER_SEARCH_BOUND = 1024;

// decode_from_ascii for a file that may have come through text channels.
// With a trailer line found in any of the channels' forms, the body is read
// through them and must agree with it. A line after the end marker that
// carries the tag or the line's fields in any such form is a trailer line:
// it must parse and agree, or the file is DAMAGED. A file without one gives
// what decode_from_ascii gives. SPILL_FAILED when the spill could not take
// what had to be put aside. The input is left right after what was used.
DecodeResult decode_through_channels(ByteSource& input, ByteSink& output, DecodeOptions options, Spill& spill);
DecodeResult decode_through_channels(ByteSource& input, ByteSink& output, DecodeOptions options, Spill& spill,
                                     CodecVariant variant);

}  // namespace asciiconv
