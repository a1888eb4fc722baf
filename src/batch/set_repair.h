// Joining a split file whose set has recovery parts (batch/recovery_parts.h):
// each recovery part is decoded into the work file after the whole, at the
// place its place line gives, as the parts are into theirs. Damage that a
// part shows is kept untold until the set is known: when parts are missing
// or damaged and the recovery parts at hand are enough, every part and
// recovery part is checked again by its own checksum in the work file, the
// lost parts are rebuilt into their places (their place and size rebuilt
// with them), and the whole is checked by its checksum as always. Without
// recovery parts the first damage is told as it would have been at once.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "batch/report.h"
#include "files/file_streams.h"
#include "format/part_fields.h"
#include "format/trailer.h"

namespace asciiconv::batch {

// A part of the set the joiner has, whole by its decoding.
struct PartAtHand {
    std::uint64_t number;
    std::uint64_t offset;
    std::uint64_t size;
    std::uint64_t hash;
};

// The work file the set is put together in, and how complaints name it and the whole.
struct SetWork {
    files::FileSink& file;
    const std::string& shown;
    const std::string& whole_shown;
};

class SetRepair {
public:
    // A recovery part, decoded whole: false, told, when it differs from
    // another copy or from the recovery parts before it.
    bool take_recovery_part(Reporter& reporter, const PartFields& fields, const Trailer& trailer,
                            std::uint64_t recovery_parts, const std::string& shown, const std::string& context);
    bool has_recovery_parts() const { return !recovery_.empty(); }

    // Damage a part showed, and how it is told if nothing repairs it.
    void defer_damage(const std::string& shown, const std::string& complaint);
    bool damage_deferred() const { return !deferred_.empty(); }
    // Tells the first damage kept untold; false.
    bool tell_deferred_damage(Reporter& reporter) const;

    // Rebuilds what is lost of the set into the work file, whose writes
    // have reached it, and cuts it at the whole's end. False once told.
    bool repair(Reporter& reporter, const PartFields& set, const std::vector<PartAtHand>& parts, SetWork work);
    // With the recovery parts' bytes in the work file past the whole: cut
    // there. False once told.
    bool cut_at_whole(Reporter& reporter, const PartFields& set, SetWork work) const;

    // After a repair: the parts rebuilt.
    std::uint64_t repaired() const { return repaired_; }

private:
    struct RecoveryPartSeen {
        std::uint64_t size;
        std::uint64_t hash;

        bool operator==(const RecoveryPartSeen&) const = default;
    };
    struct Deferred {
        std::string shown;
        std::string complaint;
    };

    std::map<std::uint64_t, RecoveryPartSeen> recovery_;  // by part number
    std::uint64_t recovery_parts_ = 0;
    std::vector<Deferred> deferred_;
    std::uint64_t repaired_ = 0;
};

// "repaired 2 of 20 parts"
std::string repaired_parts_text(std::uint64_t repaired, std::uint64_t count);

}  // namespace asciiconv::batch
