// Each INPUT on its own. One INPUT goes to standard output or -o; with
// several, each output stands beside its INPUT (NAME.asc when encoding, NAME
// back from NAME.asc when decoding). With -N every ASCII file in an INPUT
// goes under the name it carries; -t checks every one of them. When the
// first ASCII file of the first INPUT is a part of a split file, the INPUTs
// are the parts of its set instead, joined into one output.
#include "batch/inputs.h"

#include <cstdio>
#include <optional>
#include <string>

#include "batch/decoding.h"
#include "batch/fencing.h"
#include "batch/joining.h"
#include "batch/names.h"
#include "batch/opening.h"
#include "batch/pages.h"
#include "batch/repairing.h"
#include "batch/report.h"
#include "batch/splitting.h"
#include "batch/streams.h"
#include "files/spill_file.h"
#include "recovery/recovery_writer.h"
#include "terminal/progress.h"
#include "text/quoted_name.h"

namespace asciiconv::batch {

namespace {

using files::CommittedOutput;
using files::FileSink;
using files::FileSource;

// The fields of the trailer line that encoding writes: the name of --name,
// or the input's base name unless --no-name is given or the input is
// standard input. A base name too long for the line is left out, with a
// warning.
Trailer trailer_fields(const Options& options, const Reporter& reporter, const char* input_name,
                       const std::string& input_shown)
{
    Trailer fields;
    if (options.carried_name)
        fields.name = options.carried_name;
    else if (!options.no_name && !is_standard_stream(input_name))
        fields.name = base_name(input_name);
    if (fields.name && fields.name->size() > TRAILER_NAME_MAX) {
        reporter.say(input_shown, "warning: the name is too long for the trailer line, so it is left out");
        fields.name.reset();
    }
    return fields;
}

// With -p the status line shows on standard error while the codec runs, and
// is gone again before any complaint.
void show_progress(const Options& options, FileSource& input, std::optional<terminal::ProgressLine>& line)
{
    if (options.progress)
        line.emplace(input, terminal::Screen::STANDARD_ERROR);
}

// What writing the recovery data came to; the writer of the text may run
// twice (to measure a fence, then to write), each time anew.
struct RecoveryWriting {
    bool written = true;
    int error_number = 0;  // why the recovery data could not be put aside
};

// The text of a file with recovery data: the encoder, with every byte it
// reads shown to the recovery writer, then the recovery data after the
// trailer line.
TextWriter encoding_with_recovery(const EncodeOptions& layout, int percent, RecoveryWriting& writing)
{
    return [layout, percent, &writing](ByteSource& input, ByteSink& output) {
        files::SpillFile spill;
        recovery::RecoveryWriter writer(percent, spill);
        recovery::RecoveryTap tap(input, writer);
        writing = {};
        if (encode_to_ascii(tap, output, layout) == WRITE_OK && !input.failed())
            writing.written = writer.write_section(output, layout.line_end, layout.columns);
        writing.error_number = spill.error_number();
    };
}

// Encodes the whole input into `output`. False once the failure is told.
bool encode(const Options& options, Reporter& reporter, const char* input_name, FileSource& input,
            const std::string& input_shown, FileSink& output, const std::string& output_shown)
{
    Trailer fields = trailer_fields(options, reporter, input_name, input_shown);
    const EncodeOptions layout{
        .trailer = !options.classic, .fields = &fields, .line_end = options.line_end, .columns = options.columns};
    RecoveryWriting recovery;
    const TextWriter write = options.recovery_percent == 0
                                 ? encoding_with(layout)
                                 : encoding_with_recovery(layout, options.recovery_percent, recovery);
    bool put_aside = true;
    {
        std::optional<terminal::ProgressLine> line;
        show_progress(options, input, line);
        if (options.html)
            put_page_head(output);
        if (options.fence)
            put_aside = encode_fenced(reporter, input, output, options.line_end, write, input_shown);
        else
            write(input, output);
        if (options.html)
            put_page_tail(output);
    }
    if (!put_aside || !check_streams(reporter, input, input_shown, &output, output_shown))
        return false;
    if (!recovery.written) {
        reporter.complain(output_shown, with_reason("the recovery data could not be written", recovery.error_number));
        return false;
    }
    return true;
}

// Decodes one ASCII file of the input into `output`, which is `file` unless
// -t throws the bytes away; with after_header its header has been found
// with find_header. The first file of an INPUT is read through the channel
// reader, which looks for its header itself; the later ones of a stream
// by the strict rules. A part of a split file alone is refused: it is only
// a slice of the file wanted. `result` says what the file carried. False
// once the failure is told.
bool decode(const Options& options, Reporter& reporter, const FileDecoding& file, DecodeResult& result)
{
    return decode_file(options, reporter, file, result) == FileOutcome::GOOD &&
           refuse_a_lone_part(reporter, result, file.shown);
}

// Whether the rest of the input holds another ASCII file: a header, or a
// trailer line in any form a channel leaves its start (a file whose header
// was dropped); a word in the text around them is none.
bool holds_another_file(ByteSource& input)
{
    static const std::string trailer_start = std::string(TAG_NAME) + " " + std::string(SIZE_FIELD.substr(0, 4));
    std::string carried;  // the end of the window before, for a line start that a window's edge cut
    int header_run = 0;
    while (input.available() > 0 || input.refill()) {
        std::string text = carried;
        text.append(reinterpret_cast<const char*>(input.data()), input.available());
        for (std::size_t i = carried.size(); i < text.size(); ++i) {
            header_run = text[i] == static_cast<char>(HEADER_BYTE) ? header_run + 1 : 0;
            if (header_run == HEADER_LENGTH)
                return true;
        }
        if (text.find(trailer_start) != std::string::npos)
            return true;
        carried = text.substr(text.size() - std::min(text.size(), trailer_start.size() - 1));
        input.consume(input.available());
    }
    return false;
}

// Decoding without -N writes the first ASCII file of the input only; the
// rest of it is looked through to say whether more follow. A regular file
// is left right after the first, so that a shared descriptor goes on there.
bool more_follow(FileSource& input)
{
    const std::uint64_t used = input.position();
    const bool more = holds_another_file(input);
    input.give_back_after(used);
    return more;
}

// An INPUT opened, unless its caller has opened it already.
std::unique_ptr<FileSource> opened(Reporter& reporter, const char* name, const std::string& shown,
                                   std::unique_ptr<FileSource> input)
{
    return input ? std::move(input) : open_input(reporter, name, shown);
}

// Encoding one INPUT into one output: standard output, -o's FILE, or the
// name beside the INPUT. A failed run leaves a named output file as it was;
// what reached standard output or a device stays there.
bool encode_one(const Options& options, Reporter& reporter, const char* input_name, const char* output_name)
{
    const std::string input_shown = shown_name(input_name, "standard input");
    const std::string output_shown = shown_name(output_name, "standard output");
    auto input = open_input(reporter, input_name, input_shown);
    if (!input || refuse_output_onto_input(reporter, *input, output_name, output_shown))
        return false;
    auto output = open_output(reporter, output_name, output_shown, options.force);
    return output && encode(options, reporter, input_name, *input, input_shown, output->sink(), output_shown) &&
           finish_output(reporter, *output, output_shown);
}

// Decoding the first ASCII file of one INPUT into an output already made.
// The rest of the input is read before the output takes its name: once it
// has it, nothing may wait any more (a signal then no longer ends the run).
bool decode_into(const Options& options, Reporter& reporter, FileSource& input, const std::string& input_shown,
                 CommittedOutput& output, const std::string& output_shown, RepairChance* repair = nullptr)
{
    DecodeResult result;
    if (!decode(options, reporter,
                {input, input_shown, false, false, output.sink(), &output.sink(), output_shown, options.progress, "",
                 repair},
                result))
        return false;
    const bool more = more_follow(input);
    if (!finish_output(reporter, output, output_shown))
        return false;
    if (more)
        reporter.say(input_shown, "warning: more ASCII files follow the first, which alone was written (-N writes "
                                  "each under the name it carries)");
    return true;
}

// Decoding the first ASCII file of one INPUT into an output already made,
// and when it is damaged and carries recovery data, repairing it into the
// output made anew: the first one's temporary holds the damaged bytes.
// What reached standard output or a device cannot be taken back: there the
// damage is told, and what a repair into a file would do; what a pipe gives
// is put aside for a repair only where the repair can take the damaged
// bytes' place.
bool decode_or_repair(const Options& options, Reporter& reporter, FileSource& input, const std::string& input_shown,
                      std::unique_ptr<CommittedOutput>& output, const char* output_name, const std::string& output_shown)
{
    const bool written_through = output->writes_directly();
    KeptText kept(input, !written_through);
    RepairChance chance{.possible = kept.can_read_again()};
    if (decode_into(options, reporter, input, input_shown, *output, output_shown, &chance))
        return true;
    if (!chance.wanted)
        return false;
    if (kept.spilled())
        more_follow(input);  // put aside to its end, the recovery data with it
    DiscardingSink nowhere;
    if (!written_through) {
        output.reset();
        output = open_output(reporter, output_name, output_shown, options.force);
        if (!output)
            return false;
    }
    ByteSink& sink = written_through ? static_cast<ByteSink&>(nowhere) : output->sink();
    Repaired repaired;
    switch (repair_file(reporter, {input, kept, input_shown, sink, written_through ? nullptr : &output->sink(), output_shown},
                        repaired)) {
    case Repair::NO_RECOVERY:
        return report_decode_outcome(reporter, chance.result, input, 0, input_shown, false);
    case Repair::FAILED:
        return false;
    case Repair::REPAIRED:
        break;
    }
    if (written_through) {
        report_decode_outcome(reporter, chance.result, input, 0, input_shown, false);
        reporter.say(input_shown,
                     "its recovery data would have " + repaired_text(repaired) + ": decode it into a file (-o FILE)");
        return false;
    }
    if (!vouch_for_the_name(options, reporter, repaired.result, input_shown, "") ||
        !refuse_a_lone_part(reporter, repaired.result, input_shown) || !finish_output(reporter, *output, output_shown))
        return false;
    reporter.say(input_shown, repaired_text(repaired));
    return true;
}

bool decode_one(const Options& options, Reporter& reporter, const char* input_name, const char* output_name,
                std::unique_ptr<FileSource> input)
{
    const std::string input_shown = shown_name(input_name, "standard input");
    const std::string output_shown = shown_name(output_name, "standard output");
    input = opened(reporter, input_name, input_shown, std::move(input));
    if (!input || refuse_output_onto_input(reporter, *input, output_name, output_shown))
        return false;
    auto output = open_output(reporter, output_name, output_shown, options.force);
    return output && decode_or_repair(options, reporter, *input, input_shown, output, output_name, output_shown);
}

bool has_suffix(std::string_view name, std::string_view suffix)
{
    return name.size() >= suffix.size() && name.substr(name.size() - suffix.size()) == suffix;
}

// With several INPUTs, or a page without -o, where the output of one goes:
// NAME.asc (or NAME.html) beside NAME, or NAME beside NAME.asc or
// NAME.html. False, told, for an ASCII file without either suffix.
bool output_beside(const Options& options, Reporter& reporter, const char* input_name, std::string& output_name)
{
    std::string_view name = input_name;
    if (!decodes(options.mode)) {
        output_name = std::string(name) + std::string(options.html ? PAGE_SUFFIX : ASCII_SUFFIX);
        return true;
    }
    std::string_view suffix = has_suffix(name, PAGE_SUFFIX) ? PAGE_SUFFIX : ASCII_SUFFIX;
    bool suffixed = has_suffix(name, suffix);
    if (suffixed)
        output_name = name.substr(0, name.size() - suffix.size());
    if (!suffixed || base_name(output_name).empty()) {
        reporter.complain(shown_name(input_name, "standard input"),
                          "has no name before a .asc or .html suffix to name its output (use -N for the name it "
                          "carries)");
        return false;
    }
    return true;
}

// One INPUT of several, or the one: `input` is the INPUT when its caller has
// opened it already.
bool convert_input(const Options& options, Reporter& reporter, const char* input_name, bool several,
                   std::unique_ptr<FileSource> input)
{
    std::string beside;
    const bool put_beside = several || options.output_beside_input;
    if (put_beside && !output_beside(options, reporter, input_name, beside))
        return false;
    const char* output_name = put_beside ? beside.c_str() : options.output_name;
    return options.mode == Mode::DECODE ? decode_one(options, reporter, input_name, output_name, std::move(input))
                                        : encode_one(options, reporter, input_name, output_name);
}

// The INPUTs are the parts of one split file: joined into standard output
// or -o's FILE, made now unless the caller has made it (with -t, into
// nothing), or with -N into a temporary in the output directory that takes
// the name the parts carry.
int join(const Options& options, Reporter& reporter, FileSource& first, const std::string& first_shown,
         std::unique_ptr<CommittedOutput> output)
{
    if (options.mode == Mode::DECODE_NAMED) {
        const std::string directory = options.directory ? options.directory : ".";
        CommittedOutput::Opening opening = CommittedOutput::open_unnamed(directory, options.force);
        if (!opening.output) {
            reporter.complain_about_output(opening.status, opening.error_number, text::quoted_name(directory));
            return EXIT_FAILED;
        }
        output = std::move(opening.output);
    } else if (options.mode == Mode::DECODE && !output) {
        const std::string output_shown = shown_name(options.output_name, "standard output");
        if (refuse_output_onto_input(reporter, first, options.output_name, output_shown))
            return EXIT_FAILED;
        output = open_output(reporter, options.output_name, output_shown, options.force);
        if (!output)
            return EXIT_FAILED;
    }
    return join_parts(options, reporter, first, first_shown, std::move(output));
}

// -d, -t and -d -N: the first INPUT is looked at, to see whether the run
// joins the parts of a split file: -d's one output, or several INPUTs whose
// first begins with a part, are the parts of one set. Otherwise -t and -N
// read every file and part of each INPUT as it comes. One INPUT decoded into
// one output has that made first, so that it is there while a slow input
// comes.
int decode_inputs(const Options& options, Reporter& reporter)
{
    const std::vector<const char*>& names = options.input_names;
    const bool several = names.size() > 1;
    const std::string first_shown = shown_name(names[0], "standard input");
    const std::string output_shown = shown_name(options.output_name, "standard output");
    auto first = open_input(reporter, names[0], first_shown);
    if (!first && options.mode != Mode::DECODE)
        return check_or_restore_inputs(options, reporter, nullptr);
    bool all_converted = first != nullptr;
    if (first) {
        std::unique_ptr<CommittedOutput> output;
        const bool one_output = !several && options.mode == Mode::DECODE;
        if (one_output) {
            if (refuse_output_onto_input(reporter, *first, options.output_name, output_shown))
                return EXIT_FAILED;
            output = open_output(reporter, options.output_name, output_shown, options.force);
            if (!output)
                return EXIT_FAILED;
        }
        if ((one_output || several) && peek_part_place(*first))
            return join(options, reporter, *first, first_shown, std::move(output));
        if (options.mode != Mode::DECODE)
            return check_or_restore_inputs(options, reporter, std::move(first));
        if (several && !is_standard_stream(options.output_name)) {
            reporter.complain(first_shown,
                              "is not a part of a split file, and only the parts of one may be given together");
            return EXIT_FAILED;
        }
        if (one_output)
            return decode_or_repair(options, reporter, *first, first_shown, output, options.output_name, output_shown)
                       ? EXIT_CONVERTED
                       : EXIT_FAILED;
        all_converted = convert_input(options, reporter, names[0], several, std::move(first));
    }
    for (std::size_t i = 1; i < names.size(); ++i) {
        reporter.start_input();
        all_converted = convert_input(options, reporter, names[i], several, nullptr) && all_converted;
    }
    return all_converted ? EXIT_CONVERTED : EXIT_FAILED;
}

int encode_inputs(const Options& options, Reporter& reporter)
{
    const std::vector<const char*>& names = options.input_names;
    bool all_converted = true;
    for (const char* name : names) {
        reporter.start_input();
        all_converted = convert_input(options, reporter, name, names.size() > 1, nullptr) && all_converted;
    }
    return all_converted ? EXIT_CONVERTED : EXIT_FAILED;
}

int split_input(const Options& options, Reporter& reporter)
{
    const char* name = options.input_names[0];
    return split_into_parts(options, reporter, trailer_fields(options, reporter, name, shown_name(name, "standard input")));
}

int convert_in_mode(const Options& options, Reporter& reporter)
{
    switch (options.mode) {
    case Mode::ENCODE:
        return encode_inputs(options, reporter);
    case Mode::SPLIT:
        return split_input(options, reporter);
    case Mode::DECODE:
    case Mode::DECODE_NAMED:
    case Mode::TEST:
        break;
    }
    return decode_inputs(options, reporter);
}

}  // namespace

int convert_inputs(const Options& options, Reporter& reporter)
{
    int status = convert_in_mode(options, reporter);
    if (std::fflush(stdout) != 0) {  // the lines of -v
        reporter.start_input();
        reporter.complain("standard output", "write error");
        status = EXIT_FAILED;
    }
    return status;
}

}  // namespace asciiconv::batch
