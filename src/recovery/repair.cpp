#include "recovery/repair.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "codec/codec.h"
#include "codec/reed_solomon.h"
#include "format/ascii_format.h"
#include "format/section.h"
#include "format/trailer.h"
#include "recovery/block_check.h"
#include "recovery/geometry.h"
#include "recovery/groups.h"
#include "recovery/section_line.h"

namespace asciiconv::recovery {

namespace {

constexpr std::int64_t NOT_FOUND = -1;

std::string_view text_of(std::span<const unsigned char> bytes)
{
    return {reinterpret_cast<const char*>(bytes.data()), bytes.size()};
}

// The parts of the file the repair reads: the body's characters, the
// trailer line and the recovery data's characters.
struct FileParts {
    std::vector<unsigned char> body;
    Trailer trailer;
    int percent = 0;
    std::vector<unsigned char> section;
};

std::size_t line_end_at(std::string_view text, std::size_t from)
{
    std::size_t end = text.find_first_of("\r\n", from);
    return end == std::string_view::npos ? text.size() : end;
}

std::size_t next_line(std::string_view text, std::size_t end)
{
    while (end < text.size() && (text[end] == '\r' || text[end] == '\n'))
        ++end;
    return end;
}

bool begins_with_tag(std::string_view text, std::size_t at)
{
    return text.substr(at, TRAILER_TAG.size()) == TRAILER_TAG;
}

void append_alphabet(std::string_view text, std::size_t from, std::size_t to, std::vector<unsigned char>& chars)
{
    if (chars.empty())
        chars.reserve(to - from);  // the body, at once; a section grows line by line
    for (std::size_t i = from; i < to; ++i) {
        if (is_alphabet(static_cast<unsigned char>(text[i])))
            chars.push_back(static_cast<unsigned char>(text[i]));
    }
}

std::optional<FileParts> read_parts(std::string_view text)
{
    const std::string header(HEADER_LENGTH, static_cast<char>(HEADER_BYTE));
    std::size_t body_start = text.find(header);
    if (body_start == std::string_view::npos)
        return std::nullopt;
    body_start += HEADER_LENGTH;

    // The body ends at the end marker, or where the first line of the
    // program's own begins when the marker was lost.
    std::size_t body_end = text.find(static_cast<char>(END_BYTE), body_start);
    // The tag holds an 's', which the alphabet does not: looked for from it.
    const std::string_view tag_from_s = TRAILER_TAG.substr(TRAILER_TAG.find('s'));
    const std::size_t before_s = TRAILER_TAG.size() - tag_from_s.size();
    for (std::size_t at = text.find(tag_from_s, body_start); at != std::string_view::npos && at < body_end;
         at = text.find(tag_from_s, at + 1)) {
        std::size_t line = at - std::min(at, before_s);
        if (line > body_start && begins_with_tag(text, line) && (text[line - 1] == '\r' || text[line - 1] == '\n')) {
            body_end = line;
            break;
        }
    }
    if (body_end == std::string_view::npos)
        return std::nullopt;

    FileParts parts;
    append_alphabet(text, body_start, body_end, parts.body);
    bool trailer_found = false;
    std::size_t line = body_end;
    for (; line < text.size(); line = next_line(text, line_end_at(text, line))) {
        std::size_t tag = text.find(TRAILER_TAG, line);
        if (tag == std::string_view::npos)
            return std::nullopt;
        line = tag;
        std::string_view whole = text.substr(line, line_end_at(text, line) - line);
        if (!trailer_found) {
            TrailerReading reading = parse_trailer_line(whole);
            if (reading.found != TrailerFound::VALID)
                return std::nullopt;
            parts.trailer = reading.trailer;
            trailer_found = true;
            continue;
        }
        if (std::optional<int> percent = parse_section_line(whole)) {
            parts.percent = *percent;
            break;
        }
    }
    if (parts.percent == 0)
        return std::nullopt;
    for (line = next_line(text, line_end_at(text, line)); line < text.size();
         line = next_line(text, line_end_at(text, line))) {
        std::string_view whole = text.substr(line, line_end_at(text, line) - line);
        if (!is_section_data_line(whole))
            break;
        append_alphabet(whole, 0, whole.size(), parts.section);
    }
    return parts;
}

struct BlockSpan {
    std::uint64_t expected;  // where the block's characters begin in undamaged text
    std::size_t length;      // characters
};

// The checks of every block, from either copy of the table.
class Checks {
public:
    Checks(const std::vector<unsigned char>& section, std::size_t entries)
        : entries_(entries), table_chars_((entries * CHECK_BYTES + GROUP_BYTES - 1) / GROUP_BYTES * GROUP_CHARS)
    {
        copies_[0] = copy_at(section, 0);
        if (section.size() >= table_chars_)
            copies_[1] = copy_at(section, section.size() - table_chars_);
    }

    std::size_t table_chars() const { return table_chars_; }

    bool accepts(std::size_t entry, std::uint32_t check) const
    {
        for (const auto& copy : copies_) {
            if (entry < copy.size() && copy[entry] == check)
                return true;
        }
        return false;
    }

    const std::vector<std::uint32_t>& copy(int i) const { return copies_[i]; }

private:
    std::vector<std::uint32_t> copy_at(const std::vector<unsigned char>& section, std::size_t from) const
    {
        std::size_t chars = std::min(table_chars_, section.size() - std::min(from, section.size()));
        chars = chars / GROUP_CHARS * GROUP_CHARS;
        std::vector<unsigned char> bytes(chars / GROUP_CHARS * GROUP_BYTES);
        decode_groups(section.data() + from, chars, bytes.data());
        std::vector<std::uint32_t> checks;
        for (std::size_t i = 0; i + CHECK_BYTES <= bytes.size() && checks.size() < entries_; i += CHECK_BYTES)
            checks.push_back(std::uint32_t{bytes[i]} << 24 | std::uint32_t{bytes[i + 1]} << 16 |
                             std::uint32_t{bytes[i + 2]} << 8 | bytes[i + 3]);
        return checks;
    }

    std::size_t entries_;
    std::size_t table_chars_;
    std::vector<std::uint32_t> copies_[TABLE_COPIES];
};

// Finds each block in `chars`: where the one before it ended when its
// check agrees there, or else by sliding its check along the text from
// there until some block not yet found agrees (and the block after it
// too, unless it stands about where it was expected).
class Locator {
public:
    Locator(const std::vector<unsigned char>& chars, const std::vector<BlockSpan>& blocks, const Checks& checks,
            std::size_t first_entry)
        : chars_(chars), blocks_(blocks), checks_(checks), first_entry_(first_entry), at_(blocks.size(), NOT_FOUND)
    {
        for (int copy = 0; copy < TABLE_COPIES; ++copy) {
            const auto& values = checks.copy(copy);
            for (std::size_t i = 0; i < blocks.size(); ++i) {
                if (first_entry + i < values.size())
                    by_check_.emplace(values[first_entry + i], i);
            }
        }
    }

    std::vector<std::int64_t> locate()
    {
        std::uint64_t position = 0;
        std::size_t i = 0;
        while (i < blocks_.size()) {
            if (at_[i] == NOT_FOUND && agrees(i, position)) {
                at_[i] = static_cast<std::int64_t>(position);
                position += blocks_[i].length;
                ++i;
                continue;
            }
            if (at_[i] != NOT_FOUND) {
                position = static_cast<std::uint64_t>(at_[i]) + blocks_[i].length;
                ++i;
                continue;
            }
            std::size_t found = 0;
            std::uint64_t where = 0;
            if (!resync(i, position, found, where))
                break;
            at_[found] = static_cast<std::int64_t>(where);
            position = where + blocks_[found].length;
            i = found + 1;
        }
        find_the_last_from_the_end();
        return at_;
    }

private:
    bool agrees(std::size_t i, std::uint64_t position) const
    {
        const std::size_t length = blocks_[i].length;
        return position + length <= chars_.size() &&
               checks_.accepts(first_entry_ + i, block_check(chars_.data() + position, length));
    }

    bool resync(std::size_t i, std::uint64_t from, std::size_t& found, std::uint64_t& where)
    {
        const std::size_t length = blocks_[i].length;
        if (from + length > chars_.size())
            return false;
        RollingCheck rolling(length);
        rolling.start(chars_.data() + from);
        for (std::uint64_t q = from;; ++q) {
            if (candidate(i, from, q, rolling.value(), found)) {
                where = q;
                return true;
            }
            if (q + length >= chars_.size())
                return false;
            rolling.slide(chars_[q], chars_[q + length]);
        }
    }

    bool candidate(std::size_t i, std::uint64_t from, std::uint64_t q, std::uint32_t check, std::size_t& found) const
    {
        auto [first, last] = by_check_.equal_range(check);
        std::size_t best = blocks_.size();
        for (auto it = first; it != last; ++it) {
            std::size_t j = it->second;
            if (j < i || at_[j] != NOT_FOUND || blocks_[j].length != blocks_[i].length || j >= best)
                continue;
            if (confirmed(i, from, q, j))
                best = j;
        }
        found = best;
        return best < blocks_.size();
    }

    bool confirmed(std::size_t i, std::uint64_t from, std::uint64_t q, std::size_t j) const
    {
        const std::uint64_t length = blocks_[j].length;
        const bool near_expected = j - i <= 2 && q <= from + (j - i + 1) * length + length / 2;
        if (near_expected || j + 1 == blocks_.size())
            return true;
        return agrees(j + 1, q + length);
    }

    // The file's last block is shorter than the rest: it ends where the text ends.
    void find_the_last_from_the_end()
    {
        if (blocks_.empty() || at_.back() != NOT_FOUND)
            return;
        const std::size_t last = blocks_.size() - 1;
        if (chars_.size() >= blocks_[last].length && agrees(last, chars_.size() - blocks_[last].length))
            at_[last] = static_cast<std::int64_t>(chars_.size() - blocks_[last].length);
    }

    const std::vector<unsigned char>& chars_;
    const std::vector<BlockSpan>& blocks_;
    const Checks& checks_;
    std::size_t first_entry_;
    std::vector<std::int64_t> at_;
    std::unordered_multimap<std::uint32_t, std::size_t> by_check_;
};

std::uint64_t chars_of(std::uint64_t bytes) { return bytes / GROUP_BYTES * GROUP_CHARS; }

struct Layout {
    std::vector<WindowGeometry> windows;
    std::vector<BlockSpan> data;      // every data block, window by window
    std::vector<BlockSpan> recovery;  // every recovery block, window by window
};

Layout layout_of(std::uint64_t size, int percent)
{
    Layout layout;
    layout.windows = file_geometry(size, percent);
    std::uint64_t recovery_at = 0;
    for (const WindowGeometry& window : layout.windows) {
        for (int j = 0; j < window.blocks; ++j) {
            std::uint64_t start = window.start + static_cast<std::uint64_t>(j) * window.block;
            std::uint64_t length = chars_of(window.block);
            if (start + window.block >= size)
                length = body_characters(size) - chars_of(start);
            layout.data.push_back({chars_of(start), static_cast<std::size_t>(length)});
        }
        for (int i = 0; i < window.recovery_blocks(); ++i) {
            layout.recovery.push_back({recovery_at, static_cast<std::size_t>(chars_of(window.block))});
            recovery_at += chars_of(window.block);
        }
    }
    return layout;
}

// The bytes of a located block, padded with zero bytes to the block's size.
void block_bytes(const std::vector<unsigned char>& chars, std::int64_t at, std::size_t length, std::size_t held,
                 unsigned char* into, std::size_t block)
{
    std::vector<unsigned char> decoded(length / GROUP_CHARS * GROUP_BYTES);
    decode_groups(chars.data() + at, length, decoded.data());
    std::fill(into, into + block, 0);
    std::copy_n(decoded.begin(), std::min(held, decoded.size()), into);
}

}  // namespace

RepairReport repair_file(std::span<const unsigned char> file, std::vector<unsigned char>& bytes)
{
    RepairReport report;
    std::optional<FileParts> parts = read_parts(text_of(file));
    if (!parts)
        return report;
    const std::uint64_t size = parts->trailer.size;
    Layout layout = layout_of(size, parts->percent);
    const std::size_t entries = layout.data.size() + layout.recovery.size();
    Checks checks(parts->section, entries);
    std::vector<unsigned char> recovery_chars;
    if (parts->section.size() > 2 * checks.table_chars())
        recovery_chars.assign(parts->section.begin() + static_cast<std::ptrdiff_t>(checks.table_chars()),
                              parts->section.end() - static_cast<std::ptrdiff_t>(checks.table_chars()));
    std::vector<std::int64_t> data_at = Locator(parts->body, layout.data, checks, 0).locate();
    std::vector<std::int64_t> recovery_at =
        Locator(recovery_chars, layout.recovery, checks, layout.data.size()).locate();

    report.blocks = static_cast<int>(layout.data.size());
    for (std::int64_t at : data_at)
        report.damaged += at == NOT_FOUND ? 1 : 0;
    for (std::int64_t at : recovery_at)
        report.damaged += at == NOT_FOUND ? 1 : 0;
    for (const WindowGeometry& window : layout.windows)
        report.rebuildable += window.recovery_blocks();

    bytes.assign(size, 0);
    std::size_t first_data = 0;
    std::size_t first_recovery = 0;
    bool beyond = false;
    for (const WindowGeometry& window : layout.windows) {
        const std::size_t block = window.block;
        std::vector<unsigned char> data(static_cast<std::size_t>(window.blocks) * block);
        std::vector<unsigned char> recovery(static_cast<std::size_t>(window.recovery_blocks()) * block);
        for (int j = 0; j < window.blocks; ++j) {
            std::size_t index = first_data + j;
            std::size_t held = static_cast<std::size_t>(std::min<std::uint64_t>(block, window.length - j * block));
            if (data_at[index] != NOT_FOUND)
                block_bytes(parts->body, data_at[index], layout.data[index].length, held, data.data() + j * block,
                            block);
        }
        for (int i = 0; i < window.recovery_blocks(); ++i) {
            std::size_t index = first_recovery + i;
            if (recovery_at[index] != NOT_FOUND)
                block_bytes(recovery_chars, recovery_at[index], layout.recovery[index].length, block,
                            recovery.data() + i * block, block);
        }
        // Each stripe: its data blocks, then its recovery blocks in their order.
        std::vector<std::vector<unsigned char*>> shards(window.stripes);
        std::vector<std::vector<int>> lost(window.stripes);
        for (int stripe = 0; stripe < window.stripes; ++stripe) {
            for (int i = 0; i < window.data_of(stripe); ++i) {
                int j = stripe + i * window.stripes;
                if (data_at[first_data + j] == NOT_FOUND) {
                    lost[stripe].push_back(i);
                    ++report.repaired;
                }
                shards[stripe].push_back(data.data() + static_cast<std::size_t>(j) * block);
            }
            shards[stripe].resize(window.data_of(stripe) + window.recovery_of(stripe));
        }
        for (int i = 0; i < window.recovery_blocks(); ++i) {
            int stripe = 0, number = 0;
            window.recovery_place(i, stripe, number);
            shards[stripe][window.data_of(stripe) + number] = recovery.data() + static_cast<std::size_t>(i) * block;
            if (recovery_at[first_recovery + i] == NOT_FOUND)
                lost[stripe].push_back(window.data_of(stripe) + number);
        }
        for (int stripe = 0; stripe < window.stripes && !beyond; ++stripe) {
            if (reed_solomon::rebuild(reed_solomon::fastest_engine(), window.data_of(stripe),
                                      window.recovery_of(stripe), lost[stripe], shards[stripe],
                                      block) != reed_solomon::RebuildOutcome::REBUILT)
                beyond = true;
        }
        if (!beyond)
            std::copy_n(data.begin(), window.length, bytes.begin() + static_cast<std::ptrdiff_t>(window.start));
        first_data += window.blocks;
        first_recovery += window.recovery_blocks();
    }
    report.outcome = RepairOutcome::BEYOND_REPAIR;
    if (beyond)
        return report;
    report.rebuilt = true;
    ContentHash hash = new_content_hash();
    hash.add(bytes.data(), bytes.size());
    if (hash.value() == parts->trailer.hash)
        report.outcome = RepairOutcome::REPAIRED;
    return report;
}

}  // namespace asciiconv::recovery
