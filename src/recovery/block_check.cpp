#include "recovery/block_check.h"

namespace asciiconv::recovery {

namespace {

constexpr std::uint64_t MULTIPLIER = 0x5BD1E995 % CHECK_MODULUS;

// The remainder by the Mersenne prime 2^31 - 1 of a value below 2^62,
// without a division: 2^31 is 1 there.
std::uint64_t reduced(std::uint64_t value)
{
    value = (value & CHECK_MODULUS) + (value >> 31);
    value = (value & CHECK_MODULUS) + (value >> 31);
    return value >= CHECK_MODULUS ? value - CHECK_MODULUS : value;
}

std::uint64_t power(std::uint64_t base, std::size_t exponent)
{
    std::uint64_t result = 1;
    for (; exponent > 0; exponent >>= 1) {
        if (exponent & 1)
            result = reduced(result * base);
        base = reduced(base * base);
    }
    return result;
}

}  // namespace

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
