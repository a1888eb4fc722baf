// The NEON kernels for 64-bit ARM: 48 bytes to 64 characters and back, the
// groups' bytes and characters taken apart and put together by the
// interleaving loads and stores.
#include "codec/kernels.h"

#if ASCIICONV_NEON_KERNELS

#include <arm_neon.h>
#include <sys/auxv.h>

namespace asciiconv::kernels {

namespace {

constexpr int WIDTH = 64;
constexpr std::size_t VECTOR_BYTES = 48;

// Stores 64 characters, four to a group, with the line end due among them;
// the room must hold 64 bytes and the line end. Returns the bytes written.
inline std::size_t store_with_break(unsigned char* out, const uint8x16x4_t& characters, int& until_break,
                                    const BodyLines& lines)
{
    if (until_break > WIDTH) {
        vst4q_u8(out, characters);
        until_break -= WIDTH;
        return WIDTH;
    }
    unsigned char line[WIDTH];
    vst4q_u8(line, characters);
    std::size_t head = static_cast<std::size_t>(until_break);
    for (std::size_t i = 0; i < head; ++i)
        out[i] = line[i];
    std::size_t end_length = static_cast<std::size_t>(lines.end_length);
    for (std::size_t i = 0; i < end_length; ++i)
        out[head + i] = lines.end[i];
    for (std::size_t i = head; i < WIDTH; ++i)
        out[i + end_length] = line[i];
    until_break = until_break_after(WIDTH, until_break, lines);
    return WIDTH + end_length;
}

// The four six-bit fields of sixteen groups at once, as characters.
inline uint8x16x4_t encode_vector(const unsigned char* in)
{
    uint8x16x3_t b = vld3q_u8(in);
    const uint8x16_t low_six = vdupq_n_u8(63);
    const uint8x16_t base = vdupq_n_u8(ALPHABET_BASE);
    uint8x16x4_t characters;
    characters.val[0] = vaddq_u8(vshrq_n_u8(b.val[0], 2), base);
    characters.val[1] = vaddq_u8(vandq_u8(vorrq_u8(vshlq_n_u8(b.val[0], 4), vshrq_n_u8(b.val[1], 4)), low_six), base);
    characters.val[2] = vaddq_u8(vandq_u8(vorrq_u8(vshlq_n_u8(b.val[1], 2), vshrq_n_u8(b.val[2], 6)), low_six), base);
    characters.val[3] = vaddq_u8(vandq_u8(b.val[2], low_six), base);
    return characters;
}

// Sixty-four characters, four to a group, as their values; false when any
// lies outside the alphabet (below it, a value wraps round to 0xC0 or more).
inline bool values_of(const unsigned char* in, uint8x16x4_t& values)
{
    values = vld4q_u8(in);
    const uint8x16_t base = vdupq_n_u8(ALPHABET_BASE);
    uint8x16_t any = vdupq_n_u8(0);
    for (int i = 0; i < 4; ++i) {
        values.val[i] = vsubq_u8(values.val[i], base);
        any = vorrq_u8(any, values.val[i]);
    }
    return vmaxvq_u8(vandq_u8(any, vdupq_n_u8(0xC0))) == 0;
}

inline void store_groups(unsigned char* out, const uint8x16x4_t& values)
{
    uint8x16x3_t b;
    b.val[0] = vorrq_u8(vshlq_n_u8(values.val[0], 2), vshrq_n_u8(values.val[1], 4));
    b.val[1] = vorrq_u8(vshlq_n_u8(values.val[1], 4), vshrq_n_u8(values.val[2], 2));
    b.val[2] = vorrq_u8(vshlq_n_u8(values.val[2], 6), values.val[3]);
    vst3q_u8(out, b);
}

}  // namespace

bool cpu_runs_neon() { return (getauxval(AT_HWCAP) & HWCAP_ASIMD) != 0; }

// Lines of at least 64 characters.
EncodeProgress encode_neon(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room,
                           int until_break, const BodyLines& lines)
{
    std::size_t read = 0, written = 0;
    const std::size_t most_written = WIDTH + static_cast<std::size_t>(lines.end_length);
    while (length - read >= VECTOR_BYTES && room - written >= most_written) {
        written += store_with_break(out + written, encode_vector(in + read), until_break, lines);
        read += VECTOR_BYTES;
    }
    return encode_rest_portably(in, length, out, room, read, written, until_break, lines);
}

DecodeProgress decode_neon(const unsigned char* in, std::size_t length, unsigned char* out, std::size_t room)
{
    std::size_t read = 0, written = 0;
    while (length - read >= WIDTH && room - written >= VECTOR_BYTES) {
        uint8x16x4_t values;
        if (!values_of(in + read, values)) {
            // A line end or anything rarer: the groups of this stretch one at a time.
            if (!decode_groups_bytewise_past(read + WIDTH, in, length, read, out, room, written))
                return {read, written};
            continue;
        }
        store_groups(out + written, values);
        read += WIDTH;
        written += VECTOR_BYTES;
    }
    return decode_rest_portably(in, length, out, room, read, written);
}

}  // namespace asciiconv::kernels

#endif  // ASCIICONV_NEON_KERNELS
