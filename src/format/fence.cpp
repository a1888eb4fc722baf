#include "format/fence.h"

#include <algorithm>
#include <cstring>

#include "format/ascii_format.h"

namespace asciiconv {

namespace {

// The next of a line end's bytes in [from, end), or end.
class LineEndFinder {
public:
    explicit LineEndFinder(const unsigned char* end) : end_(end) {}

    const unsigned char* next(const unsigned char* from)
    {
        // Each byte's next place is looked for again only once it is passed,
        // so a text without CRs (or LFs) is not searched for them at every line.
        if (next_cr_ < from)
            next_cr_ = find(from, LINE_BREAK);
        if (next_lf_ < from)
            next_lf_ = find(from, LINE_FEED);
        return std::min(next_cr_, next_lf_);
    }

private:
    const unsigned char* find(const unsigned char* from, unsigned char byte) const
    {
        const void* at = std::memchr(from, byte, static_cast<std::size_t>(end_ - from));
        return at ? static_cast<const unsigned char*>(at) : end_;
    }

    const unsigned char* end_;
    const unsigned char* next_cr_ = nullptr;
    const unsigned char* next_lf_ = nullptr;
};

}  // namespace

void FenceMeasure::add(const unsigned char* bytes, std::size_t n)
{
    const unsigned char* const end = bytes + n;
    LineEndFinder line_ends(end);
    for (const unsigned char* at = bytes; at < end; ++at) {
        if (!in_first_run_) {
            // Only the start of a line counts: on to the next line end.
            at = line_ends.next(at);
            if (at == end)
                return;
        }
        const unsigned char c = *at;
        if (is_line_end(c)) {
            in_first_run_ = true;
            run_ = 0;
        } else if (c == FENCE_BYTE) {
            longest_ = std::max(longest_, ++run_);
        } else if (c != HEADER_BYTE && c != END_BYTE) {
            in_first_run_ = false;
        }
    }
}

std::size_t FenceMeasure::fence_length() const { return std::max(SHORTEST_FENCE, longest_ + 1); }

std::string fence_line(std::size_t length, LineEnd line_end)
{
    return std::string(length, static_cast<char>(FENCE_BYTE)) + std::string(line_end_text(line_end));
}

std::size_t fence_run(std::string_view line)
{
    const std::size_t run = std::min(line.find_first_not_of(static_cast<char>(FENCE_BYTE)), line.size());
    return run >= SHORTEST_FENCE && line.find_first_not_of(" \t", run) == std::string_view::npos ? run : 0;
}

bool is_fence_line(std::string_view line) { return fence_run(line) > 0; }

}  // namespace asciiconv
