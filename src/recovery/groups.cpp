#include "recovery/groups.h"

#include <algorithm>
#include <climits>
#include <cstring>

#include "codec/kernels.h"
#include "codec/variants.h"

namespace asciiconv::recovery {

void append_groups(const unsigned char* bytes, std::size_t n, std::vector<unsigned char>& chars)
{
    std::size_t at = chars.size();
    // The kernel wants room for one line break more than it writes; it
    // writes none here, since the line is never full.
    chars.resize(at + n / GROUP_BYTES * GROUP_CHARS + 1);
    static const kernels::EncodeKernel encode = descriptor_of(fastest_variant()).encode;
    kernels::EncodeProgress done =
        encode(bytes, n, chars.data() + at, chars.size() - at, INT_MAX, kernels::FORMAT_LINES);
    chars.resize(at + done.produced);
}

void append_final_groups(const unsigned char* bytes, std::size_t n, std::vector<unsigned char>& chars)
{
    std::size_t whole = n / GROUP_BYTES * GROUP_BYTES;
    append_groups(bytes, whole, chars);
    unsigned char last[GROUP_BYTES] = {};
    for (std::size_t i = whole; i < n; ++i)
        last[i - whole] = bytes[i];
    append_groups(last, GROUP_BYTES, chars);
}

void decode_groups(const unsigned char* chars, std::size_t n, unsigned char* bytes)
{
    kernels::decode_portable(chars, n, bytes, n / GROUP_CHARS * GROUP_BYTES);
}

LaidOutLines::LaidOutLines(ByteSink& output, LineEnd line_end, int columns)
    : output_(output), line_end_(line_end_text(line_end)), breaks_(line_breaks_of(columns)),
      left_in_line_(breaks_.first_line)
{
}

// The characters are copied a line's piece at a time into the output's
// room; a failed write ends the copy, and finish() tells of it.
void LaidOutLines::put(const unsigned char* chars, std::size_t n)
{
    while (n > 0) {
        if (output_.room() == 0 && !output_.make_room())
            return;
        std::size_t piece = std::min(n, output_.room());
        if (breaks_.breaks)
            piece = static_cast<std::size_t>(std::min<std::uint64_t>(piece, left_in_line_));
        std::memcpy(output_.data(), chars, piece);
        output_.commit(piece);
        chars += piece;
        n -= piece;
        line_open_ = true;
        if (breaks_.breaks && (left_in_line_ -= piece) == 0) {
            for (char c : line_end_)
                output_.put(static_cast<unsigned char>(c));
            left_in_line_ = breaks_.line_length;
            line_open_ = false;
        }
    }
}

bool LaidOutLines::finish()
{
    if (line_open_) {
        for (char c : line_end_)
            output_.put(static_cast<unsigned char>(c));
        line_open_ = false;
    }
    return !output_.failed();
}

}  // namespace asciiconv::recovery
