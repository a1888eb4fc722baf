// asciiconv-batch: the converter for scripts and pipes. The same codec as the
// interactive asciiconv, behind the usual conventions of a command-line tool:
// options instead of a dialogue, one-line complaints on standard error, and an
// exit status that says how it went. It never prompts and never touches the
// terminal's modes.
#include <cstdio>
#include <string>
#include <vector>

#include "batch/inputs.h"
#include "batch/opening.h"
#include "batch/options.h"
#include "batch/report.h"
#include "files/arguments.h"
#include "files/standard_streams.h"

namespace {

namespace batch = asciiconv::batch;
namespace files = asciiconv::files;

// --help and --version: text on standard output, checked like converted bytes.
int show_text(batch::Reporter& reporter, const std::string& text)
{
    if (reporter.complain_if_standard_output_closed())
        return batch::EXIT_FAILED;
    auto output = std::move(files::CommittedOutput::open_standard_output().output);
    for (char c : text)
        output->sink().put(static_cast<unsigned char>(c));
    return batch::finish_output(reporter, *output, "standard output") ? batch::EXIT_CONVERTED : batch::EXIT_FAILED;
}

int show_usage_error(const std::string& complaint)
{
    std::fprintf(stderr, "asciiconv-batch: %s\n%sTry 'asciiconv-batch --help' for more information.\n",
                 complaint.c_str(), batch::USAGE_LINE);
    return batch::EXIT_USAGE;
}

}  // namespace

int main(int argc, char** argv)
{
    files::MissingStreams missing;
    if (!files::open_missing_standard_streams(missing))
        return batch::EXIT_FAILED;
    batch::Reporter reporter(missing.output);
    std::vector<std::string> arguments = files::utf8_arguments(argc, argv);
    std::vector<char*> words;
    for (std::string& argument : arguments)
        words.push_back(argument.data());
    words.push_back(nullptr);
    batch::ParsedCommandLine parsed = batch::parse_command_line(static_cast<int>(arguments.size()), words.data());
    switch (parsed.request) {
    case batch::Request::SHOW_HELP:
        return show_text(reporter, batch::HELP_TEXT);
    case batch::Request::SHOW_VERSION:
        return show_text(reporter, std::string("asciiconv-batch ") + ASCIICONV_VERSION + "\n");
    case batch::Request::USAGE_ERROR:
        return show_usage_error(parsed.complaint);
    case batch::Request::CONVERT:
        break;
    }
    return batch::convert_inputs(parsed.options, reporter);
}
