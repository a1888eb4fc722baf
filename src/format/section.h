// The sections that may follow a file's trailer line (the recovery data is
// the first kind): each a line
//
//   =asciiconv <kind> key=value ... check=C
//
// then lines of the alphabet laid out like the body. A section ends at the
// next line that begins with the tag, at a line of other text, at a fence
// line or at the input's end. A reader that does not know a kind skips it.
#pragma once

#include <string_view>

namespace asciiconv {

// A section's own line, without its line end: the tag, a kind of lower-case
// letters and '-', then fields. Neither the trailer line nor a part's place
// line (whose first word is a field) nor the begin line (no fields) is one.
bool is_section_line(std::string_view line);

// A line, without its line end, that a section's data goes on with: not
// the tag's, no fence, no header or end marker byte, and mostly characters
// of the alphabet (a channel may have changed a few).
bool is_section_data_line(std::string_view line);

}  // namespace asciiconv
