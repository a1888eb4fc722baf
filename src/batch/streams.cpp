// A stream is read file by file, each from where the one before it left the
// input. Before each, the place line of a part is looked for in the text up
// to its header: a part goes into its set, which is put together in an
// unnamed temporary file and checked, then told or written, once its last
// part has come; anything else is a whole file. -N writes one output at a
// time: a set's whole is copied out of its temporary only once it is sound.
#include "batch/streams.h"

#include <cstdio>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "batch/decoding.h"
#include "batch/joining.h"
#include "batch/opening.h"
#include "batch/repairing.h"
#include "files/committed_output.h"
#include "files/file_errors.h"
#include "files/unnamed_file.h"
#include "text/quoted_name.h"

namespace asciiconv::batch {

namespace {

using files::CommittedOutput;
using files::FileSource;

constexpr char WORK_SHOWN[] = "a temporary file";

bool is_blank_or_line_end(unsigned char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\v' || is_line_end(c); }

// Whether a window of text holds anything a file could begin with or be
// known by: a header byte, an end marker, the tag's name.
bool may_hold_a_file(const unsigned char* bytes, std::size_t n)
{
    std::string_view text(reinterpret_cast<const char*>(bytes), n);
    return text.find(static_cast<char>(HEADER_BYTE)) != std::string_view::npos ||
           text.find(static_cast<char>(END_BYTE)) != std::string_view::npos ||
           text.find(TAG_NAME) != std::string_view::npos;
}

// After a file: takes the blank lines that follow it, which no file needs,
// and the rest of the input too when that is short text that no file could
// be in (a signature, a mail's last lines). False when nothing is left, so
// that a file may take its name with nothing more to wait for; true when
// something follows that may be another file.
bool another_file_may_follow(FileSource& input)
{
    skip_sections(input);
    for (;;) {
        std::size_t n = input.look_ahead(files::READ_CHUNK_SIZE);
        if (n == 0)
            return false;
        const unsigned char* bytes = input.data();
        std::size_t blank_lines = 0;  // the whole blank lines at the start
        std::size_t i = 0;
        for (; i < n && is_blank_or_line_end(bytes[i]); ++i) {
            if (is_line_end(bytes[i]))
                blank_lines = i + 1;
        }
        if (i == n) {
            input.consume(n);
            continue;
        }
        input.consume(blank_lines);
        n = input.look_ahead(files::READ_CHUNK_SIZE);
        const bool input_ends_here = n < files::READ_CHUNK_SIZE;
        if (input_ends_here && !may_hold_a_file(input.data(), n)) {
            input.consume(n);
            return false;
        }
        return true;
    }
}

// The ASCII files after the first in one INPUT are named by their number.
std::string shown_file(const std::string& input_shown, int file)
{
    return file == 1 ? input_shown : input_shown + " (file " + std::to_string(file) + ")";
}

// The name a decoded file carries in a trailer line that agreed with it, and
// whose check says the name is as written; none otherwise.
std::optional<std::string> carried_name(const DecodeResult& result)
{
    return result.trailer && result.name_known_whole ? result.trailer->name : std::nullopt;
}

class StreamDecoding {
public:
    StreamDecoding(const Options& options, Reporter& reporter)
        : options_(options), reporter_(reporter), directory_(options.directory ? options.directory : "."),
          directory_shown_(text::quoted_name(directory_))
    {
    }

    // Every file and part of the input. False when any failed.
    bool take_input(FileSource& input, const std::string& input_shown);
    // The set begun and not yet whole, if any: its missing parts told.
    bool finish();

private:
    FileOutcome take_file(FileSource& input, const std::string& shown, bool later);
    FileOutcome check_file(FileSource& input, const std::string& shown, bool later);
    FileOutcome check_repair(FileSource& input, KeptText& kept, const std::string& shown, const DecodeResult& damaged);
    FileOutcome restore_file(FileSource& input, const std::string& shown, bool later);
    FileOutcome restore_repair(FileSource& input, KeptText& kept, const std::string& shown,
                               const DecodeResult& damaged);
    FileOutcome take_part(FileSource& input, const std::string& shown, const PartPlace& place);
    bool commit(CommittedOutput& output, const std::string& path, FileSource* input);
    std::unique_ptr<CommittedOutput> open_in_directory();

    const Options& options_;
    Reporter& reporter_;
    const std::string directory_;
    const std::string directory_shown_;
    // One set of the stream, or the one to come: the sets may come one after
    // the other or with their parts in between each other's.
    struct PartSet {
        std::unique_ptr<files::FileSink> work;  // the set's whole, put together
        std::optional<Joining> joining;
        std::string shown;      // where its first part came
        bool finished = false;  // told or written; later copies of its parts are only checked against it
        bool failed = false;    // a part was refused, told: the set is not told again
    };
    PartSet* set_for(const PartPlace& place);
    PartSet* new_set();
    FileOutcome hand_over(const Handover& handover, PartSet& from, PartSet*& owner);
    bool finish_set(PartSet& set, FileSource* input);
    bool restore_set(PartSet& set, FileSource* input);

    std::vector<std::unique_ptr<PartSet>> sets_;
    bool input_ended_ = false;   // nothing is left of the input: it is not read again
};

bool StreamDecoding::take_input(FileSource& input, const std::string& input_shown)
{
    bool all_good = true;
    input_ended_ = false;
    for (int file = 1;; ++file) {
        if (file > 1 && (input_ended_ || !another_file_may_follow(input)))
            break;
        reporter_.start_input();  // each file is told on its own
        const std::string shown = shown_file(input_shown, file);
        FileOutcome outcome;
        if (std::optional<PlaceLineFound> found = peek_part_place(input)) {
            input.consume(found->end);
            outcome = take_part(input, shown, found->place);
        } else {
            outcome = take_file(input, shown, file > 1);
        }
        if (outcome == FileOutcome::NONE)
            break;
        if (outcome == FileOutcome::STREAM_FAILED)
            return false;
        all_good = all_good && outcome == FileOutcome::GOOD;
    }
    return check_streams(reporter_, input, input_shown, nullptr, "") && all_good;
}

FileOutcome StreamDecoding::take_file(FileSource& input, const std::string& shown, bool later)
{
    return options_.mode == Mode::TEST ? check_file(input, shown, later) : restore_file(input, shown, later);
}

FileOutcome StreamDecoding::check_file(FileSource& input, const std::string& shown, bool later)
{
    DiscardingSink nowhere;
    const std::string no_output;
    DecodeResult result;
    KeptText kept(input, true);
    RepairChance chance{.possible = kept.can_read_again()};
    FileOutcome outcome = decode_file(
        options_, reporter_,
        {input, shown, false, later, nowhere, nullptr, no_output, options_.progress, "", &chance}, result);
    if (chance.wanted)
        return check_repair(input, kept, shown, chance.result);
    if (outcome == FileOutcome::GOOD && !refuse_a_lone_part(reporter_, result, shown))
        return FileOutcome::BAD;
    if (outcome == FileOutcome::GOOD && options_.verbose)
        tell_checked(shown, "", carried_name(result));
    return outcome;
}

// -t is good when the exact bytes can be given, repaired or not.
FileOutcome StreamDecoding::check_repair(FileSource& input, KeptText& kept, const std::string& shown,
                                         const DecodeResult& damaged)
{
    DiscardingSink nowhere;
    const std::string no_output;
    Repaired repaired;
    switch (repair_file(reporter_, {input, kept, shown, nowhere, nullptr, no_output}, repaired)) {
    case Repair::NO_RECOVERY:
        report_decode_outcome(reporter_, damaged, input, 0, shown, true);
        return FileOutcome::BAD;
    case Repair::FAILED:
        return FileOutcome::BAD;
    case Repair::REPAIRED:
        break;
    }
    if (!refuse_a_lone_part(reporter_, repaired.result, shown))
        return FileOutcome::BAD;
    if (options_.verbose)
        tell_checked(shown, ", " + std::to_string(repaired.repaired) + " blocks repairable",
                     carried_name(repaired.result));
    return FileOutcome::GOOD;
}

// Written to a temporary in the output directory, the file takes its name
// only once it is whole and its name has passed the rules; otherwise the
// temporary goes and nothing is left.
FileOutcome StreamDecoding::restore_file(FileSource& input, const std::string& shown, bool later)
{
    std::unique_ptr<CommittedOutput> output = open_in_directory();
    if (!output)
        return FileOutcome::STREAM_FAILED;
    KeptText kept(input, true);
    RepairChance chance{.possible = kept.can_read_again()};
    DecodeResult result;
    FileOutcome outcome = decode_file(
        options_, reporter_,
        {input, shown, false, later, output->sink(), &output->sink(), directory_shown_, options_.progress, "", &chance},
        result);
    if (chance.wanted) {
        output.reset();  // its temporary holds the damaged bytes
        return restore_repair(input, kept, shown, chance.result);
    }
    if (outcome != FileOutcome::GOOD)
        return outcome;
    std::string path;
    if (!refuse_a_lone_part(reporter_, result, shown) ||
        !path_for_carried_name(reporter_, options_, carried_name(result), shown, path))
        return FileOutcome::BAD;
    return commit(*output, path, &input) ? FileOutcome::GOOD : FileOutcome::BAD;
}

// The repair goes into a temporary of its own, which takes the name the
// file carries only once the bytes agree with it.
FileOutcome StreamDecoding::restore_repair(FileSource& input, KeptText& kept, const std::string& shown,
                                           const DecodeResult& damaged)
{
    std::unique_ptr<CommittedOutput> opened = open_in_directory();
    if (!opened)
        return FileOutcome::STREAM_FAILED;
    CommittedOutput& output = *opened;
    Repaired repaired;
    switch (repair_file(reporter_, {input, kept, shown, output.sink(), &output.sink(), directory_shown_}, repaired)) {
    case Repair::NO_RECOVERY:
        report_decode_outcome(reporter_, damaged, input, 0, shown, false);
        return FileOutcome::BAD;
    case Repair::FAILED:
        return FileOutcome::BAD;
    case Repair::REPAIRED:
        break;
    }
    std::string path;
    if (!vouch_for_the_name(options_, reporter_, repaired.result, shown, "") ||
        !refuse_a_lone_part(reporter_, repaired.result, shown) ||
        !path_for_carried_name(reporter_, options_, carried_name(repaired.result), shown, path) ||
        !commit(output, path, &input))
        return FileOutcome::BAD;
    reporter_.say(shown, repaired_text(repaired));
    return FileOutcome::GOOD;
}

// A temporary in the output directory, to take its name once it is whole;
// null once the failure is told.
std::unique_ptr<CommittedOutput> StreamDecoding::open_in_directory()
{
    CommittedOutput::Opening opening = CommittedOutput::open_unnamed(directory_, options_.force);
    if (!opening.output)
        reporter_.complain_about_output(opening.status, opening.error_number, directory_shown_);
    return std::move(opening.output);
}

// The next file is looked for before a file takes its name, so that once it
// has it nothing may wait any more when it was the last (a signal at the
// commit then finds the old file and ends the run by the signal, or the new
// file and the run ends with 0).
bool StreamDecoding::commit(CommittedOutput& output, const std::string& path, FileSource* input)
{
    if (input)
        input_ended_ = !another_file_may_follow(*input);
    files::OutputStatus status = output.commit_as(path);
    reporter_.complain_about_output(status, output.error_number(), text::quoted_name(path));
    return status == files::OutputStatus::OK;
}

// Where a part is decoded: into the latest set that nothing it holds can
// be spoilt in by a part of another set, or else into the set to come
// (a new one, without a part yet); from there the part goes to its own set.
FileOutcome StreamDecoding::take_part(FileSource& input, const std::string& shown, const PartPlace& place)
{
    PartSet* target = set_for(place);
    if (!target)
        return FileOutcome::STREAM_FAILED;
    std::vector<PartFields> others;
    for (const auto& set : sets_) {
        if (set.get() != target && set->joining->set())
            others.push_back(*set->joining->set());
    }
    Handover handover{others};
    FileOutcome outcome = target->joining->take_part(input, shown, place, &handover);
    PartSet* owner = target;
    if (outcome == FileOutcome::GOOD && handover.handed)
        outcome = hand_over(handover, *target, owner);
    if (!owner)
        return FileOutcome::STREAM_FAILED;
    if (owner->shown.empty() && owner->joining->taken_any())
        owner->shown = shown;
    // A part refused before its set was known belongs to no set told.
    owner->failed = owner->failed || (outcome != FileOutcome::GOOD && owner->joining->set());
    if (outcome == FileOutcome::GOOD && !owner->finished && !owner->failed && owner->joining->complete() &&
        !finish_set(*owner, &input))
        return FileOutcome::BAD;
    return outcome;
}

FileOutcome StreamDecoding::hand_over(const Handover& handover, PartSet& from, PartSet*& owner)
{
    owner = nullptr;
    for (const auto& set : sets_) {
        if (set->joining->holds(handover.handed->fields))
            owner = set.get();
    }
    if (!owner) {
        for (const auto& set : sets_) {
            if (!set->joining->taken_any() && set.get() != &from)
                owner = set.get();
        }
    }
    if (!owner && !(owner = new_set()))
        return FileOutcome::STREAM_FAILED;
    return owner->joining->adopt(*from.work, *handover.handed);
}

StreamDecoding::PartSet* StreamDecoding::set_for(const PartPlace& place)
{
    for (auto set = sets_.rbegin(); set != sets_.rend(); ++set) {
        if ((*set)->joining->set() && !(*set)->finished && !(*set)->failed && (*set)->joining->takes_straight(place))
            return set->get();
    }
    for (const auto& set : sets_) {
        if (!set->joining->taken_any())
            return set.get();
    }
    return new_set();
}

StreamDecoding::PartSet* StreamDecoding::new_set()
{
    auto set = std::make_unique<PartSet>();
    set->work = files::create_unnamed_file();
    if (!set->work) {
        reporter_.complain(WORK_SHOWN, with_reason("cannot create", files::last_error()));
        return nullptr;
    }
    set->joining.emplace(options_, reporter_, *set->work, WORK_SHOWN);
    sets_.push_back(std::move(set));
    return sets_.back().get();
}

// A set whose parts are all there: checked, then told (-t -v) or written.
bool StreamDecoding::finish_set(PartSet& set, FileSource* input)
{
    set.finished = true;
    reporter_.start_input();
    Joining& joining = *set.joining;
    bool done = joining.whole_is_sound();
    if (done && options_.mode == Mode::TEST && options_.verbose)
        tell_checked(set.shown, joining.checked_text(), joining.carried_name());
    if (done && options_.mode == Mode::DECODE_NAMED)
        done = restore_set(set, input);
    if (done && options_.mode != Mode::TEST)
        joining.tell_repair();
    return done;
}

bool StreamDecoding::restore_set(PartSet& set, FileSource* input)
{
    std::string path;
    if (!path_for_carried_name(reporter_, options_, set.joining->carried_name(), set.shown, path))
        return false;
    std::unique_ptr<CommittedOutput> opened = open_in_directory();
    if (!opened)
        return false;
    CommittedOutput& output = *opened;
    if (!copy_out(reporter_, *set.work, WORK_SHOWN, set.joining->whole_size(), output.sink())) {
        if (output.sink().failed())
            reporter_.complain(directory_shown_, with_reason("write error", output.sink().error_number()));
        return false;
    }
    return commit(output, path, input);
}

// Every set begun and not yet told, its missing parts told.
bool StreamDecoding::finish()
{
    bool all_good = true;
    for (const auto& set : sets_) {
        if (set->joining->taken_any() && !set->finished)
            all_good = !set->failed && finish_set(*set, nullptr) && all_good;
    }
    return all_good;
}

}  // namespace

int check_or_restore_inputs(const Options& options, Reporter& reporter, std::unique_ptr<FileSource> first)
{
    StreamDecoding streams(options, reporter);
    bool all_good = first != nullptr;
    for (std::size_t i = 0; i < options.input_names.size(); ++i) {
        const char* name = options.input_names[i];
        const std::string shown = shown_name(name, "standard input");
        if (i > 0)
            reporter.start_input();
        std::unique_ptr<FileSource> input = i == 0 ? std::move(first) : open_input(reporter, name, shown);
        all_good = input && streams.take_input(*input, shown) && all_good;
    }
    return streams.finish() && all_good ? EXIT_CONVERTED : EXIT_FAILED;
}

}  // namespace asciiconv::batch
