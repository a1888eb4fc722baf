#include "batch/decoding.h"

#include <optional>

#include "channels/channel_reader.h"
#include "files/spill_file.h"
#include "terminal/progress.h"

namespace asciiconv::batch {

bool decode_file(const Options& options, Reporter& reporter, const FileDecoding& file, DecodeResult& result)
{
    files::SpillFile spill;
    {
        std::optional<terminal::ProgressLine> line;
        if (file.show_progress)
            line.emplace(file.input, terminal::Screen::STANDARD_ERROR);
        if (file.after_header)
            result = decode_from_ascii(file.input, file.output,
                                       {.ignore_garbage = options.ignore_garbage, .after_header = true});
        else
            result = decode_through_channels(file.input, file.output, {.ignore_garbage = options.ignore_garbage}, spill);
    }
    // A file's writes are checked with the streams; any other sink has told
    // its own failure by the time it has given out what it holds.
    if (!file.file && !file.output.flush())
        return false;
    if (!check_streams(reporter, file.input, file.shown, file.file, file.output_shown))
        return false;
    return report_decode_outcome(reporter, result, file.input, spill.error_number(), file.shown,
                                 options.mode == Mode::TEST, file.context);
}

DiscardingSink::DiscardingSink() : buffer_(new unsigned char[files::FILE_BUFFER_SIZE])
{
    set_buffer(buffer_.get(), files::FILE_BUFFER_SIZE);
}

}  // namespace asciiconv::batch
