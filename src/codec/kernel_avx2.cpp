// The AVX2 kernels: 24 bytes to 32 characters and back per vector.
#include "codec/kernels.h"

#if ASCIICONV_X86_KERNELS

#include <algorithm>
#include <bit>
#include <cstring>
#include <immintrin.h>

// The check below names every feature of this target, and no more.
#define ASCIICONV_AVX2 __attribute__((target("avx2,bmi,bmi2,popcnt")))

namespace asciiconv::kernels {

bool cpu_runs_avx2()
{
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("bmi") && __builtin_cpu_supports("bmi2") &&
           __builtin_cpu_supports("popcnt");
}

namespace {

constexpr int WIDTH = 32;
// Lines of this many characters and more are encoded straight into the
// output; shorter ones go through a buffer of SHORT_LINE_BLOCK vectors.
constexpr int LONG_LINE = 6 * WIDTH;
constexpr std::size_t SHORT_LINE_BLOCK = 16;

// Byte i of the result is byte i - SHIFT of v, across the two lanes.
template <int SHIFT>
ASCIICONV_AVX2 inline __m256i shift_up(__m256i v)
{
    return _mm256_alignr_epi8(v, _mm256_permute2x128_si256(v, v, 0x08), 16 - SHIFT);
}

// Stores 32 characters and the line end due among them; the room must hold
// 32 bytes and the line end. Returns the bytes written.
template <int END_LENGTH>
ASCIICONV_AVX2 inline std::size_t store_with_break(unsigned char* out, __m256i chars, int& until_break,
                                                   const BodyLines& lines)
{
    if (until_break == WIDTH) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), chars);
    } else {
        // The tail further on by the line end, then the head over it; the line end between.
        const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19,
                                              20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
        __m256i before_break = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(until_break)), lane);
        __m256i head = _mm256_blendv_epi8(shift_up<END_LENGTH>(chars), chars, before_break);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + END_LENGTH), chars);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), head);
    }
    put_line_end<END_LENGTH>(out + until_break, lines);
    until_break = until_break_after(WIDTH, until_break, lines);
    return WIDTH + END_LENGTH;
}

// 24 bytes, twelve in each lane, as 32 characters.
ASCIICONV_AVX2 inline __m256i encode_vector(const unsigned char* in)
{
    __m256i bytes = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(in))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + 12)), 1);
    // Each group's bytes b0 b1 b2 as the 32-bit word b1 b0 b2 b1, whose four
    // fields the multiplies move to the low bits of the four bytes.
    bytes = _mm256_shuffle_epi8(bytes, _mm256_setr_epi8(1, 0, 2, 1, 4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10, 1, 0, 2, 1,
                                                        4, 3, 5, 4, 7, 6, 8, 7, 10, 9, 11, 10));
    __m256i first_and_third = _mm256_mulhi_epu16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x0FC0FC00)),
                                                 _mm256_set1_epi32(0x04000040));
    __m256i second_and_fourth = _mm256_mullo_epi16(_mm256_and_si256(bytes, _mm256_set1_epi32(0x003F03F0)),
                                                   _mm256_set1_epi32(0x01000010));
    return _mm256_add_epi8(_mm256_or_si256(first_and_third, second_and_fourth), _mm256_set1_epi8(ALPHABET_BASE));
}

// 32 characters as their six-bit values; false when any lies outside the alphabet.
ASCIICONV_AVX2 inline bool values_of(__m256i chars, __m256i& values)
{
    values = _mm256_sub_epi8(chars, _mm256_set1_epi8(ALPHABET_BASE));
    return _mm256_testz_si256(values, _mm256_set1_epi8(static_cast<char>(0xC0)));
}

// Marks the bytes outside the alphabet, one bit a byte.
ASCIICONV_AVX2 inline unsigned outside_alphabet(__m256i values)
{
    return static_cast<unsigned>(_mm256_movemask_epi8(_mm256_or_si256(values, _mm256_add_epi8(values, values))));
}

// 32 six-bit values as 24 bytes at the bottom of the vector.
ASCIICONV_AVX2 inline __m256i pack_vector(__m256i values)
{
    __m256i pairs = _mm256_maddubs_epi16(values, _mm256_set1_epi32(0x01400140));
    __m256i groups = _mm256_madd_epi16(pairs, _mm256_set1_epi32(0x00011000));
    groups = _mm256_shuffle_epi8(groups, _mm256_setr_epi8(2, 1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1, 2,
                                                          1, 0, 6, 5, 4, 10, 9, 8, 14, 13, 12, -1, -1, -1, -1));
    return _mm256_permutevar8x32_epi32(groups, _mm256_setr_epi32(0, 1, 2, 4, 5, 6, 3, 7));
}

// The characters at in[0...] with the `run` line ends from `at` on left out.
ASCIICONV_AVX2 inline __m256i skip_line_ends(const unsigned char* in, __m256i chars, unsigned at, std::size_t run)
{
    const __m256i lane = _mm256_setr_epi8(0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20,
                                          21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31);
    __m256i after = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + run));
    __m256i before_at = _mm256_cmpgt_epi8(_mm256_set1_epi8(static_cast<char>(at)), lane);
    return _mm256_blendv_epi8(after, chars, before_at);
}

// Marks the carriage returns and line feeds, one bit a byte.
ASCIICONV_AVX2 inline unsigned line_ends_in(__m256i chars)
{
    __m256i line_ends = _mm256_or_si256(_mm256_cmpeq_epi8(chars, _mm256_set1_epi8(LINE_BREAK)),
                                        _mm256_cmpeq_epi8(chars, _mm256_set1_epi8(LINE_FEED)));
    return static_cast<unsigned>(_mm256_movemask_epi8(line_ends));
}

// The shuffle tables that press the marked bytes of a vector together.
// Entry m of the first lists the places of the bits set in the 8-bit mask m,
// lowest first, then 0x80 (a shuffle index that gives zero). Entry n of the
// second joins the n bytes at the bottom of a 16-byte lane with the eight
// bytes of its upper half.
struct PressTables {
    std::uint64_t eight[256];
    unsigned char join[9][16];
};

constexpr PressTables make_press_tables()
{
    PressTables tables{};
    for (unsigned mask = 0; mask < 256; ++mask) {
        std::uint64_t places = 0;
        int count = 0;
        for (unsigned bit = 0; bit < 8; ++bit) {
            if (mask & (1u << bit))
                places |= std::uint64_t{bit} << (8 * count++);
        }
        for (; count < 8; ++count)
            places |= std::uint64_t{0x80} << (8 * count);
        tables.eight[mask] = places;
    }
    for (int low = 0; low <= 8; ++low) {
        for (int i = 0; i < 16; ++i)
            tables.join[low][i] = static_cast<unsigned char>(i < low ? i : i - low + 8 < 16 ? i - low + 8 : 0x80);
    }
    return tables;
}

constexpr PressTables PRESS = make_press_tables();

// Stores the values marked in `keep` pressed together at `to`: each lane's
// two halves by a table shuffle, then the two lanes one after the other.
// Writes up to 32 bytes; returns how many values it kept.
ASCIICONV_AVX2 inline std::size_t press(__m256i values, std::uint32_t keep, unsigned char* to)
{
    constexpr std::uint64_t UPPER_HALF = 0x0808080808080808;
    __m256i halves = _mm256_shuffle_epi8(
        values, _mm256_setr_epi64x(static_cast<long long>(PRESS.eight[keep & 0xFF]),
                                   static_cast<long long>(PRESS.eight[(keep >> 8) & 0xFF] + UPPER_HALF),
                                   static_cast<long long>(PRESS.eight[(keep >> 16) & 0xFF]),
                                   static_cast<long long>(PRESS.eight[keep >> 24] + UPPER_HALF)));
    __m256i join = _mm256_inserti128_si256(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(PRESS.join[std::popcount(keep & 0xFF)]))),
        _mm_loadu_si128(reinterpret_cast<const __m128i*>(PRESS.join[std::popcount((keep >> 16) & 0xFF)])), 1);
    __m256i lanes = _mm256_shuffle_epi8(halves, join);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to), _mm256_castsi256_si128(lanes));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(to + std::popcount(keep & 0xFFFF)), _mm256_extracti128_si256(lanes, 1));
    return static_cast<std::size_t>(std::popcount(keep));
}

// Presses the characters of the vectors at in[0...] together while a vector
// holds nothing but characters and line ends, then decodes their whole
// groups. Consumes nothing where that makes no progress.
ASCIICONV_AVX2 DecodeProgress decode_pressed_block(const unsigned char* in, std::size_t length, unsigned char* out,
                                                   std::size_t room)
{
    // A vector's room beyond the block, zeroed behind the last value, so that
    // the last load reads only bytes stored here.
    alignas(WIDTH) unsigned char pressed[PRESS_BLOCK + WIDTH];
    std::size_t count = 0, end = 0;
    for (std::size_t vectors = vectors_to_press(WIDTH, room); vectors > 0 && length - end >= WIDTH; --vectors) {
        __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + end));
        __m256i values;
        unsigned line_ends = values_of(chars, values) ? 0 : outside_alphabet(values);
        if (line_ends != line_ends_in(chars))
            break;
        count += press(values, ~line_ends, pressed + count);
        end += WIDTH;
    }
    std::size_t whole = count - count % GROUP_CHARS, written = 0;
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(pressed + whole), _mm256_setzero_si256());
    for (std::size_t at = 0; at < whole; at += WIDTH) {
        __m256i values = _mm256_load_si256(reinterpret_cast<const __m256i*>(pressed + at));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), pack_vector(values));
        written += (whole - at < WIDTH ? whole - at : WIDTH) / GROUP_CHARS * GROUP_BYTES;
    }
    return {give_back_characters(in, end, count % GROUP_CHARS), written};
}

// Clean vectors, and vectors with one line end or one pair (a CRLF), while
// they come: the loop that nearly every body spends its time in, kept
// free of calls so that its constants stay in registers. Stops in front of
// any other vector.
ASCIICONV_AVX2 inline void decode_clean_vectors(const unsigned char* in, std::size_t length, unsigned char* out,
                                                std::size_t room, std::size_t& read, std::size_t& written)
{
    // A vector takes 32 characters, and the line end or pair among them.
    while (length - read >= WIDTH + 1 && room - written >= WIDTH) {
        __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + read));
        __m256i values;
        std::size_t taken = WIDTH;
        if (!values_of(chars, values)) {
            unsigned outside = outside_alphabet(values);
            unsigned at = static_cast<unsigned>(__builtin_ctz(outside));
            // Two paths with a constant step each: a step that depended on the
            // loaded bytes would make every load wait for the one before.
            if ((outside & (outside - 1)) == 0) {
                if (!is_line_end(in[read + at]) || !values_of(skip_line_ends(in + read, chars, at, 1), values))
                    return;
                taken = WIDTH + 1;
            } else {
                if (outside >> at != 3 || !is_line_end(in[read + at]) || !is_line_end(in[read + at + 1]) ||
                    length - read < WIDTH + 2 || !values_of(skip_line_ends(in + read, chars, at, 2), values))
                    return;
                taken = WIDTH + 2;
            }
        }
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), pack_vector(values));
        read += taken;
        written += 24;
    }
}

// Long lines, and one line. The vectors before a line's end go in a loop of
// their own, whose count is known as it starts: no test of the line end for
// each.
template <int END_LENGTH>
ASCIICONV_AVX2 EncodeProgress encode_long_lines(const unsigned char* in, std::size_t length, unsigned char* out,
                                                std::size_t room, int until_break, const BodyLines& lines)
{
    std::size_t read = 0, written = 0;
    // A vector takes 24 bytes but loads 28.
    while (length - read >= 28 && room - written >= WIDTH + END_LENGTH) {
        if (until_break > WIDTH) {
            std::size_t vectors = std::min({static_cast<std::size_t>(until_break - 1) / WIDTH,
                                            (length - read - 4) / 24, (room - written) / WIDTH});
            for (std::size_t i = 0; i < vectors; ++i) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written), encode_vector(in + read));
                read += 24;
                written += WIDTH;
            }
            until_break -= static_cast<int>(vectors * WIDTH);
            continue;
        }
        written += store_with_break<END_LENGTH>(out + written, encode_vector(in + read), until_break, lines);
        read += 24;
    }
    return encode_rest_portably(in, length, out, room, read, written, until_break, lines);
}

// The line end's bytes as they lie in memory, the first lowest.
inline std::uint16_t line_end_bytes(const BodyLines& lines)
{
    std::uint16_t both;
    std::memcpy(&both, lines.end, sizeof both);
    return both;
}

// Copies `count` characters, a vector at a time, and the line end after them
// where `ends`. The last vector may write up to 31 bytes beyond what it
// copies, for the next copy to overwrite. Returns where the output goes on.
template <int END_LENGTH>
ASCIICONV_AVX2 inline unsigned char* copy_line(const unsigned char* characters, std::size_t count, bool ends,
                                               std::uint16_t line_end, unsigned char* out)
{
    for (std::size_t at = 0; at < count; at += WIDTH) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + at),
                            _mm256_loadu_si256(reinterpret_cast<const __m256i*>(characters + at)));
    }
    if (!ends)
        return out + count;
    std::memcpy(out + count, &line_end, END_LENGTH);
    return out + count + END_LENGTH;
}

// Lines shorter than LONG_LINE, of at least 32 characters. On these, which
// vector holds the next line end changes from line to line, and a branch on
// it guesses wrong at nearly every line: the vectors of a block go first
// into a buffer without line ends, and its lines are copied out from there,
// each in the same number of vectors. A block within one line goes out at
// once.
template <int END_LENGTH>
ASCIICONV_AVX2 EncodeProgress encode_short_lines(const unsigned char* in, std::size_t length, unsigned char* out,
                                                 std::size_t room, int until_break, const BodyLines& lines)
{
    // The room beyond the block for the last copy's vector.
    alignas(WIDTH) unsigned char characters[SHORT_LINE_BLOCK * WIDTH + WIDTH];
    const std::uint16_t line_end = line_end_bytes(lines);
    const std::size_t line = static_cast<std::size_t>(lines.length);
    std::size_t read = 0, written = 0;
    for (;;) {
        // A vector takes 24 bytes but loads 28. Lines of 32 and more end at
        // most once a vector, and the last copy writes less than a vector
        // beyond its characters.
        const std::size_t room_left = room - written;
        std::size_t vectors = std::min({SHORT_LINE_BLOCK, length - read < 28 ? 0 : (length - read - 4) / 24,
                                        room_left < 2 * WIDTH ? 0 : (room_left - 2 * WIDTH) / (WIDTH + END_LENGTH)});
        if (vectors == 0)
            break;
        const std::size_t count = vectors * WIDTH;
        if (static_cast<std::size_t>(until_break) > count) {
            for (std::size_t i = 0; i < vectors; ++i) {
                _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + written + i * WIDTH),
                                    encode_vector(in + read + i * 24));
            }
            written += count;
            until_break -= static_cast<int>(count);
        } else {
            for (std::size_t i = 0; i < vectors; ++i) {
                _mm256_store_si256(reinterpret_cast<__m256i*>(characters + i * WIDTH),
                                   encode_vector(in + read + i * 24));
            }
            // What the last copy reads beyond the characters.
            _mm256_store_si256(reinterpret_cast<__m256i*>(characters + count), _mm256_setzero_si256());
            unsigned char* to = out + written;
            std::size_t at = 0, line_left = static_cast<std::size_t>(until_break);
            for (; count - at >= line_left; line_left = line) {
                to = copy_line<END_LENGTH>(characters + at, line_left, true, line_end, to);
                at += line_left;
            }
            to = copy_line<END_LENGTH>(characters + at, count - at, false, line_end, to);
            written = static_cast<std::size_t>(to - out);
            until_break = static_cast<int>(line_left - (count - at));
        }
        read += vectors * 24;
    }
    return encode_rest_portably(in, length, out, room, read, written, until_break, lines);
}

}  // namespace

ASCIICONV_AVX2 EncodeProgress encode_avx2(const unsigned char* in, std::size_t length, unsigned char* out,
                                          std::size_t room, int until_break, const BodyLines& lines)
{
    if (lines.length < LONG_LINE) {
        if (lines.end_length == 2)
            return encode_short_lines<2>(in, length, out, room, until_break, lines);
        return encode_short_lines<1>(in, length, out, room, until_break, lines);
    }
    if (lines.end_length == 2)
        return encode_long_lines<2>(in, length, out, room, until_break, lines);
    return encode_long_lines<1>(in, length, out, room, until_break, lines);
}

ASCIICONV_AVX2 DecodeProgress decode_avx2(const unsigned char* in, std::size_t length, unsigned char* out,
                                          std::size_t room)
{
    std::size_t read = 0, written = 0;
    for (;;) {
        decode_clean_vectors(in, length, out, room, read, written);
        if (length - read < WIDTH + 1 || room - written < WIDTH)
            break;
        // Line ends apart from each other (lines of 76 and less, a line end
        // after every character) are pressed out; anything else goes a group
        // at a time.
        __m256i chars = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(in + read));
        DecodeProgress pressed{0, 0};
        if (outside_alphabet(_mm256_sub_epi8(chars, _mm256_set1_epi8(ALPHABET_BASE))) == line_ends_in(chars))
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
