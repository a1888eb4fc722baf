#include "recovery/repair.h"

#include <algorithm>
#include <cstring>
#include <deque>
#include <optional>
#include <string>
#include <string_view>

#include "channels/channel_reader.h"
#include "codec/codec.h"
#include "codec/reed_solomon.h"
#include "format/ascii_format.h"
#include "format/begin_line.h"
#include "format/fence.h"
#include "format/section.h"
#include "format/trailer.h"
#include "recovery/block_check.h"
#include "recovery/block_locator.h"
#include "recovery/geometry.h"
#include "recovery/groups.h"
#include "recovery/section_line.h"
#include "recovery/text_reading.h"

namespace asciiconv::recovery {

namespace {

constexpr std::size_t SCAN_PIECE = 1 << 20;
constexpr std::size_t STREAM_CHUNK = 256 * 1024;
constexpr std::size_t TABLE_CHUNK = 16 * 1024;
// Windows whose checks are held at once: the one being repaired and two after it.
constexpr int WINDOWS_AHEAD = 2;

// Where the parts of the file stand in its text: the body's characters,
// the trailer line's fields, and the recovery data's lines.
struct FileParts {
    std::uint64_t body_start = 0;
    std::uint64_t body_end = 0;
    Trailer trailer;
    bool name_known_whole = true;
    int percent = 0;
    std::uint64_t section_start = 0;
    std::uint64_t section_end = 0;
    std::size_t closing_fence = NO_FENCE;  // of the fence the file stands in
};

// The body begins after the header; where the header's line was lost, or a
// channel dropped its bytes, at the line after the begin line. The last
// fence line before it opened the fence the file stands in.
std::optional<std::uint64_t> find_body_start(Reading& reading, std::size_t& closing_fence)
{
    const std::string header(HEADER_LENGTH, static_cast<char>(HEADER_BYTE));
    Lines lines(reading, 0);
    bool after_begin_line = false;
    closing_fence = NO_FENCE;
    while (lines.next()) {
        const std::string_view line = lines.line();
        if (const std::size_t run = fence_run(line); run > 0 && lines.begins_a_line())
            closing_fence = run;
        const std::size_t at = line.find(header);
        if (at != std::string_view::npos)
            return lines.start() + at + HEADER_LENGTH;
        if (after_begin_line)
            return lines.start();
        if (line.size() <= BEGIN_LINE_MAX && read_begin_line(line).kind == BeginKind::WHOLE)
            after_begin_line = true;
        else if (line.find(TRAILER_TAG) != std::string_view::npos)
            return std::nullopt;  // a line of the program's own, and no body before it
    }
    return std::nullopt;
}

// The body ends at the end marker, or where the first line of the
// program's own begins when the marker was lost. The tag holds an 's',
// which the alphabet does not: it is looked for from there.
std::optional<std::uint64_t> find_body_end(Reading& reading, std::uint64_t body_start)
{
    const std::size_t s_at = TRAILER_TAG.find('s');
    const std::size_t after_s = TRAILER_TAG.size() - s_at;
    const std::size_t before = s_at + 1;  // the tag's start and the line end before it
    std::vector<unsigned char> piece(SCAN_PIECE);
    for (std::uint64_t from = body_start;;) {
        const std::uint64_t start = from - std::min<std::uint64_t>(before, from - body_start);
        const std::size_t n = reading.read(start, piece.data(), piece.size());
        const std::size_t first = static_cast<std::size_t>(from - start);
        if (n <= first)
            return std::nullopt;
        const bool ends_text = n < piece.size();
        const std::size_t last = ends_text ? n : n - after_s;
        const char* text = reinterpret_cast<const char*>(piece.data());
        const void* end_byte = std::memchr(text + first, END_BYTE, last - first);
        const std::size_t end_at = end_byte ? static_cast<const char*>(end_byte) - text : last;
        for (const char* s = text + first; (s = static_cast<const char*>(std::memchr(s, 's', end_at - (s - text))));
             ++s) {
            const std::size_t k = static_cast<std::size_t>(s - text);
            if (k < before || start + k - s_at <= body_start)
                continue;
            const std::size_t line = k - s_at;
            if (std::string_view(text + line, std::min(TRAILER_TAG.size(), n - line)) == TRAILER_TAG &&
                is_line_end(piece[line - 1]))
                return start + line;
        }
        if (end_byte)
            return start + end_at;
        if (ends_text)
            return std::nullopt;
        from = start + last;
    }
}

// After the body: its trailer line, then the recovery data's section line,
// other sections before it allowed, and the section's lines.
bool find_section(Reading& reading, FileParts& parts)
{
    Lines lines(reading, parts.body_end);
    bool trailer_found = false;
    bool in_other_section = false;
    while (!parts.percent) {
        if (!lines.next())
            return false;
        const std::string_view line = lines.line();
        const std::size_t tag = line.find(TRAILER_TAG);
        if (!trailer_found) {
            if (tag == std::string_view::npos) {
                if (lines.start() > parts.body_end + TRAILER_SEARCH_BOUND)
                    return false;
                continue;
            }
            TrailerReading reading_of_line = parse_trailer_line(line.substr(tag));
            if (reading_of_line.found != TrailerFound::VALID)
                return false;
            parts.trailer = reading_of_line.trailer;
            parts.name_known_whole = reading_of_line.check != LineCheck::DISAGREES;
            trailer_found = true;
        } else if (tag != std::string_view::npos) {
            if (std::optional<int> percent = parse_section_line(line.substr(tag)))
                parts.percent = *percent;
            else if (is_section_line(line.substr(tag)))
                in_other_section = true;
            else
                return false;
        } else if (!in_other_section || !is_section_data_line(line, parts.closing_fence)) {
            return false;
        }
    }
    parts.section_start = parts.section_end = 0;
    bool first = true;
    while (lines.next() && is_section_data_line(lines.line(), parts.closing_fence)) {
        if (first)
            parts.section_start = lines.start();
        first = false;
        parts.section_end = lines.end();
    }
    return true;
}

std::optional<FileParts> find_parts(Reading& reading)
{
    FileParts parts;
    std::optional<std::uint64_t> start = find_body_start(reading, parts.closing_fence);
    if (!start)
        return std::nullopt;
    parts.body_start = *start;
    std::optional<std::uint64_t> end = find_body_end(reading, parts.body_start);
    if (!end)
        return std::nullopt;
    parts.body_end = *end;
    if (!find_section(reading, parts))
        return std::nullopt;
    return parts;
}

std::uint64_t chars_of(std::uint64_t bytes) { return bytes / GROUP_BYTES * GROUP_CHARS; }

// The windows of the file: every full one is cut alike, the last one on its own.
class Windows {
public:
    Windows(std::uint64_t size, int percent)
        : size_(size), count_(static_cast<int>((size + WINDOW_BYTES - 1) / WINDOW_BYTES)),
          full_(window_geometry(0, WINDOW_BYTES, percent)),
          last_(window_geometry((count_ - 1) * WINDOW_BYTES, size - (count_ - 1) * WINDOW_BYTES, percent))
    {
    }

    int count() const { return count_; }
    std::uint64_t size() const { return size_; }

    WindowGeometry of(int w) const
    {
        if (w == count_ - 1)
            return last_;
        WindowGeometry geometry = full_;
        geometry.start = static_cast<std::uint64_t>(w) * WINDOW_BYTES;
        return geometry;
    }

    std::uint64_t data_blocks() const { return static_cast<std::uint64_t>(count_ - 1) * full_.blocks + last_.blocks; }
    std::uint64_t recovery_blocks() const
    {
        return static_cast<std::uint64_t>(count_ - 1) * full_.recovery_blocks() + last_.recovery_blocks();
    }

private:
    std::uint64_t size_;
    int count_;
    WindowGeometry full_;
    WindowGeometry last_;
};

// One copy of the table of checks, read front to back.
class TableCopy {
public:
    TableCopy(Reading& reading, std::uint64_t from, std::uint64_t to, std::uint64_t table_chars)
        : chars_(reading, from, to, TABLE_CHUNK), table_chars_(table_chars)
    {
    }

    // The check of entry `entry`, entries asked in order; false when the copy does not hold it.
    bool entry(std::uint64_t entry, std::uint32_t& check)
    {
        const std::uint64_t byte = entry * CHECK_BYTES;
        const std::uint64_t first_group = byte / GROUP_BYTES;
        const std::uint64_t groups = (byte + CHECK_BYTES - 1) / GROUP_BYTES - first_group + 1;
        const std::uint64_t end = (first_group + groups) * GROUP_CHARS;
        if (end > table_chars_ || !chars_.holds(end))
            return false;
        unsigned char bytes[2 * GROUP_BYTES];
        decode_groups(chars_.at(first_group * GROUP_CHARS), groups * GROUP_CHARS, bytes);
        const unsigned char* b = bytes + byte % GROUP_BYTES;
        check = std::uint32_t{b[0]} << 24 | std::uint32_t{b[1]} << 16 | std::uint32_t{b[2]} << 8 | b[3];
        chars_.release_before(first_group * GROUP_CHARS);
        return true;
    }

private:
    CharCursor chars_;
    std::uint64_t table_chars_;
};

// One stream's copies of the table: the body's checks, or the recovery data's.
struct TableCopies {
    TableCopy copies[TABLE_COPIES];
    std::uint64_t first_entry;  // of the stream's first block

    SoughtBlock sought(std::uint64_t block, std::size_t length)
    {
        SoughtBlock sought;
        sought.length = length;
        for (int copy = 0; copy < TABLE_COPIES; ++copy)
            sought.known[copy] = copies[copy].entry(first_entry + block, sought.checks[copy]);
        return sought;
    }
};

// A window being repaired: its geometry and its data and recovery blocks,
// each at full size (the file's last block padded with zero bytes).
struct WindowBytes {
    WindowGeometry geometry;
    std::vector<unsigned char> data;
    std::vector<unsigned char> recovery;
};

// A block's bytes in its place, the file's last block padded with zero bytes.
void put_block(const unsigned char* bytes, std::size_t n, unsigned char* into, std::size_t held, std::size_t block)
{
    const std::size_t taken = std::min(held, n);
    std::memcpy(into, bytes, taken);
    std::fill(into + taken, into + block, 0);
}

bool write_bytes(ByteSink& output, const unsigned char* bytes, std::size_t n)
{
    for (std::size_t at = 0; at < n;) {
        if (output.room() == 0 && !output.make_room())
            return false;
        const std::size_t piece = std::min(output.room(), n - at);
        std::memcpy(output.data(), bytes + at, piece);
        output.commit(piece);
        at += piece;
    }
    return !output.failed();
}

// The repair of a file whose parts are found: window by window, each
// located in the body and in the recovery data, rebuilt, hashed and put out.
class Repair {
public:
    Repair(Reading& reading, const FileParts& parts, ByteSink& output);
    RepairReport run();

private:
    void add_window();
    WindowBytes& held(int window) { return held_[static_cast<std::size_t>(window - first_held_)]; }
    void found_data(int window, int block, const unsigned char* bytes, std::size_t n);
    void found_recovery(int window, int block, const unsigned char* bytes, std::size_t n);
    bool rebuild(WindowBytes& window, const std::vector<bool>& data_found, const std::vector<bool>& recovery_found);

    const FileParts& parts_;
    ByteSink& output_;
    Windows windows_;
    std::uint64_t table_chars_;
    std::uint64_t recovery_from_ = 0;
    std::uint64_t recovery_to_ = 0;
    std::optional<CharCursor> body_;
    std::optional<CharCursor> recovery_;
    std::optional<TableCopies> data_checks_;
    std::optional<TableCopies> recovery_checks_;
    std::optional<BlockLocator> data_locator_;
    std::optional<BlockLocator> recovery_locator_;
    std::deque<WindowBytes> held_;
    int first_held_ = 0;
    int added_ = 0;
    std::uint64_t data_added_ = 0;
    std::uint64_t recovery_added_ = 0;
    std::vector<std::vector<unsigned char>> spare_;  // buffers of windows done, to be used again
};

Repair::Repair(Reading& reading, const FileParts& parts, ByteSink& output)
    : parts_(parts), output_(output), windows_(parts.trailer.size, parts.percent)
{
    const std::uint64_t entries = windows_.data_blocks() + windows_.recovery_blocks();
    table_chars_ = (entries * CHECK_BYTES + GROUP_BYTES - 1) / GROUP_BYTES * GROUP_CHARS;
    // The first copy of the checks opens the section, the second closes it,
    // and the recovery blocks stand between them.
    std::uint64_t first_held = 0;
    std::uint64_t last_held = 0;
    const std::uint64_t after_first =
        offset_after_chars(reading, parts.section_start, parts.section_end, table_chars_, first_held);
    const std::uint64_t second =
        offset_of_last_chars(reading, parts.section_start, parts.section_end, table_chars_, last_held);
    const bool second_held = last_held == table_chars_;
    if (first_held == table_chars_ && second_held && after_first <= second) {
        recovery_from_ = after_first;
        recovery_to_ = second;
    }
    const std::uint64_t second_from = second_held ? second : parts.section_end;
    auto copies = [&](std::uint64_t first_entry) {
        return TableCopies{{TableCopy(reading, parts.section_start, parts.section_end, table_chars_),
                            TableCopy(reading, second_from, parts.section_end, table_chars_)},
                           first_entry};
    };
    data_checks_.emplace(copies(0));
    recovery_checks_.emplace(copies(windows_.data_blocks()));
    body_.emplace(reading, parts.body_start, parts.body_end, STREAM_CHUNK);
    recovery_.emplace(reading, recovery_from_, recovery_to_, STREAM_CHUNK);
    data_locator_.emplace(*body_, [this](int w, int b, const unsigned char* c, std::size_t n) { found_data(w, b, c, n); });
    recovery_locator_.emplace(*recovery_,
                              [this](int w, int b, const unsigned char* c, std::size_t n) { found_recovery(w, b, c, n); });
}

void Repair::add_window()
{
    const WindowGeometry geometry = windows_.of(added_);
    const bool last = added_ + 1 == windows_.count();
    std::vector<SoughtBlock> data;
    for (int j = 0; j < geometry.blocks; ++j) {
        const std::uint64_t start = geometry.start + static_cast<std::uint64_t>(j) * geometry.block;
        std::uint64_t length = chars_of(geometry.block);
        if (start + geometry.block >= windows_.size())
            length = body_characters(windows_.size()) - chars_of(start);
        data.push_back(data_checks_->sought(data_added_ + j, static_cast<std::size_t>(length)));
    }
    std::vector<SoughtBlock> recovery;
    for (int i = 0; i < geometry.recovery_blocks(); ++i)
        recovery.push_back(
            recovery_checks_->sought(recovery_added_ + i, static_cast<std::size_t>(chars_of(geometry.block))));
    data_added_ += data.size();
    recovery_added_ += recovery.size();
    data_locator_->add_window(std::move(data), last);
    recovery_locator_->add_window(std::move(recovery), last);
    held_.push_back({geometry, {}, {}});
    ++added_;
}

// A window's buffers are made when its first block is found, from those of
// a window done where there is one: no more than a few are ever made.
std::vector<unsigned char>& sized(std::vector<unsigned char>& buffer, std::size_t size,
                                  std::vector<std::vector<unsigned char>>& spare)
{
    if (buffer.size() != size) {
        if (!spare.empty()) {
            buffer = std::move(spare.back());
            spare.pop_back();
        }
        buffer.resize(size);
    }
    return buffer;
}

void Repair::found_data(int window, int block, const unsigned char* bytes_found, std::size_t n)
{
    WindowBytes& bytes = held(window);
    const std::size_t size = bytes.geometry.block;
    std::vector<unsigned char>& data = sized(bytes.data, bytes.geometry.blocks * size, spare_);
    const std::size_t held_bytes =
        static_cast<std::size_t>(std::min<std::uint64_t>(size, bytes.geometry.length - block * size));
    put_block(bytes_found, n, data.data() + block * size, held_bytes, size);
}

void Repair::found_recovery(int window, int block, const unsigned char* bytes_found, std::size_t n)
{
    WindowBytes& bytes = held(window);
    const std::size_t size = bytes.geometry.block;
    std::vector<unsigned char>& recovery = sized(bytes.recovery, bytes.geometry.recovery_blocks() * size, spare_);
    put_block(bytes_found, n, recovery.data() + block * size, size, size);
}

// Each stripe: its data blocks, then its recovery blocks in their order.
bool Repair::rebuild(WindowBytes& bytes, const std::vector<bool>& data_found, const std::vector<bool>& recovery_found)
{
    const WindowGeometry& window = bytes.geometry;
    const std::size_t block = window.block;
    sized(bytes.data, window.blocks * block, spare_);
    sized(bytes.recovery, window.recovery_blocks() * block, spare_);
    std::vector<std::vector<unsigned char*>> shards(window.stripes);
    std::vector<std::vector<int>> lost(window.stripes);
    for (int stripe = 0; stripe < window.stripes; ++stripe) {
        for (int i = 0; i < window.data_of(stripe); ++i) {
            const int j = stripe + i * window.stripes;
            if (!data_found[j])
                lost[stripe].push_back(i);
            shards[stripe].push_back(bytes.data.data() + static_cast<std::size_t>(j) * block);
        }
        shards[stripe].resize(window.data_of(stripe) + window.recovery_of(stripe));
    }
    for (int i = 0; i < window.recovery_blocks(); ++i) {
        int stripe = 0, number = 0;
        window.recovery_place(i, stripe, number);
        shards[stripe][window.data_of(stripe) + number] = bytes.recovery.data() + static_cast<std::size_t>(i) * block;
        if (!recovery_found[i])
            lost[stripe].push_back(window.data_of(stripe) + number);
    }
    for (int stripe = 0; stripe < window.stripes; ++stripe) {
        if (std::none_of(lost[stripe].begin(), lost[stripe].end(),
                         [&](int shard) { return shard < window.data_of(stripe); }))
            continue;  // nothing of the data lost
        if (reed_solomon::rebuild(reed_solomon::fastest_engine(), window.data_of(stripe), window.recovery_of(stripe),
                                  lost[stripe], shards[stripe], block) != reed_solomon::RebuildOutcome::REBUILT)
            return false;
    }
    return true;
}

RepairReport Repair::run()
{
    RepairReport report;
    report.blocks = static_cast<int>(windows_.data_blocks());
    report.rebuildable = static_cast<int>(windows_.recovery_blocks());
    while (added_ < std::min(windows_.count(), WINDOWS_AHEAD + 1))
        add_window();
    ContentHash hash = new_content_hash();
    bool beyond = false;
    for (int w = 0; w < windows_.count(); ++w) {
        const std::vector<bool> data_found = data_locator_->locate_first();
        const std::vector<bool> recovery_found = recovery_locator_->locate_first();
        const int data_lost = static_cast<int>(std::count(data_found.begin(), data_found.end(), false));
        report.repaired += data_lost;
        report.damaged += data_lost + static_cast<int>(std::count(recovery_found.begin(), recovery_found.end(), false));
        WindowBytes& bytes = held_.front();
        beyond = beyond || !rebuild(bytes, data_found, recovery_found);
        if (!beyond) {
            hash.add(bytes.data.data(), bytes.geometry.length);
            if (!write_bytes(output_, bytes.data.data(), bytes.geometry.length)) {
                report.outcome = RepairOutcome::WRITE_FAILED;
                return report;
            }
        }
        spare_.push_back(std::move(bytes.data));
        spare_.push_back(std::move(bytes.recovery));
        held_.pop_front();
        ++first_held_;
        if (added_ < windows_.count())
            add_window();
    }
    report.outcome = RepairOutcome::BEYOND_REPAIR;
    if (beyond)
        return report;
    report.rebuilt = true;
    if (hash.value() == parts_.trailer.hash) {
        report.outcome = RepairOutcome::REPAIRED;
        report.trailer = parts_.trailer;
        report.name_known_whole = parts_.name_known_whole;
    }
    return report;
}

}  // namespace

RepairReport repair_file(RepairText& text, ByteSink& output)
{
    Reading reading{text};
    std::optional<FileParts> parts = find_parts(reading);
    RepairReport report;
    if (parts && parts->trailer.size > 0) {
        Repair repair(reading, *parts, output);
        report = repair.run();
    }
    if (reading.failed)
        report.outcome = RepairOutcome::READ_FAILED;
    return report;
}

}  // namespace asciiconv::recovery
