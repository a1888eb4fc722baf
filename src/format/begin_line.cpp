/*
 * Writes the line that opens a file and finds it again after a text channel has changed it.
 * begin_line and part_place_line build it; read_begin_line undoes blanks and =3D and then matches
 * what is left piece by piece. begin_line_ending_with joins folded lines and hands each join to
 * read_begin_line, and parse_part_place_line keeps only a part's place from it.
 */
#include "format/begin_line.h"

#include <algorithm>

#include "format/trailer.h"

namespace asciiconv {

namespace {

constexpr std::string_view PLACE_START = "part=";
constexpr std::string_view PLACE_OFFSET = " offset=";
constexpr std::string_view ESCAPED_EQUALS = "=3D";
constexpr std::size_t PREFIX_MAX = 8;  // quote marks looked past before the tag

// CR counts as a blank, so a line cut at its LF still matches with the CR left on.
bool is_blank(char c) { return c == ' ' || c == '\t' || c == static_cast<char>(LINE_BREAK); }

// Moves text past the prefix only on a match, so read_begin_line can chain calls and stop at the
// first that fails.
bool take(std::string_view& text, std::string_view prefix)
{
    if (text.substr(0, prefix.size()) != prefix)
        return false;
    text.remove_prefix(prefix.size());
    return true;
}

bool take_number(std::string_view& text, std::uint64_t& n)
{
    // When digits run to the end the search gives npos, which min turns into the whole length.
    const std::size_t digits = std::min(text.find_first_not_of("0123456789"), text.size());
    if (!parse_decimal(text.substr(0, digits), n))
        return false;
    text.remove_prefix(digits);
    return true;
}

}  // namespace

std::string begin_line(LineEnd line_end)
{
    return std::string(TRAILER_TAG) + std::string(BEGIN_WORD) + std::string(line_end_text(line_end));
}

std::string part_place_line(const PartPlace& place, LineEnd line_end)
{
    return std::string(TRAILER_TAG) + std::string(PLACE_START) + decimal(place.number) + std::string(PLACE_OFFSET) +
           decimal(place.offset) + std::string(line_end_text(line_end));
}

std::optional<PartPlace> parse_part_place_line(std::string_view line)
{
    BeginLine begin = read_begin_line(line);
    if (begin.kind != BeginKind::PART)
        return std::nullopt;
    return begin.place;
}

BeginLine read_begin_line(std::string_view line)
{
    BeginLine begin;
    if (line.size() > BEGIN_LINE_MAX)
        return begin;
    // The line with its blanks gone and =3D made '=': the line itself holds
    // no blank that counts once they are gone.
    std::string text;
    for (std::size_t i = 0; i < line.size(); ++i) {
        if (is_blank(line[i]))
            continue;
        if (line.substr(i, ESCAPED_EQUALS.size()) == ESCAPED_EQUALS) {
            begin.quoted_printable = true;
            text += '=';
            // With the loop's own step this passes all three characters of =3D.
            i += ESCAPED_EQUALS.size() - 1;
            continue;
        }
        text += line[i];
    }
    // The limit counts after blanks are gone: "> > " before the tag puts it at 2, not 4.
    const std::size_t tag = text.find(TAG);
    if (tag == std::string::npos || tag > PREFIX_MAX)
        return begin;
    std::string_view rest = std::string_view(text).substr(tag + TAG.size());
    // A whole file's line must end with the word. In a part's line the offset is matched without
    // its leading blank, since text has none: "part=2 offset=300" is read from "part=2offset=300"
    // as number 2, offset 300. Part number 0 is refused.
    if (rest == BEGIN_WORD) {
        begin.kind = BeginKind::WHOLE;
    } else if (take(rest, PLACE_START) && take_number(rest, begin.place.number) && begin.place.number != 0 &&
               take(rest, PLACE_OFFSET.substr(1)) && take_number(rest, begin.place.offset)) {
        begin.kind = BeginKind::PART;
        begin.text_after = !rest.empty();
    } else {
        // A fresh value, so that a half-read place or the =3D mark does not go out with kind NONE.
        return BeginLine{};
    }
    begin.prefix = text.substr(0, tag);
    return begin;
}

BeginLine begin_line_ending_with(const std::vector<std::string_view>& lines, std::string* joined)
{
    std::string pieces;
    // The shortest join is tried first, so a last line that is enough alone takes nothing from
    // those before it. With "=asciiconv be" and "gin", the first try reads "gin" and fails, and
    // the second reads both.
    for (std::size_t k = 1; k <= lines.size(); ++k) {
        std::string_view line = lines[lines.size() - k];
        if (line.empty() || pieces.size() + line.size() > BEGIN_LINE_MAX)
            break;
        pieces.insert(0, line);
        BeginLine begin = read_begin_line(pieces);
        if (begin.kind != BeginKind::NONE) {
            // Moving pieces away is possible here because begin holds its own copy of the prefix.
            if (joined)
                *joined = std::move(pieces);
            return begin;
        }
    }
    return {};
}

}  // namespace asciiconv
