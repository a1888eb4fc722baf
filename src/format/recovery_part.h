// A recovery part of a split file (--split with --recovery): an ASCII file
// of its own whose body is recovery data for the set's parts, named and
// numbered after them. It carries a part's place line and the part fields
// (format/part_fields.h), with its number after the last part's (count + 1
// on) and its offset past the whole file (whole-size, then each recovery
// part's body after the one before), and one field more:
//
//   recovery-parts=<how many the set has>
//
// A joiner that knows nothing of recovery parts takes such a part for a
// damaged one; the parts alone join without them.
#pragma once

#include <cstdint>

#include "format/part_fields.h"
#include "format/trailer.h"

namespace asciiconv {

// The longest field the recovery parts add to the part fields, with its blank.
constexpr std::size_t RECOVERY_PARTS_FIELD_MAX = 19;

void add_recovery_part_fields(Trailer& trailer, const PartFields& fields, std::uint64_t recovery_parts);

enum class RecoveryPartReading { NOT_ONE, RECOVERY_PART, DAMAGED };

// NOT_ONE when the line has no recovery-parts field; DAMAGED when the
// fields do not parse or cannot be so (a number outside the recovery
// parts, an offset other than its place after the whole file).
RecoveryPartReading read_recovery_part_fields(const Trailer& trailer, PartFields& fields,
                                              std::uint64_t& recovery_parts);

}  // namespace asciiconv
