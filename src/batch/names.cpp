// The rules of carried names that every system shares. A name comes from a
// file that anyone may have written: it is used only when it names a file
// right in the output directory, with nothing in it that a terminal, a shell
// or the file system would read as more than a name, and nothing that would
// show on a screen as another name than it is.
#include "batch/names.h"

#include <algorithm>

#include "format/trailer.h"
#include "text/utf8.h"

namespace asciiconv::batch {

namespace {

// Why the characters of a name may not stand in a file name written for a
// stranger: a control acts on the terminal that lists the directory, a bidi
// control shows the name in another order than it is (so "txt.exe" as
// "exe.txt"), and bytes that are not UTF-8 show as something else on every
// screen. A C1 control counts as one whether it is written as UTF-8 or as
// the raw byte a Latin-1 terminal acts on.
const char* refusal_of_characters(std::string_view name)
{
    bool all_characters = true;
    for (std::size_t at = 0; at < name.size();) {
        char32_t code_point = 0;
        std::size_t length = text::character_at(name.substr(at), code_point);
        if (length == 0) {
            code_point = static_cast<unsigned char>(name[at]);
            length = 1;
            all_characters = all_characters && text::is_c1_control(code_point);
        }
        if (code_point < 0x20 || code_point == 0x7F || text::is_c1_control(code_point))
            return "it holds a control character";
        if (text::is_bidi_control(code_point))
            return "it holds a bidi control character, which shows the name in another order";
        at += length;
    }
    return all_characters ? nullptr : "it is not valid UTF-8";
}

}  // namespace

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
    // No writer puts a longer one in the line, and most file systems take none.
    if (name.size() > TRAILER_NAME_MAX) {
        static const std::string too_long = "it is longer than " + std::to_string(TRAILER_NAME_MAX) + " bytes";
        return too_long.c_str();
    }
    // A hidden file (.bashrc, .forward) is one nobody looks for, and a name
    // that begins with '-' is an option to the next command that is given it.
    if (name.front() == '.')
        return "it begins with '.', which hides the file";
    if (name.front() == '-')
        return "it begins with '-', which commands take for an option";
    if (const char* refusal = refusal_of_characters(name))
        return refusal;
    return system_refusal_of_name(name);
}

}  // namespace asciiconv::batch
