// The command line of asciiconv-batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace asciiconv::batch {

enum class Request { CONVERT, SHOW_HELP, SHOW_VERSION, USAGE_ERROR };

// What the run does, decided once from the whole command line.
enum class Mode {
    ENCODE,        // bytes to an ASCII file
    SPLIT,         // --split: bytes to the parts of a set
    DECODE,        // -d: an ASCII file (or a set's parts) back to its bytes
    DECODE_NAMED,  // -d -N: every ASCII file under the name it carries
    TEST,          // -t: every ASCII file decoded and checked, nothing written
};

// Whether the mode reads ASCII files (and takes the options of decoding).
constexpr bool decodes(Mode mode) { return mode == Mode::DECODE || mode == Mode::DECODE_NAMED || mode == Mode::TEST; }

struct Options {
    Mode mode = Mode::ENCODE;
    bool force = false;              // -o may replace an existing file
    bool progress = false;           // a status line on standard error, if a terminal
    bool classic = false;            // no size and checksum line after the end marker
    bool ignore_garbage = false;     // skip body bytes outside the alphabet when decoding
    bool verbose = false;            // -v: with -t, a line for every file checked
    bool no_name = false;            // --no-name: the trailer line carries no name
    const char* carried_name = nullptr;  // --name=NAME: the name the line carries, instead of the input's
    const char* directory = nullptr; // -C DIR: where -N writes; null is the current directory
    // The ASCII file's line ends and lengths: text files of the system by
    // default; --classic writes the format's own.
    LineEnd line_end = LineEnd::LF;
    int columns = FORMAT_COLUMNS;
    bool fence = false;              // --fence: the file and each part inside a Markdown code fence
    std::uint64_t split_size = 0;    // with SPLIT: the largest part, in bytes
    // --html: each ASCII file inside a web page that takes it out of itself;
    // without -o a named INPUT's page goes beside it, as NAME.html.
    bool html = false;
    bool output_beside_input = false;
    int recovery_percent = 0;        // --recovery: how much recovery data encoding adds, 1 to 100; 0: none
    std::vector<const char*> input_names = {"-"};  // every INPUT, in order; "-" is standard input
    const char* output_name = "-";   // "-" is standard output; with several INPUTs, the joined parts' only
};

struct ParsedCommandLine {
    Request request;
    Options options;
    std::string complaint;  // with USAGE_ERROR: what was wrong, one line
};

ParsedCommandLine parse_command_line(int argc, char** argv);

// The synopsis line, and the whole help text.
extern const char* const USAGE_LINE;
extern const char* const HELP_TEXT;

}  // namespace asciiconv::batch
