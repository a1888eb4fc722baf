// The choice of block size: the one that rebuilds the most bytes while the
// recovery data (its blocks and both copies of the checks) stays within the
// percentage of the window, plus a few lines for a small file; when none
// fits, the smallest recovery data that rebuilds anything.
#include "recovery/geometry.h"

#include <algorithm>

#include "codec/reed_solomon.h"
#include "format/ascii_format.h"

namespace asciiconv::recovery {

namespace {

constexpr std::uint64_t SMALLEST_BLOCK = 8 * GROUP_BYTES;
constexpr std::uint64_t LARGEST_BLOCK = 1024 * GROUP_BYTES;
constexpr std::uint64_t SLACK_BYTES = 3 * 57;  // three lines of 76 characters

// The recovery blocks of a stripe of `data` blocks: as many as the
// percentage pays for once both copies of every block's check are paid,
// and at least one.
int recovery_for(int data, int percent, std::uint64_t block)
{
    const std::int64_t per_block = TABLE_COPIES * CHECK_BYTES;
    const std::int64_t paid = static_cast<std::int64_t>(block) * percent - 100 * per_block;
    const std::int64_t cost = 100 * (static_cast<std::int64_t>(block) + per_block);
    return static_cast<int>(std::max<std::int64_t>(1, data * paid / cost));
}

// Recovery blocks at most, for the stripes' size: at most the percentage.
int most_recovery_for(int data, int percent) { return std::max(1, data * percent / 100); }

// The most data blocks a stripe takes at this percentage.
int stripe_capacity(int percent)
{
    int k = reed_solomon::MAX_SHARDS - 1;
    while (k > 1 && k + most_recovery_for(k, percent) > reed_solomon::MAX_SHARDS)
        --k;
    return k;
}

std::uint64_t whole_groups(std::uint64_t bytes) { return (bytes + GROUP_BYTES - 1) / GROUP_BYTES * GROUP_BYTES; }

WindowGeometry with_block(std::uint64_t start, std::uint64_t length, std::uint64_t block, int percent)
{
    WindowGeometry geometry;
    geometry.start = start;
    geometry.length = length;
    geometry.block = block;
    geometry.percent = percent;
    geometry.blocks = static_cast<int>((length + block - 1) / block);
    geometry.stripes = (geometry.blocks + stripe_capacity(percent) - 1) / stripe_capacity(percent);
    return geometry;
}

std::uint64_t recovery_bytes(const WindowGeometry& geometry)
{
    std::uint64_t blocks = static_cast<std::uint64_t>(geometry.recovery_blocks());
    return blocks * geometry.block + TABLE_COPIES * CHECK_BYTES * (blocks + geometry.blocks);
}

}  // namespace

int WindowGeometry::data_of(int stripe) const { return (blocks - stripe + stripes - 1) / stripes; }

int WindowGeometry::recovery_of(int stripe) const { return recovery_for(data_of(stripe), percent, block); }

int WindowGeometry::recovery_blocks() const
{
    int total = 0;
    for (int stripe = 0; stripe < stripes; ++stripe)
        total += recovery_of(stripe);
    return total;
}

void WindowGeometry::recovery_place(int i, int& stripe, int& number) const
{
    for (number = 0;; ++number) {
        for (stripe = 0; stripe < stripes; ++stripe) {
            if (number < recovery_of(stripe) && i-- == 0)
                return;
        }
    }
}

WindowGeometry window_geometry(std::uint64_t start, std::uint64_t length, int percent)
{
    if (length == 0)
        return with_block(start, 0, SMALLEST_BLOCK, percent);
    const std::uint64_t budget = length * static_cast<std::uint64_t>(percent) / 100 + SLACK_BYTES;
    std::vector<std::uint64_t> candidates;
    for (std::uint64_t block = SMALLEST_BLOCK; block <= LARGEST_BLOCK; block *= 2)
        candidates.push_back(block);
    candidates.push_back(
        std::clamp(whole_groups((length + stripe_capacity(percent) - 1) / stripe_capacity(percent)), SMALLEST_BLOCK,
                   LARGEST_BLOCK));
    std::sort(candidates.begin(), candidates.end());

    WindowGeometry best{};
    std::uint64_t best_rebuilt = 0;
    WindowGeometry smallest{};
    std::uint64_t smallest_bytes = UINT64_MAX;
    for (std::uint64_t block : candidates) {
        WindowGeometry geometry = with_block(start, length, block, percent);
        std::uint64_t bytes = recovery_bytes(geometry);
        std::uint64_t rebuilt = static_cast<std::uint64_t>(geometry.recovery_blocks()) * block;
        if (bytes <= budget && rebuilt >= best_rebuilt) {
            best = geometry;
            best_rebuilt = rebuilt;
        }
        if (bytes < smallest_bytes) {
            smallest = geometry;
            smallest_bytes = bytes;
        }
    }
    return best_rebuilt > 0 ? best : smallest;
}

std::vector<WindowGeometry> file_geometry(std::uint64_t size, int percent)
{
    std::vector<WindowGeometry> windows;
    for (std::uint64_t start = 0; start < size; start += WINDOW_BYTES)
        windows.push_back(window_geometry(start, std::min(WINDOW_BYTES, size - start), percent));
    return windows;
}

}  // namespace asciiconv::recovery
