/*
 * Rebuilds the missing or damaged parts of a split file inside the work file, from the recovery
 * parts decoded after the whole. While the set is read, recovery parts are recorded and damage is
 * put aside. repair() then sorts data and recovery shards into intact and lost by checksum, and
 * hands the lost ones to the recovery code through WorkShards, which turns shard positions into
 * work file offsets. Both sides share one vector of spans: an empty entry is a lost part, and a
 * rebuilt place fills it in. Only a whole that is covered without gaps and matches its checksum is
 * accepted and cut to size.
 */
#include "batch/set_repair.h"

#include <algorithm>
#include <memory>
#include <optional>

#include "codec/codec.h"
#include "files/file_errors.h"
#include "recovery/set_recovery.h"

namespace asciiconv::batch {

namespace {

// Parts are hashed piece by piece, so the memory a check takes does not grow with the part.
constexpr std::size_t CHECK_PIECE = 1u << 20;  // bytes read back at a time to check a part

struct Span {
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
};

// The shards of the set as the work file holds them: a part's place from
// what the joiner knows of it, its slice from the work file, a recovery
// part's shard after the whole. A rebuilt part's place comes first in its
// shard and says where its slice goes, once it fits the whole.
class WorkShards final : public recovery::Shards {
public:
    // The work file, the set and the spans are held by reference and must outlive this object;
    // writes change the caller's spans.
    WorkShards(files::FileSink& work, const PartFields& set, std::uint64_t shard,
               std::vector<std::optional<Span>>& spans)
        : work_(work), set_(set), shard_(shard), spans_(spans)
    {
    }

    // Shards below set.count are put together on the fly as place, slice, then zeros up to the
    // shard's length; the work file stores neither the place nor the padding of a data part. That
    // part's span must be known.
    bool read(int shard, std::uint64_t at, unsigned char* into, std::size_t n) override
    {
        const std::uint64_t index = static_cast<std::uint64_t>(shard);
        if (index >= set_.count)
            return read_fully(set_.whole_size + (index - set_.count) * shard_ + at, into, n);
        const Span& span = *spans_[index];
        unsigned char place[recovery::SHARD_PLACE_BYTES];
        recovery::put_shard_place(span.offset, span.size, place);
        // Zeros first: a slice shorter than its shard must read as zero padded, whatever the
        // buffer held before.
        std::fill(into, into + n, 0);
        for (std::size_t i = 0; i < n && at + i < recovery::SHARD_PLACE_BYTES; ++i)
            into[i] = place[at + i];
        std::uint64_t from = 0, to = 0;
        slice_in_column(span, at, n, from, to);
        return from >= to ||
               read_fully(span.offset + from - recovery::SHARD_PLACE_BYTES, into + (from - at),
                          static_cast<std::size_t>(to - from));
    }

    // The column at 0 must come before the others of its shard, because it sets the span that they
    // are placed by. Padding after the slice is dropped: written out, it would land on the next
    // part.
    bool write(int shard, std::uint64_t at, const unsigned char* bytes, std::size_t n) override
    {
        std::optional<Span>& span = spans_[static_cast<std::size_t>(shard)];
        if (at == 0) {
            // A column holds the place whole: it is at least that wide.
            Span rebuilt;
            recovery::read_shard_place(bytes, rebuilt.offset, rebuilt.size);
            // The offset is tested before it is subtracted, so the last comparison cannot wrap
            // below zero.
            if (rebuilt.size > shard_ - recovery::SHARD_PLACE_BYTES || rebuilt.offset > set_.whole_size ||
                rebuilt.size > set_.whole_size - rebuilt.offset) {
                misplaced_ = true;
                return false;
            }
            span = rebuilt;
        }
        std::uint64_t from = 0, to = 0;
        slice_in_column(*span, at, n, from, to);
        return from >= to || work_.write_at(bytes + (from - at), static_cast<std::size_t>(to - from),
                                            span->offset + from - recovery::SHARD_PLACE_BYTES);
    }

    // A rebuilt place did not fit the whole: the recovery parts were not what they said.
    bool misplaced() const { return misplaced_; }

private:
    // The bytes of the slice within the column at..at + n of its shard.
    static void slice_in_column(const Span& span, std::uint64_t at, std::size_t n, std::uint64_t& from,
                                std::uint64_t& to)
    {
        // With P place bytes and a slice of 100, a column of 50 at P + 80 gives P + 80 to P + 100:
        // 20 bytes of slice, then padding. A column wholly inside the padding gives from >= to,
        // which callers take as nothing to move.
        from = std::max<std::uint64_t>(at, recovery::SHARD_PLACE_BYTES);
        to = std::min<std::uint64_t>(at + n, recovery::SHARD_PLACE_BYTES + span.size);
    }

    bool read_fully(std::uint64_t offset, unsigned char* into, std::size_t n)
    {
        return recovery::read_fully([&](std::uint64_t at, unsigned char* to, std::size_t length) {
            return work_.read_at(to, length, at);
        }, offset, into, n);
    }

    files::FileSink& work_;
    const PartFields& set_;
    // Length of each shard, place bytes included.
    std::uint64_t shard_;
    std::vector<std::optional<Span>>& spans_;
    bool misplaced_ = false;
};

// Whether bytes offset..offset + size of the work file have this checksum;
// none when they could not be read.
std::optional<bool> holds(files::FileSink& work, std::uint64_t offset, std::uint64_t size, std::uint64_t hash,
                          unsigned char* buffer)
{
    ContentHash counted = new_content_hash();
    for (std::uint64_t at = 0; at < size;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(CHECK_PIECE, size - at));
        long got = work.read_at(buffer, want, offset + at);
        if (got <= 0)
            return std::nullopt;
        // A short read is no failure: only what arrived is counted, and the loop asks for the
        // rest.
        counted.add(buffer, static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return counted.value() == hash;
}

bool tell_read_error(Reporter& reporter, const SetWork& work)
{
    reporter.complain(work.shown, with_reason("read error", files::last_error()));
    return false;
}

}  // namespace

// The first recovery part sets the count and shard size that later ones must match. An identical
// copy is accepted and changes nothing.
bool SetRepair::take_recovery_part(Reporter& reporter, const PartFields& fields, const Trailer& trailer,
                                   std::uint64_t recovery_parts, const std::string& shown, const std::string& context)
{
    const RecoveryPartSeen seen{trailer.size, trailer.hash};
    if (recovery_.empty())
        recovery_parts_ = recovery_parts;
    auto before = recovery_.find(fields.place.number);
    // Tested before the size, so a copy of another size is told as a differing copy.
    if (before != recovery_.end() && !(before->second == seen)) {
        reporter.complain(shown, context + "differs from another copy of recovery part " +
                                     std::to_string(fields.place.number) + " of the set");
        return false;
    }
    if (recovery_parts != recovery_parts_ || (!recovery_.empty() && recovery_.begin()->second.size != seen.size)) {
        reporter.complain(shown, context + "does not agree with the recovery parts before it: the set is damaged");
        return false;
    }
    recovery_.emplace(fields.place.number, seen);
    return true;
}

void SetRepair::defer_damage(const std::string& shown, const std::string& complaint)
{
    deferred_.push_back({shown, complaint});
}

bool SetRepair::tell_deferred_damage(Reporter& reporter) const
{
    if (!deferred_.empty())
        reporter.complain(deferred_.front().shown, deferred_.front().complaint);
    return false;
}

bool SetRepair::repair(Reporter& reporter, const PartFields& set, const std::vector<PartAtHand>& parts, SetWork work)
{
    if (recovery_.empty())
        return tell_deferred_damage(reporter);
    const std::uint64_t shard = recovery_.begin()->second.size;
    // Past this check, shard less the place bytes cannot wrap, here or in WorkShards. It also
    // comes before the count sizes the spans and is narrowed to int.
    if (!recovery::fits_one_stripe(set.count, recovery_parts_) || shard <= recovery::SHARD_PLACE_BYTES) {
        reporter.complain(work.whole_shown, "the recovery parts do not fit the set: the set is damaged");
        return false;
    }
    std::unique_ptr<unsigned char[]> buffer(new unsigned char[CHECK_PIECE]);
    // Every part at hand is checked again where it stands: a damaged part
    // before it may have written past its own place.
    std::vector<std::optional<Span>> spans(set.count);
    std::vector<int> lost;
    for (const PartAtHand& part : parts) {
        // A part skipped here keeps an empty span and so counts as lost. Number 0 would index
        // before the first span.
        if (part.number < 1 || part.number > set.count || part.size > shard - recovery::SHARD_PLACE_BYTES)
            continue;
        std::optional<bool> whole = holds(work.file, part.offset, part.size, part.hash, buffer.get());
        if (!whole)
            return tell_read_error(reporter, work);
        if (*whole)
            spans[part.number - 1] = Span{part.offset, part.size};
    }
    for (std::uint64_t i = 0; i < set.count; ++i) {
        if (!spans[i])
            lost.push_back(static_cast<int>(i));
    }
    // Taken before lost recovery parts join the list, so it counts data parts only.
    const std::uint64_t lost_parts = lost.size();
    for (std::uint64_t p = 0; p < recovery_parts_; ++p) {
        // Part numbers start at 1, shard indexes at 0: with 20 parts, the second recovery part (p
        // = 1) is number 22 and shard 21.
        auto seen = recovery_.find(set.count + 1 + p);
        // A recovery part never seen stays false, which is lost; only a failed read gives none.
        std::optional<bool> whole = false;
        if (seen != recovery_.end())
            whole = holds(work.file, set.whole_size + p * shard, shard, seen->second.hash, buffer.get());
        if (!whole)
            return tell_read_error(reporter, work);
        if (!*whole)
            lost.push_back(static_cast<int>(set.count + p));
    }
    // Lost recovery parts use up the allowance too: with 3 recovery parts, 2 data and 2 recovery
    // parts lost make 4, too many.
    if (lost.size() > recovery_parts_) {
        reporter.complain(work.whole_shown, std::to_string(lost.size()) + " of " +
                                                std::to_string(set.count + recovery_parts_) +
                                                " parts missing or damaged, the recovery rebuilds at most " +
                                                std::to_string(recovery_parts_));
        return false;
    }
    const recovery::SetGeometry geometry{static_cast<int>(set.count), static_cast<int>(recovery_parts_), shard};
    WorkShards shards(work.file, set, shard, spans);
    // With no data part lost there is nothing to rebuild, even if recovery parts are: their bytes
    // are cut off at the end.
    switch (lost_parts == 0 ? recovery::SetCoding::DONE : recovery::rebuild_lost_shards(geometry, lost, shards)) {
    case recovery::SetCoding::DONE:
        break;
    case recovery::SetCoding::READ_FAILED:
        return tell_read_error(reporter, work);
    case recovery::SetCoding::WRITE_FAILED:
        // No write failed here: the place was refused and its span left empty, so the loop below
        // tells the set is damaged.
        if (shards.misplaced())
            break;
        reporter.complain(work.shown, with_reason("write error", work.file.error_number()));
        return false;
    case recovery::SetCoding::TOO_MANY_LOST:
        reporter.complain(work.whole_shown, "the recovery parts cannot rebuild the parts lost: the set is damaged");
        return false;
    }
    // The parts, rebuilt or not, must cover the whole one after the other.
    std::uint64_t expected = 0;
    // Parts of 100, 100 and 40 bytes must start at 0, 100 and 200, leaving expected at 240. An
    // empty span, a gap or an overlap fails.
    for (const std::optional<Span>& span : spans) {
        if (!span || span->offset != expected) {
            reporter.complain(work.whole_shown, "the parts do not fit together after the repair: the set is damaged");
            return false;
        }
        expected += span->size;
    }
    // Rebuilt parts were not checked by a checksum of their own, so this one vouches for them.
    std::optional<bool> whole = holds(work.file, 0, set.whole_size, set.whole_hash, buffer.get());
    if (!whole)
        return tell_read_error(reporter, work);
    if (expected != set.whole_size || !*whole) {
        reporter.complain(work.whole_shown,
                          "checksum mismatch of the whole file after the repair: the data is damaged");
        return false;
    }
    repaired_ = lost_parts;
    return cut_at_whole(reporter, set, work);
}

bool SetRepair::cut_at_whole(Reporter& reporter, const PartFields& set, SetWork work) const
{
    // Without recovery parts nothing was put past the whole, and the file is left as it is.
    if (recovery_.empty() || work.file.cut_at(set.whole_size))
        return true;
    reporter.complain(work.shown, with_reason("write error", work.file.error_number()));
    return false;
}

std::string repaired_parts_text(std::uint64_t repaired, std::uint64_t count)
{
    return "repaired " + std::to_string(repaired) + " of " + std::to_string(count) + " parts";
}

}  // namespace asciiconv::batch
