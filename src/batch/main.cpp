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
#include <vector>

#include "batch/names.h"
#include "batch/options.h"
#include "codec/codec.h"
#include "files/arguments.h"
#include "files/committed_output.h"
#include "files/files.h"
#include "files/quoted_name.h"
#include "terminal/progress.h"

namespace {

using asciiconv::DecodeOutcome;
using asciiconv::DecodeResult;
using asciiconv::files::CommittedOutput;
using asciiconv::files::FileSink;
using asciiconv::files::FileSource;
using asciiconv::files::OutputStatus;
namespace files = asciiconv::files;
namespace terminal = asciiconv::terminal;
namespace batch = asciiconv::batch;

constexpr int EXIT_CONVERTED = 0;
constexpr int EXIT_FAILED = 1;
constexpr int EXIT_USAGE = 2;

bool is_standard_stream(const char* name) { return std::string(name) == "-"; }

// How a file is named in a complaint: as given, quoted if it holds anything
// a terminal would act on, or the standard stream's name.
std::string shown_name(const char* name, const char* standard_name)
{
    return is_standard_stream(name) ? standard_name : files::quoted_name(name);
}

// One line on standard error, written at once.
void say(const std::string& shown, const std::string& what)
{
    std::fprintf(stderr, "asciiconv-batch: %s: %s\n", shown.c_str(), what.c_str());
}

// Only the first complaint of a run is said: it is the cause, and whatever
// fails after it follows from it.
void complain(const std::string& shown, const std::string& what)
{
    static bool complained = false;
    if (complained)
        return;
    complained = true;
    say(shown, what);
}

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

// Reading a regular file while writing it reads back our own output (as with
// >> onto the input) or replaces the input with its conversion: refused, as
// cat does.
bool output_is_input(const FileSource& input, const char* output_name)
{
    files::FileIdentity output = is_standard_stream(output_name) ? files::identity_of_standard_output()
                                                                    : files::identity_of(output_name);
    return output.regular_file && input.identity().same_file_as(output);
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

std::unique_ptr<CommittedOutput> open_output(const char* name, const std::string& shown, int force)
{
    CommittedOutput::Opening opening =
        is_standard_stream(name) ? CommittedOutput::open_standard_output() : CommittedOutput::open(name, force);
    if (!opening.output)
        complain_about_output(opening.status, opening.error_number, shown);
    return std::move(opening.output);
}

// Writes out what is buffered, closes and puts the file in place; a failure
// there is a write failure like any other. 1 or -1.
int finish_output(CommittedOutput& output, const std::string& shown)
{
    OutputStatus status = output.commit();
    complain_about_output(status, output.error_number(), shown);
    return status == OutputStatus::OK ? 1 : -1;
}

// What went wrong with the streams themselves, in the order it happened: a
// write that failed came before the codec stopped (even when the writer
// thread, behind the codec, has only now finished it); a failed or short read
// ended its input early, and what the codec made of that early end is not
// the cause. 1 or -1.
int check_streams(const FileSource& input, const std::string& input_shown, FileSink* output,
                  const std::string& output_shown)
{
    if (output && !output->wait_for_writes())
        complain(output_shown, with_reason("write error", output->error_number()));
    else if (input.failed())
        complain(input_shown, with_reason("read error", input.error_number()));
    else if (input.changed_while_read())
        complain(input_shown, "file changed as it was read");
    else
        return 1;
    return -1;
}

// What is wrong with a file whose trailer line and body disagree.
std::string damage_text(const DecodeResult& result)
{
    switch (result.damage) {
    case asciiconv::Damage::SIZE_MISMATCH:
        return "size mismatch: the trailer says " + std::to_string(result.trailer_size) + " bytes, the body holds " +
               std::to_string(result.body_bytes);
    case asciiconv::Damage::CHECKSUM_MISMATCH:
        return "checksum mismatch: the data is damaged";
    case asciiconv::Damage::BAD_TRAILER:
    case asciiconv::Damage::NONE:
        break;
    }
    return "damaged trailer";
}

// 1, or -1 once the failure has been told. Bytes that -i skipped in a file
// without the trailer line went unchecked: a warning says so, which is no
// complaint and leaves the status as it is.
int report_decode_outcome(const DecodeResult& result, const FileSource& input, const std::string& shown,
                          int ignore_garbage)
{
    char what[96];
    switch (result.outcome) {
    case DecodeOutcome::DONE:
        if (ignore_garbage == 1 && result.trailer != 1)
            say(shown, "warning: no size and checksum line, so what -i skipped went unchecked");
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
    case DecodeOutcome::DAMAGED:
        complain(shown, damage_text(result));
        return -1;
    }
    return -1;
}

// The fields of the trailer line that encoding writes: the name of --name,
// or the input's base name unless --no-name is given or the input is
// standard input. A base name too long for the line is left out, with a
// warning.
asciiconv::Trailer trailer_fields(const batch::Options& options, const std::string& input_shown)
{
    asciiconv::Trailer fields;
    if (options.carried_name)
        fields.name = options.carried_name;
    else if (!options.no_name && !is_standard_stream(options.input_name))
        fields.name = batch::base_name(options.input_name);
    if (fields.name && fields.name->size() > asciiconv::TRAILER_NAME_MAX) {
        say(input_shown, "warning: the name is too long for the trailer line, so it is left out");
        fields.name.reset();
    }
    return fields;
}

// Converts in the direction asked into `output`, which is `file` unless -t
// throws the bytes away. With -p the status line shows on standard error
// while the codec runs, and is gone again before any complaint. 1, or -1
// once the failure has been told.
int run_codec(const batch::Options& options, FileSource& input, const std::string& input_shown,
              asciiconv::ByteSink& output, FileSink* file, const std::string& output_shown)
{
    DecodeResult result{DecodeOutcome::DONE, 1, -1};
    asciiconv::Trailer fields;
    if (options.decode != 1)
        fields = trailer_fields(options, input_shown);
    {
        std::optional<terminal::ProgressLine> line;
        if (options.progress == 1)
            line.emplace(input, terminal::Screen::STANDARD_ERROR);
        if (options.decode == 1)
            result = asciiconv::decode_from_ascii(input, output, {.ignore_garbage = options.ignore_garbage});
        else
            asciiconv::encode_to_ascii(input, output, {.trailer = options.classic == 1 ? -1 : 1, .fields = &fields});
    }
    if (check_streams(input, input_shown, file, output_shown) != 1)
        return -1;
    return report_decode_outcome(result, input, input_shown, options.ignore_garbage);
}

// Takes the decoded bytes of -t and keeps none of them.
class DiscardingSink final : public asciiconv::ByteSink {
public:
    DiscardingSink() : buffer_(new unsigned char[files::FILE_BUFFER_SIZE])
    {
        set_buffer(buffer_.get(), files::FILE_BUFFER_SIZE);
    }

private:
    bool write_out(const unsigned char*, std::size_t) override { return true; }
    std::unique_ptr<unsigned char[]> buffer_;
};

// -t: decodes and checks, and writes nothing.
int test(const batch::Options& options)
{
    const std::string input_shown = shown_name(options.input_name, "standard input");
    auto input = open_input(options.input_name, input_shown);
    if (!input)
        return EXIT_FAILED;
    DiscardingSink nowhere;
    return run_codec(options, *input, input_shown, nowhere, nullptr, "") == 1 ? EXIT_CONVERTED : EXIT_FAILED;
}

// A failed run leaves a named output file as it was; what reached standard
// output or a device stays there.
int convert(const batch::Options& options)
{
    if (options.test == 1)
        return test(options);
    const std::string input_shown = shown_name(options.input_name, "standard input");
    const std::string output_shown = shown_name(options.output_name, "standard output");
    auto input = open_input(options.input_name, input_shown);
    if (!input)
        return EXIT_FAILED;
    if (output_is_input(*input, options.output_name)) {
        complain(output_shown, "is the input file too");
        return EXIT_FAILED;
    }
    auto output = open_output(options.output_name, output_shown, options.force);
    if (!output)
        return EXIT_FAILED;
    if (run_codec(options, *input, input_shown, output->sink(), &output->sink(), output_shown) != 1)
        return EXIT_FAILED;
    return finish_output(*output, output_shown) == 1 ? EXIT_CONVERTED : EXIT_FAILED;
}

// --help and --version: text on standard output, checked like converted bytes.
int show_text(const std::string& text)
{
    auto output = std::move(CommittedOutput::open_standard_output().output);
    for (char c : text)
        output->sink().put(static_cast<unsigned char>(c));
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
    if (!files::open_missing_standard_streams())
        return EXIT_FAILED;
    std::vector<std::string> arguments = files::utf8_arguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments)
        words.push_back(argument.data());
    words.push_back(nullptr);
    batch::ParsedCommandLine parsed = batch::parse_command_line(static_cast<int>(arguments.size()), words.data());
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
