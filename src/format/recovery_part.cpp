/*
 * Writes and reads the trailer fields of a recovery part: the part fields plus one more, whose
 * presence alone marks such a part. Reading uses parse_part_fields, because the range test of
 * read_part_fields refuses a number past the count.
 */
#include "format/recovery_part.h"

namespace asciiconv {

namespace {

constexpr std::string_view RECOVERY_PARTS_KEY = "recovery-parts";

}  // namespace

void add_recovery_part_fields(Trailer& trailer, const PartFields& fields, std::uint64_t recovery_parts)
{
    add_part_fields(trailer, fields);
    add_trailer_field(trailer, RECOVERY_PARTS_KEY, decimal(recovery_parts));
}

RecoveryPartReading read_recovery_part_fields(const Trailer& trailer, PartFields& fields,
                                              std::uint64_t& recovery_parts)
{
    std::optional<std::string_view> value = trailer.field(RECOVERY_PARTS_KEY);
    if (!value)
        return RecoveryPartReading::NOT_ONE;
    if (!parse_decimal(*value, recovery_parts) || parse_part_fields(trailer, fields) != PartReading::PART)
        return RecoveryPartReading::DAMAGED;
    const std::uint64_t number = fields.place.number;
    // With 4 parts, a whole size of 1000 and bodies of 300 bytes, part 6 needs offset 1300: 300 /
    // 300 == 6 - 4 - 1. The earlier tests keep the subtractions from wrapping and the divisor from
    // being zero.
    const bool fits = recovery_parts >= 1 && trailer.size > 0 && number > fields.count &&
                      number - fields.count <= recovery_parts && fields.place.offset >= fields.whole_size &&
                      (fields.place.offset - fields.whole_size) % trailer.size == 0 &&
                      (fields.place.offset - fields.whole_size) / trailer.size == number - fields.count - 1;
    return fits ? RecoveryPartReading::RECOVERY_PART : RecoveryPartReading::DAMAGED;
}

}  // namespace asciiconv
