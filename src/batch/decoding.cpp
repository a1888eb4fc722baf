/*
 * Runs one decode and sorts what came of it into a single outcome. The bytes go from the input
 * through one of two decoders into the given sink, and only then are the streams checked, and
 * after them the result itself. That order lets a failed read or write be told as such, not as
 * damage in the file.
 */
#include "batch/decoding.h"

#include <optional>

#include "channels/channel_reader.h"
#include "files/spill_file.h"
#include "terminal/progress.h"

namespace asciiconv::batch {

bool vouch_for_the_name(const Options& options, Reporter& reporter, const DecodeResult& result,
                        const std::string& shown, const std::string& context)
{
    // A result without a trailer line passes as well: it carries no name to doubt.
    if (!result.trailer || result.name_known_whole)
        return true;
    if (options.mode == Mode::DECODE_NAMED) {
        reporter.complain(shown, context + "its trailer line is damaged, so the name it carries is not "
                                           "known and -N cannot use it (use -o)");
        return false;
    }
    reporter.say(shown, context + "warning: its trailer line is damaged, so the name it carries is not "
                                  "known; the bytes agree with its size and checksum");
    return true;
}

FileOutcome decode_file(const Options& options, Reporter& reporter, const FileDecoding& file, DecodeResult& result)
{
    // Declared outside the block because its error number is still wanted for the report at the
    // end.
    files::SpillFile spill;
    {
        // The closing brace destroys the progress line before anything below can print a
        // complaint.
        std::optional<terminal::ProgressLine> line;
        if (file.show_progress)
            line.emplace(file.input, terminal::Screen::STANDARD_ERROR);
        if (file.after_header)
            result = decode_from_ascii(file.input, file.output,
                                       {.ignore_garbage = options.ignore_garbage, .after_header = true});
        else
            result = decode_through_channels(
                file.input, file.output,
                {.ignore_garbage = options.ignore_garbage, .after_begin_line = file.after_place_line}, spill);
    }
    // A file's writes are checked with the streams; any other sink has told
    // its own failure by the time it has given out what it holds.
    if (!file.file && !file.output.flush())
        return FileOutcome::STREAM_FAILED;
    if (!check_streams(reporter, file.input, file.shown, file.file, file.output_shown))
        return FileOutcome::STREAM_FAILED;
    if (file.later_in_stream && result.outcome == DecodeOutcome::HEADER_MISSING)
        return FileOutcome::NONE;
    // The damage stays untold here; the copied result lets the caller report it later if no repair
    // comes about.
    if (file.repair && file.repair->possible && repairable_damage(result)) {
        file.repair->wanted = true;
        file.repair->result = result;
        return FileOutcome::BAD;
    }
    if (report_decode_outcome(reporter, result, file.input, spill.error_number(), file.shown,
                              options.mode == Mode::TEST, file.context) &&
        vouch_for_the_name(options, reporter, result, file.shown, file.context))
        return FileOutcome::GOOD;
    // Without a place to put the input aside no later file can be read either.
    return result.outcome == DecodeOutcome::SPILL_FAILED ? FileOutcome::STREAM_FAILED : FileOutcome::BAD;
}

DiscardingSink::DiscardingSink() : buffer_(new unsigned char[files::FILE_BUFFER_SIZE])
{
    // Done in the body, not by the base class, because buffer_ is constructed only after ByteSink.
    set_buffer(buffer_.get(), files::FILE_BUFFER_SIZE);
}

}  // namespace asciiconv::batch
