// How far a run of body text goes in text that a channel carried: the
// reader hands such runs on whole and looks at one byte only where a run
// ends (a line end, a quote mark's blank, a quoted-printable '='). Blocks of
// 32 bytes are tested at once, in the compiler's vector types (SSE2, NEON or
// plain words, whatever the target has); the bytes of a block that holds the
// run's end are then looked at one by one.
#pragma once

#include <bit>
#include <cstddef>
#include <cstring>

#include "format/ascii_format.h"

namespace asciiconv {

namespace body_spans {

constexpr std::size_t BLOCK = 32;
typedef unsigned char Bytes16 __attribute__((vector_size(16)));
typedef unsigned long long Words16 __attribute__((vector_size(16)));

// What a run may hold besides the alphabet's characters.
enum class Run { CHARACTERS, CHARACTERS_NOT_EQUALS, CHARACTERS_AND_BLANKS, PLAIN_TEXT };

template <Run RUN>
inline bool in_run(int c)
{
    if constexpr (RUN == Run::CHARACTERS_NOT_EQUALS)
        return is_alphabet(c) && c != '=';
    else if constexpr (RUN == Run::CHARACTERS_AND_BLANKS)
        return is_alphabet(c) || c == ' ';
    else if constexpr (RUN == Run::PLAIN_TEXT)
        return is_alphabet(c) || c == ' ' || is_line_end(c);
    return is_alphabet(c);
}

// Each byte of `c` that ends the run, all ones.
template <Run RUN>
inline Bytes16 ending(Bytes16 c)
{
    Bytes16 outside = (Bytes16)((c - static_cast<unsigned char>(ALPHABET_BASE)) >= static_cast<unsigned char>(ALPHABET_SIZE));
    if constexpr (RUN == Run::CHARACTERS_NOT_EQUALS)
        outside |= (Bytes16)(c == static_cast<unsigned char>('='));
    if constexpr (RUN == Run::CHARACTERS_AND_BLANKS || RUN == Run::PLAIN_TEXT)
        outside &= (Bytes16)(c != static_cast<unsigned char>(' '));
    if constexpr (RUN == Run::PLAIN_TEXT)
        outside &= (Bytes16)(c != LINE_FEED) & (Bytes16)(c != LINE_BREAK);
    return outside;
}

// Where the first byte that ends the run stands among 16 marked by
// ending(), 16 where none does: on a little-endian target by the marks'
// trailing zero bits, elsewhere byte by byte.
inline std::size_t first_marked(Bytes16 marks)
{
    if constexpr (std::endian::native == std::endian::little) {
        Words16 words;
        std::memcpy(&words, &marks, sizeof words);
        if (words[0] != 0)
            return static_cast<std::size_t>(std::countr_zero(words[0])) / 8;
        if (words[1] != 0)
            return 8 + static_cast<std::size_t>(std::countr_zero(words[1])) / 8;
        return 16;
    }
    std::size_t at = 0;
    while (at < 16 && marks[at] == 0)
        ++at;
    return at;
}

// How many of the first n bytes at `text` belong to the run, from the
// first on; with COPY the run is copied to `out`, which has room for n
// bytes: each block is stored whole as it is tested, with the bytes after
// the run's end in it, which are the caller's to write over.
template <Run RUN, bool COPY>
inline std::size_t run_through(const unsigned char* text, std::size_t n, unsigned char* out)
{
    std::size_t at = 0;
    for (; at + BLOCK <= n; at += BLOCK) {
        Bytes16 first, second;
        std::memcpy(&first, text + at, sizeof first);
        std::memcpy(&second, text + at + sizeof first, sizeof second);
        if constexpr (COPY) {
            std::memcpy(out + at, &first, sizeof first);
            std::memcpy(out + at + sizeof first, &second, sizeof second);
        }
        const Bytes16 first_ends = ending<RUN>(first), second_ends = ending<RUN>(second);
        Words16 words;
        const Bytes16 ends = first_ends | second_ends;
        std::memcpy(&words, &ends, sizeof words);
        if ((words[0] | words[1]) != 0) {
            const std::size_t in_first = first_marked(first_ends);
            return at + (in_first < 16 ? in_first : 16 + first_marked(second_ends));
        }
    }
    for (; at < n && in_run<RUN>(text[at]); ++at) {
        if constexpr (COPY)
            out[at] = text[at];
    }
    return at;
}

template <Run RUN>
inline std::size_t run_length(const unsigned char* text, std::size_t n)
{
    return run_through<RUN, false>(text, n, nullptr);
}

}  // namespace body_spans

// The alphabet characters that come first of n bytes at `text`; with
// stop_at_equals a '=' ends them too.
inline std::size_t alphabet_run(const unsigned char* text, std::size_t n, bool stop_at_equals)
{
    using body_spans::Run;
    return stop_at_equals ? body_spans::run_length<Run::CHARACTERS_NOT_EQUALS>(text, n)
                          : body_spans::run_length<Run::CHARACTERS>(text, n);
}

// The alphabet characters and blanks (' ') that come first: the run within
// a line that holds nothing but body characters and the blanks that quote
// marks leave.
inline std::size_t line_run(const unsigned char* text, std::size_t n)
{
    return body_spans::run_length<body_spans::Run::CHARACTERS_AND_BLANKS>(text, n);
}

// alphabet_run(), the run copied to `out` (room for n bytes, which it may
// write beyond the run).
inline std::size_t copy_alphabet_run(const unsigned char* text, std::size_t n, bool stop_at_equals, unsigned char* out)
{
    using body_spans::Run;
    return stop_at_equals ? body_spans::run_through<Run::CHARACTERS_NOT_EQUALS, true>(text, n, out)
                          : body_spans::run_through<Run::CHARACTERS, true>(text, n, out);
}

// The plain body text that comes first: alphabet characters, blanks (' ')
// and line ends.
inline std::size_t plain_text_run(const unsigned char* text, std::size_t n)
{
    return body_spans::run_length<body_spans::Run::PLAIN_TEXT>(text, n);
}

}  // namespace asciiconv
