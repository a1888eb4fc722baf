#include "recovery/section_line.h"

#include <cstdio>

#include "codec/codec.h"
#include "format/trailer.h"
#include "recovery/geometry.h"

namespace asciiconv::recovery {

namespace {

constexpr std::string_view PERCENT_FIELD = " percent=";
constexpr std::string_view CHECK_FIELD = " check=";
constexpr std::size_t CHECK_DIGITS = 8;

std::string line_before_check(int percent)
{
    return std::string(TRAILER_TAG) + std::string(SECTION_KIND) + std::string(PERCENT_FIELD) + decimal(percent);
}

std::optional<std::string_view> field_value(std::string_view fields, std::string_view key)
{
    std::size_t at = fields.find(key);
    if (at == std::string_view::npos)
        return std::nullopt;
    std::string_view value = fields.substr(at + key.size());
    return value.substr(0, value.find(' '));
}

}  // namespace

std::string line_check(std::string_view text)
{
    ContentHash hash = new_content_hash();
    hash.add(reinterpret_cast<const unsigned char*>(text.data()), text.size());
    char digits[CHECK_DIGITS + 1];
    std::snprintf(digits, sizeof digits, "%08x", static_cast<unsigned>(hash.value() & 0xFFFFFFFFu));
    return digits;
}

std::string section_line(int percent, LineEnd line_end)
{
    std::string text = line_before_check(percent);
    return text + std::string(CHECK_FIELD) + line_check(text) + std::string(line_end_text(line_end));
}

std::optional<int> parse_section_line(std::string_view line)
{
    while (!line.empty() && (line.back() == ' ' || line.back() == '\t' || line.back() == '\r'))
        line.remove_suffix(1);
    const std::string opening = std::string(TRAILER_TAG) + std::string(SECTION_KIND) + " ";
    if (line.substr(0, opening.size()) != opening)
        return std::nullopt;
    std::size_t check_at = line.rfind(CHECK_FIELD);
    if (check_at == std::string_view::npos || line.substr(check_at + CHECK_FIELD.size()) != line_check(line.substr(0, check_at)))
        return std::nullopt;
    std::optional<std::string_view> value = field_value(line.substr(0, check_at + 1), PERCENT_FIELD);
    std::uint64_t percent = 0;
    if (!value || !parse_decimal(*value, percent) || percent < MIN_PERCENT || percent > MAX_PERCENT)
        return std::nullopt;
    return static_cast<int>(percent);
}

}  // namespace asciiconv::recovery
