/*
 * Judges single lines by their text alone: whether one opens a section, and whether one continues
 * a section's data.
 */
#include "format/section.h"

#include "format/ascii_format.h"
#include "format/fence.h"
#include "format/trailer.h"

namespace asciiconv {

namespace {

bool is_kind_character(char c) { return (c >= 'a' && c <= 'z') || c == '-'; }

}  // namespace

bool is_section_line(std::string_view line)
{
    if (line.substr(0, TRAILER_TAG.size()) != TRAILER_TAG)
        return false;
    std::string_view rest = line.substr(TRAILER_TAG.size());
    std::size_t kind = 0;
    while (kind < rest.size() && is_kind_character(rest[kind]))
        ++kind;
    // The run of kind characters must stop at a blank with something after it; in a first word
    // like key=value it stops at '='.
    return kind > 0 && kind + 1 < rest.size() && rest[kind] == ' ';
}

bool is_section_data_line(std::string_view line, std::size_t closing_fence)
{
    // A closing_fence of NO_FENCE is the largest size_t, which no run reaches, so fence lines then
    // pass this test.
    if (line.substr(0, TAG.size()) == TAG || fence_run(line) >= closing_fence)
        return false;
    // The next file's header, or a body's end marker, is never a section's.
    if (line.find(static_cast<char>(HEADER_BYTE)) != std::string_view::npos ||
        line.find(static_cast<char>(END_BYTE)) != std::string_view::npos)
        return false;
    std::size_t alphabet = 0;
    for (char c : line)
        alphabet += is_alphabet(static_cast<unsigned char>(c)) ? 1 : 0;
    // Strictly more than half: of 10 characters 6 are enough, 5 are not.
    return !line.empty() && alphabet * 2 > line.size();
}

}  // namespace asciiconv
