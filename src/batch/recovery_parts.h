// --split with --recovery: the input is kept aside as the parts are
// written, and once they all are, the set's recovery parts
// (format/recovery_part.h, recovery/set_recovery.h) are computed from it,
// column by column, and written after them, each laid out, fenced and
// closed by its trailer line as a part is.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "batch/report.h"
#include "codec/codec.h"
#include "files/committed_set.h"
#include "files/spill_file.h"
#include "format/fence.h"
#include "format/part_fields.h"

namespace asciiconv::batch {

// A source that hands on its input's bytes and keeps each of them.
class KeptInput final : public ByteSource {
public:
    explicit KeptInput(ByteSource& input) : input_(input) {}

    files::SpillFile& kept() { return kept_; }
    // The bytes could not all be kept; error_number() says why.
    bool keeping_failed() const { return keeping_failed_; }
    int error_number() const { return kept_.error_number(); }

private:
    Refill fill_window() override;

    ByteSource& input_;
    files::SpillFile kept_;
    bool keeping_failed_ = false;
};

// The fence a recovery part's size is counted with: its text is measured
// only once the parts are written, too late to make their slices shorter,
// so room is left for a fence this long (a longer one takes a run of
// backticks at a line's start that random bytes give far less than once in
// a billion lines).
constexpr std::size_t RECOVERY_PART_FENCE = SHORTEST_FENCE + 3;

// False, told, when the input could not all be kept.
bool kept_whole(Reporter& reporter, const KeptInput& input, const std::string& shown);

// A recovery part holds a shard, a little more than the longest slice, and
// one field more: the part size a slice is measured for, and the slice it
// then leaves, so that a recovery part fits the size as well.
std::uint64_t part_size_beside_recovery(std::uint64_t part_size);
std::uint64_t slice_length_beside_recovery(std::uint64_t slice_length);

// False, told, when `parts` parts and their recovery parts pass what one
// stripe of recovery takes.
bool recovery_parts_fit(Reporter& reporter, std::uint64_t parts, int percent, std::uint64_t part_size,
                        const std::string& shown);

// How many recovery parts a set gets: none for a file of no bytes, whose
// part is its own padding.
std::uint64_t recovery_part_count(const PartFields& set, int percent);

struct SliceSpan {
    std::uint64_t offset;
    std::uint64_t size;
};

struct RecoveryPartsLayout {
    EncodeOptions layout;  // as the parts are laid out
    bool fence;
    const std::optional<std::string>& name;
    int percent;
};

// Writes the recovery parts after the parts, whose slices `slices` are;
// `common` holds the set's fields. False once a failure has been told.
bool write_recovery_parts(Reporter& reporter, files::CommittedSet& set, KeptInput& input,
                          const std::vector<SliceSpan>& slices, const PartFields& common,
                          const RecoveryPartsLayout& parts, const std::string& base_shown);

}  // namespace asciiconv::batch
