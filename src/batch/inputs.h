// The loop over the INPUTs of asciiconv-batch.
#pragma once

#include "batch/options.h"
#include "batch/report.h"

namespace asciiconv::batch {

// Converts or checks every INPUT in turn, each on its own: a failure is told
// in one line and the next INPUT goes on. INPUTs that are the parts of one
// split file are joined into one output instead, and --split writes the
// parts of one. An exit status: EXIT_FAILED when any INPUT failed.
int convert_inputs(const Options& options, Reporter& reporter);

}  // namespace asciiconv::batch
