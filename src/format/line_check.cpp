/*
 * Makes the check that ends a line, appends it, and takes it off again to compare. Writer and
 * reader both go through line_check, so a line read back unchanged gives the same digits.
 */
#include "format/line_check.h"

#include <cstdint>
#include <cstdio>

#define XXH_INLINE_ALL
#include <xxhash.h>

namespace asciiconv {

namespace {

bool is_check_digit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); }

}  // namespace

std::string line_check(std::string_view text)
{
    const std::uint64_t hash = XXH3_64bits(text.data(), text.size());
    char digits[CHECK_DIGITS + 1];
    // The mask leaves 32 bits, so the width of 8 is also the most that is printed.
    std::snprintf(digits, sizeof digits, "%08lx", static_cast<unsigned long>(hash & 0xFFFFFFFFu));
    return digits;
}

std::string with_line_check(std::string_view text)
{
    return std::string(text) + std::string(CHECK_FIELD) + line_check(text);
}

LineCheck take_line_check(std::string_view& line)
{
    const std::size_t at = line.rfind(CHECK_FIELD);
    if (at == std::string_view::npos)
        return LineCheck::ABSENT;
    const std::string_view digits = line.substr(at + CHECK_FIELD.size());
    const std::string_view covered = line.substr(0, at);
    // Shortened before the digits are judged, so the caller's line loses its check on DISAGREES
    // too.
    line = covered;
    if (digits.size() != CHECK_DIGITS)
        return LineCheck::DISAGREES;
    for (char c : digits) {
        if (!is_check_digit(c))
            return LineCheck::DISAGREES;
    }
    return digits == line_check(covered) ? LineCheck::AGREES : LineCheck::DISAGREES;
}

}  // namespace asciiconv
