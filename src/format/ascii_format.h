// The layout of an ASCII file.
//
//   five HEADER_BYTEs, the body, END_BYTE, LINE_BREAK
//
// The body carries the input three bytes at a time as groups of four
// characters, each ALPHABET_BASE plus six bits, most significant first. There
// is always one group more than there are whole triples: the last group holds
// what is left of the input, padded with zero bytes. A bare LINE_BREAK follows
// the FIRST_LINE_LENGTH-th body character and then every LINE_LENGTH more,
// counted over the whole body, not per group.
#pragma once

#include <cstdint>

namespace asciiconv {

constexpr unsigned char HEADER_BYTE = 0x02;
constexpr int HEADER_LENGTH = 5;
constexpr unsigned char ALPHABET_BASE = 0x30;  // "0"; the alphabet runs to "o" (0x6F)
constexpr int ALPHABET_SIZE = 64;
constexpr unsigned char END_BYTE = 0x04;
constexpr unsigned char LINE_BREAK = 0x0D;
constexpr unsigned char LINE_FEED = 0x0A;  // ignored in the body, as LINE_BREAK is
constexpr int FIRST_LINE_LENGTH = 242;
constexpr int LINE_LENGTH = 241;

// The two tests every reader of the body makes: a line end (CR or LF) is
// skipped wherever it stands; any other byte must be a character of the
// alphabet. They take an int so that a stream's end value (-1) is neither.
constexpr bool is_line_end(int byte) { return byte == LINE_BREAK || byte == LINE_FEED; }
constexpr bool is_alphabet(int byte) { return byte >= ALPHABET_BASE && byte < ALPHABET_BASE + ALPHABET_SIZE; }

constexpr int GROUP_BYTES = 3;
constexpr int GROUP_CHARS = 4;

constexpr std::uint64_t group_count(std::uint64_t input_bytes)
{
    return input_bytes / GROUP_BYTES + 1;
}

constexpr std::uint64_t body_characters(std::uint64_t input_bytes)
{
    return group_count(input_bytes) * GROUP_CHARS;
}

constexpr std::uint64_t line_breaks(std::uint64_t input_bytes)
{
    std::uint64_t body = body_characters(input_bytes);
    return body < FIRST_LINE_LENGTH ? 0 : 1 + (body - FIRST_LINE_LENGTH) / LINE_LENGTH;
}

// Size of the whole ASCII file for an input of n bytes.
constexpr std::uint64_t encoded_size(std::uint64_t input_bytes)
{
    return HEADER_LENGTH + body_characters(input_bytes) + line_breaks(input_bytes) + 2;
}

// Size of what decoding such a file gives back: whole groups, padding included.
constexpr std::uint64_t decoded_size(std::uint64_t input_bytes)
{
    return group_count(input_bytes) * GROUP_BYTES;
}

static_assert(encoded_size(3) == 15);
static_assert(line_breaks(300) == 1 && line_breaks(540) == 3 && line_breaks(726) == 4);

}  // namespace asciiconv
