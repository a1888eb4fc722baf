// Recovery parts of a split file (--split with --recovery): the parts are
// the data shards of one Reed-Solomon stripe and the set gets extra parts,
// its recovery shards, so that any of the parts and recovery parts, as
// many as there are recovery parts, may be lost and are rebuilt from the
// rest. A part's shard is its place and size in the whole file
// (SHARD_PLACE_BYTES, so that a rebuilt part tells where it goes), then its
// slice padded with zero bytes to the longest slice of the set.
//
// The shards are taken a column at a time, the same bytes of every shard,
// so memory stays at one column whatever the size of the parts.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace asciiconv::recovery {

constexpr std::size_t SHARD_PLACE_BYTES = 16;

struct SetGeometry {
    int data = 0;             // the parts of the file
    int recovery = 0;         // its recovery parts
    std::uint64_t shard = 0;  // bytes of every shard: the place and the longest slice
};

// The recovery parts of `parts` parts: the percentage of them, rounded up,
// and at least one.
std::uint64_t recovery_parts_for(std::uint64_t parts, int percent);

// The most parts a set with recovery parts at this percentage may have:
// together they are at most one stripe.
std::uint64_t most_parts_for(int percent);

// Whether so many parts and recovery parts are one stripe.
bool fits_one_stripe(std::uint64_t parts, std::uint64_t recovery_parts);

// The bytes of each shard in one column.
std::size_t column_bytes(const SetGeometry& geometry);

// A part's place and size, as its shard begins, and back.
void put_shard_place(std::uint64_t offset, std::uint64_t size, unsigned char* into);
void read_shard_place(const unsigned char* from, std::uint64_t& offset, std::uint64_t& size);

// The shards as their holder keeps them: 0 to data - 1 the parts, then the
// recovery parts.
class Shards {
public:
    // n bytes of a shard from `at` on; false when they could not be read.
    virtual bool read(int shard, std::uint64_t at, unsigned char* into, std::size_t n) = 0;
    // n bytes of a shard from `at` on, computed or rebuilt; false when they
    // could not be kept. Called column by column, each column's shards in
    // their order.
    virtual bool write(int shard, std::uint64_t at, const unsigned char* bytes, std::size_t n) = 0;

protected:
    ~Shards() = default;
};

// Reads n bytes at an offset, however many reads it takes: `read(offset,
// into, n)` gives how many it read, 0 or less when it cannot go on.
template <class Read>
bool read_fully(Read read, std::uint64_t offset, unsigned char* into, std::size_t n)
{
    while (n > 0) {
        long got = read(offset, into, n);
        if (got <= 0)
            return false;
        offset += static_cast<std::uint64_t>(got);
        into += got;
        n -= static_cast<std::size_t>(got);
    }
    return true;
}

enum class SetCoding { DONE, TOO_MANY_LOST, READ_FAILED, WRITE_FAILED };

// Reads every part's shard and writes every recovery shard.
SetCoding compute_recovery_shards(const SetGeometry& geometry, Shards& shards);

// Reads the shards that are not `lost` and writes the lost parts' shards
// back (lost recovery shards are left lost). TOO_MANY_LOST, and nothing
// written, when fewer shards are left than there are parts.
SetCoding rebuild_lost_shards(const SetGeometry& geometry, std::span<const int> lost, Shards& shards);

}  // namespace asciiconv::recovery
