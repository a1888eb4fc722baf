// The portable kernels: plain C++ on 64-bit words, for any CPU.
#include <bit>
#include <cstring>

#include "codec/kernels.h"

namespace asciiconv::kernels {

namespace {

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;

inline void store_little_endian(unsigned char* p, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
}

inline void store_big_endian(unsigned char* p, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    std::memcpy(p, &word, sizeof word);
}

inline std::uint64_t load_big_endian(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::little)
        word = __builtin_bswap64(word);
    return word;
}

// Two groups from six bytes as their eight characters, the first lowest. Each
// 32-bit half holds a group, and one set of shifts spreads both at once.
inline std::uint64_t encode_two_groups(const unsigned char* in)
{
    std::uint64_t bytes = load_big_endian(in);
    std::uint64_t groups = (bytes >> 40) | ((bytes << 16) & 0x00FFFFFF00000000);
    std::uint64_t fields = ((groups >> 18) & 0x0000003F0000003F) | ((groups >> 4) & 0x00003F0000003F00) |
                           ((groups << 10) & 0x003F0000003F0000) | ((groups << 24) & 0x3F0000003F000000);
    return fields + ALPHABET_BASE * EVERY_BYTE;
}

// Stores eight characters and the line end due among them; the room must
// hold eighteen bytes. Returns the bytes written.
template <int END_LENGTH>
inline std::size_t store_eight_with_break(unsigned char* out, std::uint64_t chars, int& until_break,
                                          const BodyLines& lines)
{
    store_little_endian(out, chars);
    if (until_break > 8) {
        until_break -= 8;
        return 8;
    }
    if (until_break < 8)
        store_little_endian(out + until_break + END_LENGTH, chars >> (8 * until_break));
    put_line_end<END_LENGTH>(out + until_break, lines);
    until_break = until_break_after(8, until_break, lines);
    return 8 + END_LENGTH;
}

// Lines of at least eight characters, so that eight hold one line end at most.
template <int END_LENGTH>
EncodeProgress encode_lines(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                            int until_break, const BodyLines& lines)
{
    std::size_t read = 0, written = 0;
    // Four groups from two eight-byte loads, of which twelve bytes are used.
    while (length - read >= 14 && room - written >= 32) {
        std::uint64_t first = encode_two_groups(in + read);
        std::uint64_t second = encode_two_groups(in + read + 6);
        if (until_break > 16) {
            store_little_endian(out + written, first);
            store_little_endian(out + written + 8, second);
            written += 16;
            until_break -= 16;
        } else {
            written += store_eight_with_break<END_LENGTH>(out + written, first, until_break, lines);
            written += store_eight_with_break<END_LENGTH>(out + written, second, until_break, lines);
        }
        read += 4 * GROUP_BYTES;
    }
    while (length - read >= GROUP_BYTES && room - written >= GROUP_CHARS + END_LENGTH) {
        encode_group_bytewise(in + read, out, written, until_break, lines);
        read += GROUP_BYTES;
    }
    return {read, written, until_break};
}

// The top bit of each byte that lies in the alphabet. Bytes below 0x80 carry
// into nothing; a byte at 0x80 or above fails itself, whatever it does above it.
inline std::uint64_t in_alphabet(std::uint64_t chars)
{
    std::uint64_t at_least_base = chars + (0x80 - ALPHABET_BASE) * EVERY_BYTE;
    std::uint64_t past_alphabet = chars + (0x80 - ALPHABET_BASE - ALPHABET_SIZE) * EVERY_BYTE;
    return at_least_base & ~past_alphabet & ~chars & 0x80 * EVERY_BYTE;
}

// Eight six-bit values, the first highest, as the six bytes of two groups in
// file order: pairs of values in 16-bit lanes, then groups in 32-bit lanes,
// then the two groups side by side.
inline void store_two_groups(unsigned char* out, std::uint64_t values)
{
    std::uint64_t pairs = (((values >> 8) & 0x00FF00FF00FF00FF) << 6) | (values & 0x00FF00FF00FF00FF);
    std::uint64_t groups = (((pairs >> 16) & 0x0000FFFF0000FFFF) << 12) | (pairs & 0x0000FFFF0000FFFF);
    std::uint64_t both = ((groups >> 8) & 0x0000FFFFFF000000) | (groups & 0xFFFFFF);
    store_big_endian(out, both << 16);
}

}  // namespace

EncodeProgress encode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                               int until_break, const BodyLines& lines)
{
    if (lines.end_length == 2)
        return encode_lines<2>(in, length, out, room, until_break, lines);
    return encode_lines<1>(in, length, out, room, until_break, lines);
}

DecodeProgress decode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room)
{
    std::size_t read = 0, written = 0;
    for (;;) {
        // Four groups at once while sixteen characters in a row lie in the alphabet.
        while (length - read >= 16 && room - written >= 14) {
            std::uint64_t first = load_big_endian(in + read);
            std::uint64_t second = load_big_endian(in + read + 8);
            if ((in_alphabet(first) & in_alphabet(second)) != 0x80 * EVERY_BYTE)
                break;
            store_two_groups(out + written, first - ALPHABET_BASE * EVERY_BYTE);
            store_two_groups(out + written + 6, second - ALPHABET_BASE * EVERY_BYTE);
            read += 16;
            written += 4 * GROUP_BYTES;
        }
        if (length - read >= 8 && room - written >= 8) {
            std::uint64_t chars = load_big_endian(in + read);
            if (in_alphabet(chars) == 0x80 * EVERY_BYTE) {
                store_two_groups(out + written, chars - ALPHABET_BASE * EVERY_BYTE);
                read += 8;
                written += 2 * GROUP_BYTES;
                continue;
            }
        }
        if (!decode_group_bytewise(in, length, read, out, room, written))
            return {read, written};
    }
}

}  // namespace asciiconv::kernels
