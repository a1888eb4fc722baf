// The command line of asciiconv-batch.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "codec/codec.h"

namespace asciiconv::batch {

enum class Request { CONVERT, SHOW_HELP, SHOW_VERSION, USAGE_ERROR };

struct Options {
    bool decode = false;             // ASCII file to bytes, not bytes to ASCII file
    bool force = false;              // -o may replace an existing file
    bool progress = false;           // a status line on standard error, if a terminal
    bool classic = false;            // no size and checksum line after the end marker
    bool test = false;               // decode and check only, write nothing
    bool ignore_garbage = false;     // skip body bytes outside the alphabet when decoding
    bool verbose = false;            // -v: with -t, a line for every file checked
    bool no_name = false;            // --no-name: the trailer line carries no name
    const char* carried_name = nullptr;  // --name=NAME: the name the line carries, instead of the input's
    bool restore_name = false;       // -N: decoding writes each file under the name it carries
    const char* directory = nullptr; // -C DIR: where -N writes; null is the current directory
    // The ASCII file's line ends and lengths: text files of the system by
    // default; --classic writes the format's own.
    LineEnd line_end = LineEnd::LF;
    int columns = FORMAT_COLUMNS;
    std::uint64_t split_size = 0;    // with --split: the largest part, in bytes; 0 without
    const char* input_name = "-";    // "-" is standard input; the first of input_names
    std::vector<const char*> input_names = {};  // every INPUT, in order; empty: standard input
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
