// Carried names on Windows: '/', '\' and the ':' of a drive end a directory
// in a path. A name with ':' would name a drive or a stream of another file,
// and the reserved device names (CON, NUL, COM1 ...), with any extension
// after them and in any case, open a device instead of a file.
#include "batch/names.h"

#include <algorithm>
#include <cctype>
#include <string>

namespace asciiconv::batch {

namespace {

constexpr const char* RESERVED_DEVICE_NAMES[] = {
    "CON",  "PRN",  "AUX",  "NUL",  "COM1", "COM2", "COM3", "COM4", "COM5", "COM6", "COM7",
    "COM8", "COM9", "LPT1", "LPT2", "LPT3", "LPT4", "LPT5", "LPT6", "LPT7", "LPT8", "LPT9",
};

// The name before its first dot, and before the blanks Windows drops, in
// upper case.
std::string device_part(std::string_view name)
{
    std::string stem(name.substr(0, name.find('.')));
    stem.erase(stem.find_last_not_of(' ') + 1);
    std::transform(stem.begin(), stem.end(), stem.begin(),
                   [](char c) { return static_cast<char>(std::toupper(static_cast<unsigned char>(c))); });
    return stem;
}

}  // namespace

bool is_directory_separator(char c) { return c == '/' || c == '\\' || c == ':'; }

const char* system_refusal_of_name(std::string_view name)
{
    if (name.find(':') != std::string_view::npos)
        return "it holds ':'";
    std::string device = device_part(name);
    for (const char* reserved : RESERVED_DEVICE_NAMES) {
        if (device == reserved)
            return "it is a device name on Windows";
    }
    return nullptr;
}

}  // namespace asciiconv::batch
