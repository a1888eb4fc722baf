// A small model of a terminal's screen: feeds it what a program wrote to its
// terminal and tells what a person would see there afterwards, line by line.
// It knows what the program writes: text with autowrap, carriage return, line
// feed, backspace, tab, erase to the end of the line or the screen, and the
// cursor home; every other escape sequence moves nothing and shows nothing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace asciiconv::testing {

// The lines of the screen from the top, without trailing blanks, up to the
// last line that shows anything. A UTF-8 character takes one column.
std::vector<std::string> rendered_screen(std::string_view written, std::size_t width = 80);

}  // namespace asciiconv::testing
