/*
 * Writes the line that opens the recovery data and reads it back, building both from the same
 * constants, so that changing one of them changes what is written and what is accepted together.
 */
#include "recovery/section_line.h"

#include "format/line_check.h"
#include "format/trailer.h"
#include "recovery/geometry.h"

namespace asciiconv::recovery {

namespace {

// The leading space keeps the search from matching inside a longer key that ends in the same
// letters.
constexpr std::string_view PERCENT_FIELD = " percent=";

std::optional<std::string_view> field_value(std::string_view fields, std::string_view key)
{
    std::size_t at = fields.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view value = fields.substr(at + key.size());
    return value.substr(0, value.find(' '));
}

}  // namespace

std::string section_line(int percent, LineEnd line_end)
{
    const std::string text = std::string(TRAILER_TAG) + std::string(SECTION_KIND) + std::string(PERCENT_FIELD) + decimal(percent);
    return with_line_check(text) + std::string(line_end_text(line_end));
}

std::optional<int> parse_section_line(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    const std::string opening = std::string(TRAILER_TAG) + std::string(SECTION_KIND) + " ";
    if (line.substr(0, opening.size()) != opening || take_line_check(line) != LineCheck::AGREES)
        return std::nullopt;
    std::optional<std::string_view> value = field_value(line, PERCENT_FIELD);
    std::uint64_t percent = 0;
    // The range is tested on the 64-bit value, before the cast, so a huge number cannot be
    // narrowed into one that looks valid.
    if (!value || !parse_decimal(*value, percent) || percent < MIN_PERCENT || percent > MAX_PERCENT)
        return std::nullopt;
    return static_cast<int>(percent);
}

}  // namespace asciiconv::recovery
