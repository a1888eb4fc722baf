// asciiconv-batch: the converter for scripts and pipes. The same codec as the
// interactive asciiconv, behind the usual conventions of a command-line tool:
// options instead of a dialogue, one-line complaints on standard error, and an
// exit status that says how it went. It never prompts and never touches the
// terminal's modes.
#include <cinttypes>
#include <cstdio>
#include <memory>
#include <optional>
#include <string>

#include "batch/options.h"
#include "codec/codec.h"
#include "platform/files.h"
#include "platform/progress.h"

namespace {

using asciiconv::DecodeOutcome;
using asciiconv::DecodeResult;
using asciiconv::platform::FileSink;
using asciiconv::platform::FileSource;
namespace platform = asciiconv::platform;
namespace batch = asciiconv::batch;

constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

bool is_standard_stream(const char* name) { return std::string(name) == "-"; }

// How a file is named in a complaint: as given, except the standard streams.
const char* shown_name(const char* name, const char* standard_name)
{
    return is_standard_stream(name) ? standard_name : name;
}

// One line on standard error, written at once.
void complain(const char* shown, const std::string& what)
{
    std::fprintf(stderr, "asciiconv-batch: %s: %s\n", shown, what.c_str());
}

std::string with_reason(const char* what, int error_number)
{
    return std::string(what) + ": " + platform::error_text(error_number);
}

std::unique_ptr<FileSource> open_input(const char* name, const char* shown)
{
    if (is_standard_stream(name))
        return platform::open_standard_input();
    auto input = platform::open_for_reading(name);
    if (!input)
        complain(shown, with_reason("cannot open", platform::last_error()));
    return input;
}

// Without force an existing file is refused by the create itself, so nothing
// can slip in between a check and the open.
std::unique_ptr<FileSink> open_output(const char* name, const char* shown, int force)
{
    if (is_standard_stream(name))
        return platform::open_standard_output();
    auto output = force == 1 ? platform::create_for_writing(name) : platform::create_new_for_writing(name);
    if (!output) {
        int error_number = platform::last_error();
        if (force != 1 && platform::error_means_exists(error_number))
            complain(shown, "already exists (use -f to replace it)");
        else
            complain(shown, with_reason("cannot create", error_number));
    }
    return output;
}

// Writes out what is buffered and closes; a failure there is a write failure
// like any other. 1 or -1.
int finish_output(FileSink& output, const char* shown)
{
    if (output.close())
        return 1;
    complain(shown, with_reason("write error", output.error_number()));
    return -1;
}

// A failed read ends the codec's input early; say so in place of what the
// codec makes of the early end.
int report_read_failure(const FileSource& input, const char* shown)
{
    complain(shown, with_reason("read error", input.error_number()));
    return -1;
}

// With -p the status line shows on standard error while the codec runs,
// and is gone again before any complaint.
template <typename Conversion>
void run_codec(FileSource& input, int progress, Conversion conversion)
{
    std::optional<platform::ProgressLine> line;
    if (progress == 1)
        line.emplace(input, platform::Screen::STANDARD_ERROR);
    conversion();
}

// Encodes; write failures are left to finish_output. 1 or -1.
int encode(FileSource& input, FileSink& output, const char* shown, int progress)
{
    run_codec(input, progress, [&] { asciiconv::encode_to_ascii(input, output); });
    return input.failed() ? report_read_failure(input, shown) : 1;
}

// Decodes; write failures are left to finish_output. 1 or -1.
int decode(FileSource& input, FileSink& output, const char* shown, int progress)
{
    DecodeResult result{};
    run_codec(input, progress, [&] { result = asciiconv::decode_from_ascii(input, output); });
    if (input.failed())
        return report_read_failure(input, shown);
    char what[96];
    switch (result.outcome) {
    case DecodeOutcome::DONE:
        return 1;
    case DecodeOutcome::HEADER_MISSING:
        complain(shown, "no header found (not an ASCII file?)");
        return -1;
    case DecodeOutcome::BAD_CHARACTER:
        if (result.bad_byte < 0)
            std::snprintf(what, sizeof what, "input ended at offset %" PRIu64 " before the end marker",
                          input.position());
        else
            std::snprintf(what, sizeof what, "bad character 0x%02X at offset %" PRIu64, result.bad_byte,
                          input.position() - 1);
        complain(shown, what);
        return -1;
    }
    return -1;
}

int convert(const batch::Options& options)
{
    const char* input_shown = shown_name(options.input_name, "standard input");
    const char* output_shown = shown_name(options.output_name, "standard output");
    auto input = open_input(options.input_name, input_shown);
    if (!input)
        return EXIT_FAILED;
    // With -f the create would empty the input before a byte of it is read.
    if (!is_standard_stream(options.output_name) && input->is_same_file_as(options.output_name)) {
        complain(output_shown, "is the input file too");
        return EXIT_FAILED;
    }
    auto output = open_output(options.output_name, output_shown, options.force);
    if (!output)
        return EXIT_FAILED;

    int converted = options.decode == 1 ? decode(*input, *output, input_shown, options.progress)
                                        : encode(*input, *output, input_shown, options.progress);
    int written = finish_output(*output, output_shown);
    return converted == 1 && written == 1 ? EXIT_CONVERTED : EXIT_FAILED;
}

// --help and --version: text on standard output, checked like converted bytes.
int show_text(const std::string& text)
{
    auto output = platform::open_standard_output();
    for (char c : text)
        output->put(static_cast<unsigned char>(c));
    return finish_output(*output, "standard output") == 1 ? EXIT_CONVERTED : EXIT_FAILED;
}

int show_usage_error(const std::string& complaint)
{
    std::fprintf(stderr, "asciiconv-batch: %s\n%sTry 'asciiconv-batch --help' for more information.\n",
                 complaint.c_str(), batch::USAGE_LINE);
    return EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv)
{
    batch::ParsedCommandLine parsed = batch::parse_command_line(argc, argv);
    switch (parsed.request) {
    case batch::Request::SHOW_HELP:
        return show_text(batch::HELP_TEXT);
    case batch::Request::SHOW_VERSION:
        return show_text(std::string("asciiconv-batch ") + ASCIICONV_VERSION + "\n");
    case batch::Request::USAGE_ERROR:
        return show_usage_error(parsed.complaint);
    case batch::Request::CONVERT:
        break;
    }
    return convert(parsed.options);
}
