// Repairing an ASCII file that disagrees with its trailer line, from the
// recovery data it carries: its text is read again, window by window, and
// the bytes go into the output as decoding would have put them there.
#pragma once

#include <cstdint>
#include <string>

#include "batch/report.h"
#include "codec/codec.h"
#include "files/file_streams.h"
#include "files/spill_file.h"
#include "recovery/repair.h"

namespace asciiconv::batch {

// Whether a damaged file may be repaired. When decoding finds damage that
// recovery data could undo, it tells nothing and leaves the telling to the
// repair.
struct RepairChance {
    bool possible = false;
    bool wanted = false;  // the file is damaged; the caller tries the repair
    DecodeResult result = {};  // with wanted: what decoding found
};

// True when `result` is damage that recovery data could undo.
bool repairable_damage(const DecodeResult& result);

// The text of the ASCII file that begins where `input` stands, kept so that
// a repair can read it again: a regular file is read where it stands;
// anything else (a pipe, a terminal) is put aside in a spill file as it is
// read, until this goes.
class KeptText final : public recovery::RepairText {
public:
    // Without put_aside, only a regular file is kept.
    KeptText(files::FileSource& input, bool put_aside);
    ~KeptText();
    KeptText(const KeptText&) = delete;
    KeptText& operator=(const KeptText&) = delete;

    bool can_read_again() const { return regular_ || spilled_; }
    bool spilled() const { return spilled_; }
    long read_at(std::uint64_t offset, unsigned char* into, std::size_t n) override;
    // Why the text could not be put aside, or read again.
    int error_number() const;

private:
    files::FileSource& input_;
    std::uint64_t start_;
    bool regular_;
    bool spilled_;
    files::SpillFile spill_;
    int read_error_ = 0;
};

enum class Repair { NO_RECOVERY, REPAIRED, FAILED };

struct Repaired {
    int blocks = 0;    // data blocks of the file
    int repaired = 0;  // of them rebuilt
    DecodeResult result = {};  // as a decoding of the file undamaged would have given
};

// Where the repair of one file reads and writes, and how complaints name them.
struct RepairPlace {
    files::FileSource& input;  // left after the file's trailer line: a pipe is read on through its sections
    KeptText& text;
    const std::string& shown;
    ByteSink& output;           // gets the bytes; the caller commits them only with REPAIRED
    files::FileSink* file;      // the file behind `output`, whose writes are checked; null: a sink that tells its own
    const std::string& output_shown;
};

// Rebuilds what the file carries into the output. FAILED is told;
// NO_RECOVERY is left to the caller, who tells the damage decoding found.
Repair repair_file(Reporter& reporter, const RepairPlace& place, Repaired& repaired);

// "repaired 12 of 1790 blocks"
std::string repaired_text(const Repaired& repaired);

// After a file's trailer line: takes the sections that follow it (the
// recovery data), which a decoder of the file has used or needs not, so that
// they are not taken for another file. The text before the file is not
// looked at again, so any fence line ends them: at worst the rest of one is
// text before the next file.
void skip_sections(files::FileSource& input);

}  // namespace asciiconv::batch
