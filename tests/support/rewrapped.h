// ASCII files as text transport leaves them: the same characters with other
// line ends, as a Windows or mail transfer or a re-wrap at 76 columns makes.
#pragma once

#include <string>

#include "support/memory_streams.h"

namespace asciiconv::testing {

// The file that the encoder wrote, with its body's line breaks taken out and
// `line_end` put after every `every` body characters instead. The header and
// everything from the end marker on stay as they were.
Bytes rewrapped(const Bytes& file, std::size_t every, const std::string& line_end);

}  // namespace asciiconv::testing
