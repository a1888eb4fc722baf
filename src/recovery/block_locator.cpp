/*
 * Matches the blocks of a character stream to places in the text, using the checks held for them.
 * add_window appends a window and rebuilds the candidate index; locate_first then settles the
 * front window, trying agrees at position_ and falling back to resync, whose hits pass through
 * candidate and confirmed. Both paths end in mark_found, which hands over the bytes. Blocks are
 * numbered through the whole stream, and next_ and position_ only move forward, carrying over from
 * one window to the next. At least one window must be held when locate_first is called.
 */
#include "recovery/block_locator.h"

#include <algorithm>

#include "codec/variants.h"
#include "format/ascii_format.h"
#include "recovery/block_check.h"

namespace asciiconv::recovery {

namespace {

constexpr int CHECK_BITS = 16;
constexpr std::uint32_t CHECK_BITS_MASK = (1u << CHECK_BITS) - 1;
// While sliding, the characters passed are let go this often.
constexpr std::uint64_t RELEASE_EVERY = 1 << 16;

}  // namespace

// A block with no known check is never accepted; the search passes over it to a later block.
bool SoughtBlock::accepts(std::uint32_t check) const
{
    for (int copy = 0; copy < TABLE_COPIES; ++copy) {
        if (known[copy] && checks[copy] == check)
            return true;
    }
    return false;
}

BlockLocator::BlockLocator(CharCursor& chars, FoundBlock found)
    : chars_(chars), found_(std::move(found)), check_bits_((1u << CHECK_BITS) / 64)
{
}

void BlockLocator::add_window(std::vector<SoughtBlock> blocks, bool last)
{
    // Number, first index and count are all taken before the push: held_end() would then include
    // the new window, and the moved vector would no longer give its size.
    const int number = windows_.empty() ? 0 : windows_.back().number + 1;
    const std::uint64_t first = held_end();
    const std::size_t count = blocks.size();
    windows_.push_back({number, first, std::move(blocks), std::vector<bool>(count, false)});
    last_held_ = last;
    index_candidates();
}

// The candidates are the blocks of every window held but the last, whose
// blocks only confirm a find, unless it ends the stream.
void BlockLocator::index_candidates()
{
    // With windows starting at blocks 0, 10 and 20, candidates end at 20, or at the end of the
    // third window when that is the stream's last. A lone window is searched whole.
    candidates_end_ = last_held_ || windows_.size() < 2 ? held_end() : windows_.back().first;
    by_check_.clear();
    std::fill(check_bits_.begin(), check_bits_.end(), 0);
    for (const Held& window : windows_) {
        for (std::size_t i = 0; i < window.blocks.size() && window.first + i < candidates_end_; ++i) {
            const SoughtBlock& sought = window.blocks[i];
            for (int copy = 0; copy < TABLE_COPIES; ++copy) {
                if (!sought.known[copy])
                    continue;
                by_check_.emplace_back(sought.checks[copy], window.first + i);
                // Check 0x12345 keeps 0x2345, or 9029, which is bit 5 of word 141. A clear bit
                // rules a check out; a set bit may come from another check with the same low bits,
                // so by_check_ still decides.
                const std::uint32_t bit = sought.checks[copy] & CHECK_BITS_MASK;
                check_bits_[bit / 64] |= std::uint64_t{1} << (bit % 64);
            }
        }
    }
    // Sorted by check and then by block number, as the binary search in candidate needs.
    std::sort(by_check_.begin(), by_check_.end());
}

// The index must be of a held block. With windows starting at 0, 10 and 20, index 10 finds the
// window at 20 as the first beyond it, and steps back to the one at 10.
const SoughtBlock& BlockLocator::block(std::uint64_t index) const
{
    const Held& window = windows_[static_cast<std::size_t>(
        std::upper_bound(windows_.begin(), windows_.end(), index,
                         [](std::uint64_t i, const Held& held) { return i < held.first; }) -
        windows_.begin() - 1)];
    return window.blocks[index - window.first];
}

bool BlockLocator::is_found(std::uint64_t index) const
{
    for (const Held& window : windows_) {
        if (index < window.first + window.blocks.size())
            return window.found[index - window.first];
    }
    return false;
}

void BlockLocator::mark_found(std::uint64_t index, std::uint64_t at)
{
    for (Held& window : windows_) {
        if (index < window.first + window.blocks.size()) {
            const std::size_t i = index - window.first;
            window.found[i] = true;
            const std::size_t length = window.blocks[i].length;
            // Confirming a find may have decoded the block after it into bytes_, so the bytes are
            // reused only if both place and size still match.
            if (bytes_at_ != at || bytes_.size() != length / GROUP_CHARS * GROUP_BYTES)
                decode(at, length);
            found_(window.number, static_cast<int>(i), bytes_.data(), bytes_.size());
            return;
        }
    }
}

std::vector<bool> BlockLocator::locate_first()
{
    // A resync may find a block of a later window. next_ then lies past this end, and the next
    // call carries on from there.
    const std::uint64_t end = windows_.front().first + windows_.front().blocks.size();
    while (next_ < end && !exhausted_) {
        const std::size_t length = block(next_).length;
        if (agrees(next_, position_)) {
            mark_found(next_, position_);
            position_ += length;
            ++next_;
            continue;
        }
        std::uint64_t found = 0;
        std::uint64_t where = 0;
        if (!resync(position_, found, where)) {
            exhausted_ = true;
            break;
        }
        // The bytes must be handed over before the release below, since mark_found may have to
        // decode the characters again.
        mark_found(found, where);
        position_ = where + block(found).length;
        next_ = found + 1;
        chars_.release_before(position_);
    }
    // Done even when the search is exhausted, as this looks from the other end of the text.
    if (last_held_ && windows_.size() == 1)
        find_the_last_from_the_end();
    std::vector<bool> found = std::move(windows_.front().found);
    windows_.pop_front();
    // The dropped window's checks must leave the index, and the window that was only confirming
    // may now supply candidates.
    index_candidates();
    return found;
}

// The check is taken from the bytes, which a block found is wanted as: the
// characters are whole groups of the alphabet, so the bytes give them back.
bool BlockLocator::agrees(std::uint64_t index, std::uint64_t at)
{
    const SoughtBlock& sought = block(index);
    // Characters released already cannot be looked at again.
    if (at < chars_.first_held() || !chars_.holds(at + sought.length))
        return false;
    decode(at, sought.length);
    return sought.accepts(groups_check(bytes_.data(), bytes_.size()));
}

void BlockLocator::decode(std::uint64_t at, std::size_t length)
{
    // Four characters give three bytes, so a block of 64 characters decodes to 48.
    bytes_.resize(length / GROUP_CHARS * GROUP_BYTES);
    descriptor_of(fastest_variant()).decode(chars_.at(at), length, bytes_.data(), bytes_.size());
    bytes_at_ = at;
}

// Slides a check of each length the candidates have at once: the blocks
// of a file's last window, and its last block, are shorter than the rest,
// and lines lost may have taken every block of the length looked for.
bool BlockLocator::resync(std::uint64_t from, std::uint64_t& found, std::uint64_t& where)
{
    struct Slide {
        std::size_t length;
        RollingCheck rolling;
    };
    std::vector<Slide> slides;
    auto slide_for = [&](std::size_t length) {
        // One slide for each length is enough, and a length that no longer fits in the text gets
        // none.
        if (std::none_of(slides.begin(), slides.end(), [&](const Slide& s) { return s.length == length; }) &&
            chars_.holds(from + length)) {
            slides.push_back({length, RollingCheck(length)});
            slides.back().rolling.start(chars_.at(from));
        }
    };
    // A window's blocks are of one length, but for the file's last block.
    slide_for(block(next_).length);
    for (const Held& window : windows_) {
        if (window.first < candidates_end_ && !window.blocks.empty() &&
            window.first + window.blocks.size() > next_) {
            slide_for(window.blocks.front().length);
            slide_for(window.blocks.back().length);
        }
    }
    for (std::uint64_t at = from; !slides.empty(); ++at) {
        for (const Slide& slide : slides) {
            const std::uint32_t check = slide.rolling.value();
            const std::uint32_t bit = check & CHECK_BITS_MASK;
            // Slides are tried in the order they were added, so at one place the length of the
            // block expected next goes first.
            if ((check_bits_[bit / 64] >> (bit % 64) & 1) != 0 && candidate(from, at, check, slide.length, found)) {
                where = at;
                return true;
            }
        }
        // Moving on needs one more character at the end. With 100 characters left, a slide of 64
        // stops after offset 36 while one of 20 goes on to offset 80. Going backwards keeps the
        // remaining indexes right after an erase.
        for (std::size_t k = slides.size(); k-- > 0;) {
            if (chars_.holds(at + slides[k].length + 1))
                slides[k].rolling.slide(*chars_.at(at), *chars_.at(at + slides[k].length));
            else
                slides.erase(slides.begin() + static_cast<std::ptrdiff_t>(k));
        }
        // Only after the slides have moved, since they read the character at `at` as the one
        // leaving.
        if ((at - from) % RELEASE_EVERY == RELEASE_EVERY - 1)
            chars_.release_before(at + 1);
    }
    return false;
}

bool BlockLocator::candidate(std::uint64_t from, std::uint64_t at, std::uint32_t check, std::size_t length,
                             std::uint64_t& found)
{
    auto first = std::lower_bound(by_check_.begin(), by_check_.end(), std::pair<std::uint32_t, std::uint64_t>{check, 0});
    // Several blocks can share a check; the lowest-numbered one that is confirmed wins, so that no
    // more blocks are skipped than needed.
    std::uint64_t best = candidates_end_;
    for (auto it = first; it != by_check_.end() && it->first == check; ++it) {
        const std::uint64_t j = it->second;
        if (j < next_ || j >= best || is_found(j) || block(j).length != length)
            continue;
        if (confirmed(from, at, j))
            best = j;
    }
    found = best;
    return best < candidates_end_;
}

bool BlockLocator::confirmed(std::uint64_t from, std::uint64_t at, std::uint64_t index)
{
    const std::uint64_t length = block(index).length;
    const std::uint64_t ahead = index - next_;
    // With blocks of 64 characters and one block skipped, a place up to 160 characters past `from`
    // is near enough: two lengths and a half. Farther off, a chance match is likelier and the next
    // block must agree too.
    const bool near_expected = ahead <= 2 && at <= from + (ahead + 1) * length + length / 2;
    if (near_expected || (last_held_ && index + 1 == held_end()))
        return true;
    // The next block may lie in the window that only confirms. If it is not held, the find is
    // refused.
    return index + 1 < held_end() && agrees(index + 1, at + length);
}

// The stream's last block may be shorter than the rest: it ends where the
// stream ends.
void BlockLocator::find_the_last_from_the_end()
{
    const Held& window = windows_.back();
    // Nothing to do if the usual search already found it; handing it over twice is avoided.
    if (window.blocks.empty() || window.found.back())
        return;
    const std::uint64_t last = held_end() - 1;
    const std::size_t length = window.blocks.back().length;
    chars_.read_to_end(length);
    const std::uint64_t total = chars_.total();
    // The length test comes first, as total - length would wrap around in a text shorter than the
    // block.
    if (total >= length && agrees(last, total - length))
        mark_found(last, total - length);
}

}  // namespace asciiconv::recovery
