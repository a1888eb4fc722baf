// What the tests expect of the platform's files: which names it takes, and
// whether it has the special files of POSIX.
#pragma once

#include <filesystem>
#include <string_view>

namespace asciiconv::testing {

// True when a file of this name can be made (in a directory one may write).
// POSIX takes any bytes but "/" and NUL; Windows refuses control characters,
// the characters <>:"|?* and bytes that are not UTF-8.
bool platform_takes_name(std::string_view name);

// A name held as UTF-8, as the programs hold names, in the form the
// platform's file functions take (on Windows, wide).
std::filesystem::path native_path(std::string_view utf8);

// True where /dev/full (a device that is always full) is there and a
// directory opens as a file whose every read fails, as on POSIX.
extern const bool HAS_POSIX_SPECIAL_FILES;

}  // namespace asciiconv::testing
