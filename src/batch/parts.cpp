/*
 * Derives a set's identity from three numbers and builds part file names from a base, a number and
 * a suffix.
 */
#include "batch/parts.h"

#include <algorithm>
#include <cstdio>

#include "codec/codec.h"

namespace asciiconv::batch {

std::uint64_t set_of(std::uint64_t whole_size, std::uint64_t whole_hash, std::uint64_t slice_length)
{
    unsigned char bytes[24];
    const std::uint64_t values[] = {whole_size, whole_hash, slice_length};
    // Least significant byte first whatever the machine, so the same split hashes alike
    // everywhere.
    for (int i = 0; i < 24; ++i)
        bytes[i] = static_cast<unsigned char>(values[i / 8] >> (8 * (i % 8)));
    ContentHash hash = new_content_hash();
    hash.add(bytes, sizeof bytes);
    return hash.value();
}

std::string part_file_name(const std::string& base, std::uint64_t number, std::uint64_t count,
                           std::string_view suffix)
{
    // The count sets the width, so names sort in order: part 7 of 1200 gets 0007.
    int width = std::max<int>(3, static_cast<int>(decimal(count).size()));
    char digits[32];
    std::snprintf(digits, sizeof digits, "%0*llu", width, static_cast<unsigned long long>(number));
    return base + "." + digits + std::string(suffix);
}

}  // namespace asciiconv::batch
