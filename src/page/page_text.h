// The page's own text, built into the program from head.html, tail.html,
// page.css and page.js beside this file (see embed.cmake).
#pragma once

#include <string_view>

namespace asciiconv::page {

// Up to the element that holds the format's constants for the script.
extern const std::string_view PAGE_HEAD;
// From the end of the element that holds the ASCII file to the page's end.
extern const std::string_view PAGE_TAIL;

}  // namespace asciiconv::page
