// The check of a block: a polynomial hash of its characters modulo the
// prime 2^31 - 1, so that a reader can slide it along damaged text one
// character at a time and find where a block stands after characters or
// lines were lost or added.
#pragma once

#include <cstddef>
#include <cstdint>

namespace asciiconv::recovery {

constexpr std::uint32_t CHECK_MODULUS = 0x7FFFFFFF;

std::uint32_t block_check(const unsigned char* chars, std::size_t n);

// The check of the characters that n bytes give (n a multiple of three), as
// append_groups gives them, and of those that the file's last bytes give,
// as append_final_groups does: taken from the bytes, a group at a time,
// without writing the characters down.
std::uint32_t groups_check(const unsigned char* bytes, std::size_t n);
std::uint32_t final_groups_check(const unsigned char* bytes, std::size_t n);

// The check of a window of fixed length as it slides one character on.
class RollingCheck {
public:
    explicit RollingCheck(std::size_t length);

    void start(const unsigned char* chars) { value_ = block_check(chars, length_); }
    // The window loses `out` at its front and gains `in` at its end.
    void slide(unsigned char out, unsigned char in);
    std::uint32_t value() const { return value_; }

private:
    std::size_t length_;
    std::uint64_t front_weight_;  // the multiplier of the first character
    std::uint32_t value_ = 0;
};

}  // namespace asciiconv::recovery
