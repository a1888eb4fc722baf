// Repair on decoding: reads an ASCII file that carries recovery data,
// finds each block of its body and of its recovery data by the block's
// check, wherever characters or lines were lost, added or changed, takes
// the blocks it cannot find as erasures and rebuilds them, stripe by
// stripe. The bytes are given only when the whole agrees with the trailer
// line's size and XXH3, never a guess.
//
// The file is read window by window, each part of it where it stands in
// the text, so that memory stays at a few windows whatever the size.
#pragma once

#include <cstddef>
#include <cstdint>

#include "codec/byte_stream.h"
#include "format/trailer.h"

namespace asciiconv::recovery {

// The text of the ASCII file, read as often and wherever the repair asks:
// a file read at offsets, or what a pipe gave put aside.
class RepairText {
public:
    // Up to n bytes from `offset` on, 0 being where the file's text begins
    // (text before its header allowed): how many, 0 past the end, -1 on
    // failure.
    virtual long read_at(std::uint64_t offset, unsigned char* into, std::size_t n) = 0;

protected:
    ~RepairText() = default;
};

enum class RepairOutcome {
    NO_RECOVERY,    // the file carries no recovery data that can be read (or no trailer line to check by)
    REPAIRED,       // `output` got the file, as its size and checksum say
    BEYOND_REPAIR,  // more is damaged than the recovery data rebuilds
    READ_FAILED,    // the text could not be read again
    WRITE_FAILED,   // a write to `output` failed
};

struct RepairReport {
    RepairOutcome outcome = RepairOutcome::NO_RECOVERY;
    int blocks = 0;       // data blocks of the file
    int repaired = 0;     // with REPAIRED: data blocks rebuilt
    int damaged = 0;      // data and recovery blocks not found whole
    int rebuildable = 0;  // recovery blocks: at most this many damaged blocks can be rebuilt
    bool rebuilt = false; // every stripe was rebuilt (BEYOND_REPAIR then means the checksum disagreed)
    Trailer trailer = {};          // with REPAIRED: the trailer line the bytes agree with
    bool name_known_whole = true;  // with REPAIRED: its name and other fields are as written, by its check
};

// Puts the bytes the file carries into `output` as each window is rebuilt;
// they are the file only with REPAIRED, and the caller throws them away
// otherwise. The sink is not flushed.
RepairReport repair_file(RepairText& text, ByteSink& output);

}  // namespace asciiconv::recovery
