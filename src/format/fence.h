// The Markdown code fence that --fence puts around a file, so that a chat
// shows the file's text as it stands instead of rendering it: a line of
// FENCE_BYTEs before and the same line after. Inside a fenced block nothing
// is rendered, and the block ends only at a line that begins with a run of
// FENCE_BYTEs at least as long as the fence. The alphabet holds FENCE_BYTE
// (0x60, the value 48), so body lines may begin with such runs: the fence is
// chosen longer than every one of them.
//
// The fence stands outside everything else of the file (before a part's
// place line, after the trailer line and its sections), where every reader
// skips text; a reader that looks at lines there knows it by
// is_fence_line.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "format/layout.h"

namespace asciiconv {

constexpr unsigned char FENCE_BYTE = '`';
constexpr std::size_t SHORTEST_FENCE = 3;  // fewer FENCE_BYTEs open no block

// The runs of FENCE_BYTE that begin the lines of a text, taken piece by
// piece as the text is written. The header's and the end marker's control
// bytes at the start of a line are looked past: a chat that drops them
// puts what follows them at the start of the line.
class FenceMeasure {
public:
    void add(const unsigned char* bytes, std::size_t n);
    // The length of the fence that no line of the text so far can close.
    std::size_t fence_length() const;

private:
    std::size_t longest_ = 0;
    std::size_t run_ = 0;
    bool in_first_run_ = true;  // the bytes since the line's start are all FENCE_BYTEs or control bytes
};

// The fence line of this length, its line end included.
std::string fence_line(std::size_t length, LineEnd line_end);

// A line, without its line end, that a writer of fences may have written:
// SHORTEST_FENCE or more FENCE_BYTEs and nothing else but blanks. No line of
// a body, a trailer line or a section is one inside a fence that is longer.
bool is_fence_line(std::string_view line);

// The FENCE_BYTEs of a fence line; 0 for any other line.
std::size_t fence_run(std::string_view line);

// A line closes the fence a file stands in with at least as many
// FENCE_BYTEs as the last fence line before its header, which opened it.
// NO_FENCE when no fence line stands there: no line closes one. A reader
// that has not seen that text takes SHORTEST_FENCE: any fence line.
constexpr std::size_t NO_FENCE = static_cast<std::size_t>(-1);

}  // namespace asciiconv
