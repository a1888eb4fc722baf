#include "recovery/block_check.h"

#include <vector>

#include "format/ascii_format.h"
#include "recovery/groups.h"

namespace asciiconv::recovery {

namespace {

constexpr std::uint64_t MULTIPLIER = 0x5BD1E995 % CHECK_MODULUS;

// The remainder by the Mersenne prime 2^31 - 1 of a value below 2^62,
// without a division: 2^31 is 1 there.
constexpr std::uint64_t reduced(std::uint64_t value)
{
    value = (value & CHECK_MODULUS) + (value >> 31);
    value = (value & CHECK_MODULUS) + (value >> 31);
    return value >= CHECK_MODULUS ? value - CHECK_MODULUS : value;
}

constexpr std::uint64_t power(std::uint64_t base, std::size_t exponent)
{
    std::uint64_t result = 1;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1)
            result = reduced(result * base);
        base = reduced(base * base);
    }
    return result;
}

// A character is the alphabet's base plus bits of one or two bytes of its
// group, so the check of a group's four characters is a sum of one term for
// each of its three bytes. The terms are taken from the characters that
// append_groups gives, so that where each bit goes stays the encoder's
// business alone.
struct ByteTerms {
    std::uint32_t of[GROUP_BYTES][256];  // the first place's terms hold the zero group's check
};

std::uint64_t check_of_group(const unsigned char* group)
{
    std::vector<unsigned char> chars;
    append_groups(group, GROUP_BYTES, chars);
    return block_check(chars.data(), chars.size());
}

ByteTerms make_byte_terms()
{
    ByteTerms terms{};
    const unsigned char zero[GROUP_BYTES] = {};
    const std::uint64_t of_zero = check_of_group(zero);
    for (int place = 0; place < GROUP_BYTES; ++place) {
        for (int byte = 0; byte < 256; ++byte) {
            unsigned char group[GROUP_BYTES] = {};
            group[place] = static_cast<unsigned char>(byte);
            const std::uint64_t check = check_of_group(group);
            terms.of[place][byte] = static_cast<std::uint32_t>(place == 0 ? check : reduced(check + CHECK_MODULUS - of_zero));
        }
    }
    return terms;
}

constexpr std::uint64_t GROUP_STEP = power(MULTIPLIER, GROUP_CHARS);

// The check of a group's characters, below 2^33, not yet reduced.
inline std::uint64_t group_term(const ByteTerms& terms, const unsigned char* group)
{
    return std::uint64_t{terms.of[0][group[0]]} + terms.of[1][group[1]] + terms.of[2][group[2]];
}

// The check of the groups' characters, a group being four characters: the
// sum of each group's check times MULTIPLIER^(4 * groups after it), as four
// sums at once over every fourth group, as block_check takes characters.
std::uint64_t check_of_groups(const unsigned char* bytes, std::size_t groups)
{
    static const ByteTerms terms = make_byte_terms();
    constexpr int LANES = 4;
    constexpr std::uint64_t round_step = power(MULTIPLIER, GROUP_CHARS * LANES);
    const std::size_t head = groups % LANES;
    std::uint64_t value = 0;
    for (std::size_t g = 0; g < head; ++g)
        value = reduced(value * GROUP_STEP + group_term(terms, bytes + g * GROUP_BYTES));
    const std::size_t rounds = groups / LANES;
    std::uint64_t lanes[LANES] = {};
    for (std::size_t k = 0; k < rounds; ++k) {
        const unsigned char* round = bytes + (head + k * LANES) * GROUP_BYTES;
        for (int j = 0; j < LANES; ++j)
            lanes[j] = reduced(lanes[j] * round_step + group_term(terms, round + j * GROUP_BYTES));
    }
    value = reduced(value * power(MULTIPLIER, GROUP_CHARS * (groups - head)));
    for (int j = 0; j < LANES; ++j)
        value = reduced(value + reduced(lanes[j] * power(GROUP_STEP, LANES - 1 - j)));
    return value;
}

}  // namespace

std::uint32_t groups_check(const unsigned char* bytes, std::size_t n)
{
    return static_cast<std::uint32_t>(check_of_groups(bytes, n / GROUP_BYTES));
}

std::uint32_t final_groups_check(const unsigned char* bytes, std::size_t n)
{
    const std::size_t whole = n / GROUP_BYTES * GROUP_BYTES;
    unsigned char last[GROUP_BYTES] = {};
    for (std::size_t i = whole; i < n; ++i)
        last[i - whole] = bytes[i];
    return static_cast<std::uint32_t>(reduced(check_of_groups(bytes, whole / GROUP_BYTES) * GROUP_STEP +
                                              check_of_groups(last, 1)));
}

// The sum of c_i * MULTIPLIER^(n - 1 - i), taken as four sums at once over
// every fourth character (powers of MULTIPLIER^4), since one such sum is a
// chain of multiplications that waits on itself.
std::uint32_t block_check(const unsigned char* chars, std::size_t n)
{
    constexpr int LANES = 4;
    const std::size_t head = n % LANES;
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < head; ++i)
        value = reduced(value * MULTIPLIER + chars[i]);
    const std::size_t rounds = n / LANES;
    static const std::uint64_t step = power(MULTIPLIER, LANES);
    std::uint64_t lanes[LANES] = {};
    for (std::size_t k = 0; k < rounds; ++k) {
        const unsigned char* group = chars + head + k * LANES;
        for (int j = 0; j < LANES; ++j)
            lanes[j] = reduced(lanes[j] * step + group[j]);
    }
    value = reduced(value * power(MULTIPLIER, n - head));
    for (int j = 0; j < LANES; ++j)
        value = reduced(value + reduced(lanes[j] * power(MULTIPLIER, LANES - 1 - j)));
    return static_cast<std::uint32_t>(value);
}

RollingCheck::RollingCheck(std::size_t length) : length_(length), front_weight_(1)
{
    for (std::size_t i = 1; i < length; ++i)
        front_weight_ = reduced(front_weight_ * MULTIPLIER);
}

void RollingCheck::slide(unsigned char out, unsigned char in)
{
    std::uint64_t without = reduced(value_ + CHECK_MODULUS - reduced(front_weight_ * out));
    value_ = static_cast<std::uint32_t>(reduced(without * MULTIPLIER + in));
}

}  // namespace asciiconv::recovery
