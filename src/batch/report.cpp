#include "batch/report.h"

#include <cinttypes>
#include <cstdio>

#include "files/file_errors.h"
#include "format/trailer.h"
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

std::string with_reason(const char* what, int error_number)
{
    return std::string(what) + ": " + files::error_text(error_number);
}

void Reporter::say(const std::string& shown, const std::string& what) const
{
    std::fprintf(stderr, "asciiconv-batch: %s: %s\n", shown.c_str(), what.c_str());
}

void Reporter::complain(const std::string& shown, const std::string& what)
{
    if (complained_)
        return;
    complained_ = true;
    say(shown, what);
}

bool Reporter::complain_if_standard_output_closed() const
{
    if (standard_output_missing_)
        std::fprintf(stderr, "asciiconv-batch: standard output is closed\n");
    return standard_output_missing_;
}

void Reporter::complain_about_output(OutputStatus status, int error_number, const std::string& shown)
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

void tell_checked(const std::string& shown, const std::string& what, const std::optional<std::string>& name)
{
    std::string line = shown + ": OK" + what;
    if (name)
        line += ", named " + text::quoted_word(*name);
    std::printf("%s\n", line.c_str());
}

bool check_streams(Reporter& reporter, const FileSource& input, const std::string& input_shown, FileSink* output,
                   const std::string& output_shown)
{
    if (output && !output->wait_for_writes())
        reporter.complain(output_shown, with_reason("write error", output->error_number()));
    else if (input.failed())
        reporter.complain(input_shown, with_reason("read error", input.error_number()));
    else if (input.changed_while_read())
        reporter.complain(input_shown, "file changed as it was read");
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
    case asciiconv::Damage::TRAILER_MISSING:
        return "damaged: the size and checksum line that its first line promises is lost or cut";
    case asciiconv::Damage::BAD_TRAILER:
    case asciiconv::Damage::NONE:
        break;
    }
    return "damaged trailer";
}

// A terminal in canonical mode keeps the first 4095 bytes of a line pasted
// into it and drops the rest of the line (Linux's line buffer holds 4096,
// one of them for the line end). Of a file written without line ends (-w 0)
// the body's line loses its end and the end marker, and the body runs on
// into the trailer line.
constexpr std::uint64_t TERMINAL_LINE_KEPT = 4095;

// Whether the bad byte is where a cut like that puts it: the first of the
// tag's that the body cannot take, on a line that begins with the tag,
// after a line of exactly what the terminal keeps.
bool cut_by_a_terminal(int byte, const files::TextPlace& place)
{
    return byte == static_cast<unsigned char>(TAG[TAG_FIRST_OUTSIDE_ALPHABET]) &&
           place.column == TAG_FIRST_OUTSIDE_ALPHABET + 1 && place.line_before == TERMINAL_LINE_KEPT;
}

// "bad character 0x20 (a blank, which -i skips) at line 2, column 7 (offset
// 250)": the line and column only where the input can be read again, and
// after them the cause when a terminal's line limit shows as it.
std::string bad_character_text(int byte, std::uint64_t offset, FileSource& input)
{
    char what[160];
    int n = std::snprintf(what, sizeof what, "bad character 0x%02X", byte);
    if (byte == ' ' || byte == '\t')
        n += std::snprintf(what + n, sizeof what - n, " (a blank, which -i skips)");
    files::TextPlace place;
    if (!input.place_of(offset, place)) {
        std::snprintf(what + n, sizeof what - n, " at offset %" PRIu64, offset);
        return what;
    }
    std::snprintf(what + n, sizeof what - n, " at line %" PRIu64 ", column %" PRIu64 " (offset %" PRIu64 ")",
                  place.line, place.column, offset);
    if (!cut_by_a_terminal(byte, place))
        return what;
    return std::string(what) + ": the line before it was cut at " + std::to_string(TERMINAL_LINE_KEPT) +
           " characters, as a terminal cuts a pasted line; write the file with -w 76";
}

}  // namespace

std::string damage_complaint(const DecodeResult& result, FileSource& input)
{
    if (result.outcome == DecodeOutcome::DAMAGED)
        return damage_text(result.damaged);
    if (result.bad.byte >= 0)
        return bad_character_text(result.bad.byte, result.bad.offset, input);
    char what[96];
    std::snprintf(what, sizeof what, "input ended at offset %" PRIu64 " before the end marker", result.bad.offset);
    return what;
}

bool report_decode_outcome(Reporter& reporter, const DecodeResult& result, FileSource& input, int spill_error,
                           const std::string& shown, bool testing, const std::string& context)
{
    switch (result.outcome) {
    case DecodeOutcome::DONE:
        if (result.trailer || result.skipped == 0)
            return true;
        if (testing) {
            reporter.complain(shown, context + "what -i skipped cannot be checked: the file has no size and checksum line");
            return false;
        }
        reporter.say(shown, context + "warning: no size and checksum line, so what -i skipped went unchecked");
        return true;
    case DecodeOutcome::HEADER_MISSING:
        reporter.complain(shown, context + "no header found (not an ASCII file?)");
        return false;
    case DecodeOutcome::BAD_CHARACTER:
    case DecodeOutcome::DAMAGED:
        reporter.complain(shown, context + damage_complaint(result, input));
        return false;
    case DecodeOutcome::SPILL_FAILED:
        // The file's own fault first, then why it could not be read as a channel left it.
        if (result.strict_fault == DecodeOutcome::HEADER_MISSING || result.strict_fault == DecodeOutcome::BAD_CHARACTER) {
            const std::string fault = result.strict_fault == DecodeOutcome::HEADER_MISSING
                                          ? "no header before its size and checksum line"
                                          : bad_character_text(result.bad.byte, result.bad.offset, input);
            reporter.complain(shown, context + fault + with_reason(", and it cannot be read as a channel left it: no "
                                                                   "temporary file to put the input aside",
                                                                   spill_error));
            return false;
        }
        reporter.complain(shown, context + with_reason("cannot look for the size and checksum line: no temporary file to put "
                                              "the input aside",
                                              spill_error));
        return false;
    }
    return false;
}

}  // namespace asciiconv::batch
