#include "recovery/groups.h"

#include <climits>

#include "codec/kernels.h"

namespace asciiconv::recovery {

void append_groups(const unsigned char* bytes, std::size_t n, std::vector<unsigned char>& chars)
{
    std::size_t at = chars.size();
    // The kernel wants room for one line break more than it writes; it
    // writes none here, since the line is never full.
    chars.resize(at + n / GROUP_BYTES * GROUP_CHARS + 1);
    kernels::EncodeProgress done = kernels::encode_portable(bytes, n, chars.data() + at, chars.size() - at, INT_MAX,
                                                            kernels::FORMAT_LINES);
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

void LaidOutLines::put(const unsigned char* chars, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i) {
        output_.put(chars[i]);
        line_open_ = true;
        if (breaks_.breaks && --left_in_line_ == 0) {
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
