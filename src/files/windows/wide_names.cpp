#include "files/windows/wide_names.h"

#include <cerrno>
#include <cstring>
#include <windows.h>

namespace asciiconv::files {

std::optional<std::wstring> wide_name(const char* name)
{
    int length = static_cast<int>(std::strlen(name));
    if (length == 0)
        return std::wstring();
    int wide_length = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, length, nullptr, 0);
    if (wide_length <= 0) {
        errno = EILSEQ;
        return std::nullopt;
    }
    std::wstring wide(static_cast<std::size_t>(wide_length), L'\0');
    MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, name, length, wide.data(), wide_length);
    return wide;
}

}  // namespace asciiconv::files
