// How a name is shown in a complaint; the same on every system.
#include "files/quoted_name.h"

#include <cstdint>
#include <cstdio>

namespace asciiconv::files {

namespace {

// The length of the UTF-8 sequence that starts text when it encodes a
// printable character beyond ASCII (U+00A0 on; the C1 controls before it
// act on some terminals), or 0.
std::size_t printable_multibyte_length(std::string_view text)
{
    unsigned char lead = static_cast<unsigned char>(text[0]);
    std::size_t length = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
    if (length == 0 || lead > 0xF4 || text.size() < length)
        return 0;
    std::uint32_t code_point = lead & (0x7Fu >> length);
    for (std::size_t i = 1; i < length; ++i) {
        unsigned char next = static_cast<unsigned char>(text[i]);
        if ((next & 0xC0) != 0x80)
            return 0;
        code_point = code_point << 6 | (next & 0x3Fu);
    }
    constexpr std::uint32_t SHORTEST_FORM_FROM[] = {0, 0, 0x80, 0x800, 0x10000};
    bool well_formed = code_point >= SHORTEST_FORM_FROM[length] && code_point <= 0x10FFFF &&
                       (code_point < 0xD800 || code_point > 0xDFFF);
    return well_formed && code_point >= 0xA0 ? length : 0;
}

// How many bytes at the start of text make one printable character; 0 for a
// byte that is not, or does not begin, one.
std::size_t printable_length(std::string_view text)
{
    unsigned char byte = static_cast<unsigned char>(text[0]);
    if (byte < 0x80)
        return byte >= 0x20 && byte != 0x7F ? 1 : 0;
    return printable_multibyte_length(text);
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

}  // namespace

std::string quoted_name(std::string_view name)
{
    if (printable_run(name) == name.size())
        return std::string(name);
    std::string quoted;
    while (!name.empty()) {
        std::size_t run = printable_run(name);
        if (run > 0) {
            quoted += '\'';
            for (char c : name.substr(0, run))
                quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
            quoted += '\'';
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

}  // namespace asciiconv::files
