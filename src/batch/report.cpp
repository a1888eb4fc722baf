#include "batch/report.h"

#include "batch/names.h"

#include <cinttypes>
#include <cstdio>

#include "text/quoted_name.h"

namespace asciiconv::batch {

using files::CommittedOutput;
using files::FileSink;
using files::FileSource;
using files::OutputStatus;

bool is_standard_stream(const char* name) { return std::string(name) == "-"; }

std::string shown_name(const char* name, const char* standard_name)
{
    return is_standard_stream(name) ? standard_name : text::quoted_name(name);
}

void say(const std::string& shown, const std::string& what)
{
    std::fprintf(stderr, "asciiconv-batch: %s: %s\n", shown.c_str(), what.c_str());
}

namespace {

bool complained = false;

}  // namespace

void complain(const std::string& shown, const std::string& what)
{
    if (complained)
        return;
    complained = true;
    say(shown, what);
}

void start_complaints() { complained = false; }

std::string with_reason(const char* what, int error_number)
{
    return std::string(what) + ": " + files::error_text(error_number);
}

std::unique_ptr<FileSource> open_input(const char* name, const std::string& shown)
{
    if (is_standard_stream(name))
        return files::open_standard_input();
    auto input = files::open_for_reading(name);
    if (!input)
        complain(shown, with_reason("cannot open", files::last_error()));
    return input;
}

void complain_about_output(OutputStatus status, int error_number, const std::string& shown)
{
    switch (status) {
    case OutputStatus::EXISTS:
        complain(shown, "already exists (use -f to replace it)");
        break;
    case OutputStatus::CANNOT_CREATE:
        complain(shown, with_reason("cannot create", error_number));
        break;
    case OutputStatus::WRITE_FAILED:
        complain(shown, with_reason("write error", error_number));
        break;
    case OutputStatus::OK:
        break;
    }
}

namespace {

bool standard_output_missing = false;

}  // namespace

void note_standard_output_missing(bool missing) { standard_output_missing = missing; }

bool complain_if_standard_output_closed()
{
    if (standard_output_missing)
        std::fprintf(stderr, "asciiconv-batch: standard output is closed\n");
    return standard_output_missing;
}

std::unique_ptr<CommittedOutput> open_output(const char* name, const std::string& shown, bool force)
{
    if (is_standard_stream(name) && complain_if_standard_output_closed())
        return nullptr;
    CommittedOutput::Opening opening =
        is_standard_stream(name) ? CommittedOutput::open_standard_output() : CommittedOutput::open(name, force);
    if (!opening.output)
        complain_about_output(opening.status, opening.error_number, shown);
    return std::move(opening.output);
}

bool path_for_carried_name(const Options& options, const std::optional<std::string>& name, const std::string& shown,
                           std::string& path)
{
    if (!name) {
        complain(shown, "carries no name, so -N cannot name its output (use -o)");
        return false;
    }
    if (const char* refusal = refusal_of_name(*name)) {
        complain(shown, "the name it carries, " + text::quoted_word(*name) + ", is refused: " + refusal);
        return false;
    }
    path = options.directory ? std::string(options.directory) + "/" + *name : *name;
    return true;
}

bool finish_output(CommittedOutput& output, const std::string& shown)
{
    OutputStatus status = output.commit();
    complain_about_output(status, output.error_number(), shown);
    return status == OutputStatus::OK;
}

bool check_streams(const FileSource& input, const std::string& input_shown, FileSink* output,
                   const std::string& output_shown)
{
    if (output && !output->wait_for_writes())
        complain(output_shown, with_reason("write error", output->error_number()));
    else if (input.failed())
        complain(input_shown, with_reason("read error", input.error_number()));
    else if (input.changed_while_read())
        complain(input_shown, "file changed as it was read");
    else
        return true;
    return false;
}

namespace {

// What is wrong with a file whose trailer line and body disagree. The
// body's size is told in groups, which it holds whole: the figures always
// differ.
std::string damage_text(const Damaged& damaged)
{
    switch (damaged.damage) {
    case asciiconv::Damage::SIZE_MISMATCH:
        return "size mismatch: the trailer's " + std::to_string(damaged.trailer_size) + " bytes need " +
               std::to_string(asciiconv::group_count(damaged.trailer_size)) + " groups, the body holds " +
               std::to_string(damaged.body_bytes / asciiconv::GROUP_BYTES);
    case asciiconv::Damage::CHECKSUM_MISMATCH:
        return "checksum mismatch: the data is damaged";
    case asciiconv::Damage::BAD_TRAILER:
    case asciiconv::Damage::NONE:
        break;
    }
    return "damaged trailer";
}

// "bad character 0x20 (a blank, which -i skips) at line 2, column 7 (offset
// 250)": the line and column only where the input can be read again.
std::string bad_character_text(int byte, std::uint64_t offset, FileSource& input)
{
    char what[160];
    int n = std::snprintf(what, sizeof what, "bad character 0x%02X", byte);
    if (byte == ' ' || byte == '\t')
        n += std::snprintf(what + n, sizeof what - n, " (a blank, which -i skips)");
    std::uint64_t line, column;
    if (input.place_of(offset, line, column))
        std::snprintf(what + n, sizeof what - n, " at line %" PRIu64 ", column %" PRIu64 " (offset %" PRIu64 ")",
                      line, column, offset);
    else
        std::snprintf(what + n, sizeof what - n, " at offset %" PRIu64, offset);
    return what;
}

}  // namespace

bool report_decode_outcome(const DecodeResult& result, FileSource& input, int spill_error, const std::string& shown,
                           bool testing, const std::string& context)
{
    char what[96];
    switch (result.outcome) {
    case DecodeOutcome::DONE:
        if (result.trailer || result.skipped == 0)
            return true;
        if (testing) {
            complain(shown, context + "what -i skipped cannot be checked: the file has no size and checksum line");
            return false;
        }
        say(shown, context + "warning: no size and checksum line, so what -i skipped went unchecked");
        return true;
    case DecodeOutcome::HEADER_MISSING:
        complain(shown, context + "no header found (not an ASCII file?)");
        return false;
    case DecodeOutcome::BAD_CHARACTER:
        if (result.bad.byte >= 0) {
            complain(shown, context + bad_character_text(result.bad.byte, result.bad.offset, input));
            return false;
        }
        std::snprintf(what, sizeof what, "input ended at offset %" PRIu64 " before the end marker",
                      result.bad.offset);
        complain(shown, context + what);
        return false;
    case DecodeOutcome::DAMAGED:
        complain(shown, context + damage_text(result.damaged));
        return false;
    case DecodeOutcome::SPILL_FAILED:
        complain(shown, context + with_reason("cannot look for the size and checksum line: no temporary file to put "
                                              "the input aside",
                                              spill_error));
        return false;
    }
    return false;
}

DiscardingSink::DiscardingSink() : buffer_(new unsigned char[files::FILE_BUFFER_SIZE])
{
    set_buffer(buffer_.get(), files::FILE_BUFFER_SIZE);
}

}  // namespace asciiconv::batch
