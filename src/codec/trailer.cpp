/*
 * Writes and reads a line of text that records a size in decimal and a 64-bit hash in sixteen hex
 * digits, after a tag. The reader takes one byte at a time and puts none back, so its helpers must
 * run in the order of the fields. A mismatch up to the end of the tag means that there is no
 * trailer; any later one means a damaged trailer.
 */
#include "codec/trailer.h"

#include <charconv>
#include <cstring>

#include "codec/ascii_format.h"

namespace asciiconv {

namespace {

constexpr char SIZE_FIELD[] = "size=";
constexpr char HASH_FIELD[] = " xxh3=";
constexpr int SIZE_MAX_DIGITS = 20;
constexpr int HASH_DIGITS = 16;

bool is_line_end(int byte) { return byte == LINE_BREAK || byte == LINE_FEED; }

// Reads the bytes of `text`; false at the first that differs.
bool read_text(ByteSource& input, const char* text)
{
    for (; *text != '\0'; ++text) {
        if (input.get() != static_cast<unsigned char>(*text))
            return false;
    }
    return true;
}

// Reads the decimal size and the space after it.
bool read_size(ByteSource& input, std::uint64_t& size)
{
    size = 0;
    int digits = 0;
    for (;;) {
        int byte = input.get();
        if (byte == HASH_FIELD[0])
            break;
        // A leading zero is refused, so each size has one spelling: 0 passes, 00 and 07 do not.
        if (byte < '0' || byte > '9' || digits == SIZE_MAX_DIGITS || (digits == 1 && size == 0))
            return false;
        std::uint64_t digit = static_cast<std::uint64_t>(byte - '0');
        // Tested before multiplying, so that size cannot wrap: after 1844674407370955161 a 5 is
        // taken and a 6 refused.
        if (size > (UINT64_MAX - digit) / 10)
            return false;
        size = size * 10 + digit;
        ++digits;
    }
    // The loop has already consumed the space that starts HASH_FIELD, so matching goes on from its
    // second character.
    return digits > 0 && read_text(input, HASH_FIELD + 1);
}

// Takes lower case only, which is what std::to_chars writes; -1 stands for anything else.
int hex_value(int byte)
{
    if (byte >= '0' && byte <= '9')
        return byte - '0';
    if (byte >= 'a' && byte <= 'f')
        return byte - 'a' + 10;
    return -1;
}

bool read_hash(ByteSource& input, std::uint64_t& hash)
{
    hash = 0;
    for (int i = 0; i < HASH_DIGITS; ++i) {
        int value = hex_value(input.get());
        if (value < 0)
            return false;
        hash = (hash << 4) | static_cast<std::uint64_t>(value);
    }
    return true;
}

}  // namespace

std::size_t format_trailer(const Trailer& trailer, char (&line)[TRAILER_MAX_LENGTH])
{
    char* end = line + TRAILER_MAX_LENGTH;
    char* at = line;
    auto append = [&](const char* text) {
        std::size_t n = std::strlen(text);
        std::memcpy(at, text, n);
        at += n;
    };
    append(TRAILER_TAG);
    append(SIZE_FIELD);
    at = std::to_chars(at, end, trailer.size).ptr;
    append(HASH_FIELD);
    char digits[HASH_DIGITS];
    std::to_chars_result hex = std::to_chars(digits, digits + HASH_DIGITS, trailer.hash, 16);
    std::size_t length = static_cast<std::size_t>(hex.ptr - digits);
    // std::to_chars writes no leading zeros, so a hash of 0x2a gets fourteen of them here.
    std::memset(at, '0', HASH_DIGITS - length);
    std::memcpy(at + HASH_DIGITS - length, digits, length);
    at += HASH_DIGITS;
    *at++ = static_cast<char>(LINE_BREAK);
    return static_cast<std::size_t>(at - line);
}

TrailerReading read_trailer(ByteSource& input)
{
    const TrailerReading none{TrailerFound::NONE, {}};
    const TrailerReading damaged{TrailerFound::DAMAGED, {}};
    int byte = input.get();
    // Up to TRAILER_LINE_ENDS line ends may come before the tag; one more means no trailer.
    for (int skipped = 0; is_line_end(byte); ++skipped) {
        if (skipped == TRAILER_LINE_ENDS)
            return none;
        byte = input.get();
    }
    if (byte != TRAILER_TAG[0] || !read_text(input, TRAILER_TAG + 1))
        return none;

    Trailer trailer{};
    if (!read_text(input, SIZE_FIELD) || !read_size(input, trailer.size) || !read_hash(input, trailer.hash) ||
        !is_line_end(input.get()))
        return damaged;
    return {TrailerFound::VALID, trailer};
}

}  // namespace asciiconv
