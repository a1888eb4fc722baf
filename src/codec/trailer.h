// The size and checksum line that may follow the end marker:
//
//   =asciiconv size=<n> xxh3=<h> LINE_BREAK
//
// n is the number of carried bytes in decimal (0, or up to 20 digits without
// a leading zero, at most 2^64 - 1); h is the XXH3 64-bit hash (seed 0) of
// those bytes as 16 lower-case hex digits; one space between the fields.
// The line may stand after up to TRAILER_LINE_ENDS CRs and LFs and may end
// with an LF instead, so a file whose line ends were converted keeps it.
// Readers of the format ignore everything after the end marker, so to them a
// file with the line is an ordinary file, padding and all.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_stream.h"

namespace asciiconv {

constexpr char TRAILER_TAG[] = "=asciiconv ";  // how the line begins
constexpr int TRAILER_LINE_ENDS = 8;           // CRs and LFs looked past before it
constexpr std::size_t TRAILER_MAX_LENGTH = 59; // the longest line, LINE_BREAK included

struct Trailer {
    std::uint64_t size;
    std::uint64_t hash;
};

// Writes the whole line into `line` and returns its length.
std::size_t format_trailer(const Trailer& trailer, char (&line)[TRAILER_MAX_LENGTH]);

enum class TrailerFound { NONE, VALID, DAMAGED };

struct TrailerReading {
    TrailerFound found;
    Trailer trailer;  // with VALID
};

// Reads what follows the END_BYTE: the line ends before the line, then the
// line. Stops at the first byte that shows there is no line (NONE), that the
// line is damaged (DAMAGED), or at the line's end (VALID); it never reads
// more than TRAILER_LINE_ENDS + TRAILER_MAX_LENGTH bytes.
TrailerReading read_trailer(ByteSource& input);

}  // namespace asciiconv
