// Finding the blocks of one stream of characters, the body's or the
// recovery data's, in damaged text: each where the one before it ended when
// its check agrees there, or else by sliding the check along the text from
// there until some block not yet found agrees (and the block after it too,
// unless it stands about where it was expected).
//
// The stream is read once, front to back, window by window: the locator
// holds the checks of the window being found and of the two after it,
// since characters or lines lost may bring a later window's blocks into
// reach; the last of them only confirms a find. Each block found is handed
// over at once, so that no character is held once its block is.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

#include "recovery/geometry.h"
#include "recovery/text_reading.h"

namespace asciiconv::recovery {

struct SoughtBlock {
    std::size_t length = 0;  // characters
    std::uint32_t checks[TABLE_COPIES] = {};
    bool known[TABLE_COPIES] = {};  // that copy of the table holds the block's check

    bool accepts(std::uint32_t check) const;
};

// Told of a block found: its window's number, its number in the window,
// and the bytes its characters give.
using FoundBlock = std::function<void(int window, int block, const unsigned char* bytes, std::size_t n)>;

class BlockLocator {
public:
    BlockLocator(CharCursor& chars, FoundBlock found);

    // The blocks of the stream's next window; `last` says it ends the stream.
    void add_window(std::vector<SoughtBlock> blocks, bool last);
    // Finds the blocks of the first window held and drops it: whether each was found.
    std::vector<bool> locate_first();

private:
    struct Held {
        int number;
        std::uint64_t first;  // the stream's number of its first block
        std::vector<SoughtBlock> blocks;
        std::vector<bool> found;
    };

    const SoughtBlock& block(std::uint64_t index) const;
    bool is_found(std::uint64_t index) const;
    void mark_found(std::uint64_t index, std::uint64_t at);
    std::uint64_t held_end() const { return windows_.empty() ? 0 : windows_.back().first + windows_.back().blocks.size(); }
    bool agrees(std::uint64_t index, std::uint64_t at);
    void decode(std::uint64_t at, std::size_t length);
    bool resync(std::uint64_t from, std::uint64_t& found, std::uint64_t& where);
    bool candidate(std::uint64_t from, std::uint64_t at, std::uint32_t check, std::size_t length,
                   std::uint64_t& found);
    bool confirmed(std::uint64_t from, std::uint64_t at, std::uint64_t index);
    void find_the_last_from_the_end();
    void index_candidates();

    CharCursor& chars_;
    FoundBlock found_;
    std::deque<Held> windows_;
    bool last_held_ = false;       // the stream's last window is held
    std::uint64_t next_ = 0;       // the first block not yet decided
    std::uint64_t position_ = 0;   // where it is looked for
    bool exhausted_ = false;       // no block was found after some point: none later is
    std::uint64_t candidates_end_ = 0;
    std::vector<std::pair<std::uint32_t, std::uint64_t>> by_check_;  // every candidate's checks, sorted
    std::vector<std::uint64_t> check_bits_;  // a bit for each check's low bits: most places are passed at once
    std::vector<unsigned char> bytes_;       // of the block looked at last
    std::uint64_t bytes_at_ = UINT64_MAX;    // where its characters stand
};

}  // namespace asciiconv::recovery
