// The rules of carried names that every system shares. A name comes from a
// file that anyone may have written: it is used only when it names a file
// right in the output directory, with nothing in it that a terminal, a shell
// or the file system would read as more than a name.
#include "batch/names.h"

#include <algorithm>

namespace asciiconv::batch {

std::string base_name(std::string_view path)
{
    auto separator = std::find_if(path.rbegin(), path.rend(), is_directory_separator);
    return std::string(separator.base(), path.end());
}

const char* refusal_of_name(std::string_view name)
{
    if (name.empty())
        return "it is empty";
    if (name == "." || name == "..")
        return "it names a directory";
    // Both separators on every system: a file written on Windows may carry
    // either, and a name is never a path.
    if (name.find_first_of("/\\") != std::string_view::npos)
        return "it holds a directory separator";
    bool control = std::any_of(name.begin(), name.end(), [](char c) {
        unsigned char byte = static_cast<unsigned char>(c);
        return byte < 0x20 || byte == 0x7F;
    });
    if (control)
        return "it holds a control character";
    return system_refusal_of_name(name);
}

}  // namespace asciiconv::batch
