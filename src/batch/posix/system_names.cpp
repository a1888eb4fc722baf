// Carried names on POSIX systems: '/' alone separates directories, and any
// name the shared rules let pass is a file name.
#include "batch/names.h"

namespace asciiconv::batch {

bool is_directory_separator(char c) { return c == '/'; }

const char* system_refusal_of_name(std::string_view) { return nullptr; }

}  // namespace asciiconv::batch
