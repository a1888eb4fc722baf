#include "batch/parts.h"

#include <algorithm>
#include <cstdio>

#include "codec/codec.h"
#include "format/fence.h"

namespace asciiconv::batch {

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

std::uint64_t set_of(std::uint64_t whole_size, std::uint64_t whole_hash, std::uint64_t slice_length)
{
    unsigned char bytes[24];
    const std::uint64_t values[] = {whole_size, whole_hash, slice_length};
    for (int i = 0; i < 24; ++i)
        bytes[i] = static_cast<unsigned char>(values[i / 8] >> (8 * (i % 8)));
    ContentHash hash = new_content_hash();
    hash.add(bytes, sizeof bytes);
    return hash.value();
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

std::string part_file_name(const std::string& base, std::uint64_t number, std::uint64_t count,
                           std::string_view suffix)
{
    int width = std::max<int>(3, static_cast<int>(decimal(count).size()));
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llu", width, static_cast<unsigned long long>(number));
    return base + "." + digits + std::string(suffix);
}

}  // namespace asciiconv::batch
