/*
 * Runs cmark on a message and takes from its HTML the text a reader would copy. cmark_program
 * finds the path that rendered_html needs; the HTML then goes to code_blocks for the blocks alone
 * or to copied_text for everything. Both cut the tags away first and undo the entities last,
 * because an undone entity may be a '<' that would look like the start of a tag.
 */
#include "support/markdown.h"

#include <cstdlib>
#include <string_view>
#include <unistd.h>

#include "support/run_command.h"

namespace asciiconv::testing {

namespace {

// The UTF-8 bytes of a code point.
std::string utf8(unsigned long c)
{
    // The lead byte carries the top bits and each later byte six more: 0x20AC gives E2 82 AC.
    std::string out;
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
        out += static_cast<char>(0xC0 | (c >> 6));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += static_cast<char>(0xE0 | (c >> 12));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (c >> 18));
        out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (c & 0x3F));
    }
    return out;
}

// The entities cmark writes: the four it escapes, and numeric ones.
std::string entities_undone(std::string_view html)
{
    static const std::pair<std::string_view, char> NAMED[] = {{"&lt;", '<'}, {"&gt;", '>'}, {"&amp;", '&'}, {"&quot;", '"'}};
    std::string text;
    // One pass over the input, never over the result: "&amp;lt;" gives "&lt;" and not "<".
    for (std::size_t i = 0; i < html.size();) {
        if (html[i] != '&') {
            text += html[i++];
            continue;
        }
        bool named = false;
        for (const auto& [entity, c] : NAMED) {
            if (html.substr(i, entity.size()) == entity) {
                text += c;
                i += entity.size();
                named = true;
                break;
            }
        }
        if (named)
            continue;
        std::size_t end = html.find(';', i);
        if (html.substr(i, 2) == "&#" && end != std::string_view::npos) {
            std::string digits(html.substr(i + 2, end - i - 2));
            bool hex = !digits.empty() && (digits[0] == 'x' || digits[0] == 'X');
            // Steps over the x of a hexadecimal number: "&#x41;" and "&#65;" both give A.
            text += utf8(std::strtoul(digits.c_str() + (hex ? 1 : 0), nullptr, hex ? 16 : 10));
            i = end + 1;
            continue;
        }
        text += html[i++];
    }
    return text;
}

}  // namespace

std::string cmark_program()
{
    const char* path = std::getenv("PATH");
    std::string_view dirs = path ? path : "/usr/bin:/bin";
    // For "/a:/b" start is 0, then 3, then 6, which is past the size of 5 and ends the loop.
    for (std::size_t start = 0; start <= dirs.size();) {
        std::size_t end = std::min(dirs.find(':', start), dirs.size());
        std::string candidate = std::string(dirs.substr(start, end - start)) + "/cmark";
        // An empty element of PATH is skipped, not taken as the current directory.
        if (end > start && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
        start = end + 1;
    }
    return "";
}

std::string rendered_html(const std::string& cmark, const std::string& message)
{
    CommandResult result = run_command({{cmark}, bytes_of(message)});
    // A failure comes back as text, so a test that compares the HTML shows cmark's own errors.
    return result.exit_status == 0 ? text_of(result.output) : "cmark failed: " + result.errors;
}

std::vector<std::string> code_blocks(const std::string& html)
{
    std::vector<std::string> blocks;
    for (std::size_t at = 0; (at = html.find("<pre><code", at)) != std::string::npos;) {
        // Past the five characters of "<pre>", the next '>' ends the code tag, whatever attributes
        // it has.
        std::size_t start = html.find('>', at + 5) + 1;
        std::size_t end = html.find("</code></pre>", start);
        if (end == std::string::npos)
            break;
        blocks.push_back(entities_undone(std::string_view(html).substr(start, end - start)));
        at = end;
    }
    return blocks;
}

std::string copied_text(const std::string& html)
{
    std::string text;
    bool in_tag = false;
    for (char c : html) {
        // A '>' outside a tag is kept as text.
        if (c == '<')
            in_tag = true;
        else if (c == '>' && in_tag)
            in_tag = false;
        else if (!in_tag)
            text += c;
    }
    return entities_undone(text);
}

}  // namespace asciiconv::testing
