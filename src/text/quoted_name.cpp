// How a name is shown in a complaint; the same on every system.
#include "text/quoted_name.h"

#include <cstdio>

#include "text/utf8.h"

namespace asciiconv::text {

namespace {

// How many bytes at the start of text make one printable character; 0 for a
// byte that is not, or does not begin, one. Beyond ASCII that is every
// character from U+00A0 on but the bidi controls, which would turn the rest
// of the line around: the C1 controls before it act on some terminals.
std::size_t printable_length(std::string_view text)
{
    char32_t code_point = 0;
    std::size_t length = character_at(text, code_point);
    bool printable = length > 1 ? !is_c1_control(code_point) && !is_bidi_control(code_point)
                                : code_point >= 0x20 && code_point != 0x7F;
    return length > 0 && printable ? length : 0;
}

// A byte as it stands between $' and '.
std::string escaped_byte(unsigned char byte)
{
    switch (byte) {
    case '\a': return "\\a";
    case '\b': return "\\b";
    case '\t': return "\\t";
    case '\n': return "\\n";
    case '\v': return "\\v";
    case '\f': return "\\f";
    case '\r': return "\\r";
    default: {
        char octal[5];
        std::snprintf(octal, sizeof octal, "\\%03o", byte);
        return octal;
    }
    }
}

// How many bytes the printable characters at the start of text take.
std::size_t printable_run(std::string_view text)
{
    std::size_t run = 0;
    for (std::size_t length; run < text.size() && (length = printable_length(text.substr(run))) > 0;)
        run += length;
    return run;
}

std::size_t unprintable_run(std::string_view text)
{
    std::size_t run = 0;
    while (run < text.size() && printable_length(text.substr(run)) == 0)
        ++run;
    return run;
}

// Printable characters in '...', a quote among them as '\''.
std::string single_quoted(std::string_view text)
{
    std::string quoted = "'";
    for (char c : text)
        quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + '\'';
}

}  // namespace

std::string quoted_name(std::string_view name)
{
    if (printable_run(name) == name.size())
        return std::string(name);
    return quoted_word(name);
}

std::string quoted_word(std::string_view name)
{
    if (name.empty())
        return "''";
    std::string quoted;
    while (!name.empty()) {
        std::size_t run = printable_run(name);
        if (run > 0) {
            quoted += single_quoted(name.substr(0, run));
        } else {
            run = unprintable_run(name);
            quoted += "$'";
            for (char c : name.substr(0, run))
                quoted += escaped_byte(static_cast<unsigned char>(c));
            quoted += '\'';
        }
        name.remove_prefix(run);
    }
    return quoted;
}

}  // namespace asciiconv::text
