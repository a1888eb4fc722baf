// Names as complaints show them.
#pragma once

#include <string>
#include <string_view>

namespace asciiconv::text {

// A name as a complaint shows it: as it is when it holds only printable
// characters; otherwise quoted as a POSIX shell would read it back, printable
// runs in '...' and every other byte as $'\ooo' (or $'\n' and the like), so
// a complaint stays one honest line whatever the name holds.
std::string quoted_name(std::string_view name);

// The same, but in quotes even when it holds only printable characters, for
// a word that would not stand out from the text around it (an empty one too).
std::string quoted_word(std::string_view word);

}  // namespace asciiconv::text
