// The program's standard input, output and errors.
#pragma once

#include <memory>

#include "files/file_streams.h"

namespace asciiconv::files {

// Standard input and output as streams. Closing the output stream closes the
// descriptor too, so that a failure of the last write-back is seen.
std::unique_ptr<FileSource> open_standard_input();
std::unique_ptr<FileSink> open_standard_output();

// Which standard descriptors the program was started without.
struct MissingStreams {
    bool input = false;
    bool output = false;
    bool errors = false;
};

// Run first thing: a standard descriptor (0, 1 or 2) that the program was
// started without is opened on the null device, so that no file opened later
// takes its number and receives what was meant for the screen; missing says
// which. False when that cannot be done.
bool open_missing_standard_streams(MissingStreams& missing);

}  // namespace asciiconv::files
