#include "format/fence.h"

#include <algorithm>

#include "format/ascii_format.h"

namespace asciiconv {

void FenceMeasure::add(const unsigned char* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        const unsigned char c = bytes[i];
        if (is_line_end(c)) {
            in_first_run_ = true;
            run_ = 0;
        } else if (!in_first_run_) {
            continue;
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

bool is_fence_line(std::string_view line)
{
    const std::size_t run = std::min(line.find_first_not_of(static_cast<char>(FENCE_BYTE)), line.size());
    return run >= SHORTEST_FENCE && line.find_first_not_of(" \t", run) == std::string_view::npos;
}

}  // namespace asciiconv
