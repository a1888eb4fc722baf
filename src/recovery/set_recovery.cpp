/*
 * Computes and rebuilds the shards of one Reed-Solomon stripe, one column at a time. Both
 * directions allocate a single set of column buffers, fill them through the holder's read, run the
 * coder over them and hand the results to the holder's write, then reuse the same buffers for the
 * next column. The rest is the arithmetic that keeps a set within one stripe and sizes a column,
 * and the big-endian form of a shard's place.
 */
#include "recovery/set_recovery.h"

#include <algorithm>
#include <vector>

#include "codec/reed_solomon.h"

namespace asciiconv::recovery {

namespace {

// What the columns of all shards together may take.
constexpr std::size_t COLUMNS_MEMORY = 32u << 20;
constexpr std::size_t COLUMN_ALIGNMENT = 64;

void put_big_endian(std::uint64_t value, unsigned char* into)
{
    for (int i = 0; i < 8; ++i)
        into[i] = static_cast<unsigned char>(value >> (56 - 8 * i));
}

std::uint64_t big_endian(const unsigned char* from)
{
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = value << 8 | from[i];
    return value;
}

// One allocation cut into a buffer of `width` bytes for each shard, data shards first. The
// pointers in `shards` point into `bytes`, so `bytes` must not be resized after construction, and
// a copy would still point into the original.
struct Columns {
    std::size_t width;
    std::vector<unsigned char> bytes;
    std::vector<unsigned char*> shards;

    Columns(const SetGeometry& geometry) : width(column_bytes(geometry))
    {
        const int count = geometry.data + geometry.recovery;
        bytes.resize(static_cast<std::size_t>(count) * width);
        for (int i = 0; i < count; ++i)
            shards.push_back(bytes.data() + static_cast<std::size_t>(i) * width);
    }
};

bool is_lost(std::span<const int> lost, int shard) { return std::find(lost.begin(), lost.end(), shard) != lost.end(); }

}  // namespace

std::uint64_t recovery_parts_for(std::uint64_t parts, int percent)
{
    // Adding 99 rounds the division up: 10 parts at 25 percent give (250 + 99) / 100 = 3. The
    // lower bound of one matters only when the product is 0.
    return std::max<std::uint64_t>(1, (parts * static_cast<std::uint64_t>(percent) + 99) / 100);
}

std::uint64_t most_parts_for(int percent)
{
    // Starts one below the limit because at least one recovery part takes a place. The total falls
    // as `parts` falls, so the first count that fits is the largest.
    std::uint64_t parts = reed_solomon::MAX_SHARDS - 1;
    while (parts > 1 && parts + recovery_parts_for(parts, percent) > reed_solomon::MAX_SHARDS)
        --parts;
    return parts;
}

bool fits_one_stripe(std::uint64_t parts, std::uint64_t recovery_parts)
{
    constexpr std::uint64_t most = reed_solomon::MAX_SHARDS;
    // Compares by subtraction so that huge counts cannot wrap around in a sum; the test of
    // `recovery_parts` before it keeps the subtraction from going below zero.
    return parts >= 1 && recovery_parts <= most && parts <= most - recovery_parts;
}

std::size_t column_bytes(const SetGeometry& geometry)
{
    const std::size_t count = static_cast<std::size_t>(geometry.data + geometry.recovery);
    // An equal share of the memory, rounded down to the alignment but never less than it: 10
    // shards get 33554432 / 10 = 3355443, rounded down to 3355392 bytes. A shorter shard then caps
    // the width.
    std::size_t width = std::max(COLUMN_ALIGNMENT, COLUMNS_MEMORY / count / COLUMN_ALIGNMENT * COLUMN_ALIGNMENT);
    return static_cast<std::size_t>(std::min<std::uint64_t>(width, geometry.shard));
}

void put_shard_place(std::uint64_t offset, std::uint64_t size, unsigned char* into)
{
    put_big_endian(offset, into);
    put_big_endian(size, into + 8);
}

void read_shard_place(const unsigned char* from, std::uint64_t& offset, std::uint64_t& size)
{
    offset = big_endian(from);
    size = big_endian(from + 8);
}

SetCoding compute_recovery_shards(const SetGeometry& geometry, Shards& shards)
{
    const reed_solomon::Product encoder =
        reed_solomon::recovery_encoder(reed_solomon::fastest_engine(), geometry.data, geometry.recovery);
    Columns columns(geometry);
    for (std::uint64_t at = 0; at < geometry.shard; at += columns.width) {
        // The last column may be shorter: a shard of 10000000 bytes at a width of 3355392 takes
        // three columns, the third of 3289216 bytes.
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(columns.width, geometry.shard - at));
        for (int i = 0; i < geometry.data; ++i) {
            if (!shards.read(i, at, columns.shards[i], n))
                return SetCoding::READ_FAILED;
        }
        encoder.apply(columns.shards.data(), columns.shards.data() + geometry.data, n);
        for (int p = 0; p < geometry.recovery; ++p) {
            if (!shards.write(geometry.data + p, at, columns.shards[geometry.data + p], n))
                return SetCoding::WRITE_FAILED;
        }
    }
    return SetCoding::DONE;
}

SetCoding rebuild_lost_shards(const SetGeometry& geometry, std::span<const int> lost, Shards& shards)
{
    const int count = geometry.data + geometry.recovery;
    // Tested before anything is read or written. The size of `lost` is what counts, so it must
    // name each shard once: with 10 parts and 3 recovery parts, 4 lost leave 9, too few.
    if (count - static_cast<int>(lost.size()) < geometry.data)
        return SetCoding::TOO_MANY_LOST;
    Columns columns(geometry);
    const reed_solomon::Engine engine = reed_solomon::fastest_engine();
    for (std::uint64_t at = 0; at < geometry.shard; at += columns.width) {
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(columns.width, geometry.shard - at));
        for (int i = 0; i < count; ++i) {
            // A lost shard's buffer is not filled and still holds zeros or the previous column;
            // `lost` is what tells the rebuild which buffers to disregard as input.
            if (!is_lost(lost, i) && !shards.read(i, at, columns.shards[i], n))
                return SetCoding::READ_FAILED;
        }
        if (reed_solomon::rebuild(engine, geometry.data, geometry.recovery, lost, columns.shards, n) !=
            reed_solomon::RebuildOutcome::REBUILT)
            return SetCoding::TOO_MANY_LOST;
        for (int i = 0; i < geometry.data; ++i) {
            if (is_lost(lost, i) && !shards.write(i, at, columns.shards[i], n))
                return SetCoding::WRITE_FAILED;
        }
    }
    return SetCoding::DONE;
}

}  // namespace asciiconv::recovery
