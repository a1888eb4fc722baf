#include "format/part_fields.h"

#include <algorithm>

#include "format/ascii_format.h"
#include "format/begin_line.h"
#include "format/fence.h"

namespace asciiconv {

namespace {

std::size_t trailer_length_max(const std::optional<std::string>& name, LineEnd line_end)
{
    Trailer trailer;
    trailer.size = UINT64_MAX;
    trailer.name = name;
    add_part_fields(trailer, LONGEST_PART_FIELDS);
    char line[TRAILER_LINE_BUFFER];
    return format_trailer_line(trailer, line_end, line);
}

}  // namespace

void add_part_fields(Trailer& trailer, const PartFields& fields)
{
    add_trailer_field(trailer, "part", decimal(fields.place.number));
    add_trailer_field(trailer, "parts", decimal(fields.count));
    add_trailer_field(trailer, "offset", decimal(fields.place.offset));
    add_trailer_field(trailer, "whole-size", decimal(fields.whole_size));
    add_trailer_field(trailer, "whole-xxh3", hex_digits(fields.whole_hash));
    add_trailer_field(trailer, "set", hex_digits(fields.set));
}

PartReading parse_part_fields(const Trailer& trailer, PartFields& fields)
{
    struct Field {
        const char* key;
        std::uint64_t& value;
        bool hex;
    };
    const Field all[] = {
        {"part", fields.place.number, false},     {"parts", fields.count, false},
        {"offset", fields.place.offset, false},   {"whole-size", fields.whole_size, false},
        {"whole-xxh3", fields.whole_hash, true},  {"set", fields.set, true},
    };
    int found = 0;
    bool parsed = true;
    for (const Field& field : all) {
        std::optional<std::string_view> value = trailer.field(field.key);
        if (!value)
            continue;
        ++found;
        parsed = parsed && (field.hex ? parse_hex_digits(*value, field.value) : parse_decimal(*value, field.value));
    }
    if (found == 0)
        return PartReading::NOT_A_PART;
    return found == static_cast<int>(std::size(all)) && parsed ? PartReading::PART : PartReading::DAMAGED;
}

PartReading read_part_fields(const Trailer& trailer, PartFields& fields)
{
    PartReading parsed = parse_part_fields(trailer, fields);
    if (parsed != PartReading::PART)
        return parsed;
    bool fits = fields.place.number >= 1 && fields.place.number <= fields.count &&
                fields.place.offset <= fields.whole_size && trailer.size <= fields.whole_size - fields.place.offset;
    return fits ? PartReading::PART : PartReading::DAMAGED;
}

std::uint64_t slice_length_for(std::uint64_t part_size, const std::optional<std::string>& name, LineEnd line_end,
                               int columns, std::size_t fence_length)
{
    // Far past any file, and short of where the sizes below would overflow.
    constexpr std::uint64_t LARGEST = std::uint64_t{1} << 62;
    part_size = std::min(part_size, LARGEST);
    std::uint64_t around = part_place_line(LONGEST_PART_FIELDS.place, line_end).size() + trailer_length_max(name, line_end);
    if (fence_length > 0)
        around += 2 * fence_line(fence_length, line_end).size();
    if (part_size < around || laid_out_size(0, line_end, columns) > part_size - around)
        return 0;
    std::uint64_t room = part_size - around;
    // The largest length whose ASCII file fits the room: the size grows
    // with it, by a few bytes a byte at most.
    std::uint64_t low = 0, high = room;
    while (low < high) {
        std::uint64_t middle = low + (high - low + 1) / 2;
        if (laid_out_size(middle, line_end, columns) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

}  // namespace asciiconv
