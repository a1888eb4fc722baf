// The inner loops of the codec: whole groups from one span of memory into
// another, with the line breaks. They never read past the input span nor
// write past the room they are given, so the stream layer around them can
// leave every edge case (a group cut by a window edge, a full buffer, the end
// marker, a bad byte, the end of the input) to the byte-at-a-time rules.
//
// Each variant lives in its own file and is chosen once at run time
// (variants.cpp). The files are compiled for the target's baseline; in the
// x86 ones each vector function carries the target attribute of its
// instruction set, so only those functions use it. NEON is baseline on
// 64-bit ARM and needs none. The compiler clears the upper vector halves
// (vzeroupper) as an AVX function returns or calls out, so the SSE code that
// runs after it (the C library's, the portable kernel's) keeps its speed.
#pragma once

#include <cstddef>
#include <cstdint>

#include "format/ascii_format.h"

// The AVX2 and AVX-512 kernels exist only where the compiler targets x86.
#if defined(__x86_64__) || defined(__i386__)
#define ASCIICONV_X86_KERNELS 1
#else
#define ASCIICONV_X86_KERNELS 0
#endif
// The NEON kernels where the compiler targets 64-bit ARM.
#if defined(__aarch64__)
#define ASCIICONV_NEON_KERNELS 1
#else
#define ASCIICONV_NEON_KERNELS 0
#endif

namespace asciiconv::kernels {

struct EncodeProgress {
    std::size_t consumed;  // input bytes, always whole groups
    std::size_t produced;  // characters and line ends written
    int until_break;       // body characters still to come before the next line end
};

// Where the encode kernels end the lines of the body and with what: after the
// characters that the caller's count says are still due, then after every
// `length` more, the line end's `end_length` bytes (one or two).
struct BodyLines {
    int length;
    unsigned char end[2];
    int end_length;
};

// The format's own lines, which the classic file has.
constexpr BodyLines FORMAT_LINES = {LINE_LENGTH, {LINE_BREAK, 0}, 1};

// Encodes whole groups while the input holds one and the room holds a group
// and a line end. A kernel puts in place the line ends of the lines that its
// variant's descriptor says it lays out.
using EncodeKernel = EncodeProgress (*)(const unsigned char* in, std::size_t length, unsigned char* out,
                                        std::size_t room, int until_break, const BodyLines& lines);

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
                               int until_break, const BodyLines& lines);
EncodeProgress encode_avx2(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                           int until_break, const BodyLines& lines);
EncodeProgress encode_avx512_vbmi(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                                  int until_break, const BodyLines& lines);

DecodeProgress decode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);
DecodeProgress decode_avx2(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);
DecodeProgress decode_avx512_vbmi(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);

#if ASCIICONV_NEON_KERNELS
EncodeProgress encode_neon(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                           int until_break, const BodyLines& lines);
DecodeProgress decode_neon(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room);
bool cpu_runs_neon();
#endif

#if ASCIICONV_X86_KERNELS
// Whether this CPU (and its operating system) has every feature that the
// kernel's target attribute lets the compiler use.
bool cpu_runs_avx2();
bool cpu_runs_avx512_vbmi();
#endif

// Helpers shared by every kernel. They have internal linkage on purpose: the
// AVX2 build of the hash includes this header in a file compiled with -mavx2
// as a whole, and a copy compiled there must never be picked by the linker
// for the portable kernel.
namespace {

// The characters that follow a vector's worth of body characters when a line
// end fell among the first `until_break` of them (1 <= until_break <= width).
inline int until_break_after(int width, int until_break, const BodyLines& lines)
{
    return lines.length - (width - until_break);
}

// Puts the line end's bytes at out[0...].
template <int END_LENGTH>
inline void put_line_end(unsigned char* out, const BodyLines& lines)
{
    out[0] = lines.end[0];
    if constexpr (END_LENGTH == 2)
        out[1] = lines.end[1];
}

// Where a run of body bytes holds several line ends a vector (CRLF, lines of
// 76, a line end after every character), the vector kernels first press the
// characters of up to PRESS_BLOCK bytes together, then decode them as a
// clean body. In two passes the next load never waits for the count of
// characters in the vector before it.
constexpr std::size_t PRESS_BLOCK = 1024;

// How many vectors of `width` bytes a pressed block may take so that their
// groups, stored a whole vector at a time, fit the room left.
inline std::size_t vectors_to_press(std::size_t width, std::size_t room_left)
{
    std::size_t most = PRESS_BLOCK / width;
    std::size_t fit = room_left < width ? 0 : (room_left - width) / (width / GROUP_CHARS * GROUP_BYTES);
    return most < fit ? most : fit;
}

// Takes back the `count` characters that come last before in[end], with any
// line ends after them: they were pressed but do not fill a group. Returns
// where the body goes on.
inline std::size_t give_back_characters(const unsigned char* in, std::size_t end, std::size_t count)
{
    while (count > 0) {
        if (!is_line_end(in[--end]))
            --count;
    }
    return end;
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
        if (!is_alphabet(c))
            return false;
        group = (group << 6) | static_cast<unsigned>(c - ALPHABET_BASE);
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

// What a vector loop leaves of its spans, by the portable kernel, with what
// the loop did counted in.
inline EncodeProgress encode_rest_portably(const unsigned char* in, std::size_t length, unsigned char* out,
                                           std::size_t room, std::size_t read, std::size_t written, int until_break,
                                           const BodyLines& lines)
{
    EncodeProgress rest =
        encode_portable(in + read, length - read, out + written, room - written, until_break, lines);
    return {read + rest.consumed, written + rest.produced, rest.until_break};
}

inline DecodeProgress decode_rest_portably(const unsigned char* in, std::size_t length, unsigned char* out,
                                           std::size_t room, std::size_t read, std::size_t written)
{
    DecodeProgress rest = decode_portable(in + read, length - read, out + written, room - written);
    return {read + rest.consumed, written + rest.produced};
}

// One group of three bytes into four characters and the line ends that may
// fall among them; the room must hold four characters and each line end.
inline void encode_group_bytewise(const unsigned char* in, unsigned char* out, std::size_t& written, int& until_break,
                                  const BodyLines& lines)
{
    std::uint32_t group = (std::uint32_t{in[0]} << 16) | (std::uint32_t{in[1]} << 8) | in[2];
    for (int shift = 18; shift >= 0; shift -= 6) {
        out[written++] = static_cast<unsigned char>(ALPHABET_BASE + ((group >> shift) & 63));
        if (--until_break == 0) {
            for (int i = 0; i < lines.end_length; ++i)
                out[written++] = lines.end[i];
            until_break = lines.length;
        }
    }
}

}  // namespace

}  // namespace asciiconv::kernels
