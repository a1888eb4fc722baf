#include "format/part_fields.h"

#include <algorithm>
#include <vector>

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

std::optional<PlaceLineFound> find_part_place_line(std::string_view text)
{
    std::optional<PlaceLineFound> found;
    std::string found_text;                // its pieces joined
    std::vector<std::string_view> recent;  // the lines since, none longer than a begin line
    std::size_t previous_length = 0;       // of the line before
    for (std::size_t start = 0;;) {
        const std::size_t end = std::min(text.find_first_of("\r\n", start), text.size());
        const std::string_view line = text.substr(start, end - start);
        std::size_t next = std::min(end + 1, text.size());
        if (next < text.size() && text[end] == static_cast<char>(LINE_BREAK) && text[next] == static_cast<char>(LINE_FEED))
            ++next;
        // A place line whole on the header's own line is left to the reader
        // of the file, which takes the quote marks before it as the body's;
        // so is a line that goes on after the place line (a re-wrap joined
        // the body to it, the header's bytes written as text), where the
        // reader finds the body.
        const BeginLine alone = read_begin_line(line);
        const bool on_the_headers_line = end == text.size() && alone.kind == BeginKind::PART;
        auto found_end = [&](const BeginLine& begin) { return on_the_headers_line || begin.text_after ? start : next; };
        // The line after a place line is a piece of it only as a wrap leaves
        // one: no longer than the line before, and making another place
        // (not the quote marks before a header, not a body line that begins
        // with digits).
        if (found && found->end == start && !line.empty() && line.size() <= previous_length &&
            !on_the_headers_line) {
            const BeginLine longer = read_begin_line(found_text + std::string(line));
            if (longer.kind == BeginKind::PART &&
                (longer.place.number != found->place.number || longer.place.offset != found->place.offset)) {
                found = PlaceLineFound{longer.place, found_end(longer)};
                found_text += line;
                recent.clear();
                previous_length = line.size();
                if (end == text.size())
                    return found;
                start = next;
                continue;
            }
        }
        if (recent.size() == BEGIN_PIECES)
            recent.erase(recent.begin());
        recent.push_back(line.size() <= BEGIN_LINE_MAX ? line : std::string_view());
        const BeginLine begin = begin_line_ending_with(recent, &found_text);
        if (begin.kind == BeginKind::WHOLE) {
            found.reset();
        } else if (begin.kind == BeginKind::PART) {
            found = PlaceLineFound{begin.place, found_end(begin)};
            recent.clear();
        }
        previous_length = line.size();
        if (end == text.size())
            return found;
        start = next;
    }
}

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
