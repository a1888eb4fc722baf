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
#include "batch/joining.h"
#include "batch/options.h"
#include "batch/report.h"
#include "batch/splitting.h"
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
using namespace asciiconv::batch;

// Reading a regular file while writing it reads back our own output (as with
// >> onto the input) or replaces the input with its conversion: refused, as
// cat does.
bool output_is_input(const FileSource& input, const char* output_name)
{
    files::FileIdentity output = is_standard_stream(output_name) ? files::identity_of_standard_output()
                                                                    : files::identity_of(output_name);
    return output.regular_file && input.identity().same_file_as(output);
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
// while the codec runs, and is gone again before any complaint. False once
// the failure has been told.
bool run_codec(const batch::Options& options, FileSource& input, const std::string& input_shown,
               asciiconv::ByteSink& output, FileSink* file, const std::string& output_shown)
{
    DecodeResult result{DecodeOutcome::DONE, asciiconv::WRITE_OK, -1};
    asciiconv::Trailer fields;
    if (!options.decode)
        fields = trailer_fields(options, input_shown);
    {
        std::optional<terminal::ProgressLine> line;
        if (options.progress)
            line.emplace(input, terminal::Screen::STANDARD_ERROR);
        if (options.decode)
            result = asciiconv::decode_from_ascii(input, output, {.ignore_garbage = options.ignore_garbage});
        else
            asciiconv::encode_to_ascii(input, output, {.trailer = !options.classic, .fields = &fields});
    }
    if (!check_streams(input, input_shown, file, output_shown) ||
        !report_decode_outcome(result, input, input_shown, options.ignore_garbage))
        return false;
    return !options.decode || refuse_a_lone_part(result, input_shown);
}

// -t: decodes and checks, and writes nothing.
int test(const batch::Options& options, FileSource& input, const std::string& input_shown)
{
    DiscardingSink nowhere;
    return run_codec(options, input, input_shown, nowhere, nullptr, "") ? EXIT_CONVERTED : EXIT_FAILED;
}

// Several INPUTs are the parts of one split file, the first of which was
// not one. False once told.
bool check_not_several(const batch::Options& options, const std::string& input_shown)
{
    if (options.input_names.size() <= 1)
        return true;
    complain(input_shown, "is not a part of a split file, and only the parts of one may be given together");
    return false;
}

// A failed run leaves a named output file as it was; what reached standard
// output or a device stays there. A first ASCII file that is a part of a
// split file makes the run a joining of its set. The output is made before
// the input is read, so that it is there while a slow input comes.
int convert(const batch::Options& options)
{
    const std::string input_shown = shown_name(options.input_name, "standard input");
    if (options.split_size != 0)
        return split_into_parts(options, trailer_fields(options, input_shown));
    const std::string output_shown = shown_name(options.output_name, "standard output");
    auto input = open_input(options.input_name, input_shown);
    if (!input)
        return EXIT_FAILED;
    if (options.test) {
        if (peek_part_place(*input))
            return join_parts(options, *input, input_shown, nullptr);
        if (!check_not_several(options, input_shown))
            return EXIT_FAILED;
        return test(options, *input, input_shown);
    }
    if (output_is_input(*input, options.output_name)) {
        complain(output_shown, "is the input file too");
        return EXIT_FAILED;
    }
    auto output = open_output(options.output_name, output_shown, options.force);
    if (!output)
        return EXIT_FAILED;
    if (options.decode) {
        if (peek_part_place(*input))
            return join_parts(options, *input, input_shown, std::move(output));
        if (!check_not_several(options, input_shown))
            return EXIT_FAILED;
    }
    if (!run_codec(options, *input, input_shown, output->sink(), &output->sink(), output_shown))
        return EXIT_FAILED;
    return finish_output(*output, output_shown) ? EXIT_CONVERTED : EXIT_FAILED;
}

// --help and --version: text on standard output, checked like converted bytes.
int show_text(const std::string& text)
{
    if (batch::complain_if_standard_output_closed())
        return EXIT_FAILED;
    auto output = std::move(CommittedOutput::open_standard_output().output);
    for (char c : text)
        output->sink().put(static_cast<unsigned char>(c));
    return finish_output(*output, "standard output") ? EXIT_CONVERTED : EXIT_FAILED;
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
    files::MissingStreams missing;
    if (!files::open_missing_standard_streams(missing))
        return EXIT_FAILED;
    batch::note_standard_output_missing(missing.output);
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
