#include "recovery/block_check.h"

namespace asciiconv::recovery {

namespace {

constexpr std::uint64_t MULTIPLIER = 0x5BD1E995 % CHECK_MODULUS;

std::uint64_t reduced(std::uint64_t value) { return value % CHECK_MODULUS; }

}  // namespace

std::uint32_t block_check(const unsigned char* chars, std::size_t n)
{
    std::uint64_t value = 0;
    for (std::size_t i = 0; i < n; ++i)
        value = reduced(value * MULTIPLIER + chars[i]);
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
