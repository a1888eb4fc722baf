// An ASCII file as a web page that takes the file out of itself: the page's
// head, then the ASCII file as it is (every reader of the format skips text
// before the header and after the trailer line), then the page's tail. In
// the page the file stands in an element that the browser neither runs nor
// shows; its characters cannot close that element, since the alphabet holds
// neither '/' nor '!' nor '-'. The head and the tail hold no HEADER_BYTE, no
// END_BYTE and nothing a reader could take for the trailer line.
#pragma once

#include <string>
#include <string_view>

namespace asciiconv::page {

// Everything before the ASCII file, up to the start of its first line.
std::string page_head();

// Everything after the ASCII file's last line end.
std::string_view page_tail();

}  // namespace asciiconv::page
