/*
 * Converts bytes to and from their "=XX" form, keeping no state between calls; undoing relies on
 * the -1 of quoted_printable_digit to tell an escape from a plain '='.
 */
#include "channels/quoted_printable.h"

namespace asciiconv {

namespace {

constexpr std::string_view ESCAPED_EQUALS_SIGN = "=3D";

}  // namespace

int quoted_printable_digit(int c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

std::string quoted_printable_escape(unsigned char byte)
{
    static const char digits[] = "0123456789ABCDEF";
    return {'=', digits[byte >> 4], digits[byte & 15]};
}

std::string with_equals_signs_escaped(std::string_view text)
{
    std::string escaped;
    for (char c : text) {
        if (c == '=')
            escaped += ESCAPED_EQUALS_SIGN;
        else
            escaped += c;
    }
    return escaped;
}

std::string quoted_printable_undone(const std::string& text)
{
    std::string plain;
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Both digits must lie inside the text, so a closing "=3" stays as it stands, while "=3D"
        // gives 3 * 16 + 13 = 61, the '=' itself.
        if (text[i] == '=' && i + 2 < text.size() + 0 && quoted_printable_digit(text[i + 1]) >= 0 &&
            quoted_printable_digit(text[i + 2]) >= 0) {
            plain += static_cast<char>(quoted_printable_digit(text[i + 1]) * 16 + quoted_printable_digit(text[i + 2]));
            // Steps past the digits, so that a decoded '=' cannot begin another escape: "=3D41"
            // gives "=41", not "A".
            i += 2;
        } else if (text[i] == '=' && i + 1 == text.size()) {
            break;  // a soft line break
        } else {
            plain += text[i];
        }
    }
    return plain;
}

}  // namespace asciiconv
