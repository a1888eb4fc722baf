// -d and -t over the parts of a split file: the whole file put together
// from its parts, in whatever order they come, and checked before it goes
// anywhere.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "batch/options.h"
#include "batch/parts.h"
#include "batch/report.h"
#include "codec/codec.h"
#include "files/committed_output.h"
#include "files/files.h"

namespace asciiconv::batch {

// Looks at the start of the input, up to its first header, without taking
// anything: the place of a part when the text before that header, within
// the first READ_CHUNK_SIZE bytes, holds a part's place line (also when a
// channel dropped the header's bytes).
std::optional<PartPlace> peek_part_place(files::FileSource& input);

// Joins the parts of the set, the first input's first part among them, into
// the output made for the run (with -t, null: into nothing). An exit status.
int join_parts(const Options& options, Reporter& reporter, files::FileSource& first, const std::string& first_shown,
               std::unique_ptr<files::CommittedOutput> output);

// A part decoded as a file of its own is refused: it is only a slice of the
// file wanted. False once told.
bool refuse_a_lone_part(Reporter& reporter, const DecodeResult& result, const std::string& shown);

}  // namespace asciiconv::batch
