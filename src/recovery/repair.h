// Repair on decoding: reads an ASCII file that carries recovery data,
// finds each block of its body and of its recovery data by the block's
// check, wherever characters or lines were lost, added or changed, takes
// the blocks it cannot find as erasures and rebuilds them, stripe by
// stripe. The bytes are given only when the whole agrees with the trailer
// line's size and XXH3, never a guess.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

namespace asciiconv::recovery {

enum class RepairOutcome {
    NO_RECOVERY,    // the file carries no recovery data that can be read (or no trailer line to check by)
    REPAIRED,       // `bytes` holds the file, as its size and checksum say
    BEYOND_REPAIR,  // more is damaged than the recovery data rebuilds
};

struct RepairReport {
    RepairOutcome outcome = RepairOutcome::NO_RECOVERY;
    int blocks = 0;       // data blocks of the file
    int repaired = 0;     // with REPAIRED: data blocks rebuilt
    int damaged = 0;      // data and recovery blocks not found whole
    int rebuildable = 0;  // recovery blocks: at most this many damaged blocks can be rebuilt
    bool rebuilt = false; // every stripe was rebuilt (BEYOND_REPAIR then means the checksum disagreed)
};

// `file` is the whole input from the ASCII file's start (text before its
// header allowed); `bytes` receives what the file carries.
RepairReport repair_file(std::span<const unsigned char> file, std::vector<unsigned char>& bytes);

}  // namespace asciiconv::recovery
