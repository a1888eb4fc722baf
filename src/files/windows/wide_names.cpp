/*
 * Converts names between the program's UTF-8 and the UTF-16 that Windows takes. wide_name refuses
 * a stray colon first and then bytes that are not UTF-8, with a different errno for each;
 * utf8_name goes the other way. Both call the Windows conversion twice, once for the length and
 * once to fill a string of that size.
 */
#include "files/windows/wide_names.h"

#include "files/windows/file_handles.h"

#include <cerrno>
#include <cstring>
#include <string_view>
#include <windows.h>

namespace asciiconv::files {

namespace {

// A colon other than a drive's ("C:", also after "\\?\") names a stream
// inside a file on NTFS, or nothing Windows takes.
bool colon_outside_drive(std::string_view name)
{
    // At most one prefix is dropped: "\\?\C:\a" becomes "C:\a", then "\a" without its drive, and
    // no colon is left.
    for (std::string_view prefix : {"\\\\?\\", "\\\\.\\", "//?/", "//./"}) {
        if (name.starts_with(prefix)) {
            name.remove_prefix(prefix.size());
            break;
        }
    }
    // Setting bit 0x20 makes an ASCII capital small: 'C' (0x43) becomes 'c' (0x63).
    bool drive = name.size() >= 2 && name[1] == ':' && ((name[0] | 0x20) >= 'a' && (name[0] | 0x20) <= 'z');
    if (drive)
        name.remove_prefix(2);
    return name.find(':') != std::string_view::npos;
}

}  // namespace

std::optional<std::wstring> wide_name(const char* name)
{
    if (colon_outside_drive(name)) {
        errno = INVALID_NAME;
        return std::nullopt;
    }
    int length = static_cast<int>(std::strlen(name));
    // Windows reports a length of zero as an error, which would wrongly be told as EILSEQ.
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

std::string utf8_name(const std::wstring& wide)
{
    if (wide.empty())
        return {};
    int wide_length = static_cast<int>(wide.size());
    int length = WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, nullptr, 0, nullptr, nullptr);
    if (length <= 0)
        return {};
    std::string utf8(static_cast<std::size_t>(length), '\0');
    WideCharToMultiByte(CP_UTF8, 0, wide.data(), wide_length, utf8.data(), length, nullptr, nullptr);
    return utf8;
}

}  // namespace asciiconv::files
