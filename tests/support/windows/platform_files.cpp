/*
 * Turns UTF-8 names into Windows paths and rejects names with reserved characters or broken UTF-8.
 */
#include "support/platform_files.h"

#include <windows.h>

namespace asciiconv::testing {

const bool HAS_POSIX_SPECIAL_FILES = false;

std::filesystem::path native_path(std::string_view utf8)
{
    // A path made from plain char would be read in the active code page, so this goes through
    // char8_t.
    return std::filesystem::path(std::u8string(utf8.begin(), utf8.end()));
}

bool platform_takes_name(std::string_view name)
{
    if (name.empty() || name.find_first_of("<>:\"|?*/\\") != std::string_view::npos)
        return false;
    for (char c : name) {
        if (static_cast<unsigned char>(c) < 0x20)
            return false;
    }
    return MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name.data(), static_cast<int>(name.size()), nullptr, 0) >
           0;
}

}  // namespace asciiconv::testing
