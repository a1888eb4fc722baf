// File names: the program holds them as UTF-8 bytes, as typed; Windows names
// files in UTF-16.
#pragma once

#include <optional>
#include <string>

namespace asciiconv::files {

// The UTF-16 form of a UTF-8 name; none, with errno set to EILSEQ, when the
// bytes are not UTF-8 (such a name cannot be given to Windows unchanged, and
// a stand-in character could make two names one file), or to INVALID_NAME
// when it holds a colon other than a drive's ("C:"), which would name a
// stream inside a file.
std::optional<std::wstring> wide_name(const char* name);

// The UTF-8 form of a UTF-16 name or word, as Windows gives them; empty
// when Windows cannot convert it.
std::string utf8_name(const std::wstring& wide);

}  // namespace asciiconv::files
