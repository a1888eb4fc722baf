/*
 * Keeps a split's input aside as it is read, then turns it into recovery parts. KeptInput copies
 * each window into a spill file while passing it on. Afterwards write_recovery_parts presents the
 * slices to the recovery code as shards of one length through SplitShards, which appends the
 * results to a second spill file. RecoveryShardReading picks one shard out of that file, and
 * write_recovery_part encodes it as a part. The slices must have been read through KeptInput
 * first, since the shards come from what it kept.
 */
#include "batch/recovery_parts.h"

#include <algorithm>
#include <memory>

#include "batch/fencing.h"
#include "codec/trailer_line.h"
#include "files/file_errors.h"
#include "format/begin_line.h"
#include "format/fence.h"
#include "format/recovery_part.h"
#include "recovery/set_recovery.h"

namespace asciiconv::batch {

namespace {

using recovery::SetGeometry;

bool read_fully(files::SpillFile& file, std::uint64_t offset, unsigned char* into, std::size_t n)
{
    return recovery::read_fully([&](std::uint64_t at, unsigned char* to, std::size_t length) {
        return file.read_at(at, to, length);
    }, offset, into, n);
}

// The parts' shards from the input kept aside; the recovery shards go to a
// temporary file of their own, column after column, each column's shards
// one after the other.
class SplitShards final : public recovery::Shards {
public:
    SplitShards(files::SpillFile& input, const std::vector<SliceSpan>& slices, files::SpillFile& recovery)
        : input_(input), slices_(slices), recovery_(recovery)
    {
    }

    // A shard is the place, then the slice's bytes, then zeros up to the length all shards share.
    // This fills n bytes of that layout, starting at position `at`.
    bool read(int shard, std::uint64_t at, unsigned char* into, std::size_t n) override
    {
        const SliceSpan& slice = slices_[static_cast<std::size_t>(shard)];
        unsigned char place[recovery::SHARD_PLACE_BYTES];
        recovery::put_shard_place(slice.offset, slice.size, place);
        // Zeros go in first: whatever neither the place nor the slice covers below is left as
        // padding.
        std::fill(into, into + n, 0);
        for (std::size_t i = 0; i < n && at + i < recovery::SHARD_PLACE_BYTES; ++i)
            into[i] = place[at + i];
        // The slice's bytes in this column: from..to of the slice.
        const std::uint64_t column_end = at + n;
        // Positions here count from the shard's start, so the place's length is taken off again to
        // read the input. With a place of P bytes and a slice of 100, a column from 0 to P + 40
        // gives from = P and to = P + 40: the slice's first 40 bytes land at into + P.
        const std::uint64_t from = std::max<std::uint64_t>(at, recovery::SHARD_PLACE_BYTES);
        const std::uint64_t to = std::min<std::uint64_t>(column_end, recovery::SHARD_PLACE_BYTES + slice.size);
        if (from >= to)
            return true;
        return read_fully(input_, slice.offset + (from - recovery::SHARD_PLACE_BYTES), into + (from - at),
                          static_cast<std::size_t>(to - from));
    }

    // Shard number and position are ignored, so the file is laid out right only if calls come
    // column by column and, within a column, in shard order. RecoveryShardReading computes its
    // offsets from that order.
    bool write(int, std::uint64_t, const unsigned char* bytes, std::size_t n) override
    {
        return recovery_.append(bytes, n);
    }

private:
    files::SpillFile& input_;
    const std::vector<SliceSpan>& slices_;
    files::SpillFile& recovery_;
};

// One recovery shard read back from where SplitShards put it, a column at a time.
class RecoveryShardReading final : public ByteSource {
public:
    RecoveryShardReading(files::SpillFile& recovery, const SetGeometry& geometry, int number)
        : recovery_(recovery), geometry_(geometry), number_(number), column_(recovery::column_bytes(geometry)),
          buffer_(new unsigned char[column_])
    {
    }

private:
    Refill fill_window() override
    {
        if (at_ >= geometry_.shard)
            return Refill::END;
        const std::size_t n = static_cast<std::size_t>(std::min<std::uint64_t>(column_, geometry_.shard - at_));
        // Earlier columns are full and hold one piece for each recovery shard; this column's
        // pieces are n long, less than column_ if it is a short last one. With columns of 1000, 3
        // recovery shards and a shard length of 2500, the last piece of shard 1 lies at 2000 * 3 +
        // 1 * 500 = 6500.
        const std::uint64_t offset = at_ * static_cast<std::uint64_t>(geometry_.recovery) +
                                     static_cast<std::uint64_t>(number_) * n;
        if (!read_fully(recovery_, offset, buffer_.get(), n))
            return Refill::FAILED;
        set_window(buffer_.get(), n);
        at_ += n;
        return Refill::DATA;
    }

    files::SpillFile& recovery_;
    const SetGeometry& geometry_;
    int number_;
    // Has to stay declared before buffer_, whose length is taken from it during construction.
    std::size_t column_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::uint64_t at_ = 0;
};

// One recovery part, from its shard: put aside first, so that its fence is
// measured on its text, as a part's is.
bool write_recovery_part(Reporter& reporter, files::CommittedSet& set, files::SpillFile& recovery,
                         const SetGeometry& geometry, int number, const PartFields& common,
                         const RecoveryPartsLayout& parts, const std::string& base_shown)
{
    RecoveryShardReading shard(recovery, geometry, number);
    InputAside aside;
    ContentHash hash = new_content_hash();
    // The hash is taken in the same pass that puts the shard aside, and the size is compared so
    // that a short copy cannot become a part.
    if (!aside.take(shard, geometry.shard, &hash) || shard.failed() || aside.size() != geometry.shard) {
        reporter.complain(base_shown, with_reason("cannot put a recovery part aside", aside.error_number()));
        return false;
    }
    const TextWriter encoding = encoding_with(parts.layout);
    const std::size_t fence = parts.fence ? fence_length_for(aside, 0, geometry.shard, encoding) : 0;
    std::unique_ptr<files::FileSink> part = set.add();
    if (!part) {
        reporter.complain(base_shown, with_reason("cannot create a part", files::last_error()));
        return false;
    }
    const LineEnd line_end = parts.layout.line_end;
    PartFields fields = common;
    // Recovery parts are numbered on from the last part, and their positions run on from the end
    // of the whole file, one shard apart. With 5 parts, 1000 bytes and shards of 300, recovery
    // shard 1 becomes part 7 at 1300.
    fields.place = {common.count + 1 + static_cast<std::uint64_t>(number),
                    common.whole_size + static_cast<std::uint64_t>(number) * geometry.shard};
    if (fence > 0)
        put_text(*part, fence_line(fence, line_end));
    put_text(*part, part_place_line(fields.place, line_end));
    InputAside::Reading body(aside, 0, geometry.shard);
    encoding(body, *part);
    if (body.failed()) {
        reporter.complain(base_shown, with_reason("cannot read back a recovery part put aside", files::last_error()));
        return false;
    }
    Trailer trailer;
    // Size and hash are those of this shard, not of the split file; the set's values come in
    // through `fields`.
    trailer.size = geometry.shard;
    trailer.hash = hash.value();
    trailer.name = parts.name;
    add_recovery_part_fields(trailer, fields, static_cast<std::uint64_t>(geometry.recovery));
    write_trailer_line(*part, trailer, line_end);
    if (fence > 0)
        put_text(*part, fence_line(fence, line_end));
    // Nothing written above is checked on the way, so a failed write has to be told here.
    if (!part->close()) {
        reporter.complain(base_shown, with_reason("write error", part->error_number()));
        return false;
    }
    return true;
}

}  // namespace

// Bytes are kept before they are handed on, so a reader gets none that the spill file lacks.
ByteSource::Refill KeptInput::fill_window()
{
    if (input_.available() == 0 && !input_.refill())
        return input_.failed() ? Refill::FAILED : Refill::END;
    if (!kept_.append(input_.data(), input_.available())) {
        // Both a read error and a failure to keep end as FAILED; this flag is what lets kept_whole
        // tell them apart.
        keeping_failed_ = true;
        return Refill::FAILED;
    }
    set_window(input_.data(), input_.available());
    // The window still points at these bytes after they are consumed, which relies on the input
    // leaving its buffer alone until the next refill.
    input_.consume(input_.available());
    return Refill::DATA;
}

bool kept_whole(Reporter& reporter, const KeptInput& input, const std::string& shown)
{
    if (!input.keeping_failed())
        return true;
    reporter.complain(shown, with_reason("cannot keep the input aside for the recovery parts", input.error_number()));
    return false;
}

std::uint64_t part_size_beside_recovery(std::uint64_t part_size)
{
    // A size that the reserve would use up gives 0 instead of wrapping round to a huge unsigned
    // number.
    return part_size > RECOVERY_PARTS_FIELD_MAX ? part_size - RECOVERY_PARTS_FIELD_MAX : 0;
}

std::uint64_t slice_length_beside_recovery(std::uint64_t slice_length)
{
    // The place stands before the slice in a shard, so its length comes off here; a length no
    // greater than the place gives 0.
    return slice_length > recovery::SHARD_PLACE_BYTES ? slice_length - recovery::SHARD_PLACE_BYTES : 0;
}

std::uint64_t recovery_part_count(const PartFields& set, int percent)
{
    return set.whole_size == 0 ? 0 : recovery::recovery_parts_for(set.count, percent);
}

bool recovery_parts_fit(Reporter& reporter, std::uint64_t parts, int percent, std::uint64_t part_size,
                        const std::string& shown)
{
    const std::uint64_t most = recovery::most_parts_for(percent);
    if (parts <= most)
        return true;
    // Parts that many times larger hold about that many times the bytes;
    // the lines around each body make it a little more.
    const long double scaled = static_cast<long double>(part_size) * static_cast<long double>(parts) /
                               static_cast<long double>(most) * 1.01L;
    // With 300 parts of 1010 bytes and a limit of 200, scaled is 1530.15 and the advice is 1531.
    // The cap keeps the conversion within 64 bits.
    const std::uint64_t larger = static_cast<std::uint64_t>(std::min<long double>(scaled, 1e18L)) + 1;
    reporter.complain(shown, std::to_string(parts) + " parts with recovery parts for " + std::to_string(percent) +
                                 "% of them pass the " + std::to_string(most) +
                                 " parts that recovery can cover: make the parts larger (--split " +
                                 std::to_string(larger) + " or more)");
    return false;
}

bool write_recovery_parts(Reporter& reporter, files::CommittedSet& set, KeptInput& input,
                          const std::vector<SliceSpan>& slices, const PartFields& common,
                          const RecoveryPartsLayout& parts, const std::string& base_shown)
{
    if (recovery_part_count(common, parts.percent) == 0)
        return true;
    std::uint64_t longest = 0;
    // The longest slice sets the length of all shards; SplitShards pads the shorter ones.
    for (const SliceSpan& slice : slices)
        longest = std::max(longest, slice.size);
    const SetGeometry geometry{static_cast<int>(slices.size()),
                               static_cast<int>(recovery_part_count(common, parts.percent)),
                               recovery::SHARD_PLACE_BYTES + longest};
    files::SpillFile recovery;
    SplitShards shards(input.kept(), slices, recovery);
    if (recovery::compute_recovery_shards(geometry, shards) != recovery::SetCoding::DONE) {
        // Either spill file may be at fault: the recovery file's error is told if it has one,
        // otherwise the kept input's.
        reporter.complain(base_shown, with_reason("cannot compute the recovery parts: the input kept aside could "
                                                  "not be read back or the result not be kept",
                                                  recovery.error_number() ? recovery.error_number()
                                                                          : input.error_number()));
        return false;
    }
    for (int number = 0; number < geometry.recovery; ++number) {
        if (!write_recovery_part(reporter, set, recovery, geometry, number, common, parts, base_shown))
            return false;
    }
    return true;
}

}  // namespace asciiconv::batch
