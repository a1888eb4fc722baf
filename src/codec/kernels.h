// The inner loops of the codec: whole groups from one span of memory into
// another, with the line breaks. They never read past the input span nor
// write past the room they are given, so the stream layer around them can
// leave every edge case (a group cut by a window edge, a full buffer, the end
// marker, a bad byte, the end of the input) to the byte-at-a-time rules.
//
// Each variant lives in its own file, compiled for its instruction set with
// a target attribute and chosen once at run time. The compiler clears the
// upper vector halves (vzeroupper) as an AVX function returns or calls out,
// so the SSE code that runs after it (the C library's) keeps its speed.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>

#include "codec/ascii_format.h"

// The AVX2 and AVX-512 kernels exist only where the compiler targets x86.
#if defined(__x86_64__) || defined(__i386__)
#define ASCIICONV_X86_KERNELS 1
#else
#define ASCIICONV_X86_KERNELS 0
#endif

namespace asciiconv::kernels {

struct EncodeProgress {
    std::size_t consumed;  // input bytes, always whole groups
    std::size_t produced;  // characters and line breaks written
    int until_break;       // body characters still to come before the next line break
};

// Encodes whole groups while the input holds one and the room holds a group
// and a line break.
using EncodeKernel = EncodeProgress (*)(const unsigned char* in, std::size_t length, unsigned char* out,
                                        std::size_t room, int until_break);

struct DecodeProgress {
    std::size_t consumed;  // body bytes: whole groups and the line ends among them
    std::size_t produced;  // bytes written, three a group
};

// Decodes whole groups, skipping CR and LF, while the room holds a group.
// Stops in front of the group that holds anything else (the end marker, a bad
// byte) or that the end of the span cuts short.
using DecodeKernel = DecodeProgress (*)(const unsigned char* in, std::size_t length, unsigned char* out,
                                        std::size_t room);

EncodeProgress encode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                               int until_break);
EncodeProgress encode_avx2(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                           int until_break);
EncodeProgress encode_avx512_vbmi(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                                  int until_break);

DecodeProgress decode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);
DecodeProgress decode_avx2(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);
DecodeProgress decode_avx512_vbmi(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);

#if ASCIICONV_X86_KERNELS
// Whether this CPU (and its operating system) has every feature that the
// kernel's target attribute lets the compiler use.
bool cpu_runs_avx2();
bool cpu_runs_avx512_vbmi();
#endif

// Helpers shared by every kernel. They have internal linkage on purpose: a
// copy compiled for AVX in one file must never be picked by the linker for
// the portable one.
namespace {

// The characters that follow a vector's worth of body characters when a line
// break fell among the first `until_break` of them (1 <= until_break <= width).
inline int until_break_after(int width, int until_break)
{
    return LINE_LENGTH - (width - until_break);
}

inline bool is_line_end(unsigned char c)
{
    return c == LINE_BREAK || c == LINE_FEED;
}

// The characters marked in `chars` less the last one to three that do not
// fill a group. Without branches: how many go is as good as random.
inline std::uint64_t whole_groups_of(std::uint64_t chars)
{
    int left_over = std::popcount(chars) % GROUP_CHARS;
    for (int i = 0; i < GROUP_CHARS - 1; ++i) {
        std::uint64_t highest = std::uint64_t{1} << (63 - std::countl_zero(chars | 1));
        chars &= i < left_over ? ~highest : ~std::uint64_t{0};
    }
    return chars;
}

// One group from in[at...], skipping line ends, into out[written...]. False,
// with nothing moved, when the group holds anything else, the span ends within
// it or the room lacks three bytes.
inline bool decode_group_bytewise(const unsigned char* in, std::size_t length, std::size_t& at, unsigned char* out,
                                  std::size_t room, std::size_t& written)
{
    if (room - written < GROUP_BYTES)
        return false;
    std::size_t next = at;
    std::uint32_t group = 0;
    for (int taken = 0; taken < GROUP_CHARS;) {
        if (next == length)
            return false;
        unsigned char c = in[next++];
        if (is_line_end(c))
            continue;
        unsigned value = static_cast<unsigned>(c - ALPHABET_BASE);
        if (value >= ALPHABET_SIZE)
            return false;
        group = (group << 6) | value;
        ++taken;
    }
    out[written] = static_cast<unsigned char>(group >> 16);
    out[written + 1] = static_cast<unsigned char>(group >> 8);
    out[written + 2] = static_cast<unsigned char>(group);
    written += GROUP_BYTES;
    at = next;
    return true;
}

// Groups a byte at a time until `read` has passed `end`: the way past a
// vector that holds anything but one line end. False where a group stops.
inline bool decode_groups_bytewise_past(std::size_t end, const unsigned char* in, std::size_t length,
                                        std::size_t& read, unsigned char* out, std::size_t room, std::size_t& written)
{
    while (read < end) {
        if (!decode_group_bytewise(in, length, read, out, room, written))
            return false;
    }
    return true;
}

// One group of three bytes into four characters and the line break that may
// fall among them; the room must hold five bytes.
inline void encode_group_bytewise(const unsigned char* in, unsigned char* out, std::size_t& written, int& until_break)
{
    std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    for (int shift = 18; shift >= 0; shift -= 6) {
        out[written++] = static_cast<unsigned char>(ALPHABET_BASE + ((group >> shift) & 63));
        if (--until_break == 0) {
            out[written++] = LINE_BREAK;
            until_break = LINE_LENGTH;
        }
    }
}

}  // namespace

}  // namespace asciiconv::kernels
