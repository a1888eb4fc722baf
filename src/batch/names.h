// The name a file carries in its trailer line: taken from the input's path
// when encoding, and checked before anything is written under it when
// decoding with -N.
#pragma once

#include <string>
#include <string_view>

namespace asciiconv::batch {

// What follows the last directory separator of the path, as this system
// reads paths.
std::string base_name(std::string_view path);

// Why a carried name may not be used as the name of a file written in the
// output directory; null when it is a plain base name that may.
const char* refusal_of_name(std::string_view name);

// Each face's own rules. Whether a byte ends a directory in a path; why a
// name that the shared rules let pass is still no file name here (null when
// it is one).
bool is_directory_separator(char c);
const char* system_refusal_of_name(std::string_view name);

}  // namespace asciiconv::batch
