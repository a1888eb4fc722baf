// --split: one file written as the parts of a set.
#pragma once

#include "batch/options.h"
#include "batch/report.h"
#include "format/trailer.h"

namespace asciiconv::batch {

// Writes the parts beside INPUT, or as -o BASE names them, each carrying the
// name among `fields`, if any. An exit status.
int split_into_parts(const Options& options, Reporter& reporter, const Trailer& fields);

}  // namespace asciiconv::batch
