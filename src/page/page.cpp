#include "page/page.h"

#include <algorithm>

#include "format/ascii_format.h"
#include "format/trailer.h"
#include "page/page_text.h"

namespace asciiconv::page {

namespace {

// The format's constants for the page's script, as JSON. Each '=' is
// written \u003d, so that the tag does not stand in the page as text.
std::string format_facts()
{
    std::string tag;
    for (char c : std::string_view(TRAILER_TAG))
        tag += c == '=' ? std::string("\\u003d") : std::string(1, c);
    return "{\"header\": " + std::to_string(HEADER_BYTE) + ", \"header_length\": " + std::to_string(HEADER_LENGTH) +
           ", \"alphabet_base\": " + std::to_string(ALPHABET_BASE) + ", \"alphabet_size\": " +
           std::to_string(ALPHABET_SIZE) + ", \"end\": " + std::to_string(END_BYTE) + ", \"tag\": \"" + tag +
           "\", \"trailer_max\": " + std::to_string(TRAILER_MAX_LENGTH) + "}";
}

}  // namespace

std::string page_head()
{
    std::string head(PAGE_HEAD);
    head += "<script type=\"application/json\" id=\"format-facts\">" + format_facts() + "</script>\n";
    // The script tells where a damage stands by the page's own lines: the
    // file's text starts on the line of its element's tag.
    const auto line = std::count(head.begin(), head.end(), '\n') + 1;
    head += "<script type=\"text/plain\" id=\"carried-file\" data-line=\"" + std::to_string(line) + "\">\n";
    return head;
}

std::string_view page_tail() { return PAGE_TAIL; }

}  // namespace asciiconv::page
