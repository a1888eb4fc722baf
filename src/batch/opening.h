// How asciiconv-batch opens its files: each failure told through the
// reporter, naming the file.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "batch/options.h"
#include "batch/report.h"
#include "files/committed_output.h"
#include "files/file_streams.h"

namespace asciiconv::batch {

std::unique_ptr<files::FileSource> open_input(Reporter& reporter, const char* name, const std::string& shown);

// Standard output (name "-") too, unless it was missing.
std::unique_ptr<files::CommittedOutput> open_output(Reporter& reporter, const char* name, const std::string& shown,
                                                    bool force);

// Reading a regular file while writing it reads back our own output (as with
// >> onto the input) or replaces the input with its conversion: refused, as
// cat does. True when refused and told.
bool refuse_output_onto_input(Reporter& reporter, const files::FileSource& input, const char* output_name,
                              const std::string& shown);

// -N: the file a carried name stands for in the output directory (-C DIR,
// or the current one). False, told about `shown`, when there is no name or
// it may not be used; told about the file, when it is one of the INPUTs.
bool path_for_carried_name(Reporter& reporter, const Options& options, const std::optional<std::string>& name,
                           const std::string& shown, std::string& path);

// Writes out what is buffered, closes and puts the file in place; a failure
// there is a write failure like any other. False once it has been told.
bool finish_output(Reporter& reporter, files::CommittedOutput& output, const std::string& shown);

}  // namespace asciiconv::batch
