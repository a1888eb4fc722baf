// A chat's Markdown as Debian's cmark renders it (CommonMark), and the text
// a reader copies from the rendered message: what a browser shows of the
// HTML, the entities undone. Each rendering is a cmark process of its own.
#pragma once

#include <string>
#include <vector>

namespace asciiconv::testing {

// The path of cmark on PATH; empty when it is not installed.
std::string cmark_program();

// The HTML that cmark makes of a message.
std::string rendered_html(const std::string& cmark, const std::string& message);

// The text of each code block (<pre><code>) of the HTML, as copied.
std::vector<std::string> code_blocks(const std::string& html);

// All the text of the HTML, as copied: the tags gone, the entities undone.
std::string copied_text(const std::string& html);

}  // namespace asciiconv::testing
