// The line that opens every file asciiconv-batch writes, before its header:
//
//   =asciiconv begin                     a whole file
//   =asciiconv part=<K> offset=<O>       a part of a split file (format/part_fields.h)
//
// each ended by the file's line end. It says that a trailer line with its
// check follows the end marker: a reader that saw it requires that line, and
// a file whose line is lost, cut or damaged is damaged, never a file of the
// format alone. Every reader of the format skips it as text before the
// header; a classic file has none.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "format/layout.h"
#include "format/part_fields.h"

namespace asciiconv {

constexpr std::string_view BEGIN_WORD = "begin";

// The whole file's begin line, its line end included.
std::string begin_line(LineEnd line_end);

enum class BeginKind { NONE, WHOLE, PART };

struct BeginLine {
    BeginKind kind = BeginKind::NONE;
    PartPlace place = {};      // with PART
    std::string prefix = {};   // the quote marks a channel put before it, blanks left out
    bool quoted_printable = false;  // its '=' written =3D
    bool text_after = false;        // with PART: more followed the offset on the line (a re-wrap joined it)
};

// The begin line of either kind in one line as a text channel may leave it:
// quote marks and blanks before it, blanks anywhere in it, each '=' written
// =3D. After a part's place line a channel that wraps lines anew may have
// put what follows on the same line; after a whole file's, only blanks.
BeginLine read_begin_line(std::string_view line);

// A part's place line, its line end included, and back from one line
// without its line end, as read_begin_line reads it: none when it is no
// place line.
std::string part_place_line(const PartPlace& place, LineEnd line_end);
std::optional<PartPlace> parse_part_place_line(std::string_view line);

// The longest line that read_begin_line looks at.
constexpr std::size_t BEGIN_LINE_MAX = 128;
// Lines a begin line may be broken into (a place line folded to 5 columns).
constexpr std::size_t BEGIN_PIECES = 16;

// The begin line that ends with the last of these lines (at most
// BEGIN_PIECES): the last alone, or joined to those before it, as a channel
// that folds short lines leaves it. An empty line breaks the run.
// `joined`, when given, becomes the lines it was read from, joined.
BeginLine begin_line_ending_with(const std::vector<std::string_view>& lines, std::string* joined = nullptr);

}  // namespace asciiconv
