// How the recovery data cuts a file into blocks and stripes. Everything
// here follows from the file's size and the percentage alone, so that the
// reader computes what the writer chose.
//
// The file is cut into windows of WINDOW_BYTES (the last one shorter); the
// writer holds one window at a time. A window is cut into blocks of equal
// size (the file's last block shorter), each a whole number of groups, and
// its blocks are dealt round-robin into stripes of at most MAX_SHARDS data
// and recovery shards, so that a run of lost lines takes few blocks of each
// stripe. Each block and each recovery block has a check (block_check.h)
// by which a reader finds it again in damaged text.
#pragma once

#include <cstdint>
#include <vector>

namespace asciiconv::recovery {

constexpr int MIN_PERCENT = 1;
constexpr int MAX_PERCENT = 100;
constexpr std::uint64_t WINDOW_BYTES = 3u << 21;  // 6 MiB, whole groups
constexpr int CHECK_BYTES = 4;                     // a block's check in each copy of the table
constexpr int TABLE_COPIES = 2;

struct WindowGeometry {
    std::uint64_t start = 0;   // of the window's first byte in the file
    std::uint64_t length = 0;  // bytes of the file in the window
    std::uint64_t block = 0;   // bytes a block holds, a multiple of three
    int blocks = 0;            // data blocks
    int stripes = 0;

    // Data blocks of a stripe: the window's blocks s, s + stripes, ...
    int data_of(int stripe) const;
    // Recovery blocks of a stripe.
    int recovery_of(int stripe) const;
    int recovery_blocks() const;
    // The window's blocks at full size, the last one padded.
    std::uint64_t padded_bytes() const { return static_cast<std::uint64_t>(blocks) * block; }
    // The stripe and the number within it of the window's i-th recovery
    // block: they stand round-robin by stripe, the first of each stripe
    // first, so that a run of lost lines in the recovery data spreads too.
    void recovery_place(int i, int& stripe, int& number) const;

    int percent = 0;
};

// The geometry of a window of `length` bytes (at most WINDOW_BYTES)
// starting at `start`.
WindowGeometry window_geometry(std::uint64_t start, std::uint64_t length, int percent);

// Every window of a file of `size` bytes: none for an empty file.
std::vector<WindowGeometry> file_geometry(std::uint64_t size, int percent);

}  // namespace asciiconv::recovery
