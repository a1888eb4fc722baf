// Joining: each part is decoded straight into its place in one file, the
// work file, so the parts may come in any order and none is held in memory.
// With -o FILE the work file is the output's own temporary, which takes the
// name once the whole is checked. Standard output (a pipe cannot be written
// at offsets, nor taken back) and a device get the whole only once it is
// checked: it is put together in an unnamed temporary file first and copied
// out from there. With -t the unnamed file is all there is.
//
// The whole file's checksum is counted as the parts are decoded, while they
// come in order; from the first part out of order on, what is left is read
// back from the work file at the end.
#include "batch/joining.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>
#include <vector>

#include "batch/decoding.h"
#include "batch/opening.h"
#include "batch/repairing.h"
#include "batch/report.h"
#include "files/committed_output.h"
#include "files/file_errors.h"
#include "files/unnamed_file.h"
#include "format/recovery_part.h"
#include "terminal/progress.h"
#include "text/quoted_name.h"

namespace asciiconv::batch {

namespace {

using files::CommittedOutput;
using files::FileSink;
using files::FileSource;

constexpr std::uint64_t MISSING_NAMED = 10; // missing parts named one by one; the rest counted

// Counts the bytes of a part that comes in order into the whole file's
// checksum as they go out to the work file.
class CountingIntoWhole final : public files::WriteWatcher {
public:
    explicit CountingIntoWhole(ContentHash& whole) : whole_(whole) {}
    void buffer_written(const unsigned char* bytes, std::size_t n) override { whole_.add(bytes, n); }

private:
    ContentHash& whole_;
};

bool same_set(const PartFields& a, const PartFields& b)
{
    return a.set == b.set && a.count == b.count && a.whole_size == b.whole_size && a.whole_hash == b.whole_hash;
}

std::string part_text(std::uint64_t number, std::uint64_t count)
{
    return "part " + std::to_string(number) + " of " + std::to_string(count);
}

// Where the text the input shows ends for a place line: at the first
// header. A file whose header a channel dropped still shows its end marker
// or its trailer line: a place line after those is another file's.
struct PlaceLineBound {
    std::size_t at;    // where the text looked at ends
    std::size_t past;  // past what ends it: the header, the end marker, the trailer line
    bool header;
};

PlaceLineBound place_line_bound(std::string_view text)
{
    const std::size_t header = text.find(std::string(HEADER_LENGTH, static_cast<char>(HEADER_BYTE)));
    const std::size_t end_marker = text.find(static_cast<char>(END_BYTE));
    std::size_t trailer = text.find(HASH_FIELD.substr(1));
    if (trailer != std::string_view::npos)
        trailer = text.find_last_of("\r\n", trailer) + 1;  // from its line's start (npos + 1: 0)
    const std::size_t at = std::min({header, end_marker, trailer, text.size()});
    if (at == header)
        return {at, at + HEADER_LENGTH, true};
    if (at == end_marker)
        return {at, at + 1, false};
    if (at == trailer)
        return {at, std::min(text.find_first_of("\r\n", at), text.size()), false};
    return {at, at, false};
}

std::string_view shown_text(FileSource& input, std::size_t n)
{
    return {reinterpret_cast<const char*>(input.data()), n};
}

}  // namespace

std::optional<PlaceLineFound> peek_part_place(FileSource& input)
{
    std::string_view text = shown_text(input, input.look_ahead(files::READ_CHUNK_SIZE));
    return find_part_place_line(text.substr(0, place_line_bound(text).at));
}

// Window by window: a place line found is taken; else what cannot hold
// the start of one is passed, a header, an end marker or a trailer line
// with it, and the last lines of a window are kept for the next, where a
// place line broken over the window's edge is then whole.
std::optional<PartPlace> read_through_place_line(FileSource& input, bool* passed_a_header)
{
    constexpr std::size_t KEPT = BEGIN_PIECES * (BEGIN_LINE_MAX + 2);
    for (;;) {
        const std::size_t n = input.look_ahead(files::READ_CHUNK_SIZE);
        if (n == 0)
            return std::nullopt;
        std::string_view text = shown_text(input, n);
        const PlaceLineBound bound = place_line_bound(text);
        if (std::optional<PlaceLineFound> found = find_part_place_line(text.substr(0, bound.at))) {
            input.consume(found->end);
            return found->place;
        }
        if (bound.header && passed_a_header)
            *passed_a_header = true;
        if (bound.at < n && bound.past > 0) {
            input.consume(bound.past);
        } else if (n < files::READ_CHUNK_SIZE) {
            input.consume(n);
        } else {
            const std::size_t line_end = text.find_first_of("\r\n", n - KEPT);
            input.consume(line_end == std::string_view::npos ? n - KEPT : line_end + 1);
        }
    }
}

Joining::Joining(const Options& options, Reporter& reporter, FileSink& work, std::string work_shown)
    : options_(options), reporter_(reporter), work_(work), work_shown_(std::move(work_shown)),
      buffer_(new unsigned char[files::FILE_BUFFER_SIZE])
{
}

bool Joining::take_input(FileSource& input, const std::string& shown)
{
    std::optional<terminal::ProgressLine> line;
    if (options_.progress)
        line.emplace(input, terminal::Screen::STANDARD_ERROR);
    bool any = false;
    while (std::optional<PartPlace> place = read_through_place_line(input, &skipped_a_file_)) {
        if (take_part(input, shown, *place) != FileOutcome::GOOD)
            return false;
        any = true;
    }
    if (!check_streams(reporter_, input, shown, nullptr, ""))
        return false;
    if (!any)
        reporter_.complain(shown, "no part of a split file found");
    return any;
}

FileOutcome Joining::take_part(FileSource& input, const std::string& shown, const PartPlace& place,
                               Handover* handover)
{
    const bool named_before = !whole_shown_.empty();
    if (!named_before)
        whole_shown_ = shown;
    const std::string context = "part " + std::to_string(place.number) + ": ";
    const bool seen_before = parts_.count(place.number) != 0;
    // A recovery part goes after the whole, never into its checksum.
    const bool in_order = place.offset == hashed_ && !seen_before && !(set_ && place.number > set_->count);
    // What the checksum was before, for a part handed over to its own set.
    std::optional<ContentHash> before;
    if (handover && in_order)
        before.emplace(*whole_);
    // A part comes through text channels as any ASCII file may. A copy of
    // a part seen before is only checked against the first. A new part is
    // decoded into the work file's own buffers, which its writer thread
    // writes at the part's place while the next ones are decoded.
    std::optional<DiscardingSink> nowhere;
    CountingIntoWhole counting(*whole_);
    if (seen_before) {
        nowhere.emplace();
    } else {
        work_.place_writes_at(place.offset);
        work_.watch_writes(in_order ? &counting : nullptr);
    }
    ByteSink& sink = nowhere ? static_cast<ByteSink&>(*nowhere) : work_;
    FileSink* file = nowhere ? nullptr : &work_;
    DecodeResult result;
    // Damage is told once the set shows whether recovery parts can undo it.
    RepairChance chance{.possible = true};
    FileOutcome decoded =
        decode_file(options_, reporter_,
                    {input, shown, false, false, sink, file, work_shown_, false, context, &chance, true}, result);
    // The part's last bytes go out, still counted, before another part takes the buffer.
    const bool flushed = !file || work_.flush();
    work_.watch_writes(nullptr);
    if (!flushed) {
        tell_write_error();
        return FileOutcome::STREAM_FAILED;
    }
    if (decoded == FileOutcome::BAD && chance.wanted) {
        repair_.defer_damage(shown, context + damage_complaint(chance.result, input));
        return FileOutcome::GOOD;
    }
    if (decoded != FileOutcome::GOOD)
        return decoded;

    auto at_place = [&](const PartFields& fields) {
        return fields.place.number == place.number && fields.place.offset == place.offset;
    };
    HandedPart part{{}, result.trailer ? *result.trailer : Trailer{}, 0, false, shown, context};
    part.recovery = result.trailer && result.name_known_whole &&
                    read_recovery_part_fields(part.line, part.fields, part.recovery_parts) ==
                        RecoveryPartReading::RECOVERY_PART &&
                    at_place(part.fields);
    if (!part.recovery && (!result.trailer || !result.name_known_whole ||
                           read_part_fields(part.line, part.fields) != PartReading::PART || !at_place(part.fields))) {
        // A part whose line does not vouch for its place is one lost, as a damaged part is.
        repair_.defer_damage(shown, context + "damaged trailer: not the place of a part");
        return FileOutcome::GOOD;
    }
    if (handover && belongs_elsewhere(part.fields, handover->other_sets)) {
        // Its bytes stand where no part of this set is: nothing of the set
        // is lost, and what it counted is taken back.
        if (before)
            whole_.emplace(*before);
        if (!named_before)
            whole_shown_.clear();
        handover->handed = std::move(part);
        return FileOutcome::GOOD;
    }
    return take_decoded(part, seen_before, in_order);
}

// A part decoded whole into its place in the work file, or only checked
// when a copy of it was seen before.
FileOutcome Joining::take_decoded(const HandedPart& part, bool seen_before, bool in_order)
{
    if (part.recovery)
        return join_set(part.fields, part.line, part.shown, part.context) &&
                       repair_.take_recovery_part(reporter_, part.fields, part.line, part.recovery_parts, part.shown,
                                                  part.context)
                   ? FileOutcome::GOOD
                   : FileOutcome::BAD;
    if (!join_set(part.fields, part.line, part.shown, part.context))
        return FileOutcome::BAD;
    const PartPlace& place = part.fields.place;
    PartSeen seen{place.offset, part.line.size, part.line.hash};
    if (seen_before) {
        if (parts_.at(place.number) == seen)
            return FileOutcome::GOOD;
        reporter_.complain(part.shown,
                           part.context + "differs from another copy of " + part_text(place.number, part.fields.count));
        return FileOutcome::BAD;
    }
    parts_.emplace(place.number, seen);
    if (in_order)
        hashed_ += seen.size;
    return FileOutcome::GOOD;
}

bool Joining::belongs_elsewhere(const PartFields& fields, const std::vector<PartFields>& other_sets) const
{
    if (set_)
        return !same_set(*set_, fields);
    return std::any_of(other_sets.begin(), other_sets.end(),
                       [&](const PartFields& other) { return same_set(other, fields); });
}

bool Joining::takes_straight(const PartPlace& place) const
{
    if (parts_.count(place.number) != 0 || repair_.has_recovery_parts() || repair_.damage_deferred())
        return false;
    return std::all_of(parts_.begin(), parts_.end(),
                       [&](const auto& held) { return held.second.offset + held.second.size <= place.offset; });
}

bool Joining::holds(const PartFields& fields) const { return set_ && same_set(*set_, fields); }

FileOutcome Joining::adopt(FileSink& from, const HandedPart& part)
{
    if (whole_shown_.empty())
        whole_shown_ = part.shown;
    const PartPlace& place = part.fields.place;
    const bool seen_before = !part.recovery && parts_.count(place.number) != 0;
    const bool in_order = place.offset == hashed_ && !seen_before && !part.recovery;
    if (!seen_before && !copy_in(from, place.offset, part.line.size, in_order))
        return FileOutcome::STREAM_FAILED;
    return take_decoded(part, seen_before, in_order);
}

// The bytes at [offset, offset + size) of another work file to the same
// place in this one. False once a failure is told.
bool Joining::copy_in(FileSink& from, std::uint64_t offset, std::uint64_t size, bool in_order)
{
    if (!from.wait_for_writes()) {
        reporter_.complain(work_shown_, with_reason("write error", from.error_number()));
        return false;
    }
    CountingIntoWhole counting(*whole_);
    work_.place_writes_at(offset);
    work_.watch_writes(in_order ? &counting : nullptr);
    bool read = true;
    for (std::uint64_t at = 0; at < size && read;) {
        if (work_.room() == 0 && !work_.make_room())
            break;
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(work_.room(), size - at));
        long got = from.read_at(work_.data(), want, offset + at);
        read = got > 0;
        if (!read)
            reporter_.complain(work_shown_, with_reason("read error", got < 0 ? files::last_error() : 0));
        else
            work_.commit(static_cast<std::size_t>(got));
        at += read ? static_cast<std::uint64_t>(got) : 0;
    }
    const bool flushed = work_.flush();
    work_.watch_writes(nullptr);
    if (read && !flushed)
        tell_write_error();
    return read && flushed;
}

bool Joining::join_set(const PartFields& fields, const Trailer& line, const std::string& shown,
                       const std::string& context)
{
    if (!set_) {
        set_ = fields;
        carried_name_ = line.name;
        if (line.name)
            whole_shown_ = text::quoted_name(*line.name);
        return true;
    }
    if (same_set(*set_, fields))
        return true;
    reporter_.complain(shown, context + "belongs to another set (set=" + hex_digits(fields.set) + "), not to the set of the parts before it (set=" +
                        hex_digits(set_->set) + ")");
    return false;
}

// Each missing part up to MISSING_NAMED on a line of its own, then how many
// more; a count from a damaged line may be any number, so the gaps are
// walked, not the numbers.
bool Joining::tell_missing_parts()
{
    std::uint64_t missing = 0;
    std::uint64_t named = 0;
    auto gap = [&](std::uint64_t first, std::uint64_t last) {  // first..last missing, both included
        missing += last - first + 1;
        for (std::uint64_t n = first; named < MISSING_NAMED; ++n) {
            reporter_.say(whole_shown_, part_text(n, set_->count) + " is missing");
            ++named;
            if (n == last)
                break;
        }
    };
    std::uint64_t next = 1;
    for (const auto& [number, part] : parts_) {
        if (number > next)
            gap(next, number - 1);
        next = number + 1;
    }
    if (next <= set_->count)
        gap(next, set_->count);
    if (missing > named)
        reporter_.say(whole_shown_, "and " + std::to_string(missing - named) + " more parts are missing");
    return missing == 0;
}

bool Joining::complete() const { return set_ && parts_.size() == set_->count; }

// False, once told.
bool Joining::tell_write_error()
{
    reporter_.complain(work_shown_, with_reason("write error", work_.error_number()));
    return false;
}

// The parts' writes must have reached the work file before it is read back,
// or copied out.
bool Joining::whole_is_sound()
{
    if (!work_.wait_for_writes())
        return tell_write_error();
    if (!set_)
        return repair_.tell_deferred_damage(reporter_);
    const SetWork work{work_, work_shown_, whole_shown_};
    if (repair_.damage_deferred() || (repair_.has_recovery_parts() && !complete())) {
        std::vector<PartAtHand> at_hand;
        for (const auto& [number, part] : parts_)
            at_hand.push_back({number, part.offset, part.size, part.hash});
        return repair_.repair(reporter_, *set_, at_hand, work);
    }
    if (!tell_missing_parts())
        return false;
    std::uint64_t expected = 0;
    for (const auto& [number, part] : parts_) {
        if (part.offset != expected)
            break;
        expected += part.size;
    }
    if (expected != set_->whole_size) {
        reporter_.complain(whole_shown_, "the parts do not fit together: the set is damaged");
        return false;
    }
    for (std::uint64_t at = hashed_; at < set_->whole_size;) {
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(files::FILE_BUFFER_SIZE, set_->whole_size - at));
        long got = work_.read_at(buffer_.get(), want, at);
        if (got <= 0) {
            reporter_.complain(work_shown_, with_reason("read error", got < 0 ? files::last_error() : 0));
            return false;
        }
        whole_->add(buffer_.get(), static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    if (whole_->value() != set_->whole_hash) {
        reporter_.complain(whole_shown_, "checksum mismatch of the whole file: the data is damaged");
        return false;
    }
    return repair_.cut_at_whole(reporter_, *set_, work);
}

std::string Joining::checked_text() const
{
    std::string text = set_checked_text(set_->count);
    if (repair_.repaired() > 0)
        text += ", " + std::to_string(repair_.repaired()) + " parts repairable";
    return text;
}

void Joining::tell_repair() const
{
    if (repair_.repaired() > 0)
        reporter_.say(whole_shown_, repaired_parts_text(repair_.repaired(), set_->count));
}

// The checked whole from the work file to the output, from its start.
bool copy_out(Reporter& reporter, FileSink& work, const std::string& work_shown, std::uint64_t size,
              ByteSink& output)
{
    for (std::uint64_t at = 0; at < size;) {
        if (output.room() == 0 && !output.make_room())
            return false;  // the caller tells the write error
        std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(output.room(), size - at));
        long got = work.read_at(output.data(), want, at);
        if (got <= 0) {
            reporter.complain(work_shown, with_reason("read error", got < 0 ? files::last_error() : 0));
            return false;
        }
        output.commit(static_cast<std::size_t>(got));
        at += static_cast<std::uint64_t>(got);
    }
    return true;
}

std::string set_checked_text(std::uint64_t count)
{
    return ", the " + std::to_string(count) + " parts of a split file";
}

int join_parts(const Options& options, Reporter& reporter, FileSource& first, const std::string& first_shown,
               std::unique_ptr<CommittedOutput> output)
{
    // With -N the output is a file in the directory, named once the whole is checked.
    const std::string output_shown = options.mode == Mode::DECODE_NAMED
                                         ? text::quoted_name(options.directory ? options.directory : ".")
                                         : shown_name(options.output_name, "standard output");
    // The output's own temporary when it has one; otherwise an unnamed file.
    std::unique_ptr<FileSink> unnamed;
    if (!output || output->writes_directly()) {
        unnamed = files::create_unnamed_file();
        if (!unnamed) {
            reporter.complain("a temporary file", with_reason("cannot create", files::last_error()));
            return EXIT_FAILED;
        }
    }
    FileSink& work = unnamed ? *unnamed : output->sink();
    const std::string work_shown = unnamed ? "a temporary file" : output_shown;

    Joining joining(options, reporter, work, work_shown);
    if (!joining.take_input(first, first_shown))
        return EXIT_FAILED;
    for (std::size_t i = 1; i < options.input_names.size(); ++i) {
        const char* name = options.input_names[i];
        const std::string shown = shown_name(name, "standard input");
        auto input = open_input(reporter, name, shown);
        if (!input || !joining.take_input(*input, shown))
            return EXIT_FAILED;
    }
    if (!joining.whole_is_sound())
        return EXIT_FAILED;
    if (!output) {
        if (options.verbose)
            tell_checked(first_shown, joining.checked_text(), joining.carried_name());
        return EXIT_CONVERTED;
    }
    joining.tell_repair();
    if (joining.skipped_a_file())
        reporter.say(first_shown, "warning: ASCII files that are no part of the set were skipped (-t checks them, "
                                  "-N writes each under the name it carries)");
    if (unnamed && !copy_out(reporter, *unnamed, work_shown, joining.whole_size(), output->sink())) {
        if (output->sink().failed())
            reporter.complain(output_shown, with_reason("write error", output->sink().error_number()));
        return EXIT_FAILED;
    }
    if (options.mode != Mode::DECODE_NAMED)
        return finish_output(reporter, *output, output_shown) ? EXIT_CONVERTED : EXIT_FAILED;
    std::string path;
    if (!path_for_carried_name(reporter, options, joining.carried_name(), first_shown, path))
        return EXIT_FAILED;
    files::OutputStatus status = output->commit_as(path);
    reporter.complain_about_output(status, output->error_number(), text::quoted_name(path));
    return status == files::OutputStatus::OK ? EXIT_CONVERTED : EXIT_FAILED;
}

bool refuse_a_lone_part(Reporter& reporter, const DecodeResult& result, const std::string& shown)
{
    PartFields fields;
    if (!result.trailer || read_part_fields(*result.trailer, fields) == PartReading::NOT_A_PART)
        return true;
    reporter.complain(shown, "is only " + part_text(fields.place.number, fields.count) +
                        " of a split file, without the line before its header that places it");
    return false;
}

}  // namespace asciiconv::batch
