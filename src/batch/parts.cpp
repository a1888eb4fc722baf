#include "batch/parts.h"

#include <algorithm>
#include <charconv>
#include <cstdio>

#include "codec/ascii_format.h"
#include "codec/codec.h"

namespace asciiconv::batch {

namespace {

constexpr std::string_view PLACE_START = "part=";
constexpr std::string_view PLACE_OFFSET = " offset=";
constexpr int HASH_DIGITS = 16;

std::string decimal(std::uint64_t n) { return std::to_string(n); }

// 0, or up to 20 digits without a leading zero.
bool parse_decimal(std::string_view text, std::uint64_t& n)
{
    if (text.empty() || (text.size() > 1 && text[0] == '0'))
        return false;
    std::from_chars_result read = std::from_chars(text.data(), text.data() + text.size(), n);
    return read.ec == std::errc() && read.ptr == text.data() + text.size();
}

// Exactly 16 lower-case hex digits, as the checksum is written.
bool parse_hex(std::string_view text, std::uint64_t& n)
{
    if (text.size() != HASH_DIGITS)
        return false;
    for (char c : text) {
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f')))
            return false;
    }
    std::from_chars(text.data(), text.data() + text.size(), n, 16);
    return true;
}

bool take(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

// The fields at their longest: what a part of the largest file written by
// the program's slices cannot exceed.
PartFields longest_fields()
{
    return {{UINT64_MAX, UINT64_MAX}, UINT64_MAX, UINT64_MAX, UINT64_MAX, UINT64_MAX};
}

std::size_t trailer_length_max(const std::optional<std::string>& name)
{
    Trailer trailer;
    trailer.size = UINT64_MAX;
    trailer.name = name;
    add_part_fields(trailer, longest_fields());
    char line[TRAILER_MAX_LENGTH];
    return format_trailer(trailer, line);
}

}  // namespace

std::string part_place_line(const PartPlace& place)
{
    return std::string(TRAILER_TAG) + std::string(PLACE_START) + decimal(place.number) + std::string(PLACE_OFFSET) +
           decimal(place.offset) + static_cast<char>(LINE_BREAK);
}

std::size_t part_place_line_max() { return part_place_line(longest_fields().place).size(); }

std::optional<PartPlace> parse_part_place_line(std::string_view line)
{
    auto is_blank = [](char c) { return c == ' ' || c == '\t'; };
    while (!line.empty() && (line.front() == '>' || is_blank(line.front())))
        line.remove_prefix(1);
    while (!line.empty() && (is_blank(line.back()) || line.back() == static_cast<char>(LINE_BREAK)))
        line.remove_suffix(1);
    std::string text(line);
    for (std::size_t at; (at = text.find("=3D")) != std::string::npos;)
        text.replace(at, 3, "=");
    std::string_view rest = text;
    PartPlace place{};
    if (!take(rest, TRAILER_TAG) || !take(rest, PLACE_START))
        return std::nullopt;
    std::size_t space = rest.find(' ');
    if (space == std::string_view::npos || !parse_decimal(rest.substr(0, space), place.number) || place.number == 0)
        return std::nullopt;
    rest.remove_prefix(space);
    if (!take(rest, PLACE_OFFSET) || !parse_decimal(rest, place.offset))
        return std::nullopt;
    return place;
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

PartReading read_part_fields(const Trailer& trailer, PartFields& fields)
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
        parsed = parsed && (field.hex ? parse_hex(*value, field.value) : parse_decimal(*value, field.value));
    }
    if (found == 0)
        return PartReading::NOT_A_PART;
    if (found != static_cast<int>(std::size(all)) || !parsed)
        return PartReading::DAMAGED;
    bool fits = fields.place.number >= 1 && fields.place.number <= fields.count &&
                fields.place.offset <= fields.whole_size && trailer.size <= fields.whole_size - fields.place.offset;
    return fits ? PartReading::PART : PartReading::DAMAGED;
}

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

std::uint64_t slice_length_for(std::uint64_t part_size, const std::optional<std::string>& name)
{
    // Far past any file, and short of where the sizes below would overflow.
    constexpr std::uint64_t LARGEST = std::uint64_t{1} << 62;
    part_size = std::min(part_size, LARGEST);
    std::uint64_t around = part_place_line_max() + trailer_length_max(name);
    if (part_size < around || encoded_size(0) > part_size - around)
        return 0;
    std::uint64_t room = part_size - around;
    // The largest length whose ASCII file fits the room: encoded_size grows
    // with it, by at most two bytes a byte.
    std::uint64_t low = 0, high = room;
    while (low < high) {
        std::uint64_t middle = low + (high - low + 1) / 2;
        if (encoded_size(middle) <= room)
            low = middle;
        else
            high = middle - 1;
    }
    return low;
}

std::string hex_digits(std::uint64_t n)
{
    char digits[HASH_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%016llx", static_cast<unsigned long long>(n));
    return digits;
}

std::string part_file_name(const std::string& base, std::uint64_t number, std::uint64_t count)
{
    int width = std::max<int>(3, static_cast<int>(decimal(count).size()));
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llu", width, static_cast<unsigned long long>(number));
    return base + "." + digits + ".asc";
}

}  // namespace asciiconv::batch
