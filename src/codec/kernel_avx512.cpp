// The AVX-512 kernels (VBMI and VBMI2): 48 bytes to 64 characters and back
// per vector.
#include "codec/kernels.h"

#if ASCIICONV_X86_KERNELS

#include <immintrin.h>

// The check below names every feature of this target, and no more.
#define ASCIICONV_AVX512 __attribute__((target("avx512f,avx512bw,avx512vbmi,avx512vbmi2,bmi,bmi2,popcnt")))

namespace asciiconv::kernels {

bool cpu_runs_avx512_vbmi()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx512f") && __builtin_cpu_supports("avx512bw") &&
           __builtin_cpu_supports("avx512vbmi") && __builtin_cpu_supports("avx512vbmi2") &&
           __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

namespace {

constexpr int WIDTH = 64;
// The maskz forms with every lane stand where GCC 12 warns of the plain
// forms' undefined source operand; they compile to the same instructions.
constexpr __mmask64 ALL_LANES = ~__mmask64{0};
constexpr std::size_t VECTOR_BYTES = 48;

// Stores 64 characters and the one-byte line end due among them; the room
// must hold 65 bytes. Returns the bytes written.
ASCIICONV_AVX512 inline std::size_t store_with_break(unsigned char* out, __m512i chars, int& until_break,
                                                     const BodyLines& lines)
{
    if (until_break > WIDTH) {
        _mm512_storeu_si512(out, chars);
        until_break -= WIDTH;
        return WIDTH;
    }
    if (until_break == WIDTH) {
        _mm512_storeu_si512(out, chars);
        out[WIDTH] = lines.end[0];
    } else {
        // The tail one byte further on, then the head and the break over it.
        __mmask64 at_break = __mmask64{1} << until_break;
        _mm512_storeu_si512(out + 1, chars);
        _mm512_mask_storeu_epi8(out, (at_break << 1) - 1, _mm512_mask_set1_epi8(chars, at_break, static_cast<char>(lines.end[0])));
    }
    until_break = until_break_after(WIDTH, until_break, lines);
    return WIDTH + 1;
}

// 48 bytes as 64 characters.
ASCIICONV_AVX512 inline __m512i encode_vector(const unsigned char* in)
{
    __m512i bytes = _mm512_maskz_loadu_epi8((__mmask64{1} << VECTOR_BYTES) - 1, in);
    // Each group's bytes b0 b1 b2 as the 32-bit word b1 b0 b2 b1; the
    // multishift picks the four fields out of it, each into its own byte.
    __m512i words = _mm512_maskz_permutexvar_epi8(
        ALL_LANES, _mm512_setr_epi32(0x01020001, 0x04050304, 0x07080607, 0x0a0b090a, 0x0d0e0c0d, 0x10110f10, 0x13141213,
                          0x16171516, 0x191a1819, 0x1c1d1b1c, 0x1f201e1f, 0x22232122, 0x25262425, 0x28292728,
                          0x2b2c2a2b, 0x2e2f2d2e),
        bytes);
    __m512i fields = _mm512_maskz_multishift_epi64_epi8(ALL_LANES, _mm512_set1_epi64(0x3036242a1016040a), words);
    return _mm512_add_epi8(_mm512_and_si512(fields, _mm512_set1_epi8(63)), _mm512_set1_epi8(ALPHABET_BASE));
}

// Marks the characters outside the alphabet, whose values have a top bit set.
ASCIICONV_AVX512 inline __mmask64 values_of(__m512i chars, __m512i& values)
{
    values = _mm512_sub_epi8(chars, _mm512_set1_epi8(ALPHABET_BASE));
    return _mm512_test_epi8_mask(values, _mm512_set1_epi8(static_cast<char>(0xC0)));
}

// 64 six-bit values as 48 bytes at the bottom of the vector.
ASCIICONV_AVX512 inline __m512i pack_vector(__m512i values)
{
    __m512i pairs = _mm512_maddubs_epi16(values, _mm512_set1_epi32(0x01400140));
    __m512i groups = _mm512_madd_epi16(pairs, _mm512_set1_epi32(0x00011000));
    return _mm512_maskz_permutexvar_epi8(
        ALL_LANES, _mm512_setr_epi32(0x06000102, 0x090a0405, 0x0c0d0e08, 0x16101112, 0x191a1415, 0x1c1d1e18, 0x26202122,
                          0x292a2425, 0x2c2d2e28, 0x36303132, 0x393a3435, 0x3c3d3e38, 0, 0, 0, 0),
        groups);
}

// Marks the carriage returns and line feeds.
ASCIICONV_AVX512 inline __mmask64 line_ends_in(__m512i chars)
{
    return _mm512_cmpeq_epi8_mask(chars, _mm512_set1_epi8(LINE_BREAK)) |
           _mm512_cmpeq_epi8_mask(chars, _mm512_set1_epi8(LINE_FEED));
}

// Presses the characters of the vectors at in[0...] together while a vector
// holds nothing but characters and line ends, then decodes their whole
// groups. Consumes nothing where that makes no progress.
ASCIICONV_AVX512 DecodeProgress decode_pressed_block(const unsigned char* in, std::size_t length, unsigned char* out,
                                                     std::size_t room)
{
    alignas(WIDTH) unsigned char pressed[PRESS_BLOCK];
    std::size_t count = 0, end = 0;
    for (std::size_t vectors = vectors_to_press(WIDTH, room); vectors > 0 && length - end >= WIDTH; --vectors) {
        __m512i chars = _mm512_loadu_si512(in + end);
        __m512i values;
        __mmask64 line_ends = values_of(chars, values);
        if (line_ends != line_ends_in(chars))
            break;
        _mm512_storeu_si512(pressed + count, _mm512_maskz_compress_epi8(~line_ends, values));
        count += static_cast<std::size_t>(WIDTH - __builtin_popcountll(line_ends));
        end += WIDTH;
    }
    std::size_t whole = count - count % GROUP_CHARS, written = 0;
    for (std::size_t at = 0; at < whole; at += WIDTH) {
        // The last vector holds what is left; zeros above it decode to bytes never committed.
        std::size_t here = whole - at < WIDTH ? whole - at : WIDTH;
        __m512i values = _mm512_maskz_loadu_epi8(~std::uint64_t{0} >> (WIDTH - here), pressed + at);
        _mm512_storeu_si512(out + written, pack_vector(values));
        written += here / GROUP_CHARS * GROUP_BYTES;
    }
    return {give_back_characters(in, end, count % GROUP_CHARS), written};
}

// Clean vectors, and vectors with one line end, while they come: the loop
// that nearly every body spends its time in, kept free of calls so that its
// constants stay in registers. Stops in front of any other vector.
ASCIICONV_AVX512 inline void decode_clean_vectors(const unsigned char* in, std::size_t length, unsigned char* out,
                                                  std::size_t room, std::size_t& read, std::size_t& written)
{
    // A vector takes 64 characters, or 65 with a line end left out. This
    // branches on the line end: where the next load waited for the test
    // instead, the loop ran at a third of the speed.
    while (length - read >= WIDTH + 1 && room - written >= WIDTH) {
        __m512i chars = _mm512_loadu_si512(in + read);
        __m512i values;
        std::size_t taken = WIDTH;
        if (__mmask64 outside = values_of(chars, values)) {
            // Plain 64-bit operations rather than _tzcnt_u64 and _bzhi_u64,
            // which exist only on x86-64; with bmi the compiler makes the same
            // instructions of them there.
            unsigned at = static_cast<unsigned>(__builtin_ctzll(outside));
            bool one_line_end = (outside & (outside - 1)) == 0 && is_line_end(in[read + at]);
            __mmask64 from_at = ~std::uint64_t{0} << at;
            if (!one_line_end || values_of(_mm512_mask_loadu_epi8(chars, from_at, in + read + 1), values))
                return;
            taken = WIDTH + 1;
        }
        _mm512_storeu_si512(out + written, pack_vector(values));
        read += taken;
        written += VECTOR_BYTES;
    }
}

}  // namespace

// Lines of at least 64 characters with a one-byte line end.
ASCIICONV_AVX512 EncodeProgress encode_avx512_vbmi(const unsigned char* in, std::size_t length, unsigned char* out,
                                                   std::size_t room, int until_break, const BodyLines& lines)
{
    std::size_t read = 0, written = 0;
    while (length - read >= VECTOR_BYTES && room - written >= WIDTH + 1) {
        written += store_with_break(out + written, encode_vector(in + read), until_break, lines);
        read += VECTOR_BYTES;
    }
    return encode_rest_portably(in, length, out, room, read, written, until_break, lines);
}

ASCIICONV_AVX512 DecodeProgress decode_avx512_vbmi(const unsigned char* in, std::size_t length, unsigned char* out,
                                                   std::size_t room)
{
    std::size_t read = 0, written = 0;
    for (;;) {
        decode_clean_vectors(in, length, out, room, read, written);
        if (length - read < WIDTH + 1 || room - written < WIDTH)
            break;
        // Several line ends (CRLF, lines of 76, a line end after every
        // character) are pressed out; anything else goes a group at a time.
        __m512i chars = _mm512_loadu_si512(in + read);
        __m512i values;
        DecodeProgress pressed{0, 0};
        if (values_of(chars, values) == line_ends_in(chars))
            pressed = decode_pressed_block(in + read, length - read, out + written, room - written);
        read += pressed.consumed;
        written += pressed.produced;
        if (pressed.consumed == 0 && !decode_groups_bytewise_past(read + WIDTH, in, length, read, out, room, written))
            return {read, written};
    }
    return decode_rest_portably(in, length, out, room, read, written);
}

}  // namespace asciiconv::kernels

#endif  // ASCIICONV_X86_KERNELS
