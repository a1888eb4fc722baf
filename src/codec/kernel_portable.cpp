// The portable kernels: plain C++ on 64-bit words, for any CPU.
#include <bit>
#include <cstring>

#include "codec/kernels.h"

namespace asciiconv::kernels {

namespace {

constexpr std::uint64_t EVERY_BYTE = 0x0101010101010101;

inline std::uint64_t load_little_endian(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    if constexpr (std::endian::native == std::endian::big)
        word = __builtin_bswap64(word);
    return word;
}

inline void store_little_endian(unsigned char* p, std::uint64_t word)
{
    if constexpr (std::endian::native == std::endian::big)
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

// The four six-bit fields of a 24-bit group, one a byte, the first lowest.
inline std::uint64_t spread_fields(std::uint64_t group)
{
    return ((group >> 18) & 0x3F) | ((group >> 4) & 0x3F00) | ((group << 10) & 0x3F0000) |
           ((group << 24) & 0x3F000000);
}

// Stores eight characters and the line break due among them; the room must
// hold sixteen bytes. Returns the bytes written.
inline std::size_t store_eight_with_break(unsigned char* out, std::uint64_t chars, int& until_break)
{
    store_little_endian(out, chars);
    if (until_break > 8) {
        until_break -= 8;
        return 8;
    }
    if (until_break < 8)
        store_little_endian(out + until_break + 1, chars >> (8 * until_break));
    out[until_break] = LINE_BREAK;
    until_break = until_break_after(8, until_break);
    return 9;
}

// True when all eight bytes lie in the alphabet. Bytes below 0x80 carry into
// nothing; a byte at 0x80 or above fails itself, whatever it does above it.
inline bool all_in_alphabet(std::uint64_t chars)
{
    std::uint64_t at_least_base = chars + (0x80 - ALPHABET_BASE) * EVERY_BYTE;
    std::uint64_t past_alphabet = chars + (0x80 - ALPHABET_BASE - ALPHABET_SIZE) * EVERY_BYTE;
    return (at_least_base & ~past_alphabet & ~chars & 0x80 * EVERY_BYTE) == 0x80 * EVERY_BYTE;
}

inline std::uint64_t bytes_of_group(std::uint64_t group)
{
    return ((group >> 16) & 0xFF) | (group & 0xFF00) | ((group & 0xFF) << 16);
}

// Eight six-bit values, the first lowest, as the six bytes of two groups in
// file order, lowest first.
inline std::uint64_t pack_two_groups(std::uint64_t values)
{
    std::uint64_t pairs = ((values & 0x00FF00FF00FF00FF) << 6) | ((values >> 8) & 0x00FF00FF00FF00FF);
    std::uint64_t groups = ((pairs & 0x0000FFFF0000FFFF) << 12) | ((pairs >> 16) & 0x0000FFFF0000FFFF);
    return bytes_of_group(groups & 0xFFFFFF) | (bytes_of_group(groups >> 32) << 24);
}

}  // namespace

EncodeProgress encode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                               int until_break)
{
    std::size_t read = 0, written = 0;
    // Two groups from one eight-byte load, of which six bytes are used.
    while (length - read >= 8 && room - written >= 16) {
        std::uint64_t bytes = load_big_endian(in + read);
        std::uint64_t chars = spread_fields(bytes >> 40) | (spread_fields((bytes >> 16) & 0xFFFFFF) << 32);
        written += store_eight_with_break(out + written, chars + ALPHABET_BASE * EVERY_BYTE, until_break);
        read += 2 * GROUP_BYTES;
    }
    while (length - read >= GROUP_BYTES && room - written >= GROUP_CHARS + 1) {
        encode_group_bytewise(in + read, out, written, until_break);
        read += GROUP_BYTES;
    }
    return {read, written, until_break};
}

DecodeProgress decode_portable(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room)
{
    std::size_t read = 0, written = 0;
    for (;;) {
        // Two groups at once while eight characters in a row lie in the alphabet.
        while (length - read >= 8 && room - written >= 8) {
            std::uint64_t chars = load_little_endian(in + read);
            if (!all_in_alphabet(chars))
                break;
            store_little_endian(out + written, pack_two_groups(chars - ALPHABET_BASE * EVERY_BYTE));
            read += 8;
            written += 2 * GROUP_BYTES;
        }
        if (!decode_group_bytewise(in, length, read, out, room, written))
            return {read, written};
    }
}

}  // namespace asciiconv::kernels
