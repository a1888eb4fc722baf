// The parts of a split file: how they are tied to their set, named and
// sized. What each part carries is format/part_fields.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/layout.h"
#include "format/part_fields.h"

namespace asciiconv::batch {

// What tells one set from another: drawn from the whole file and how it was
// cut, so that the same file split again the same way gives the same set,
// whose parts may stand in for each other.
std::uint64_t set_of(std::uint64_t whole_size, std::uint64_t whole_hash, std::uint64_t slice_length);

// The longest slice whose part, laid out with these line ends and columns
// (as EncodeOptions takes them) and with its lines around the body at their
// longest for a file that carries this name, inside a fence of this length
// (0: none), is at most part_size bytes; 0 when not even an empty slice
// fits.
std::uint64_t slice_length_for(std::uint64_t part_size, const std::optional<std::string>& name, LineEnd line_end,
                               int columns, std::size_t fence_length);

// BASE.001.asc (or the suffix given): the number in three digits, or as
// many as the count needs.
std::string part_file_name(const std::string& base, std::uint64_t number, std::uint64_t count,
                           std::string_view suffix);

}  // namespace asciiconv::batch
