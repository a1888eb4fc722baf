// -t and -d -N: every ASCII file in every INPUT, whole files and the parts of
// a set in any mix and order (a mailbox, files joined with cat), each read
// by the channel reader as the first is.
#pragma once

#include <memory>

#include "batch/options.h"
#include "batch/report.h"
#include "files/file_streams.h"

namespace asciiconv::batch {

// -t checks each file and each set (-v: a line for each good one); -d -N
// writes each under the name it carries. A file that fails is told and the
// rest still go; a failed read or write ends its INPUT. `first` is the first
// INPUT, opened by the caller; null when it could not be (and that was told).
// An exit status.
int check_or_restore_inputs(const Options& options, Reporter& reporter, std::unique_ptr<files::FileSource> first);

}  // namespace asciiconv::batch
