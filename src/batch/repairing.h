// Repairing an INPUT whose ASCII file disagrees with its trailer line, from
// the recovery data it carries: the file is read again whole and handed to
// the recovery room.
#pragma once

#include <string>
#include <vector>

#include "batch/report.h"
#include "codec/codec.h"

namespace asciiconv::batch {

// Whether a damaged file may be repaired: only a named INPUT can be read
// again. When decoding finds damage that recovery data could undo, it
// tells nothing and leaves the telling to the repair.
struct RepairChance {
    bool possible = false;
    bool wanted = false;  // the file is damaged; the caller tries the repair
    DecodeResult result = {};  // with wanted: what decoding found
};

// True when `result` is damage that recovery data could undo.
bool repairable_damage(const DecodeResult& result);

enum class Repair { NO_RECOVERY, REPAIRED, FAILED };

struct Repaired {
    std::vector<unsigned char> bytes;
    int blocks = 0;    // data blocks of the file
    int repaired = 0;  // of them rebuilt
};

// Reads the named INPUT whole and rebuilds what it carries. FAILED is told;
// NO_RECOVERY is left to the caller, who tells the damage decoding found.
Repair repair_input(Reporter& reporter, const char* input_name, const std::string& shown, Repaired& repaired);

// "repaired 12 of 1790 blocks"
std::string repaired_text(const Repaired& repaired);

// Puts all of `bytes` into the sink; false when a write failed.
bool write_all(ByteSink& sink, const std::vector<unsigned char>& bytes);

}  // namespace asciiconv::batch
