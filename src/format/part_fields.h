// What each part of a split file carries to tie it to its set, and how long
// a slice a part of a given size holds.
//
// A part is a complete ASCII file of its slice of the whole file, whose
// trailer line gives the slice's size and checksum and, in fields of their
// own, its place and its set:
//
//   part=<number, from 1> parts=<count> offset=<of the slice in the whole file>
//   whole-size=<bytes> whole-xxh3=<16 hex digits> set=<16 hex digits>
//
// Before its header stands its place line (format/begin_line.h), which
// every reader skips as text before the header, so that a joiner can put
// the slice in its place as it decodes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "format/layout.h"
#include "format/trailer.h"

namespace asciiconv {

struct PartPlace {
    std::uint64_t number;  // from 1
    std::uint64_t offset;
};

struct PartFields {
    PartPlace place;
    std::uint64_t count;
    std::uint64_t whole_size;
    std::uint64_t whole_hash;
    std::uint64_t set;
};

// The fields at their longest: what a part of the largest file written by
// the program's slices cannot exceed.
constexpr PartFields LONGEST_PART_FIELDS = {{UINT64_MAX, UINT64_MAX}, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};

void add_part_fields(Trailer& trailer, const PartFields& fields);

enum class PartReading { NOT_A_PART, PART, DAMAGED };

// NOT_A_PART when the line has none of the fields; DAMAGED when some are
// missing or do not parse, or they cannot be so (a number past the count, a
// slice past the whole).
PartReading read_part_fields(const Trailer& trailer, PartFields& fields);

// The same without asking whether they can be so: PART when all of them
// parse.
PartReading parse_part_fields(const Trailer& trailer, PartFields& fields);

// A part's place line in the text before its header, as a channel leaves
// it: on a line of its own, broken into short lines (a fold, a terminal's
// wrap), or with the header and what a channel joined to it (a re-wrap of
// the paragraph, format=flowed) right after it on its last line. `text`
// ends where the header starts, or before another file's trailer line or
// end marker, or where the text looked at ends. Of several, the last; a
// whole file's begin line after it makes none.
struct PlaceLineFound {
    PartPlace place;
    std::size_t end;  // just past the place line's line end; where the header's line starts when it stands
                      // whole on that line; the end of `text` when only its last piece does
};
std::optional<PlaceLineFound> find_part_place_line(std::string_view text);

// The longest slice whose part, laid out with these line ends and columns
// (as EncodeOptions takes them) and with its lines around the body at their
// longest for a file that carries this name, inside a fence of this length
// (0: none), is at most part_size bytes; 0 when not even an empty slice
// fits.
std::uint64_t slice_length_for(std::uint64_t part_size, const std::optional<std::string>& name, LineEnd line_end,
                               int columns, std::size_t fence_length);

}  // namespace asciiconv
