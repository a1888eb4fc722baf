// Quoted-printable, as mail writes text that it must carry in short lines of
// plain ASCII: a byte as '=' and two hex digits, a soft line break as '=' at
// a line's end. The channel reader undoes it where a line shows it.
#pragma once

#include <string>
#include <string_view>

namespace asciiconv {

// The value of a hex digit of either case; -1 for any other byte.
int quoted_printable_digit(int c);

// A byte as quoted-printable escapes it: '=' and two upper-case hex digits.
std::string quoted_printable_escape(unsigned char byte);

// Text as quoted-printable writes it where only its '=' must be escaped.
std::string with_equals_signs_escaped(std::string_view text);

// Text with each "=XX" made the byte XX, a '=' at its end (a soft line
// break) dropped, and every other byte as it stands.
std::string quoted_printable_undone(const std::string& text);

}  // namespace asciiconv
