// -d and -t over the parts of a split file: the whole file put together
// from its parts, in whatever order they come, and checked before it goes
// anywhere.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/decoding.h"
#include "batch/options.h"
#include "batch/parts.h"
#include "batch/report.h"
#include "batch/set_repair.h"
#include "codec/codec.h"
#include "files/committed_output.h"
#include "files/file_streams.h"

namespace asciiconv::batch {

// Looks at the start of the input, up to its first header, without taking
// anything: the place of a part, and where its place line ends, when the
// text before that header, within the first READ_CHUNK_SIZE bytes, holds a
// part's place line in any form a channel leaves it (format/part_fields.h),
// also when a channel dropped the header's bytes.
std::optional<PlaceLineFound> peek_part_place(files::FileSource& input);

// Takes the text up to and with the next part's place line, skipping every
// line that is none; none at the end of the input. `passed_a_header`, when
// given, becomes true when the text skipped held a header: an ASCII file
// that is no part.
std::optional<PartPlace> read_through_place_line(files::FileSource& input, bool* passed_a_header = nullptr);

// A part that take_part found to belong to another set of the stream: its
// bytes stand at its place in the work file it was decoded into, for that
// set to take from there.
struct HandedPart {
    PartFields fields;
    Trailer line;
    std::uint64_t recovery_parts;  // with a recovery part, how many the set has
    bool recovery;
    std::string shown;
    std::string context;  // as "part 3: "
};

// The other sets of a stream, whose parts take_part hands over.
struct Handover {
    const std::vector<PartFields>& other_sets;
    std::optional<HandedPart> handed = std::nullopt;  // a part of another set, or of a new one
};

// The parts of one set seen so far and the file they are put together in:
// each part decoded straight into its place, through the work file's writer
// thread, so the parts may come in any order and none is held in memory.
class Joining {
public:
    Joining(const Options& options, Reporter& reporter, files::FileSink& work, std::string work_shown);

    // Every part in the input; the text around them is skipped. False once
    // a failure has been told.
    bool take_input(files::FileSource& input, const std::string& shown);
    // One part, whose place line the input stood right after. With a
    // handover, a part of a set other than this one's (or, while this one
    // has no part yet, of one of the other sets) is handed over, not taken.
    FileOutcome take_part(files::FileSource& input, const std::string& shown, const PartPlace& place,
                          Handover* handover = nullptr);
    // Whether a part at this place may be decoded into this set's work file
    // whatever set it belongs to: nothing this set holds is at or after it.
    bool takes_straight(const PartPlace& place) const;
    // Takes a part handed over, its bytes copied from where it was decoded.
    FileOutcome adopt(files::FileSink& from, const HandedPart& part);
    bool holds(const PartFields& fields) const;
    const std::optional<PartFields>& set() const { return set_; }
    // A part or damage taken: the set is to be told at the end.
    bool taken_any() const { return set_ || repair_.damage_deferred(); }
    // Every part of the set is there.
    bool complete() const;
    // All parts there, fitting together, and the whole as its checksum says.
    bool whole_is_sound();
    bool any_part() const { return set_.has_value(); }
    std::uint64_t whole_size() const { return set_->whole_size; }
    std::uint64_t part_count() const { return set_->count; }
    const std::optional<std::string>& carried_name() const { return carried_name_; }
    // take_input passed an ASCII file that is no part.
    bool skipped_a_file() const { return skipped_a_file_; }
    // After whole_is_sound: what -t -v says after "OK", and the line that
    // says which parts recovery parts rebuilt, if any.
    std::string checked_text() const;
    void tell_repair() const;

private:
    struct PartSeen {
        std::uint64_t offset;
        std::uint64_t size;
        std::uint64_t hash;

        bool operator==(const PartSeen&) const = default;
    };

    bool join_set(const PartFields& fields, const Trailer& line, const std::string& shown, const std::string& context);
    FileOutcome take_decoded(const HandedPart& part, bool seen_before, bool in_order);
    bool belongs_elsewhere(const PartFields& fields, const std::vector<PartFields>& other_sets) const;
    bool copy_in(files::FileSink& from, std::uint64_t offset, std::uint64_t size, bool in_order);
    bool tell_missing_parts();
    bool tell_write_error();

    const Options& options_;
    Reporter& reporter_;
    files::FileSink& work_;
    std::string work_shown_;
    std::unique_ptr<unsigned char[]> buffer_;
    std::optional<PartFields> set_;
    std::string whole_shown_;  // the carried name, or the first input's
    std::optional<std::string> carried_name_;
    std::map<std::uint64_t, PartSeen> parts_;
    std::optional<ContentHash> whole_{new_content_hash()};
    std::uint64_t hashed_ = 0;  // the checksum covers the whole file up to here
    bool skipped_a_file_ = false;
    SetRepair repair_;
};

// The checked whole from the work file to the output, from its start. False
// when a read failed, told, or a write failed, which the caller tells.
bool copy_out(Reporter& reporter, files::FileSink& work, const std::string& work_shown, std::uint64_t size,
              ByteSink& output);

// What -t -v says of a good set after its "OK".
std::string set_checked_text(std::uint64_t count);

// Joins the parts of the set, the first input's first part among them, into
// the output made for the run (with -t, null: into nothing). An exit status.
int join_parts(const Options& options, Reporter& reporter, files::FileSource& first, const std::string& first_shown,
               std::unique_ptr<files::CommittedOutput> output);

// A part decoded as a file of its own is refused: it is only a slice of the
// file wanted. False once told.
bool refuse_a_lone_part(Reporter& reporter, const DecodeResult& result, const std::string& shown);

}  // namespace asciiconv::batch
