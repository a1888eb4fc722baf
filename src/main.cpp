// asciiconv: turns any file into a plain ASCII file and back, driven by an
// operator at the console. Without arguments it always ends with 0.
#include <cstdio>
#include <string>
#include <vector>

#include "conversation/file_loop.h"
#include "files/arguments.h"
#include "terminal/console.h"
#include "files/standard_streams.h"

namespace {

const char* const HELP_TEXT =
    "Usage: asciiconv\n"
    "Turn any file into a plain ASCII file, or such a file back into its bytes.\n"
    "The program asks at the console, one key at a time, for the file to create,\n"
    "the file to convert and the direction (B: binary to ASCII, A: ASCII to binary);\n"
    "the keys may come from a pipe too. It takes no files on the command line:\n"
    "for scripts and pipes, asciiconv-batch does the same conversions with options.\n"
    "\n"
    "      --help     show this help and exit\n"
    "      --version  show the version and exit\n"
    "\n"
    "The manual page asciiconv(1) tells the whole dialogue and the keys.\n";

int show(const char* text)
{
    return std::fputs(text, stdout) >= 0 && std::fflush(stdout) == 0 ? 0 : 1;
}

int complain_of_argument(const char* argument)
{
    std::fprintf(stderr, "asciiconv: unexpected argument '%s'; it takes none (see 'asciiconv --help')\n",
                 asciiconv::terminal::shown_form(argument).c_str());
    return 2;
}

}  // namespace

int main(int argc, char** argv)
{
    // The screen, if closed, goes to the null device: the dialogue needs none.
    asciiconv::files::MissingStreams missing;
    if (!asciiconv::files::open_missing_standard_streams(missing))
        return 0;  // nobody to tell, and no safe place for a file
    std::vector<std::string> arguments = asciiconv::files::utf8_arguments(argc, argv);
    if (arguments.size() > 1) {
        bool help = arguments[1] == "--help";
        bool version = arguments[1] == "--version";
        if (arguments.size() > 2 || (!help && !version))
            return complain_of_argument(arguments[help || version ? 2 : 1].c_str());
        return help ? show(HELP_TEXT) : show("asciiconv " ASCIICONV_VERSION "\n");
    }
    asciiconv::terminal::ConsoleSession console;
    asciiconv::run_file_loop();
    return 0;
}
