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

// The line's own LINE_BREAK gives way to the line end of the layout.
std::size_t trailer_length_max(const std::optional<std::string>& name, LineEnd line_end)
{
    Trailer trailer;
    trailer.size = UINT64_MAX;
    trailer.name = name;
    add_part_fields(trailer, longest_fields());
    char line[TRAILER_MAX_LENGTH];
    return format_trailer(trailer, line) - 1 + line_end_text(line_end).size();
}

// The ASCII file of n bytes in this layout, as the encoder lays it out: the
// header, the body with a line end after the first line and each later one,
// the end marker and its line end.
std::uint64_t laid_out_size(std::uint64_t n, LineEnd line_end, int columns)
{
    const std::uint64_t body = body_characters(n);
    const std::uint64_t first = columns > 0 ? static_cast<std::uint64_t>(columns) : FIRST_LINE_LENGTH;
    const std::uint64_t later = columns > 0 ? static_cast<std::uint64_t>(columns) : LINE_LENGTH;
    const std::uint64_t breaks = columns == 0 || body < first ? 0 : 1 + (body - first) / later;
    const std::uint64_t end = line_end_text(line_end).size();
    return HEADER_LENGTH + body + breaks * end + 1 + end;
}

}  // namespace

std::string line_end_text(LineEnd line_end)
{
    switch (line_end) {
    case LineEnd::CR:
        return "\r";
    case LineEnd::LF:
        return "\n";
    case LineEnd::CRLF:
        break;
    }
    return "\r\n";
}

std::string part_place_line(const PartPlace& place, LineEnd line_end)
{
    return std::string(TRAILER_TAG) + std::string(PLACE_START) + decimal(place.number) + std::string(PLACE_OFFSET) +
           decimal(place.offset) + line_end_text(line_end);
}

std::optional<PartPlace> parse_part_place_line(std::string_view line)
{
    // Quote marks and blanks anywhere, and =3D for '=', are what channels
    // add; the line itself holds no blank that counts once they are gone.
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        char c = line[i];
        if (c == ' ' || c == '\t' || c == static_cast<char>(LINE_BREAK) || (text.empty() && (c == '>' || c == '|')))
            continue;
        if (line.substr(i, 3) == "=3D") {
            text += '=';
            i += 2;
            continue;
        }
        text += c;
    }
    std::string_view rest = text;
    PartPlace place{};
    std::string_view tag = std::string_view(TRAILER_TAG).substr(0, sizeof TRAILER_TAG - 2);  // without its blank
    if (!take(rest, tag) || !take(rest, PLACE_START))
        return std::nullopt;
    std::size_t digits = rest.find_first_not_of("0123456789");
    if (digits == std::string_view::npos || !parse_decimal(rest.substr(0, digits), place.number) || place.number == 0)
        return std::nullopt;
    rest.remove_prefix(digits);
    if (!take(rest, PLACE_OFFSET.substr(1)))
        return std::nullopt;
    // A channel that wraps lines anew may have put what follows on this line.
    digits = std::min(rest.find_first_not_of("0123456789"), rest.size());
    if (!parse_decimal(rest.substr(0, digits), place.offset))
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

std::uint64_t slice_length_for(std::uint64_t part_size, const std::optional<std::string>& name, LineEnd line_end,
                               int columns)
{
    // Far past any file, and short of where the sizes below would overflow.
    constexpr std::uint64_t LARGEST = std::uint64_t{1} << 62;
    part_size = std::min(part_size, LARGEST);
    std::uint64_t around = part_place_line(longest_fields().place, line_end).size() + trailer_length_max(name, line_end);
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
