/*
 * Answers for a POSIX system: paths keep their bytes unchanged, and a slash or empty name is
 * refused.
 */
#include "support/platform_files.h"

namespace asciiconv::testing {

const bool HAS_POSIX_SPECIAL_FILES = true;

std::filesystem::path native_path(std::string_view utf8) { return std::filesystem::path(utf8); }

bool platform_takes_name(std::string_view name) { return !name.empty() && name.find('/') == std::string_view::npos; }

}  // namespace asciiconv::testing
