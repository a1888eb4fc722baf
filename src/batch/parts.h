// The parts of a split file: how they are tied to their set and named.
// What each part carries, and how long a slice a part of a given size
// holds, is format/part_fields.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "format/layout.h"
#include "format/begin_line.h"
#include "format/part_fields.h"

namespace asciiconv::batch {

// What tells one set from another: drawn from the whole file and how it was
// cut, so that the same file split again the same way gives the same set,
// whose parts may stand in for each other.
std::uint64_t set_of(std::uint64_t whole_size, std::uint64_t whole_hash, std::uint64_t slice_length);

// BASE.001.asc (or the suffix given): the number in three digits, or as
// many as the count needs.
std::string part_file_name(const std::string& base, std::uint64_t number, std::uint64_t count,
                           std::string_view suffix);

}  // namespace asciiconv::batch
