// How an ASCII file's lines are laid out: the line end that ends each line
// and the number of body characters a line holds. The format's own layout
// is a bare LINE_BREAK after FIRST_LINE_LENGTH and then every LINE_LENGTH
// characters; a writer may choose the line end of a system's text files and
// other lengths, which every reader of the format skips.
#pragma once

#include <cstdint>
#include <string_view>

#include "format/ascii_format.h"

namespace asciiconv {

// What ends each line of an ASCII file: the format's bare CR, or the line end
// of the text files of a system.
enum class LineEnd { CR, LF, CRLF };

// Columns: the format's own line lengths (FIRST_LINE_LENGTH, then LINE_LENGTH).
constexpr int FORMAT_COLUMNS = -1;

// The bytes of a line end.
constexpr std::string_view line_end_text(LineEnd line_end)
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

// Where the body's lines break, for a count of columns as writers take it:
// FORMAT_COLUMNS, a line end after every this many body characters, or 0
// for none.
struct LineBreaks {
    bool breaks;               // false: the body is one line
    std::uint64_t first_line;  // body characters before the first line end
    std::uint64_t line_length; // and between the later ones
};

constexpr LineBreaks line_breaks_of(int columns)
{
    if (columns > 0)
        return {true, static_cast<std::uint64_t>(columns), static_cast<std::uint64_t>(columns)};
    return {columns != 0, FIRST_LINE_LENGTH, LINE_LENGTH};
}

// Line ends within and after a body of this many characters.
constexpr std::uint64_t body_line_ends(std::uint64_t body, int columns)
{
    const LineBreaks breaks = line_breaks_of(columns);
    return !breaks.breaks || body < breaks.first_line ? 0 : 1 + (body - breaks.first_line) / breaks.line_length;
}

// The ASCII file of n bytes in this layout, as the encoder lays it out: the
// header, the body with a line end after the first line and each later one,
// the end marker and its line end.
constexpr std::uint64_t laid_out_size(std::uint64_t input_bytes, LineEnd line_end, int columns)
{
    const std::uint64_t body = body_characters(input_bytes);
    const std::uint64_t end = line_end_text(line_end).size();
    return HEADER_LENGTH + body + body_line_ends(body, columns) * end + 1 + end;
}

static_assert(laid_out_size(300, LineEnd::CR, FORMAT_COLUMNS) == encoded_size(300));
static_assert(laid_out_size(726, LineEnd::CR, FORMAT_COLUMNS) == encoded_size(726));

}  // namespace asciiconv
