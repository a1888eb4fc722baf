// One ASCII file decoded and what went wrong told: the one way every reader
// of ASCII files in asciiconv-batch takes, a whole file or a part.
#pragma once

#include <memory>
#include <string>

#include "batch/options.h"
#include "batch/repairing.h"
#include "batch/report.h"
#include "codec/codec.h"
#include "files/file_streams.h"

namespace asciiconv::batch {

struct FileDecoding {
    files::FileSource& input;
    const std::string& shown;       // the input, as complaints name it
    bool after_header;              // find_header has taken the file's header: the strict rules read it
    bool later_in_stream;           // a file after the first of its input, which may not be there at all
    ByteSink& output;
    files::FileSink* file;          // the file behind `output`, whose writes are checked; null: a sink that tells
                                    // its own failures
    const std::string& output_shown;
    bool show_progress;             // -p's status line while the file is decoded
    std::string context = {};       // before each complaint, as "part 3: "
    RepairChance* repair = nullptr; // with a chance of repair, damage is left untold for it
    bool after_place_line = false;  // a part whose place line the caller has taken
};

enum class FileOutcome {
    GOOD,           // decoded, and as its trailer line (if any) says
    BAD,            // what the file holds is wrong, told (or left to the repair that `repair` wants); the
                    // stream may go on after it
    NONE,           // later_in_stream, and no file is there: nothing told
    STREAM_FAILED,  // a read or a write failed, told: the stream cannot go on
};

// Decodes the file, through the channel reader unless after_header, then
// tells the first thing that went wrong: a stream's failure, then what the
// file itself holds. `result` says what the file carried.
FileOutcome decode_file(const Options& options, Reporter& reporter, const FileDecoding& file, DecodeResult& result);

// A trailer line whose check disagrees still vouches for the bytes by its
// size and checksum, but not for the name it carries: -N, which would write
// under that name, refuses it; otherwise a warning says so. False once the
// refusal is told.
bool vouch_for_the_name(const Options& options, Reporter& reporter, const DecodeResult& result,
                        const std::string& shown, const std::string& context);

// Takes the decoded bytes of -t and keeps none of them.
class DiscardingSink final : public ByteSink {
public:
    DiscardingSink();

private:
    bool write_out(const unsigned char*, std::size_t) override { return true; }
    std::unique_ptr<unsigned char[]> buffer_;
};

}  // namespace asciiconv::batch
