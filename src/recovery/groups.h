// Bytes to the alphabet's characters and back, whole groups at a time, for
// the recovery data's own blocks and lines.
#pragma once

#include <cstddef>
#include <vector>

#include "codec/byte_stream.h"
#include "format/layout.h"

namespace asciiconv::recovery {

// The characters of n bytes, n a multiple of three, appended to `chars`.
void append_groups(const unsigned char* bytes, std::size_t n, std::vector<unsigned char>& chars);

// The characters of the file's last bytes: whole groups, then the group
// that holds what is left (n mod 3 bytes) padded with zero bytes, as the
// body ends.
void append_final_groups(const unsigned char* bytes, std::size_t n, std::vector<unsigned char>& chars);

// The bytes of n characters of the alphabet, n a multiple of four.
void decode_groups(const unsigned char* chars, std::size_t n, unsigned char* bytes);

// Writes characters in lines laid out as the body's: a line end after the
// first line's and each later line's count of characters, and after the
// last characters.
class LaidOutLines {
public:
    LaidOutLines(ByteSink& output, LineEnd line_end, int columns);

    void put(const unsigned char* chars, std::size_t n);
    // Ends the last line; false when any put to the output failed.
    bool finish();

private:
    ByteSink& output_;
    std::string_view line_end_;
    LineBreaks breaks_;
    std::uint64_t left_in_line_;
    bool line_open_ = false;
};

}  // namespace asciiconv::recovery
