// The parts of a split file: what each carries to tie it to its set, and how
// they are named and sized.
//
// A part is a complete ASCII file of its slice of the whole file, whose
// trailer line gives the slice's size and checksum and, in fields of their
// own, its place and its set:
//
//   part=<number, from 1> parts=<count> offset=<of the slice in the whole file>
//   whole-size=<bytes> whole-xxh3=<16 hex digits> set=<16 hex digits>
//
// Before its header stands one line that every reader skips as text before
// the header, so that a joiner can put the slice in its place as it decodes:
//
//   =asciiconv part=<number> offset=<offset> and the line end of the file
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "codec/codec.h"
#include "codec/trailer.h"

namespace asciiconv::batch {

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

// The bytes of a line end.
std::string line_end_text(LineEnd line_end);

// The line before a part's header, its line end included, and back from one
// line without its line end (none when it is not such a line), as a text
// channel may leave it: quote marks and blanks before it, blanks after it,
// each '=' written =3D.
std::string part_place_line(const PartPlace& place, LineEnd line_end);
std::optional<PartPlace> parse_part_place_line(std::string_view line);

void add_part_fields(Trailer& trailer, const PartFields& fields);

enum class PartReading { NOT_A_PART, PART, DAMAGED };

// NOT_A_PART when the line has none of the fields; DAMAGED when some are
// missing or do not parse, or they cannot be so (a number past the count, a
// slice past the whole).
PartReading read_part_fields(const Trailer& trailer, PartFields& fields);

// What tells one set from another: drawn from the whole file and how it was
// cut, so that the same file split again the same way gives the same set,
// whose parts may stand in for each other.
std::uint64_t set_of(std::uint64_t whole_size, std::uint64_t whole_hash, std::uint64_t slice_length);

// The longest slice whose part, laid out with these line ends and columns
// (as EncodeOptions takes them) and with its lines around the body at their
// longest for a file that carries this name, is at most part_size bytes; 0
// when not even an empty slice fits.
std::uint64_t slice_length_for(std::uint64_t part_size, const std::optional<std::string>& name, LineEnd line_end,
                               int columns);

// A checksum or a set as the lines write them: 16 lower-case hex digits.
std::string hex_digits(std::uint64_t n);

// BASE.001.asc: the number in three digits, or as many as the count needs.
std::string part_file_name(const std::string& base, std::uint64_t number, std::uint64_t count);

}  // namespace asciiconv::batch
