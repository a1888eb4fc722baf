// The sections that may follow a file's trailer line (the recovery data is
// the first kind): each a line
//
//   =asciiconv <kind> key=value ... check=C
//
// then lines of the alphabet laid out like the body. A section ends at the
// next line that begins with the tag, at a line of other text, at the line
// that closes the file's fence or at the input's end. A reader that does
// not know a kind skips it.
#pragma once

#include <cstddef>
#include <string_view>

namespace asciiconv {

// A section's own line, without its line end: the tag, a kind of lower-case
// letters and '-', then fields. Neither the trailer line nor a part's place
// line (whose first word is a field) nor the begin line (no fields) is one.
bool is_section_line(std::string_view line);

// A line, without its line end, that a section's data goes on with: not
// the tag's, no header or end marker byte, mostly characters of the
// alphabet (a channel may have changed a few), and not a fence line of
// `closing_fence` FENCE_BYTEs or more (format/fence.h): FENCE_BYTE is a
// character of the alphabet, so a shorter run of them may be data.
bool is_section_data_line(std::string_view line, std::size_t closing_fence);

}  // namespace asciiconv
