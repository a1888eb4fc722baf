// The line that opens the recovery data after the trailer line:
//
//   =asciiconv recovery percent=<1 to 100> check=<8 hex digits>
//
// check= is the check that every line of the program's own around an ASCII
// file ends with (format/line_check.h). A reader skips keys it does not
// know. The lines that follow hold the recovery data in the
// format's alphabet, laid out like the body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "format/layout.h"

namespace asciiconv::recovery {

constexpr std::string_view SECTION_KIND = "recovery";

// The whole line, its line end included.
std::string section_line(int percent, LineEnd line_end);

// From a line as it stands, without its line end: the percentage when it is
// the recovery data's line, parses and its check agrees.
std::optional<int> parse_section_line(std::string_view line);

}  // namespace asciiconv::recovery
